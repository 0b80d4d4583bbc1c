/*
 * Builds the options sheet and two of its pages: the custom units and the firmware download choice
 * of the bridge. The sheet picks its pages from the drive's family and connection, and takes the
 * general page from a factory that can be registered beforehand. On the units page the first
 * change locks the sheet; Write checks the four rows, stores them in the drive's unit conversion
 * and has the factors recomputed, while Cancel reloads the stored values. The bridge page keeps
 * its choice to itself and hands it back when its window is destroyed.
 */
#include "app/DlgOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "app/HelpTopics.h"
#include "app/MainDlgStatus.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"

namespace app {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

constexpr const char* kGeneralTab = "General options";
constexpr const char* kUnitsTab = "Custom units";

// A static inside the function is built on first use, so a registration made during program start
// does not depend on the order in which globals are constructed.
GeneralPageFactory& TheGeneralPageFactory() {
    static GeneralPageFactory factory;
    return factory;
}
constexpr const char* kBridgeTab = "Bridge";
constexpr const char* kRowNames[4] = {"Position", "Velocity", "Acceleration", "Torque"};
// Torque has no prefix: Fill builds that row by hand instead of searching the unit table.
constexpr const char* kUnitPrefixes[3] = {"pos.", "vel.", "acc."};

std::vector<ControlSpec> UnitsLayout() {
    std::vector<ControlSpec> c = {
        {IDC_UNITS_TITLE, ControlKind::Static, "Select to change program units:", 0, DluRect{7, 4, 200, 10}},
        {IDC_UNITS_HEAD_PROGRAM, ControlKind::Static, "Program units", 0, DluRect{70, 24, 90, 10}},
        {IDC_UNITS_HEAD_DRIVE, ControlKind::Static, "Drive units", 0, DluRect{168, 24, 60, 10}},
        {IDC_UNITS_GROUP, ControlKind::GroupBox, "Custom units configuration", 0, DluRect{232, 14, 254, 126}},
        {IDC_UNITS_HEAD_NAME, ControlKind::Static, "Name", 0, DluRect{240, 24, 70, 10}},
        {IDC_UNITS_HEAD_MULTIPLIER, ControlKind::Static, "Conversion multiplier", 0,
         DluRect{316, 24, 90, 10}},
        {IDC_UNITS_HEAD_DECIMALS, ControlKind::Static, "N. decimals", 0, DluRect{412, 24, 60, 10}},
    };
    // Each control's id is the first id of its column plus the row, which Fill, Write and
    // ApplyEnabling rely on; the combos alone have a table of ids. Rows are 24 units apart, so row
    // 2 sits at y = 38 + 48 = 86.
    for (int row = 0; row < 4; ++row) {
        const int y = 38 + row * 24;
        c.push_back(
            {IDC_UNITS_LABEL_FIRST + row, ControlKind::Static, kRowNames[row], 0, DluRect{7, y + 2, 60, 10}});
        c.push_back({kUnitComboIds[row], ControlKind::Combo, "", style::DropList, DluRect{70, y, 90, 12}});
        c.push_back(
            {IDC_UNITS_DRIVE_FIRST + row, ControlKind::Static, "inc", 0, DluRect{168, y + 2, 60, 10}});
        c.push_back(
            {IDC_UNITS_NAME_FIRST + row, ControlKind::Edit, "", style::Disabled, DluRect{240, y, 70, 12}});
        c.push_back({IDC_UNITS_MULTIPLIER_FIRST + row, ControlKind::Edit, "", style::Disabled,
                     DluRect{316, y, 90, 12}});
        c.push_back({IDC_UNITS_DECIMALS_FIRST + row, ControlKind::Edit, "", style::Disabled,
                     DluRect{412, y, 40, 12}});
    }
    // Both stay hidden until StartEditing shows them.
    c.push_back({IDC_UNITS_WRITE, ControlKind::Button, "Write", style::Hidden, DluRect{370, 150, 50, 14}});
    c.push_back({IDC_UNITS_CANCEL, ControlKind::Button, "Cancel", style::Hidden, DluRect{430, 150, 50, 14}});
    return c;
}

// The Group style on the first radio button starts the group the second one joins, so that
// choosing one clears the other.
std::vector<ControlSpec> BridgeLayout() {
    return {
        {IDC_BRIDGE_GROUP, ControlKind::GroupBox, "EtherCAT / Download firmware", 0, DluRect{7, 4, 478, 110}},
        {IDC_BRIDGE_FOE, ControlKind::Radio, "FoE", style::Group, DluRect{16, 18, 60, 10}},
        {IDC_BRIDGE_FOE_TEXT, ControlKind::Static,
         "1) Brings the node in bootstrap state.\n2) Downloads the firmware with File over EtherCAT "
         "protocol.\n3) Restores the previous node state.",
         0, DluRect{30, 30, 440, 30}},
        {IDC_BRIDGE_SDO, ControlKind::Radio, "SDO", 0, DluRect{16, 66, 60, 10}},
        {IDC_BRIDGE_SDO_TEXT, ControlKind::Static,
         "Downloads the firmware with SDO Can over EtherCAT protocol.", 0, DluRect{30, 78, 440, 10}},
    };
}

}  // namespace

