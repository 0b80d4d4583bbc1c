/*
 * Sets up homing: a method list narrowed to what the drive's sensor supports, a picture of the
 * method, and bound number fields. The method and sensor live outside the bindings; the first read
 * fills their cells, and two cell groups keep them fresh while the page is active. A timer of the
 * page's own carries the method into the list. The filtered methods and the list's entries are
 * rebuilt together, so a position in one is a position in the other. WriteFromSheet checks the
 * numbers, writes the method, then lets the base write the rest.
 */
#include "setup/HomingPage.h"

#include <algorithm>
#include <cctype>

#include <wx/combobox.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "setup/DriveSetupSheet.h"
#include "setup/PagePicture.h"
#include "setup/SetupLists.h"
#include "setup/WriteReports.h"

namespace setup {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

// The page's own refresh, beside the kit's that keeps its rows fresh (hence a name of its own).
constexpr unsigned kOwnRefreshTimer = 1235;
// Shorter than the method's cycle, so a newly read method waits at most about one timer period
// before it shows.
constexpr unsigned kOwnRefreshMs = 400;
constexpr int32_t kMethodCycleMs = 639;
// A sensor value that arrives this way is only stored; the timer does not rebuild the list, so it
// takes effect at the next BuildMethodList.
constexpr int32_t kSensorCycleMs = 5260;
// The drawings' backdrop, made the page's own.
constexpr uint32_t kPictureBackdrop = 0xD6D6CE;

// The labels count up from 1500 to 1506, so inserting one in the middle shifts those after it. The
// unit ids are set one by one.
enum : int {
    IDC_HOMING_METHOD_LABEL = 1500,
    IDC_HOMING_SWITCH_LABEL,
    IDC_HOMING_ZERO_LABEL,
    IDC_HOMING_ACCELERATION_LABEL,
    IDC_HOMING_OFFSET_LABEL,
    IDC_HOMING_START_LABEL,
    IDC_HOMING_END_LABEL,
    IDC_HOMING_SWITCH_UNIT = 1519,
    IDC_HOMING_ZERO_UNIT = 1520,
    IDC_HOMING_END_UNIT = 1521,
    IDC_HOMING_ACCELERATION_UNIT = 1522,
    IDC_HOMING_OFFSET_UNIT = 1523,
    IDC_HOMING_START_UNIT = 1524,
};

// Label and unit sit 2 units lower than their edit field, so that their text lines up with it: a
// field at 54 has its label at 56.
std::vector<platform::ui::ControlSpec> HomingControls() {
    auto row = [](std::vector<platform::ui::ControlSpec>& specs, int label, const char* text, int edit,
                  int unit, int y, unsigned editStyle) {
        specs.emplace_back(label, ControlKind::Static, text, 0, DluRect{14, y + 2, 70, 8});
        specs.emplace_back(edit, ControlKind::Edit, "", editStyle, DluRect{88, y, 60, 12});
        specs.emplace_back(unit, ControlKind::Static, "", 0, DluRect{152, y + 2, 50, 8});
    };
    std::vector<platform::ui::ControlSpec> specs = {
        {IDC_HOMING_METHOD_LABEL, ControlKind::Static, "Homing on the:", 0, DluRect{14, 16, 70, 8}},
        {IDC_HOMING_METHOD, ControlKind::Combo, "", st::DropList, DluRect{88, 14, 220, 14}},
        {IDC_HOMING_SHOW_ALL, ControlKind::Check, "Show all homing methods", 0, DluRect{88, 32, 150, 10}},
    };
    row(specs, IDC_HOMING_SWITCH_LABEL, "Speed for switch:", IDC_HOMING_SWITCH_SPEED, IDC_HOMING_SWITCH_UNIT,
        54, 0);
    row(specs, IDC_HOMING_ZERO_LABEL, "Speed for zero:", IDC_HOMING_ZERO_SPEED, IDC_HOMING_ZERO_UNIT, 70, 0);
    row(specs, IDC_HOMING_ACCELERATION_LABEL, "Accel./ Decel.:", IDC_HOMING_ACCELERATION,
        IDC_HOMING_ACCELERATION_UNIT, 86, 0);
    row(specs, IDC_HOMING_OFFSET_LABEL, "Home offset:", IDC_HOMING_OFFSET, IDC_HOMING_OFFSET_UNIT, 102, 0);
    row(specs, IDC_HOMING_START_LABEL, "Start velocity:", IDC_HOMING_START_VELOCITY, IDC_HOMING_START_UNIT,
        126, st::ReadOnly);
    row(specs, IDC_HOMING_END_LABEL, "End velocity:", IDC_HOMING_END_VELOCITY, IDC_HOMING_END_UNIT, 142,
        st::ReadOnly);
    specs.emplace_back(IDC_HOMING_PICTURE, ControlKind::Picture, "", 0, DluRect{210, 54, 140, 64});
    return specs;
}

// Called while the base class is still being constructed, so it may use only the drive passed in,
// not the page. The quantity is 1 for speeds, 2 for the acceleration and 0 for the offset.
std::vector<Binding> HomingBindings(drive::CQd& qd) {
    // The unit names follow the drive's units at every refresh, as the values do.
    auto number = [](int id, const char* name, int quantity, int label, int unit) {
        Binding b;
        b.control = id;
        b.variable = name;
        b.quantity = drive::ui::AsQuantity(quantity);
        b.hides = {label};
        b.unit = unit;
        return b;
    };
    std::vector<Binding> rows = {
        number(IDC_HOMING_SWITCH_SPEED, "HomingVelocitySearchSwitch", 1, IDC_HOMING_SWITCH_LABEL,
               IDC_HOMING_SWITCH_UNIT),
        number(IDC_HOMING_ZERO_SPEED, "HomingVelocitySearchZero", 1, IDC_HOMING_ZERO_LABEL,
               IDC_HOMING_ZERO_UNIT),
        number(IDC_HOMING_ACCELERATION, "HomingAcceleration", 2, IDC_HOMING_ACCELERATION_LABEL,
               IDC_HOMING_ACCELERATION_UNIT),
        number(IDC_HOMING_OFFSET, "HomeOffset", 0, IDC_HOMING_OFFSET_LABEL, IDC_HOMING_OFFSET_UNIT),
    };
    // The start velocity only where the drive has one: otherwise its field shows the end velocity.
    if (qd.GetCellInfo("StartProfileVelocity", nullptr, nullptr, nullptr) !=
        engine::engine_code::kCellNotFound) {
        // RefreshMethod looks for this binding by its control id; when it is absent, it copies the
        // end velocity's text and unit into the field instead.
        Binding start = number(IDC_HOMING_START_VELOCITY, "StartProfileVelocity", 1, IDC_HOMING_START_LABEL,
                               IDC_HOMING_START_UNIT);
        // WriteFromSheet collects rows of kind Number only, so the two displayed velocities are
        // never among those it checks.
        start.kind = BindingKind::Display;
        rows.push_back(start);
    }
    Binding end =
        number(IDC_HOMING_END_VELOCITY, "EndProfileVelocity", 1, IDC_HOMING_END_LABEL, IDC_HOMING_END_UNIT);
    end.kind = BindingKind::Display;
    rows.push_back(end);
    return rows;
}

}  // namespace

