/*
 * Lays out the captures page, binds its controls to the drive's "Cpt" variables and keeps the
 * display in step with what the drive holds. The description is loaded first, as its lists fill
 * the combos and its order ties a combo's index to an item. Each timer tick and each full read
 * ends in ShowOwnCells, which turns raw cell values into text and works out which units are armed.
 * Which controls can be used follows from three things together: the armed state, the mode radios
 * and whether an edit is open. The flag filling_ marks changes made by the page itself, so that
 * they don't count as the user's edits.
 */
#include "setup/CapturesPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/font.h>
#include <wx/stattext.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "setup/SetupLists.h"
#include "setup/WriteReports.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

// The values are matched to CaptureUnitIds by position: the three arrays, then trigger (598 for
// unit A), threshold (1413), thresholdLabel (1178) and so on to group (1820). All are plain ints,
// so two swapped numbers still compile and silently wire a control to the wrong role.
const std::array<CaptureUnitIds, 2> kCaptureUnitIds = {{
    {{595, 596, 597},
     {1403, 1404, 1405},
     {1414, 1415, 1416},
     598,
     1413,
     1178,
     1409,
     603,
     522,
     526,
     1180,
     1410,
     523,
     524,
     521,
     531,
     532,
     516,
     1158,
     1609,
     1160,
     1610,
     518,
     1611,
     1820},
    {{599, 600, 601},
     {1406, 1407, 1408},
     {1417, 840, 841},
     602,
     513,
     1179,
     1412,
     605,
     527,
     530,
     1181,
     1411,
     528,
     529,
     525,
     533,
     534,
     517,
     1161,
     1612,
     1162,
     1613,
     519,
     1614,
     1821},
}};