// Takes effect for option dialogs constructed afterwards, as the constructor asks the factory
// once. An empty function brings back the blank general page.
void SetGeneralPageFactory(GeneralPageFactory factory) {
    TheGeneralPageFactory() = std::move(factory);
}

// Checks the multiplier, then the decimals, and fills out after both have passed; on failure out
// is untouched and error holds the message. Surrounding blanks are ignored, and an empty name is
// accepted.
bool ParseCustomUnit(const std::string& name, const std::string& multiplier, const std::string& decimals,
                     CustomUnitInput& out, std::string& error) {
    const std::string m = platform::Trim(multiplier);
    char* end = nullptr;
    errno = 0;
    const double factor = m.empty() ? 0.0 : std::strtod(m.c_str(), &end);
    // The whole text must be a number: "12abc" stops at the "a" and is refused. "1e400" overflows
    // and sets errno, while "inf" and "nan" parse without an error and are caught by isfinite. The
    // empty test comes first because end is still null in that case.
    if (m.empty() || *end != '\0' || errno != 0 || !std::isfinite(factor) || factor <= 0.0) {
        error = "The conversion multiplier must be a number greater than 0";
        return false;
    }
    const std::string d = platform::Trim(decimals);
    errno = 0;
    const long places = d.empty() ? -1 : std::strtol(d.c_str(), &end, 10);
    // "2.5" is refused because strtol stops at the point, and "10" because it is above 9. The
    // empty test again guards end, which would otherwise be left from the multiplier.
    if (d.empty() || *end != '\0' || errno != 0 || places < 0 || places > 9) {
        error = "The number of decimals must be between 0 and 9";
        return false;
    }
    out.name = platform::Trim(name);
    out.multiplier = factor;
    out.decimals = static_cast<int>(places);
    return true;
}

// ---- custom units page ----------------------------------------------------------------------------

CdlgCustomUnits::CdlgCustomUnits(drive::CQd& qd, CdlgOptions& owner)
    : PropertyPage(kUnitsTab, UnitsLayout()), qd_(qd), owner_(owner) {}

// Connects the handlers before the first Fill, which is why Fill has to mark its own changes as
// not made by the user.
bool CdlgCustomUnits::OnInitDialog() {
    for (int row = 0; row < 4; ++row) {
        // A new unit can switch a row to or from custom, so the fields' enabling is renewed here;
        // typing in a field cannot change that.
        OnCommand(kUnitComboIds[row], Notify::SelChanged, [this] {
            StartEditing();
            ApplyEnabling();
        });
        for (int first : {IDC_UNITS_NAME_FIRST, IDC_UNITS_MULTIPLIER_FIRST, IDC_UNITS_DECIMALS_FIRST})
            OnCommand(first + row, Notify::Changed, [this] { StartEditing(); });
    }
    OnCommand(IDC_UNITS_WRITE, Notify::Clicked, [this] { Write(); });
    OnCommand(IDC_UNITS_CANCEL, Notify::Clicked, [this] { Cancel(); });
    Fill();
    return true;
}

// Refuses to leave the page while there are unsaved edits; Write or Cancel has to end them first.
bool CdlgCustomUnits::OnKillActive() {
    return !editing_ && PropertyPage::OnKillActive();
}