// Reads hexadecimal with or without a "0x" prefix; "0x1F" gives 1 * 16 + 15 = 31. Text that is
// empty, too long or holds another character gives 0, the same as a real zero mask.
uint32_t ParseHomingMask(const std::string& text) {
    size_t at = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) at = 2;
    // Eight digits fill 32 bits exactly, so the loop below cannot overflow.
    if (at >= text.size() || text.size() - at > 8) return 0;
    uint32_t value = 0;
    for (size_t i = at; i < text.size(); ++i) {
        // The character functions need a value in the unsigned char range; a plain char may be
        // negative for bytes above 127.
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) return 0;
        value = value * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return value;
}

// The mask is optional and is cleared first, so each early return leaves it defined. Only the
// first "HomingMethod" list counts, even if it is empty.
std::vector<HomingMethodEntry> ReadHomingMethods(const foundation::CXmlNode* data, uint32_t* validMask) {
    std::vector<HomingMethodEntry> methods;
    if (validMask != nullptr) *validMask = 0;
    const foundation::CXmlNode* setup = data != nullptr ? data->FindNode("DRIVE_SETUP") : nullptr;
    if (setup == nullptr) return methods;
    for (const foundation::CXmlNode* list : setup->Children()) {
        if (list->Name() != "LIST" || list->GetAttribute("Name") != "HomingMethod") continue;
        if (validMask != nullptr) *validMask = ParseHomingMask(list->GetAttribute("ValidMask", "0x0"));
        for (const foundation::CXmlNode* element : list->Children()) {
            if (element->Name() != "ELEMENT") continue;
            // An entry without a mask gets 0 and is filtered out as soon as the sensor's mask has
            // a valid bit.
            methods.push_back({element->GetAttribute("Title"), element->GetAttributeInt("Value", 0),
                               ParseHomingMask(element->GetAttribute("Mask", "0x0"))});
        }
        break;
    }
    return methods;
}