namespace {

namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

// The constructor hands these over by row group: the latched values and states (group 0) use the
// shorter cycle, the settings and the interface mode (groups 1 and 2) the longer one.
constexpr int32_t kValuesCycleMs = 639;
constexpr int32_t kSettingsCycleMs = 997;
constexpr unsigned kCapturesRefreshMs = 400;

// Labels without a role of their own.
int LabelId(int unit, int index) {
    // Index must stay below 10, or a label of unit A gets an id of unit B. With the indices 0 to 7
    // used here, unit A takes 1830 to 1837 and unit B 1840 to 1847.
    return 1830 + unit * 10 + index;
}

std::vector<platform::ui::ControlSpec> CaptureControls() {
    std::vector<platform::ui::ControlSpec> s = {
        {IDC_CPT_CIA402, ControlKind::Radio, "Cia402", st::Group, DluRect{14, 6, 50, 10}},
        {IDC_CPT_CUSTOM, ControlKind::Radio, "Custom", 0, DluRect{70, 6, 50, 10}},
    };
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        // Both units share one layout, moved sideways: a box 248 wide spans 7 to 255 for unit A
        // and 262 to 510 for unit B. Controls inside are placed relative to x.
        const int x = unit == 0 ? 7 : 262;
        s.emplace_back(c.group, ControlKind::GroupBox, unit == 0 ? "Capture unit A" : "Capture unit B", 0,
                       DluRect{x, 20, 248, 284});
        // Created hidden, like the mode and PDO controls further down. OnSetActive brings them
        // into view in host mode only.
        s.emplace_back(c.enabled, ControlKind::Check, "Enabled", st::Hidden, DluRect{x + 180, 30, 60, 10});
        for (int i = 0; i < 3; ++i) {
            // The three captures start at y 34, 66 and 98. Each takes two lines, the combo with
            // its unit and, 16 lower, the latched value.
            const int y = 34 + i * 32;
            char label[32];
            std::snprintf(label, sizeof label, "Capture %d:", i);
            s.emplace_back(LabelId(unit, i), ControlKind::Static, label, 0, DluRect{x + 7, y + 2, 50, 8});
            s.emplace_back(c.variables[static_cast<size_t>(i)], ControlKind::Combo, "", st::DropList,
                           DluRect{x + 60, y, 120, 14});
            s.emplace_back(c.units[static_cast<size_t>(i)], ControlKind::Static, "", 0,
                           DluRect{x + 184, y + 2, 50, 8});
            s.emplace_back(c.values[static_cast<size_t>(i)], ControlKind::Static, "", st::Right | st::Display,
                           DluRect{x + 60, y + 16, 120, 12});
        }
        s.emplace_back(LabelId(unit, 3), ControlKind::Static, "Trigger input:", 0,
                       DluRect{x + 7, 134, 50, 8});
        s.emplace_back(c.trigger, ControlKind::Combo, "", st::DropList, DluRect{x + 60, 132, 120, 14});
        s.emplace_back(c.thresholdLabel, ControlKind::Static, "Trigger value:", 0,
                       DluRect{x + 7, 152, 50, 8});
        s.emplace_back(c.threshold, ControlKind::Edit, "", 0, DluRect{x + 60, 150, 60, 12});
        s.emplace_back(c.thresholdUnit, ControlKind::Static, "", 0, DluRect{x + 124, 152, 40, 8});
        s.emplace_back(c.hysteresisLabel, ControlKind::Static, "Hysteresis:", 0, DluRect{x + 7, 168, 50, 8});
        s.emplace_back(c.hysteresis, ControlKind::Edit, "", 0, DluRect{x + 60, 166, 60, 12});
        s.emplace_back(c.hysteresisUnit, ControlKind::Static, "", 0, DluRect{x + 124, 168, 40, 8});
        s.emplace_back(LabelId(unit, 4), ControlKind::Static, "Trigger edge:", 0, DluRect{x + 7, 184, 50, 8});
        s.emplace_back(c.edge, ControlKind::Combo, "", st::DropList, DluRect{x + 60, 182, 100, 14});
        s.emplace_back(LabelId(unit, 5), ControlKind::Static, "Inhibit time:", 0, DluRect{x + 7, 202, 50, 8});
        s.emplace_back(c.inhibit, ControlKind::Edit, "", 0, DluRect{x + 60, 200, 60, 12});
        s.emplace_back(LabelId(unit, 6), ControlKind::Static, "ms", 0, DluRect{x + 124, 202, 20, 8});
        s.emplace_back(LabelId(unit, 7), ControlKind::Static, "State:", 0, DluRect{x + 7, 220, 50, 8});
        s.emplace_back(c.state, ControlKind::Static, "", st::Display, DluRect{x + 60, 218, 120, 12});
        s.emplace_back(c.stop, ControlKind::Button, "Stop", 0, DluRect{x + 7, 238, 54, 14});
        s.emplace_back(c.now, ControlKind::Button, "Capture now", 0, DluRect{x + 64, 238, 56, 14});
        s.emplace_back(c.single, ControlKind::Button, "Single run", 0, DluRect{x + 123, 238, 56, 14});
        s.emplace_back(c.repetitive, ControlKind::Button, "Repetitive run", 0, DluRect{x + 182, 238, 60, 14});
        s.emplace_back(c.triggerModeLabel, ControlKind::Static, "Trigger mode:", st::Hidden,
                       DluRect{x + 7, 258, 60, 8});
        s.emplace_back(c.triggerMode, ControlKind::Combo, "", st::DropList | st::Hidden,
                       DluRect{x + 70, 256, 100, 14});
        s.emplace_back(c.manageModeLabel, ControlKind::Static, "Manage mode:", st::Hidden,
                       DluRect{x + 7, 274, 60, 8});
        s.emplace_back(c.manageMode, ControlKind::Combo, "", st::DropList | st::Hidden,
                       DluRect{x + 70, 272, 100, 14});
        s.emplace_back(c.pdoInhibitLabel, ControlKind::Static, "Manage PDO inhibit:", st::Hidden,
                       DluRect{x + 7, 290, 60, 8});
        s.emplace_back(c.pdoInhibit, ControlKind::Edit, "", st::Hidden, DluRect{x + 70, 288, 50, 12});
    }
    return s;
}

