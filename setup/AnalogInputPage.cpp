/*
 * Shows up to four analog inputs side by side, although the drive keeps a single set of type,
 * maximum, filter and frequency for them. Input 0's controls are bound to those variables and can
 * be edited; inputs 1 to 3 are disabled copies that ShowInputs fills from the same readings. The
 * minimum is never read from the drive but worked out from type and maximum. In host mode each
 * input also has refresh settings, which are kept outside the bindings and written before the
 * drive's variables. The description decides at construction which inputs are present.
 */
#include "setup/AnalogInputPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/window.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "setup/SetupLists.h"
#include "setup/WriteReports.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

// Indexed by the input's address. The entry at index 0 is the one whose controls are bound to the
// drive's variables.
const std::array<AnalogInputIds, 4> kAnalogInputIds = {{
    {1041, 1040, 529,  530,  599,  532,  595,  523,  534,  1606,
     1607, 1608, 1046, 1047, 1048, 1050, 1051, 1120, 1114, 1116},
    {1035, 1034, 517,  518,  596,  520,  600,  527,  535,  1609,
     1610, 1611, 1052, 1055, 1058, 1064, 1067, 1121, 1124, 1118},
    {1037, 1036, 521,  522,  597,  524,  601,  531,  536,  1612,
     1613, 1614, 1053, 1056, 1059, 1065, 1068, 1122, 1125, 1117},
    {1039, 1038, 525,  526,  598,  528,  602,  533,  537,  1615,
     1616, 1617, 1054, 1057, 1060, 1066, 1069, 1123, 1126, 1119},
}};

namespace {

namespace st = platform::ui::style;

// The index is the drive's value for the input type: 0 for positive only, 1 for symmetrical. The
// bindings, the copied lists and ShowMinLevel all rely on this order.
constexpr const char* kTypeTitles[2] = {"Only positive voltage", "Symmetrical voltage"};

// Builds all four groups whether or not the drive has them, each control hidden; OnInitDialog then
// shows those of the inputs present.
std::vector<platform::ui::ControlSpec> AnalogControls() {
    std::vector<platform::ui::ControlSpec> specs;
    for (size_t i = 0; i < 4; ++i) {
        const AnalogInputIds& c = kAnalogInputIds[i];
        // Two by two: inputs 0 and 1 in the upper row, 2 and 3 below. Input 3, for example, starts
        // at x 224, y 118, and its controls are placed relative to that corner.
        const int gx = i % 2 == 0 ? 7 : 224;
        const int gy = i < 2 ? 7 : 118;
        const unsigned h = st::Hidden;
        auto add = [&](int id, ControlKind kind, const char* text, unsigned style, int x, int y, int cx,
                       int cy) {
            specs.emplace_back(id, kind, text, style | h, DluRect{gx + x, gy + y, cx, cy});
        };
        add(c.group, ControlKind::GroupBox, ("Analog input " + std::to_string(i)).c_str(), 0, 0, 0, 210, 108);
        add(c.typeLabel, ControlKind::Static, "Input type:", 0, 7, 14, 60, 8);
        add(c.type, ControlKind::Combo, "", st::DropList, 70, 12, 120, 14);
        add(c.maxLabel, ControlKind::Static, "Max analog in:", 0, 7, 30, 60, 8);
        add(c.max, ControlKind::Edit, "", 0, 70, 28, 50, 12);
        add(c.maxUnit, ControlKind::Static, "V", 0, 124, 30, 10, 8);
        add(c.minLabel, ControlKind::Static, "Min analog in:", 0, 7, 46, 60, 8);
        // Read-only because the minimum follows from the type and the maximum and is not a
        // variable of its own.
        add(c.min, ControlKind::Edit, "", st::ReadOnly, 70, 44, 50, 12);
        add(c.minUnit, ControlKind::Static, "V", 0, 124, 46, 10, 8);
        add(c.filterLabel, ControlKind::Static, "Filter type:", 0, 7, 62, 60, 8);
        add(c.filter, ControlKind::Combo, "", st::DropList, 70, 60, 120, 14);
        add(c.frequencyLabel, ControlKind::Static, "Filter frequency:", 0, 7, 78, 60, 8);
        add(c.frequency, ControlKind::Edit, "", st::Number, 70, 76, 50, 12);
        add(c.hzUnit, ControlKind::Static, "Hz", 0, 124, 78, 12, 8);
        add(c.updateLabel, ControlKind::Static, "Update on:", 0, 7, 94, 40, 8);
        add(c.update, ControlKind::Combo, "", st::DropList, 48, 92, 60, 14);
        add(c.refreshTime, ControlKind::Edit, "", 0, 112, 92, 30, 12);
        add(c.msLabel, ControlKind::Static, "ms", 0, 144, 94, 12, 8);
        add(c.syncCounter, ControlKind::Edit, "", 0, 158, 92, 25, 12);
        add(c.syncLabel, ControlKind::Static, "Sync", 0, 186, 94, 20, 8);
    }
    return specs;
}

// The one format for voltages on this page, so that the copies read like input 0: 7.5 becomes
// "7.5" and 10 becomes "10.0".
std::string OneDecimal(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", volts);
    return text;
}

}  // namespace