// A method must carry each bit the sensor has within the valid mask. With valid 0x0F and sensor
// 0x16, the required bits are 0x06: a method of mask 0x07 is listed, one of mask 0x02 is not. A
// sensor mask of 0 requires nothing and lists all methods.
std::vector<HomingMethodEntry> FilterHomingMethods(const std::vector<HomingMethodEntry>& all,
                                                   uint32_t validMask, uint32_t sensorMask, bool showAll) {
    sensorMask &= validMask;
    std::vector<HomingMethodEntry> listed;
    for (const HomingMethodEntry& method : all)
        if (showAll || (method.mask & validMask & sensorMask) == sensorMask) listed.push_back(method);
    return listed;
}

// Maps a method number to its picture's resource number, for example 7 to 1962 and -7 to 1938. A
// method outside the table gives 0.
int HomingPicture(int32_t method) {
    static const std::map<int32_t, int> pictures = {
        {1, 1960},   {2, 1961},   {7, 1962},   {8, 1963},   {9, 1964},   {10, 1965},  {11, 1966},
        {12, 1967},  {13, 1968},  {14, 1969},  {17, 1970},  {18, 1971},  {23, 1972},  {26, 1973},
        {27, 1974},  {30, 1975},  {-7, 1938},  {-8, 1939},  {-9, 1940},  {-10, 1941}, {-11, 1942},
        {-12, 1943}, {-13, 1944}, {-14, 1945}, {-23, 1946}, {-26, 1947}, {-27, 1948}, {-30, 1949},
    };
    const auto it = pictures.find(method);
    return it != pictures.end() ? it->second : 0;
}

CPP_Homing::CPP_Homing(drive::CQd& qd)
    : CSetupPage("Homing", HomingControls(), HomingBindings(qd), qd, "Tunova.chm::/ID_PAR_PAG_Home.html",
                 drive::ui::Cycles{400, {639}}) {
    // Without a sensor table in the description there is no mask to look up, so BuildMethodList
    // filters with 0 and lists every method.
    sensorName_ = qd.Description().sensors.empty() ? "Motorsensor" : "SensorCode";
}

// The cell groups were given pointers to this object's members and must stop before those go away.
CPP_Homing::~CPP_Homing() {
    StopGroups();
}

bool CPP_Homing::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    // Reads the methods but leaves the list empty; it is filled in OnValuesShown, once the sensor
    // has been read.
    all_ = ReadHomingMethods(Drive().DriveData(), &validMask_);
    OnCommand(IDC_HOMING_METHOD, platform::ui::Notify::SelChanged, [this] {
        // Changes made while the page itself fills the list must not start an edit.
        if (filling_) return;
        StartEditing();
        const auto* combo = ItemAs<wxComboBox>(IDC_HOMING_METHOD);
        const int index = combo != nullptr ? combo->GetSelection() : -1;
        if (index >= 0 && static_cast<size_t>(index) < listed_.size())
            ShowPicture(listed_[static_cast<size_t>(index)].value);
    });
    // Changes only what is offered, so it does not start an edit.
    OnCommand(IDC_HOMING_SHOW_ALL, platform::ui::Notify::Clicked, [this] { BuildMethodList(); });
    return true;
}

// Relies on the base call leaving these two slots at the end. They are taken off in reverse order,
// sensor first, so swapping the pushes above would mix up the two cells.
void CPP_Homing::ReadValues(std::vector<ReadSlot>& slots) {
    // The method and the sensor go with the page's first read: one exchange.
    slots.push_back({"HomingMethod"});
    slots.push_back({sensorName_});
    CSetupPage::ReadValues(slots);
    const ReadSlot sensor = slots.back();
    slots.pop_back();
    const ReadSlot method = slots.back();
    slots.pop_back();
    // Negative methods keep their bit pattern: -7 is stored as 0xFFFFFFF9 and cast back to a
    // signed number in RefreshMethod.
    method_.Set(static_cast<uint32_t>(method.value), drive::ReadStatus(method.result));
    sensor_.Set(static_cast<uint32_t>(sensor.value), drive::ReadStatus(sensor.result));
}