// Copies a named list of the peer tool's definitions as title and value pairs, in document order.
// An absent list gives an empty result, and children other than "ELEMENT" are passed over. The
// order must be kept, because StoreHostSettings turns a combo's index back into a value through
// this same list.
std::vector<std::pair<std::string, int32_t>> PeerList(const foundation::CXmlNode& definitions,
                                                      const std::string& name) {
    std::vector<std::pair<std::string, int32_t>> list;
    if (const foundation::CXmlNode* node = FindPeerList(definitions, name))
        for (const foundation::CXmlNode* element : node->Children())
            if (element->Name() == "ELEMENT")
                list.emplace_back(element->GetAttribute("Title"), element->GetAttributeInt("Value", 0));
    return list;
}

}  // namespace

namespace {

std::string CaptureUnitLetter(int unit) {
    return unit == 0 ? "A" : "B";
}

}  // namespace

std::vector<drive::ui::Binding> CPP_Captures::Rows() const {
    using drive::ui::CellRow;
    using drive::ui::ChoiceList;
    // The choices keep the description's order without skipping an item. SelectedVariable,
    // SelectedTrigger and SelectedEdge use the combo's index directly as an index into the
    // description, so sorting or filtering here would make them return the wrong item.
    ChoiceList variables, triggers, edges;
    for (const CaptureItem& item : description_.variables)
        variables.emplace_back(item.title, static_cast<uint32_t>(item.code));
    for (const CaptureItem& item : description_.triggers)
        triggers.emplace_back(item.title, static_cast<uint32_t>(item.code));
    for (const auto& [title, value] : description_.edges)
        edges.emplace_back(title, static_cast<uint32_t>(value));
    // The units' settings (group 1) in the order they are written, then the page's own cells: the
    // thresholds (shown in the chosen input's units), the latched values and states (group 0) and
    // the interface mode (group 2).
    std::vector<drive::ui::Binding> rows;
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        const std::string u = CaptureUnitLetter(unit), cpt = "Cpt" + u;
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            // For unit B and i = 2 this binds the combo to "CptBVar2", labels it with id 1842 and
            // reports a failed write as "Error writing Capture2_B".
            rows.push_back(
                drive::ui::ChoiceRow(c.variables[static_cast<size_t>(i)], cpt + "Var" + n, variables)
                    .Label(LabelId(unit, i))
                    .Named("Capture " + n + " of unit " + u)
                    .Error("Error writing Capture" + n + "_" + u)
                    .InGroup(1));
        }
        rows.push_back(drive::ui::ChoiceRow(c.trigger, cpt + "TriggerIn", triggers)
                           .Label(LabelId(unit, 3))
                           .Named("Trigger input of unit " + u)
                           .Error("Error writing TriggerInput_" + u)
                           .InGroup(1));
        rows.push_back(drive::ui::ChoiceRow(c.edge, cpt + "TriggerEdge", edges)
                           .Label(LabelId(unit, 4))
                           .Named("Trigger edge of unit " + u)
                           .Error("Error writing TriggerEdge_" + u)
                           .InGroup(1));
        rows.push_back(drive::ui::NumberRow(c.inhibit, cpt + "InhibitTime")
                           .Label(LabelId(unit, 5))
                           .Named("Inhibit time of unit " + u)
                           .Limits(0, 2147483647.0)
                           .Error("Error writing InhibitTime_" + u)
                           .InGroup(1));
    }
    // These have no control of their own in the row. ShowOwnCells formats them for display, and
    // OnBeforeWrite turns the typed text back into drive units, since the scaling depends on the
    // trigger input chosen.
    for (const char* u : {"A", "B"})
        for (const char* what : {"Threshold", "Hysteresis"})
            rows.push_back(CellRow(std::string("Cpt") + u + what).InGroup(1));
    for (const char* u : {"A", "B"})
        for (const char* what : {"Value0", "Value1", "Value2", "State"})
            rows.push_back(CellRow(std::string("Cpt") + u + what).InGroup(0));
    // The mode has a group to itself so that it can go on being read while GroupOfRow takes the
    // other rows out.
    rows.push_back(CellRow("CptInterfaceMode").InGroup(2));
    return rows;
}

// The rows can't be built here, because their choices come from the description, which
// OnInitDialog loads.
CPP_Captures::CPP_Captures(drive::CQd& qd)
    : CSetupPage(
          "Captures", CaptureControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_CPT.html",
          drive::ui::Cycles{kCapturesRefreshMs, {kValuesCycleMs, kSettingsCycleMs, kSettingsCycleMs}}) {}