// Loads the rows from the drive's unit conversion. While filling_ is set, change notifications
// from the controls do not count as editing. codes_[row] is rebuilt along with the combo, so that
// an index in one is the same index in the other.
void CdlgCustomUnits::Fill() {
    filling_ = true;
    const drive::CUnitConversion& units = qd_.Units();
    for (int row = 0; row < 4; ++row) {
        auto* combo = ItemAs<wxComboBox>(kUnitComboIds[row]);
        codes_[row].clear();
        if (combo) combo->Clear();
        // The first entry stays selected when the current code is not found in the list.
        int selected = 0;
        if (row < 3) {
            const std::string prefix = kUnitPrefixes[row];
            const int32_t current = units.SelectedCode(row);
            // The custom unit last, as in the torque row.
            for (bool customPass : {false, true})
                for (const auto& [key, entry] : units.Units()) {
                    if (key.compare(0, prefix.size(), prefix) != 0) continue;
                    // The first pass takes the ordinary units, the second the custom one.
                    if ((entry->code == drive::CUnitConversion::kCustomCode) != customPass) continue;
                    // The size before the push is the index this entry is about to get: with three
                    // codes already listed, the fourth has index 3.
                    if (entry->code == current) selected = static_cast<int>(codes_[row].size());
                    codes_[row].push_back(entry->code);
                    if (combo) combo->Append(wxString::FromUTF8(entry->label));
                }
        } else {
            // The torque row always has two entries: the class's own unit, whose code and label
            // depend on whether the motor is brushless, and custom. The selection is therefore 0
            // or 1, taken from the selected key.
            const bool brushless = qd_.State().className == "brushless";
            codes_[row] = {brushless ? 8 : 7, drive::CUnitConversion::kCustomCode};
            if (combo) {
                combo->Append(brushless ? "%Irm" : "%IR");
                combo->Append("custom");
            }
            selected = units.SelectedKey(drive::CUnitConversion::kTorque) == "tor.Cus" ? 1 : 0;
        }
        if (combo && !codes_[row].empty()) combo->SetSelection(selected);
        const drive::CUnitConversion::CustomUnit& custom = units.Custom(row);
        char text[64];
        // Six decimals, so 0.5 reads "0.500000". The decimal separator follows the C locale here
        // and in strtod alike, so ParseCustomUnit can read the text back.
        std::snprintf(text, sizeof text, "%f", custom.factor);
        SetItemText(IDC_UNITS_NAME_FIRST + row, custom.name);
        SetItemText(IDC_UNITS_MULTIPLIER_FIRST + row, text);
        SetItemText(IDC_UNITS_DECIMALS_FIRST + row, std::to_string(custom.decimals));
    }
    // The drive's units by their labels, as the user's are named.
    auto labelOf = [&units](const std::string& key) {
        const drive::CUnitConversion::UnitEntry* unit = units.FindUnit(key);
        return unit != nullptr ? unit->label : key;
    };
    const std::string driveTexts[4] = {units.drivePositionLabel, labelOf(units.driveVelocityKey),
                                       labelOf(units.driveAccelerationKey), units.torqueLabel};
    for (int row = 0; row < 4; ++row)
        SetItemText(IDC_UNITS_DRIVE_FIRST + row, driveTexts[row].empty() ? "inc" : driveTexts[row]);
    // The enabling depends on the selections just made, so it comes after the rows; filling_ is
    // cleared last.
    ApplyEnabling();
    filling_ = false;
}

// Gives -1 when there is no combo, no selection or no code for the index.
int32_t CdlgCustomUnits::SelectedCode(int row) const {
    auto* combo = ItemAs<wxComboBox>(kUnitComboIds[row]);
    const int index = combo ? combo->GetSelection() : -1;
    if (index < 0 || static_cast<size_t>(index) >= codes_[row].size()) return -1;
    return codes_[row][static_cast<size_t>(index)];
}

// Setting a combo's selection from code raises no event in wxWidgets, so the command is routed by
// hand. The choice then acts like the user's own: it starts editing and renews the enabling. A
// code not in the row's list changes nothing.
void CdlgCustomUnits::SelectCode(int row, int32_t code) {
    auto* combo = ItemAs<wxComboBox>(kUnitComboIds[row]);
    for (size_t i = 0; combo && i < codes_[row].size(); ++i) {
        if (codes_[row][i] != code) continue;
        combo->SetSelection(static_cast<int>(i));
        RouteCommand(kUnitComboIds[row], Notify::SelChanged);
        return;
    }
}