void CPP_Homing::OnValuesShown() {
    BuildMethodList();
}

bool CPP_Homing::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    // An offline drive gets no cell groups, but the timer still runs and shows the values from the
    // first read.
    if (!Drive().IsOffline()) {
        // A negative id means the group is not running, so repeated activation does not start a
        // second one.
        if (methodGroup_ < 0) methodGroup_ = StartCellGroup({{"HomingMethod", &method_}}, kMethodCycleMs);
        if (sensorGroup_ < 0) sensorGroup_ = StartCellGroup({{sensorName_, &sensor_}}, kSensorCycleMs);
    }
    if (!HasTimer(kOwnRefreshTimer)) SetTimer(kOwnRefreshTimer, kOwnRefreshMs);
    return true;
}

// When the base refuses to leave the page, the timer and groups keep running, because the page
// stays active.
bool CPP_Homing::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kOwnRefreshTimer);
    StopGroups();
    return true;
}

void CPP_Homing::OnSheetGoing() {
    KillTimer(kOwnRefreshTimer);
    StopGroups();
    CSetupPage::OnSheetGoing();
}

// Repeats the stop for a page destroyed without having been deactivated first.
void CPP_Homing::OnDestroy() {
    KillTimer(kOwnRefreshTimer);
    StopGroups();
    CSetupPage::OnDestroy();
}

void CPP_Homing::StopGroups() {
    StopCellGroup(methodGroup_);
    StopCellGroup(sensorGroup_);
}

void CPP_Homing::OnTimer(unsigned id) {
    // This timer is handled here alone; other ids belong to the base class.
    if (id == kOwnRefreshTimer) {
        RefreshMethod();
        return;
    }
    CSetupPage::OnTimer(id);
}

// Rebuilds the entries after the first read and whenever the check box is clicked.
void CPP_Homing::BuildMethodList() {
    auto* combo = ItemAs<wxComboBox>(IDC_HOMING_METHOD);
    if (combo == nullptr) return;
    const auto sensor = sensor_.Read();
    // Without a valid sensor reading there is nothing to filter by, so all methods are offered
    // whatever the box says.
    const bool showAll = IsItemChecked(IDC_HOMING_SHOW_ALL) == 1 || sensor.status != drive::kCellValid;
    uint32_t sensorMask = 0;
    if (!showAll && sensorName_ == "SensorCode") {
        const auto& sensors = Drive().Description().sensors;
        const auto it = sensors.find(static_cast<int32_t>(sensor.value));
        // A sensor code the table lacks leaves the mask at 0, which lets all methods through.
        if (it != sensors.end()) sensorMask = static_cast<uint32_t>(it->second.mask);
    }
    // The user's choice stays chosen when it is still listed.
    const int index = combo->GetSelection();
    // Remembered by value and before the filtered list is replaced, since the same method may land
    // on another position.
    std::optional<int32_t> chosen;
    if (index >= 0 && static_cast<size_t>(index) < listed_.size())
        chosen = listed_[static_cast<size_t>(index)].value;
    listed_ = FilterHomingMethods(all_, validMask_, sensorMask, showAll);
    filling_ = true;
    combo->Clear();
    for (const HomingMethodEntry& method : listed_) combo->Append(wxString::FromUTF8(method.title));
    if (chosen)
        for (size_t i = 0; i < listed_.size(); ++i)
            if (listed_[i].value == *chosen) combo->SetSelection(static_cast<int>(i));
    filling_ = false;
    // During an edit the drive's method must not replace the user's choice, nor fill the gap when
    // that choice has dropped out of the list.
    if (!Editing()) RefreshMethod();
}

void CPP_Homing::ShowPicture(int32_t method) {
    const int picture = HomingPicture(method);
    // The timer comes through here again and again; the picture is reloaded only when its number
    // changes.
    if (picture == shownPicture_) return;
    shownPicture_ = picture;
    ShowPagePicture(*this, IDC_HOMING_PICTURE, picture, kPictureBackdrop);
}