// The same four settings have other variable names on drives with a system manager. The
// constructor and the bindings both ask here, so they agree on the set.
AnalogInputNames AnalogInputNamesFor(bool systemManager) {
    if (systemManager) return {"AI0VSettings", "AI0VMaxLevel", "AI0TypeFilter", "AI0FreqFilter"};
    return {"AIVSettings", "AIVMaxLevel", "AITipofiltro", "AIFreqFilter"};
}

namespace {

AnalogRefreshIds RefreshIds(const AnalogInputIds& c) {
    return {c.update, c.refreshTime, c.syncCounter, c.updateLabel, c.syncLabel, c.msLabel};
}

// The analog inputs the description lists, by address.
std::array<bool, 4> PresentInputs(drive::CQd& qd) {
    std::array<bool, 4> present{};
    // An entry counts when it is analog, has mode 0 and an address from 0 to 3. OnInitDialog
    // applies the same test when it shows the controls; the two must stay alike, or present_ would
    // disagree with what is visible.
    for (const auto& list : qd.Parameters().ioLists)
        if (list->analog != 0 && list->mode == 0 && list->address >= 0 && list->address <= 3)
            present[static_cast<size_t>(list->address)] = true;
    return present;
}

// Input 0's controls are the drive's variables; without input 0 the variables are only read and
// kept fresh for the other inputs, which show them.
std::vector<drive::ui::Binding> AnalogBindings(drive::CQd& qd) {
    using namespace drive::ui;
    const AnalogInputNames names = AnalogInputNamesFor(qd.Identity().systemManager);
    // Both lists keep the order type, maximum, filter, frequency, because ShowInputs fetches the
    // readings by row whether or not input 0 exists.
    if (!PresentInputs(qd)[0])
        return {CellRow(names.type), CellRow(names.maxLevel), CellRow(names.filterType),
                CellRow(names.frequency)};
    const AnalogInputIds& c = kAnalogInputIds[0];
    // The limits are in the units shown, volts and hertz; CheckMaxLevel and CheckFrequency hold
    // the fields to the same ranges when they lose the focus.
    return {
        ChoiceRow(c.type, names.type, {{kTypeTitles[0], 0}, {kTypeTitles[1], 1}})
            .Label(c.typeLabel)
            .Error("Input type write error"),
        // Millivolts in the drive, volts on the page.
        NumberRow(c.max, names.maxLevel).Scaled(0.001, 1).Limits(0.0, 10.0).Label(c.maxLabel).Unit(c.maxUnit),
        ChoiceRow(c.filter, names.filterType, ReadSetupList(qd.DriveData(), "AnalogInputFilter"))
            .Label(c.filterLabel)
            .Error("Input filter write error"),
        NumberRow(c.frequency, names.frequency).Limits(0.0, 2000.0).Label(c.frequencyLabel).Unit(c.hzUnit)};
}

}  // namespace

CPP_AnalogInput::CPP_AnalogInput(drive::CQd& qd)
    : CSetupPage("Analog input", AnalogControls(), AnalogBindings(qd), qd, "",
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}),
      names_(AnalogInputNamesFor(qd.Identity().systemManager)),
      present_(PresentInputs(qd)),
      filters_(ReadSetupList(qd.DriveData(), "AnalogInputFilter")) {}

CPP_AnalogInput::~CPP_AnalogInput() = default;