void CdlgCustomUnits::ApplyEnabling() {
    for (int row = 0; row < 4; ++row) {
        const bool custom = SelectedCode(row) == drive::CUnitConversion::kCustomCode;
        for (int first : {IDC_UNITS_NAME_FIRST, IDC_UNITS_MULTIPLIER_FIRST, IDC_UNITS_DECIMALS_FIRST})
            EnableItem(first + row, custom);
    }
}

// Just the first change by the user gets through; later ones find editing_ already set, and those
// made by Fill are held back by filling_.
void CdlgCustomUnits::StartEditing() {
    if (filling_ || editing_) return;
    editing_ = true;
    ShowItem(IDC_UNITS_WRITE, true);
    ShowItem(IDC_UNITS_CANCEL, true);
    owner_.LockForEditing(true);
}

// Reloads the stored values and leaves the editing state. Write ends with it too: by then the
// stored values are the new ones, so nothing is lost.
void CdlgCustomUnits::Cancel() {
    Fill();
    editing_ = false;
    ShowItem(IDC_UNITS_WRITE, false);
    ShowItem(IDC_UNITS_CANCEL, false);
    owner_.LockForEditing(false);
}

// Stores the four rows and their selected units. False means that nothing was stored and the page
// is still being edited.
bool CdlgCustomUnits::Write() {
    if (owner_.ScopeVisible()) {
        platform::Prompts().MessageBox("Please close the Oscilloscope and retry", "",
                                       platform::MB_ICONWARNING);
        return false;
    }
    // Every row is checked before anything changes: a refused row leaves all units as they were.
    std::array<CustomUnitInput, 4> inputs;
    for (int row = 0; row < 4; ++row) {
        // A row set to an ordinary unit keeps its stored custom definition: its fields are
        // disabled and are not parsed, so they cannot block the others.
        if (SelectedCode(row) != drive::CUnitConversion::kCustomCode) {
            inputs[row] = {qd_.Units().Custom(row).name, qd_.Units().Custom(row).factor,
                           qd_.Units().Custom(row).decimals};
            continue;
        }
        std::string error;
        if (!ParseCustomUnit(GetItemText(IDC_UNITS_NAME_FIRST + row),
                             GetItemText(IDC_UNITS_MULTIPLIER_FIRST + row),
                             GetItemText(IDC_UNITS_DECIMALS_FIRST + row), inputs[row], error)) {
            platform::Prompts().MessageBox(std::string(kRowNames[row]) + ": " + error, "Custom units",
                                           platform::MB_ICONWARNING);
            FocusItem(IDC_UNITS_MULTIPLIER_FIRST + row);
            return false;
        }
    }
    drive::CUnitConversion& units = qd_.Units();
    for (int row = 0; row < 4; ++row) {
        drive::CUnitConversion::CustomUnit& custom = units.Custom(row);
        custom.name = inputs[row].name;
        custom.factor = inputs[row].multiplier;
        custom.decimals = inputs[row].decimals;
    }
    // The selections are read from the combos, so this has to come before Cancel refills them. The
    // custom definitions are already stored, which lets a row set to custom be selected with its
    // new values.
    units.SelectPositionUnit(SelectedCode(0));
    units.SelectVelocityUnit(SelectedCode(1));
    units.SelectAccelerationUnit(SelectedCode(2));
    units.SelectTorqueUnit(SelectedCode(3), qd_.State().className);
    // The factors of the chosen units, from what the drive's units are.
    qd_.ApplyDriveUnits();
    owner_.UnitsChanged();
    Cancel();
    return true;
}

// ---- bridge page ----------------------------------------------------------------------------------

CDlgBridgeOptions::CDlgBridgeOptions(int flag, int* target)
    : PropertyPage(kBridgeTab, BridgeLayout()), flag_(flag), target_(target) {}