CPP_Captures::~CPP_Captures() = default;

// Prepares the page in a fixed order: peer lists and description first, then the rows made from
// them, then the base class's dialog, and only after that the work on the controls.
bool CPP_Captures::OnInitDialog() {
    drive::CQd& qd = Drive();
    hostMode_ = qd.IsHostMode();
    if (hostMode_) {
        // One lock covers both reads. PeerList returns copies, so the combos can be filled later
        // without holding it.
        const auto lock = qd.LockPeerState();
        triggerModes_ = PeerList(qd.PeerLink().m_definitions.Root(), "CaptureTriggerMode");
        manageModes_ = PeerList(qd.PeerLink().m_definitions.Root(), "CaptureManageMode");
    }
    // The lists the rows choose from are the description's.
    LoadCaptureDescription(qd.DriveData(), &qd.Units(), description_);
    SetBindings(Rows());
    // The control lookups and handlers below come after this call, and a failure ends the setup
    // before any of them is tried.
    if (!CSetupPage::OnInitDialog()) return false;
    wxFont bold(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Bold());
    for (const CaptureUnitIds& c : kCaptureUnitIds) {
        for (int id : Ids{c.values[0], c.values[1], c.values[2], c.state})
            if (wxWindow* shown = Item(id)) {
                shown->SetForegroundColour(wxColour(0, 255, 0));
                shown->SetBackgroundColour(*wxBLACK);
                shown->SetFont(bold);
            }
        // Titles are appended in list order, so a combo's index is also the index into
        // triggerModes_ or manageModes_.
        if (auto* modes = ItemAs<wxComboBox>(c.triggerMode))
            for (const auto& [title, value] : triggerModes_) modes->Append(wxString::FromUTF8(title));
        if (auto* modes = ItemAs<wxComboBox>(c.manageMode))
            for (const auto& [title, value] : manageModes_) modes->Append(wxString::FromUTF8(title));
    }
    // What the rows do not cover: the peer tool's settings, the thresholds and the mode.
    auto edit = [this] {
        // Text and selections set by the page can raise the same notifications as the user's
        // input. Without this test, showing the drive's values would open an edit.
        if (!filling_) StartEditing();
    };
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        for (int id : Ids{c.triggerMode, c.manageMode}) OnCommand(id, platform::ui::Notify::SelChanged, edit);
        for (int id : Ids{c.threshold, c.hysteresis, c.pdoInhibit})
            OnCommand(id, platform::ui::Notify::Changed, edit);
        OnCommand(c.enabled, platform::ui::Notify::Clicked, edit);
        // The chosen input gives the thresholds their units and their use.
        OnCommand(c.trigger, platform::ui::Notify::SelChanged, [this, unit] {
            // The order matters. With the edit open, ShowOwnCells no longer puts back the drive's
            // trigger, and UpdateUnitControls turns the start buttons off. RememberTrigger must
            // come before UpdateUnitControls, which decides from trigger_ whether the thresholds
            // can be used.
            StartEditing();
            RememberTrigger(unit);
            UpdateUnitControls(unit);
        });
        OnCommand(c.stop, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 0); });
        OnCommand(c.single, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 1); });
        OnCommand(c.repetitive, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 2); });
        OnCommand(c.now, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 3); });
        // A threshold or hysteresis the drive lacks is out of view.
        const std::array<std::pair<const char*, std::array<int, 3>>, 2> parts = {{
            {"Threshold", {c.threshold, c.thresholdLabel, c.thresholdUnit}},
            {"Hysteresis", {c.hysteresis, c.hysteresisLabel, c.hysteresisUnit}},
        }};
        for (const auto& [what, ids] : parts) {
            // Only a cell reported as nonexistent hides its controls. A value that is merely
            // unread or invalid for now leaves them in view.
            const std::optional<size_t> row = RowOf("Cpt" + CaptureUnitLetter(unit) + what);
            if (row && Reading(*row).status == drive::kCellNonexistent)
                for (int id : ids) ShowItem(id, false);
        }
    }
    for (int id : Ids{IDC_CPT_CIA402, IDC_CPT_CUSTOM}) {
        OnCommand(id, platform::ui::Notify::Clicked, edit);
        // The radios stay off until FollowMode finds a valid interface mode, so no mode can be
        // chosen while the drive's own is unknown.
        EnableItem(id, false);
    }
    return true;
}