bool CPP_AnalogInput::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    // Asked once; showing and writing the refresh settings later go by this stored answer.
    hostMode_ = qd.IsHostMode();
    // Inputs 1 to 3 only show input 0's values: their lists hold the same entries.
    for (size_t i = 1; i < 4; ++i) {
        const AnalogInputIds& c = kAnalogInputIds[i];
        if (auto* combo = ItemAs<wxComboBox>(c.type))
            for (const char* title : kTypeTitles) combo->Append(title);
        // Entries go in the order of filters_, since ShowInputs selects them by their index there.
        if (auto* combo = ItemAs<wxComboBox>(c.filter))
            for (const auto& [title, value] : filters_) combo->Append(wxString::FromUTF8(title));
    }

    for (const auto& list : qd.Parameters().ioLists) {
        if (list->analog == 0 || list->mode != 0 || list->address < 0 || list->address > 3) continue;
        const auto i = static_cast<size_t>(list->address);
        const AnalogInputIds& c = kAnalogInputIds[i];
        // The refresh controls are not among these: the page passes their ids to refresh_ instead,
        // and does so only in host mode.
        for (int id : {c.group, c.typeLabel, c.maxLabel, c.minLabel, c.filterLabel, c.frequencyLabel,
                       c.maxUnit, c.minUnit, c.hzUnit, c.type, c.max, c.min, c.filter, c.frequency})
            ShowItem(id, true);
        // The hardware name from the description replaces the numbered caption the group was
        // created with.
        SetItemText(c.group, list->hardwareName);
        if (hostMode_) refresh_.Load(qd, *this, RefreshIds(c));
        // Inputs 1 to 3 have no variables of their own, so typing there would have nothing to
        // write to.
        if (i != 0)
            for (int id : {c.type, c.max, c.filter, c.frequency}) EnableItem(id, false);
    }

    // The tool's refresh settings are no rows of the table: their changes start the edit here.
    auto edit = [this] {
        // Filling the fields from the program also raises change notices; the flag keeps those
        // from being taken for the user's edit.
        if (!fillingHost_) StartEditing();
    };
    for (int i = 0; i < 4; ++i) {
        const AnalogInputIds& c = kAnalogInputIds[static_cast<size_t>(i)];
        OnCommand(c.refreshTime, platform::ui::Notify::Changed, edit);
        OnCommand(c.syncCounter, platform::ui::Notify::Changed, edit);
        // Another update mode also changes which refresh controls apply, so they are updated even
        // when the program made the selection.
        OnCommand(c.update, platform::ui::Notify::SelChanged, [this, i] {
            if (!fillingHost_) StartEditing();
            UpdateModeControls(i);
        });
    }
    // The minimum follows input 0's type and maximum as they show, typed or read.
    const AnalogInputIds& in0 = kAnalogInputIds[0];
    if (wxWindow* max = Item(in0.max)) {
        // Skip passes the event on, so the field's other handlers still see the change after this
        // one.
        max->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            event.Skip();
            ShowMinLevel();
        });
        // The range is checked on leaving the field, not at each key, so a half-typed number
        // raises no message.
        max->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            CheckMaxLevel();
        });
    }
    if (wxWindow* type = Item(in0.type))
        type->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
            event.Skip();
            ShowMinLevel();
        });
    if (wxWindow* frequency = Item(in0.frequency))
        frequency->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            CheckFrequency();
        });
    return true;
}