// A flag of 1 checks FoE and any other value SDO. Without a click flag_ keeps the value it came
// with, and that same value is handed back.
bool CDlgBridgeOptions::OnInitDialog() {
    CheckItem(IDC_BRIDGE_FOE, flag_ == 1 ? 1 : 0);
    CheckItem(IDC_BRIDGE_SDO, flag_ == 1 ? 0 : 1);
    OnCommand(IDC_BRIDGE_FOE, Notify::Clicked, [this] { flag_ = 1; });
    OnCommand(IDC_BRIDGE_SDO, Notify::Clicked, [this] { flag_ = 0; });
    return true;
}

void CDlgBridgeOptions::OnDestroy() {
    // The choice goes back to the drive side as the dialog closes.
    if (target_ != nullptr) *target_ = flag_;
    PropertyPage::OnDestroy();
}

// ---- the dialog -----------------------------------------------------------------------------------

CdlgOptions::CdlgOptions(drive::CQd& qd, std::function<bool()> scopeVisible, int* bridgeFlag,
                         ProgramChoices choices)
    : DriveSheet("Options", {{IDC_OPTIONS_HELP, "Help"}, {IDC_OPTIONS_CLOSE, "Close", true, true}}),
      qd_(qd),
      scopeVisible_(std::move(scopeVisible)) {
    const drive::CQd::CDriveState& state = qd_.State();
    // The units page is for servo drives; a supply unit or a drive of another family gets the
    // sheet without it.
    const bool notServo =
        qd_.MenuInputs().supplyUnit ||
        FamilyOf(state.className == "supply", state.className == "kwz", state.group) != DriveFamily::Servo;
    auto lock = [this](bool editing) { LockForEditing(editing); };
    if (const GeneralPageFactory& factory = TheGeneralPageFactory())
        general_ = factory(qd_, std::move(choices), notServo, lock);
    // Covers both a missing factory and one that returned null, so the sheet always has a general
    // page as its first.
    if (!general_)
        general_ = std::make_unique<platform::ui::PropertyPage>(kGeneralTab, std::vector<ControlSpec>{});
    AddPage(general_.get());
    if (!notServo) {
        units_ = std::make_unique<CdlgCustomUnits>(qd_, *this);
        AddPage(units_.get());
    }
    if (qd_.ChannelType() == drive::connection_kind::kLibrary) {
        // Without a flag from the caller the choice starts at 1 and is written to a member of the
        // sheet. A flag that is given must stay valid until the page's window is destroyed, as it
        // is written at that point.
        bridge_ = std::make_unique<CDlgBridgeOptions>(bridgeFlag ? *bridgeFlag : 1,
                                                      bridgeFlag ? bridgeFlag : &bridgeFlagOwn_);
        AddPage(bridge_.get());
    }
}

CdlgOptions::~CdlgOptions() {
    // The pages are members: their windows go while they still exist.
    if (!IsAlive()) return;
    // Destroying the bridge page's window writes its choice through a pointer that may lead to a
    // member of this sheet, another reason to do it before the members go.
    for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->DestroyWindow();
    DestroyWindow();
}

void CdlgOptions::OnHelp() {
    ShowHelpTopic(HelpTopic());
}

std::vector<std::string> CdlgOptions::TabTexts() const {
    std::vector<std::string> out;
    for (int i = 0; i < GetPageCount(); ++i) out.push_back(GetPage(i)->Title());
    return out;
}

// A title that matches no page leaves the active page as it is.
void CdlgOptions::SelectTab(const std::string& text) {
    for (int i = 0; i < GetPageCount(); ++i)
        if (GetPage(i)->Title() == text) SetActivePage(i);
}

bool CdlgOptions::GeneralShown() const {
    // The window is asked for after the check that the page has been created.
    return general_ && general_->IsCreated() && general_->Wx()->IsShown();
}

std::string CdlgOptions::HelpTopic() const {
    // The units page is absent for some drives and may not have been created yet, so both are
    // checked before its window. The other pages share the general options topic.
    const bool unitsShown = units_ && units_->IsCreated() && units_->Wx()->IsShown();
    return std::string(kHelpStem) +
           (unitsShown ? ".chm::/ID_SECT_Qds_Variabili.html" : ".chm::/ID_PAR_Opzioni.html");
}

// Called by the units page and, through the callback given to the factory, by the general page, so
// both lock the sheet in the same way.
void CdlgOptions::LockForEditing(bool editing) {
    SetEditing(editing);
}

}  // namespace app