bool CPP_Captures::OnSetActive() {
    // The flag is cleared only once the dialog exists, so an early activation doesn't use up this
    // one-time work.
    if (firstShow_ && IsCreated()) {
        firstShow_ = false;
        drive::CQd& qd = Drive();
        if (hostMode_)
            for (const CaptureUnitIds& c : kCaptureUnitIds)
                for (int id : Ids{c.enabled, c.triggerMode, c.triggerModeLabel, c.manageMode,
                                  c.manageModeLabel, c.pdoInhibit, c.pdoInhibitLabel})
                    ShowItem(id, true);
        // Before the first read, so that it shows what the drive holds then.
        if (qd.IsOffline())
            for (const char* state : {"CptAState", "CptBState"}) {
                uint32_t value = 0;
                // Offline, a state left over from earlier would make ShowOwnCells treat the unit
                // as armed and lock its settings. Only a nonzero state that was read without error
                // is set back to 0.
                if (qd.ReadCell(state, &value) == 0 && value != 0) qd.WriteCell(state, 0);
            }
        // Comes before the base class's activation, so the codes written here are already in place
        // when the page first shows values.
        ApplyHostCodes();
    }
    return CSetupPage::OnSetActive();
}

void CPP_Captures::OnTimer(unsigned id) {
    // The ticks right after a write leave the page alone.
    if (id == kRefreshTimer && skipTicks_ > 0) {
        // OnAfterWrite sets the count to 2, which at 400 ms a tick leaves the page alone for
        // roughly 800 ms. Other timers pass through and don't use up the count.
        --skipTicks_;
        return;
    }
    CSetupPage::OnTimer(id);
}

// The one way the page looks at a cell's value: an unbound variable and a status other than valid
// both give none, so callers need no status checks of their own. The value is the raw 32 bits;
// signed quantities are cast by the caller.
std::optional<uint32_t> CPP_Captures::Held(const std::string& variable) const {
    const std::optional<size_t> row = RowOf(variable);
    if (!row) return std::nullopt;
    const auto reading = Reading(*row);
    if (reading.status != drive::kCellValid) return std::nullopt;
    return reading.value;
}

std::optional<bool> CPP_Captures::HeldCia402() const {
    const std::optional<uint32_t> mode = Held("CptInterfaceMode");
    if (!mode) return std::nullopt;
    // Any nonzero mode counts as "Cia402", not just 1.
    return *mode != 0;
}

int CPP_Captures::GroupOfRow(size_t row) const {
    // Tested before the mode is looked at: if this row dropped out with the others in "Cia402"
    // mode, the page could not notice the drive's return to "Custom". An unknown mode counts as
    // "Custom" below, so the units' rows keep their group.
    if (row < Bindings().size() && Bindings()[row].variable == "CptInterfaceMode") return 2;
    // The units' groups run in "Custom" mode only.
    if (HeldCia402().value_or(false)) return -1;
    return CSetupPage::GroupOfRow(row);
}

void CPP_Captures::RestartGroups() {
    // The units' groups follow the mode; a page not on the screen starts them when it shows.
    if (Groups().empty() && !HasTimer(kRefreshTimer)) return;
    EndShowing(true);
    BeginShowing();
}

// Brings the page in line with the drive's mode, acting only when it differs from the one last
// shown. The first known mode just sets the radios and controls; a later change also restarts the
// groups and, on a return to "Custom", reads the units anew unless the caller has just done so.
void CPP_Captures::FollowMode(bool read) {
    const std::optional<bool> cia402 = HeldCia402();
    for (int id : Ids{IDC_CPT_CIA402, IDC_CPT_CUSTOM}) EnableItem(id, cia402.has_value());
    if (!cia402 || cia402 == shownCia402_) return;
    // Has to be taken before shownCia402_ is overwritten, as it tells a change from the first mode
    // seen. Storing the new mode before ReadAll means that a nested call finds nothing changed and
    // returns early.
    const bool changed = shownCia402_.has_value();
    shownCia402_ = cia402;
    ShowModeRadios(*cia402);
    if (!changed) return;
    // Back in "Custom": the units were set through the fieldbus meanwhile, what they hold now shows.
    if (!*cia402 && !read) ReadAll();
    RestartGroups();
}