// Brings the drive's method into the list, but only when the list has no focus and no edit is
// open. The velocity fields above that test are mirrored in either case.
void CPP_Homing::RefreshMethod() {
    if (!IsCreated()) return;
    // Without a start velocity of its own the drive's end velocity shows in both fields.
    if (!std::any_of(Bindings().begin(), Bindings().end(),
                     [](const Binding& b) { return b.control == IDC_HOMING_START_VELOCITY; })) {
        drive::ui::RefreshText(*this, IDC_HOMING_START_VELOCITY, GetItemText(IDC_HOMING_END_VELOCITY));
        drive::ui::RefreshText(*this, IDC_HOMING_START_UNIT, GetItemText(IDC_HOMING_END_UNIT));
    }
    auto* combo = ItemAs<wxComboBox>(IDC_HOMING_METHOD);
    if (combo == nullptr || combo->HasFocus() || Editing()) return;
    const auto method = method_.Read();
    filling_ = true;
    if (method.status == drive::kCellValid) {
        const auto value = static_cast<int32_t>(method.value);
        const auto it = std::find_if(listed_.begin(), listed_.end(),
                                     [value](const HomingMethodEntry& m) { return m.value == value; });
        // A method the list does not offer shows as itself, never as a blank.
        const auto known = std::find_if(all_.begin(), all_.end(),
                                        [value](const HomingMethodEntry& m) { return m.value == value; });
        // With -1 the text stands in for a position: the title if the method was merely filtered
        // out, otherwise the bare number, such as "35".
        SelectListed(combo, listed_.size(), it != listed_.end() ? static_cast<int>(it - listed_.begin()) : -1,
                     known != all_.end() ? known->title : std::to_string(value));
        ShowPicture(value);
    } else if (method.status == drive::kCellNonexistent || method.status == drive::kCellReadError) {
        // Any status other than these two leaves the list as it was.
        config::SetComboStatusText(combo, method.status == drive::kCellNonexistent ? 2 : 1);
    }
    filling_ = false;
}

// Returns 0 on success and 1 on failure. The method goes out before the numbers, so a failure in
// the later write leaves the new method in the drive.
int CPP_Homing::WriteFromSheet() {
    drive::CQd& qd = Drive();
    // Every typed number is checked before the method goes, against its item, its unit's conversion
    // and the drive's maximum: a refused write writes nothing. A field that shows no value of its own
    // is skipped by the write.
    std::vector<size_t> rows;
    for (size_t row = 0; row < Bindings().size(); ++row) {
        const Binding& b = Bindings()[row];
        // Fields holding a status text instead of a number are left out, as they would fail the
        // check and block the whole write.
        if (b.kind == BindingKind::Number && Present(row) && !drive::IsStatusEntry(GetItemText(b.control)))
            rows.push_back(row);
    }
    std::vector<uint32_t> values;
    if (!CheckRun(rows, values)) return 1;
    const auto* combo = ItemAs<wxComboBox>(IDC_HOMING_METHOD);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    // A status entry or no choice is no method: it is not written (never -1).
    if (index >= 0 && static_cast<size_t>(index) < listed_.size()) {
        const int32_t value = listed_[static_cast<size_t>(index)].value;
        drive::ui::DriveCall call(qd, Wx());
        // A failed method write ends here, before any number is sent.
        if (call.Run([&] { return qd.WriteCell("HomingMethod", static_cast<uint32_t>(value)); }) != 0) {
            drive::ui::ReportDriveError(call, "Homing method write error");
            return 1;
        }
        // Stored at once so that the refresh below shows the new method without waiting for the
        // group's next cycle.
        method_.Set(static_cast<uint32_t>(value), drive::kCellValid);
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    } else {
        // A missing method is reported but is no failure: the numbers are still written.
        platform::Prompts().MessageBox("Not written (no value to write):\nHoming on the", Title(),
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    const bool written = Write();
    if (written) RefreshMethod();
    return written ? 0 : 1;
}

// The refresh comes second because it leaves the list alone while an edit is open.
void CPP_Homing::LeaveModified() {
    CSetupPage::LeaveModified();
    RefreshMethod();
}

void CPP_Homing::WriteValues(std::vector<WriteSlot>& slots) {
    CSetupPage::WriteValues(slots);
    OneReportForAFailedExchange(slots);
}

}  // namespace setup