// Brings a maximum outside 0 to 10 V back to the nearer limit after telling the user. Typing 12
// gives 12000 mV, which is above 10000, so the message says "12 greater than 10;" and the field
// becomes 10.0. Both limits themselves are accepted.
void CPP_AnalogInput::CheckMaxLevel() {
    const std::string text = GetItemText(kAnalogInputIds[0].max);
    const std::optional<double> volts = drive::ParseFieldNumber(text);
    // Text that is no number, such as a status shown in place of a value, is left alone.
    if (!volts) return;
    const double millivolts = *volts * 1000.0;
    char message[300];
    if (millivolts < 0) {
        std::snprintf(message, sizeof message, "%s less than %d;", text.c_str(), 0);
        platform::Prompts().MessageBox(message, "Max analog in value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].max, "0.0");
    } else if (millivolts > 10000) {
        std::snprintf(message, sizeof message, "%s greater than %d;", text.c_str(), 10);
        platform::Prompts().MessageBox(message, "Max analog in value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].max, "10.0");
    }
}

// Works like CheckMaxLevel for 0 to 2000 Hz: 2500 is reported and replaced by 2000, while exactly
// 2000 passes.
void CPP_AnalogInput::CheckFrequency() {
    const std::string text = GetItemText(kAnalogInputIds[0].frequency);
    const std::optional<double> hertz = drive::ParseFieldNumber(text);
    if (!hertz) return;
    char message[300];
    if (*hertz < 0) {
        std::snprintf(message, sizeof message, "%s less than %d;", text.c_str(), 0);
        platform::Prompts().MessageBox(message, "Filter frequency value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].frequency, "0");
    } else if (*hertz > 2000) {
        std::snprintf(message, sizeof message, "%s greater than %d;", text.c_str(), 2000);
        platform::Prompts().MessageBox(message, "Filter frequency value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].frequency, "2000");
    }
}

void CPP_AnalogInput::ShowMinLevel() {
    // Without input 0 its controls stay hidden and unbound, so there is nothing to work the
    // minimum out from.
    if (!present_[0]) return;
    const AnalogInputIds& c = kAnalogInputIds[0];
    const auto* type = ItemAs<wxComboBox>(c.type);
    // Stays at -1 when the type list is missing or has no entry selected, which leads to the last
    // case below.
    const int kind = type != nullptr ? type->GetSelection() : -1;
    const std::optional<double> volts = drive::ParseFieldNumber(GetItemText(c.max));
    std::string text;
    // Positive only gives 0.0. Symmetrical gives the negated maximum, cut to whole millivolts
    // first: 7.5 V becomes 7500 and then "-7.5". If the maximum is no number, its text is repeated
    // so that the minimum shows the same status.
    if (kind == 0)
        text = "0.0";
    else if (kind == 1 && volts)
        text = OneDecimal(-std::trunc(*volts * 1000.0) / 1000.0);
    else if (kind == 1)
        text = GetItemText(c.max);
    else
        // The type shows no value of the drive's: its status, or nothing yet.
        text = GetItemText(c.type);
    // Writing only a changed text avoids needless updates, as this runs on each refresh.
    if (GetItemText(c.min) != text) SetItemText(c.min, text);
}

void CPP_AnalogInput::UpdateModeControls(int input) {
    refresh_.UpdateControls(Drive(), *this, RefreshIds(kAnalogInputIds[static_cast<size_t>(input)]));
}

void CPP_AnalogInput::OnValuesShown() {
    ShowInputs();
}

void CPP_AnalogInput::OnRefresh() {
    ShowInputs();
}

void CPP_AnalogInput::ShowHostSettings() {
    // The flag must cover the whole loop: without it, the notices raised by filling the fields
    // would start an edit, and an edit stops further refreshes.
    fillingHost_ = true;
    for (size_t i = 0; i < 4; ++i)
        if (present_[i]) refresh_.Show(Drive(), *this, static_cast<int>(i), RefreshIds(kAnalogInputIds[i]));
    fillingHost_ = false;
}

void CPP_AnalogInput::ShowInputs() {
    // During an edit the fields belong to the user; the copies wait as well, so they keep showing
    // the last drive values rather than what is being typed.
    if (!IsCreated() || Editing()) return;
    if (hostMode_) ShowHostSettings();
    const AnalogInputIds& in0 = kAnalogInputIds[0];
    auto reading = [this](Var row) { return Reading(row); };
    // A variable the drive lacks can't be typed in.
    if (present_[0]) {
        for (const auto& [row, id] : {std::pair{kFrequency, in0.frequency}, std::pair{kMax, in0.max}}) {
            // A variable not read yet leaves its field as it is. Once there is a result, only a
            // nonexistent variable disables the field; after a read error it stays enabled.
            const uint8_t status = reading(row).status;
            if (status != drive::kCellNotRead) EnableItem(id, status != drive::kCellNonexistent);
        }
        ShowMinLevel();
    }
    // The other inputs show input 0's values as input 0 shows them.
    auto statusText = [](uint8_t status) -> std::string {
        // Any other status, such as not read yet, gives an empty text.
        if (status == drive::kCellNonexistent) return drive::kNonexistentText;
        if (status == drive::kCellReadError) return drive::kReadErrorText;
        return "";
    };
    // Read once before the loop, so the three copies show the same values in one pass.
    const auto type = reading(kType), max = reading(kMax), filter = reading(kFilter),
               frequency = reading(kFrequency);
    for (size_t i = 1; i < 4; ++i) {
        if (!present_[i]) continue;
        const AnalogInputIds& c = kAnalogInputIds[i];
        // Until the first reading arrives the copy keeps its present text; after that it shows the
        // number or the status.
        if (frequency.status != drive::kCellNotRead)
            drive::ui::RefreshText(*this, c.frequency,
                                   frequency.status == drive::kCellValid ? std::to_string(frequency.value)
                                                                         : statusText(frequency.status));
        // The drive's millivolts become volts, so 5000 shows as "5.0".
        if (max.status != drive::kCellNotRead)
            drive::ui::RefreshText(
                *this, c.max,
                max.status == drive::kCellValid ? OneDecimal(max.value / 1000.0) : statusText(max.status));
        if (auto* combo = ItemAs<wxComboBox>(c.filter);
            combo != nullptr && filter.status != drive::kCellNotRead) {
            // Stays -1 for a value the description's list doesn't contain; SelectListed then also
            // has the raw number as text.
            int index = -1;
            for (size_t f = 0; f < filters_.size(); ++f)
                if (filter.status == drive::kCellValid && filters_[f].second == filter.value)
                    index = static_cast<int>(f);
            if (filter.status == drive::kCellValid)
                SelectListed(combo, filters_.size(), index, std::to_string(filter.value));
            else
                config::SetComboStatusText(combo, filter.status == drive::kCellNonexistent ? 2 : 1);
        }
        if (auto* combo = ItemAs<wxComboBox>(c.type);
            combo != nullptr && type.status != drive::kCellNotRead) {
            // Only 0 and 1 have titles; any larger value is passed as unlisted, with its number as
            // text.
            if (type.status == drive::kCellValid)
                SelectListed(combo, 2, type.value <= 1 ? static_cast<int>(type.value) : -1,
                             std::to_string(type.value));
            else
                config::SetComboStatusText(combo, type.status == drive::kCellNonexistent ? 2 : 1);
        }
        // Every input shows the drive's one range.
        std::string low;
        // Worked out from the drive's values, not from input 0's fields as ShowMinLevel does. With
        // the type's low bit set, a maximum of 4200 gives "-4.2"; with it clear the result is
        // "0.0". If either reading is not valid its status is shown, the type's before the
        // maximum's.
        if (type.status == drive::kCellValid && max.status == drive::kCellValid)
            low = (type.value & 1) != 0
                      ? OneDecimal(-static_cast<double>(static_cast<int32_t>(max.value)) / 1000.0)
                      : "0.0";
        else
            low = statusText(type.status != drive::kCellValid ? type.status : max.status);
        drive::ui::RefreshText(*this, c.min, low);
    }
}

bool CPP_AnalogInput::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    // The peer tool's settings go first: its refusal writes nothing to the drive.
    if (!hostMode_) return true;
    // Only inputs that are present are passed on, each with its address, its control ids and a
    // text naming it.
    std::vector<CAnalogInputRefresh::Input> inputs;
    for (size_t i = 0; i < 4; ++i)
        if (present_[i])
            inputs.push_back({static_cast<int>(i), RefreshIds(kAnalogInputIds[i]),
                              "Analog input " + std::to_string(i) + ", "});
    return refresh_.WriteSettings(Drive(), *this, Wx(), inputs);
}

void CPP_AnalogInput::WriteValues(std::vector<WriteSlot>& slots) {
    // One after the other: the first refusal ends the write, what went before stays written.
    drive::CQd& qd = Drive();
    // Set beforehand so that slots behind a refused one keep this result and are not mistaken for
    // written.
    for (WriteSlot& slot : slots) slot.result = drive::kReadNotExecuted;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        for (WriteSlot& slot : slots) {
            slot.result = qd.WriteCell(slot.name, slot.value);
            if (slot.result == 0) continue;
            // The report is composed inside the same drive call, right after the failure, and
            // stored in the slot that failed.
            slot.report =
                qd.ComposeErrorReport(slot.errorText, drive::kSeverityError, slot.result, "", slot.caption);
            break;
        }
        // The outcome of each write travels in its slot, so the call as a whole returns 0 even
        // after a refusal.
        return 0;
    });
    // One successful write is enough to mark the sheet's data as changed, even if a later slot was
    // refused, because the earlier values are already in the drive.
    if (std::any_of(slots.begin(), slots.end(), [](const WriteSlot& slot) { return slot.result == 0; }))
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
}

void CPP_AnalogInput::LeaveModified() {
    // Goes before ShowInputs, which does nothing as long as the page still counts as being edited.
    CSetupPage::LeaveModified();
    Drive().Operations().reload = true;
    Post(kDropFocusMessage);
    ShowInputs();
}

}  // namespace setup