void CPP_Captures::ShowModeRadios(bool cia402) {
    // The pair is one group: checking one clears the other (clearing one clears both).
    filling_ = true;
    CheckItem(cia402 ? IDC_CPT_CIA402 : IDC_CPT_CUSTOM, 1);
    filling_ = false;
    // UpdateUnitControls, called from here, takes the mode from the radio, so the radio must
    // already be set.
    SetCia402Mode(cia402);
}

// The mode comes first, since it settles which controls are in use. The peer tool's settings are
// shown from here and not from OnRefresh, because ShowHostSettings doesn't check for an open edit
// and a tick would overwrite what the user has changed.
void CPP_Captures::OnValuesShown() {
    FollowMode(true);
    ShowOwnCells();
    ShowHostSettings();
}

void CPP_Captures::OnRefresh() {
    // During an edit a mode change on the drive waits: following it would flip the radios under
    // the user and could read all values over the open edit.
    if (!Editing()) FollowMode(false);
    ShowOwnCells();
}

void CPP_Captures::Refresh() {
    if (!IsCreated()) return;
    RefreshControls();
    OnRefresh();
}

// Selects an entry by its exact title, case included. A combo with the focus is left to the user,
// and a title that isn't in the list leaves the selection as it is.
void CPP_Captures::Select(int id, const std::string& title) {
    auto* combo = ItemAs<wxComboBox>(id);
    if (combo == nullptr || combo->HasFocus()) return;
    const int index = combo->FindString(wxString::FromUTF8(title), true);
    if (index != wxNOT_FOUND && combo->GetSelection() != index) combo->SetSelection(index);
}

// The pointer leads into description_.triggers and holds as long as that vector isn't reloaded;
// trigger_ keeps such pointers between calls. No selection, or an entry beyond the description's
// items, gives null.
const CaptureItem* CPP_Captures::SelectedTrigger(int unit) const {
    const auto* combo = ItemAs<wxComboBox>(kCaptureUnitIds[static_cast<size_t>(unit)].trigger);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 && static_cast<size_t>(index) < description_.triggers.size()
               ? &description_.triggers[static_cast<size_t>(index)]
               : nullptr;
}

const CaptureItem* CPP_Captures::SelectedVariable(int unit, int i) const {
    const auto* combo =
        ItemAs<wxComboBox>(kCaptureUnitIds[static_cast<size_t>(unit)].variables[static_cast<size_t>(i)]);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 && static_cast<size_t>(index) < description_.variables.size()
               ? &description_.variables[static_cast<size_t>(index)]
               : nullptr;
}

// Returns the index into description_.edges, not the edge's value; -1 stands for no valid choice.
int CPP_Captures::SelectedEdge(int unit) const {
    const auto* combo = ItemAs<wxComboBox>(kCaptureUnitIds[static_cast<size_t>(unit)].edge);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 && static_cast<size_t>(index) < description_.edges.size() ? index : -1;
}

void CPP_Captures::RememberTrigger(int unit) {
    const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
    const CaptureItem* trigger = SelectedTrigger(unit);
    // UpdateUnitControls and ShowOwnCells work from this stored choice. With no trigger chosen it
    // is null and both unit texts are cleared.
    trigger_[static_cast<size_t>(unit)] = trigger;
    const std::string ua = trigger != nullptr ? trigger->ua : "";
    drive::ui::RefreshText(*this, c.thresholdUnit, ua);
    drive::ui::RefreshText(*this, c.hysteresisUnit, ua);
}

void CPP_Captures::UpdateUnitControls(int unit) {
    const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
    const bool armed = armed_[static_cast<size_t>(unit)];
    // Taken from the radio, not from the drive, so a mode that is chosen but not yet written
    // already counts.
    const bool cia402 = IsItemChecked(IDC_CPT_CIA402) == 1;
    for (int id : Ids{c.variables[0], c.variables[1], c.variables[2], c.edge, c.inhibit, c.trigger})
        EnableItem(id, !armed && !cia402);
    // Stop doesn't depend on the armed state or on an edit. The start buttons below need a unit
    // that isn't armed and no open edit, since a start uses the settings in the drive and not
    // those still on the page.
    EnableItem(c.stop, !cia402);
    for (int id : Ids{c.now, c.single, c.repetitive}) EnableItem(id, !armed && !Editing() && !cia402);
    const CaptureItem* trigger = trigger_[static_cast<size_t>(unit)];
    // A threshold makes sense for an analog input only. For a unit armed on an analog input this
    // is false too, so its six threshold controls go grey while Stop stays usable.
    const bool analog = !armed && !cia402 && trigger != nullptr && trigger->analog;
    for (int id : Ids{c.threshold, c.thresholdLabel, c.thresholdUnit, c.hysteresis, c.hysteresisLabel,
                      c.hysteresisUnit})
        EnableItem(id, analog);
}

// Switches the controls that UpdateUnitControls doesn't touch, then lets it settle the rest for
// each unit. The peer tool's controls follow the mode alone and stay usable while a unit is armed.
void CPP_Captures::SetCia402Mode(bool cia402) {
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        for (int id : Ids{c.values[0], c.values[1], c.values[2], c.state, c.enabled, c.triggerMode,
                          c.manageMode, c.pdoInhibit})
            EnableItem(id, !cia402);
        UpdateUnitControls(unit);
    }
}

void CPP_Captures::ShowOwnCells() {
    if (!IsCreated()) return;
    // The thresholds are edit fields whose change handler opens an edit, so the whole fill runs
    // under this flag.
    filling_ = true;
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        const std::string cpt = "Cpt" + CaptureUnitLetter(unit);
        // The trigger input the rows show, and its threshold and hysteresis in its units.
        if (!Editing()) {
            RememberTrigger(unit);
            UpdateUnitControls(unit);
            if (const CaptureItem* input = trigger_[static_cast<size_t>(unit)])
                for (const auto& [what, id] :
                     {std::pair{"Threshold", c.threshold}, std::pair{"Hysteresis", c.hysteresis}})
                    if (const std::optional<uint32_t> value = Held(cpt + what))
                        drive::ui::RefreshText(*this, id,
                                               FormatCaptured(*input, static_cast<int32_t>(*value)));
        }
        // The latched values, in the units of the variable each unit latches.
        for (size_t i = 0; i < 3; ++i) {
            // Both start empty and are written out in any case, so an unread code, an unknown
            // code, "None" or an invalid value clears the old display instead of leaving it.
            std::string text, unitName;
            // Uses the code the drive holds and not the combo's choice, which may be an edit not
            // yet written. The latched value would otherwise be scaled for the wrong variable.
            const std::optional<uint32_t> code = Held(cpt + "Var" + std::to_string(i));
            if (code) {
                const auto it = description_.variableByCode.find(static_cast<int32_t>(*code));
                if (it != description_.variableByCode.end()) {
                    const CaptureItem& item = description_.variables[it->second];
                    if (item.name != "None") {
                        unitName = item.ua;
                        if (const std::optional<uint32_t> value = Held(cpt + "Value" + std::to_string(i)))
                            text = FormatCaptured(item, static_cast<int32_t>(*value));
                    }
                }
            }
            drive::ui::RefreshText(*this, c.units[i], unitName);
            drive::ui::RefreshText(*this, c.values[i], text);
        }
        // The state.
        if (const std::optional<uint32_t> state = Held(cpt + "State")) {
            const auto it = description_.states.find(static_cast<int32_t>(*state));
            drive::ui::RefreshText(*this, c.state,
                                   it != description_.states.end() ? it->second : std::string());
            // Any nonzero state counts as armed, including one the description has no text for,
            // which shows as blank.
            const bool armed = *state != 0;
            if (armed != armed_[static_cast<size_t>(unit)]) {
                armed_[static_cast<size_t>(unit)] = armed;
                // The call near the top of the loop still used the old armed state, and is skipped
                // during an edit, so the controls are settled again when the state has changed.
                UpdateUnitControls(unit);
            }
        }
    }
    filling_ = false;
}

}  // namespace setup
