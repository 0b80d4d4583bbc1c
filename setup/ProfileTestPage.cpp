/*
 * Runs a motor test from a dialog page: presets fill a grid, the typed values are checked and
 * handed to a worker, and a timer shows position and state while it runs. Start takes the numbers
 * on the page's thread and sets status_ before the worker starts. The refresh then sees the worker
 * finished and closes the test, while a button, leaving the page or destroying it goes through the
 * one stop path instead. status_ and stopping_ keep these two endings apart. The drive's cells are
 * kept fresh by a group that must be stopped before the page's own members go.
 */
#include "setup/ProfileTestPage.h"

#include <algorithm>

#include <wx/settings.h>
#include <wx/window.h>

#include "controls/GridCell.h"
#include "controls/GridCtrl.h"
#include "controls/GridWindow.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/TypedNumber.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

// The cycle given to StartCellGroup for the reference cell and whatever cells the derived page
// adds; the page's own refresh runs on the timer of its options instead.
constexpr int32_t kGroupCycleMs = 639;
constexpr const char* kTestCaption = "Test motor polarity";
// The value and unit columns, wide enough for this font's numbers and units.
constexpr int kValueWidth = 80, kUnitWidth = 64;

// 1341 is left out because IDC_PT_REFERENCE_KIND holds it in the header. The two names without a
// value continue from 1342, as 1343 and 1344.
enum : int {
    IDC_PT_REFERENCE_LABEL = 1340,
    IDC_PT_POSITION_LABEL = 1342,
    IDC_PT_STATE_LABEL,
    IDC_PT_INFORMATION_LABEL,
};

}  // namespace

// Only x, y and width vary; the rest is fixed offsets. The grid gives up 64 units on the right for
// buttons 58 wide, which leaves a gap of 6: with width 300 the grid ends at x + 236 and the
// buttons run from x + 242 to x + 300. The block ends at y + 98, the grid's lower edge.
void CProfileTestPage::AddTestControls(std::vector<platform::ui::ControlSpec>& specs, int x, int y,
                                       int width) {
    specs.emplace_back(IDC_PT_REFERENCE_LABEL, ControlKind::Static, "Reference:", 0,
                       DluRect{x, y + 2, 40, 8});
    specs.emplace_back(IDC_PT_REFERENCE, ControlKind::Static, "", 0, DluRect{x + 42, y + 2, 90, 8});
    specs.emplace_back(IDC_PT_REFERENCE_KIND, ControlKind::Static, "Profile position", 0,
                       DluRect{x + 134, y + 2, 90, 8});
    specs.emplace_back(IDC_PT_GRID, ControlKind::Custom, "", st::Border, DluRect{x, y + 14, width - 64, 84});
    specs.emplace_back(IDC_PT_LOAD_PRESETS, ControlKind::Button, "Load presets", 0,
                       DluRect{x + width - 58, y + 14, 58, 14});
    specs.emplace_back(IDC_PT_START, ControlKind::Button, "Start", 0,
                       DluRect{x + width - 58, y + 38, 58, 14});
    specs.emplace_back(IDC_PT_STOP, ControlKind::Button, "Stop", 0, DluRect{x + width - 58, y + 56, 58, 14});
    specs.emplace_back(IDC_PT_DISABLE, ControlKind::Button, "Disable", 0,
                       DluRect{x + width - 58, y + 74, 58, 14});
}

// The columns are fixed and only y moves the block. It takes two rows and ends at y + 28, so a
// page must leave that much below y.
void CProfileTestPage::AddStatusControls(std::vector<platform::ui::ControlSpec>& specs, int y) {
    specs.emplace_back(IDC_PT_POSITION_LABEL, ControlKind::Static, "Position:", 0, DluRect{7, y + 2, 36, 8});
    specs.emplace_back(IDC_PT_POSITION, ControlKind::Static, "", 0, DluRect{44, y, 80, 12});
    specs.emplace_back(IDC_PT_POSITION_UNIT, ControlKind::Static, "", 0, DluRect{128, y + 2, 40, 8});
    specs.emplace_back(IDC_PT_STATE_LABEL, ControlKind::Static, "Drive status:", 0,
                       DluRect{180, y + 2, 50, 8});
    specs.emplace_back(IDC_PT_STATE, ControlKind::Static, "", 0, DluRect{232, y, 120, 12});
    specs.emplace_back(IDC_PT_INFORMATION_LABEL, ControlKind::Static, "Drive information:", 0,
                       DluRect{7, y + 18, 70, 8});
    specs.emplace_back(IDC_PT_INFORMATION, ControlKind::Edit, "", st::ReadOnly, DluRect{80, y + 16, 408, 12});
}

CProfileTestPage::CProfileTestPage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                                   drive::CQd& qd, std::string helpTopic, Options options,
                                   std::vector<drive::ui::Binding> bindings, drive::ui::Cycles cycles)
    : CSetupPage(std::move(title), std::move(controls), std::move(bindings), qd, std::move(helpTopic),
                 std::move(cycles)),
      options_(std::move(options)),
      test_(qd, qd.OperationClock()) {
    // The parameter has been moved from by now, so the reference is read from the member.
    test_.SetReference(options_.reference);
}

// The group holds the address of reference_, a member of this page, so it has to stop before the
// members are destroyed.
CProfileTestPage::~CProfileTestPage() {
    StopCellGroup(group_);
}

// The description is read before the grid is built because its parameters decide the number of
// rows. The values stay empty here; OnSetActive loads them at the first show.
bool CProfileTestPage::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    fields_.Create(*this, {IDC_PT_POSITION, IDC_PT_STATE});
    description_ = drive::ReadTestMotorPolarity(Drive().DriveData());
    SetItemText(IDC_PT_REFERENCE, description_.referenceTitle);
    // A reference titled as the kind beside it says it once.
    if (platform::Trim(description_.referenceTitle) == GetItemText(IDC_PT_REFERENCE_KIND))
        ShowItem(IDC_PT_REFERENCE_KIND, false);
    SetupGrid();
    OnCommand(IDC_PT_LOAD_PRESETS, platform::ui::Notify::Clicked, [this] { OnLoadPresets(); });
    OnCommand(IDC_PT_START, platform::ui::Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_PT_STOP, platform::ui::Notify::Clicked, [this] { OnStopButton(); });
    OnCommand(IDC_PT_DISABLE, platform::ui::Notify::Clicked, [this] { OnDisableButton(); });
    // A value typed into the grid takes its row's decimals; every notice is answered.
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        // The sender and the code are checked before the cast below: only an end of edit from this
        // grid is read as a GridNotify.
        if (header == nullptr || header->id != IDC_PT_GRID ||
            header->code != controls::gridnotify::EndLabelEdit)
            return 1;
        const auto* notice = static_cast<const controls::GridNotify*>(header);
        const int row = notice->row;
        // Column 1 holds the values. The row is used as an index into the description's
        // parameters, so a negative or too large one is dropped first.
        if (notice->col != 1 || row < 0 || static_cast<size_t>(row) >= description_.parameters.size())
            return 1;
        std::string text = grid_->GetItemText(row, 1);
        // The text is written back only when the helper reports success; otherwise what the user
        // typed stays in the cell and is judged at Start.
        if (drive::NormalizeUnitText(Drive().Units(), description_.parameters[static_cast<size_t>(row)],
                                     text))
            grid_->SetItemText(row, 1, text);
        return 1;
    });
    return true;
}

// Builds one row per test parameter, in the description's order. LoadPresets and OnStart rely on
// that order, since they pair row i with parameter i.
void CProfileTestPage::SetupGrid() {
    const int rows = static_cast<int>(description_.parameters.size());
    grid_ = std::make_unique<controls::CGridCtrl>(rows, 3, 0, 0);
    if (!grid_->CreateIn(Item(IDC_PT_GRID))) return;
    grid_->EnableTitleTips(false);
    grid_->EnableSelection(false);
    grid_->SetHeaderSort(false);
    grid_->SetEditable(true);
    // A pixel or two to spare: columns as wide as the window would make it scroll sideways.
    const int width = Item(IDC_PT_GRID)->GetClientSize().GetWidth() - 2;
    // The title column takes what the two fixed columns leave, but at least 60 pixels. A client
    // width of 300 gives 298 - 80 - 64 = 154.
    grid_->SetColumnWidth(0, std::max(width - kValueWidth - kUnitWidth, 60));
    grid_->SetColumnWidth(1, kValueWidth);
    grid_->SetColumnWidth(2, kUnitWidth);
    for (int row = 0; row < rows; ++row) {
        const drive::CTestPreset& preset = description_.parameters[static_cast<size_t>(row)];
        grid_->SetItemText(row, 0, preset.title);
        // Titles and units are locked, which leaves column 1 as the one the user can edit.
        grid_->SetItemState(row, 0, controls::cellstate::ReadOnly);
        grid_->SetItemState(row, 2, controls::cellstate::ReadOnly);
    }
    // Rows that fit: the grid ends with its last row; more: the first column leaves room for the
    // scroll bar.
    const int height = grid_->GetVirtualHeight();
    wxWindow* window = Item(IDC_PT_GRID);
    // The window shrinks by its unused client height, less 2 pixels. With an outer height of 140,
    // a client height of 136 and rows of 100 it becomes 140 - 36 + 2 = 106. Rows that fill the
    // client height exactly take the other branch.
    if (height < window->GetClientSize().GetHeight() && height > 0) {
        window->SetSize(window->GetSize().GetWidth(),
                        window->GetSize().GetHeight() - (window->GetClientSize().GetHeight() - height) + 2);
        window->Layout();
    } else {
        grid_->SetColumnWidth(
            0, std::max(width - kValueWidth - kUnitWidth - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), 60));
    }
}

// The selected unit codes of quantities 0 to 3. Comparing two snapshots tells whether the grid's
// texts still match the user's units.
std::array<int32_t, 4> CProfileTestPage::UnitSnapshot() {
    std::array<int32_t, 4> codes{};
    for (int q = 0; q < 4; ++q) codes[static_cast<size_t>(q)] = Drive().Units().SelectedCode(q);
    return codes;
}

// Replaces every value in the grid, typed ones included, with the description's presets in the
// units selected now. Does nothing until the grid exists.
void CProfileTestPage::LoadPresets() {
    if (!grid_) return;
    drive::CUnitConversion& units = Drive().Units();
    // Asked anew at each load, so a resolution that has changed since goes into the next presets.
    const uint32_t resolution = PresetResolution();
    for (size_t i = 0; i < description_.parameters.size(); ++i) {
        const drive::CTestPreset& preset = description_.parameters[i];
        const int row = static_cast<int>(i);
        std::optional<std::string> text =
            drive::PresetDisplayValue(units, preset, resolution, options_.torqueTenths);
        // A preset that can't be shown says so: Start refuses it.
        if (text) drive::NormalizeUnitText(units, preset, *text);
        grid_->SetItemText(row, 1, text ? *text : "error");
        grid_->SetItemText(row, 2, drive::UnitNameForKey(units, preset.ua));
    }
    grid_->Refresh();
}

void CProfileTestPage::OnLoadPresets() {
    LoadPresets();
}

// Row i belongs to parameter i of the description. Without a grid the list is empty.
std::vector<std::string> CProfileTestPage::ParameterTexts() const {
    std::vector<std::string> texts;
    if (!grid_) return texts;
    for (int row = 0; row < grid_->GetRowCount(); ++row) texts.push_back(grid_->GetItemText(row, 1));
    return texts;
}

// Values the user typed survive leaving the page and coming back: presets are loaded at the first
// show and again only when a unit has changed.
bool CProfileTestPage::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    if (firstShow_) {
        firstShow_ = false;
        // Taken before the load, so the comparison below finds no difference and the presets
        // aren't loaded twice.
        units_ = UnitSnapshot();
        OnFirstShow();
        LoadPresets();
    }
    if (UnitSnapshot() != units_) {
        // The units changed elsewhere: every preset in the new ones.
        units_ = UnitSnapshot();
        LoadPresets();
    }
    SetItemText(IDC_PT_POSITION_UNIT, Drive().Units().SelectedLabel(drive::CUnitConversion::kPosition));
    EnableStart();
    StartGroup();
    // A timer that is still running is kept rather than set again.
    if (!HasTimer(options_.timer)) SetTimer(options_.timer, options_.timerMs);
    Refresh();
    return true;
}

// A group_ of zero or more means that a group is already running. Offline none is started and
// group_ stays as it is, so the next activation tries again.
void CProfileTestPage::StartGroup() {
    if (group_ >= 0 || Drive().IsOffline()) return;
    // The group writes into reference_ through this pointer, so the member must outlive the group.
    std::vector<GroupCell> cells = {{options_.reference, &reference_}};
    for (const GroupCell& cell : OwnGroupCells()) cells.push_back(cell);
    group_ = StartCellGroup(cells, kGroupCycleMs);
}

// The test stops before the base class is asked, so the motor is stopped even if the base then
// refuses to leave. In that case the timer and the group go on, as the page stays active.
bool CProfileTestPage::OnKillActive() {
    // Both conditions are needed: a worker that has just finished no longer runs, but status_
    // stays set until the refresh closes the test.
    if (test_.Running() || status_ != drive::CProfileTest::kIdle) StopTest(drive::MotionEnd::Hide);
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(options_.timer);
    StopCellGroup(group_);
    return true;
}

void CProfileTestPage::OnReset() {
    // The stop comes before the base class's reset, and a finished test that hasn't been closed
    // yet counts as well.
    if (test_.Running() || status_ != drive::CProfileTest::kIdle) StopTest(drive::MotionEnd::Close);
    CSetupPage::OnReset();
}

void CProfileTestPage::OnSheetGoing() {
    // A test under way stops as the page goes, its group after it.
    if (!test_.Running() && status_ == drive::CProfileTest::kIdle) {
        KillTimer(options_.timer);
        StopCellGroup(group_);
    }
    CSetupPage::OnSheetGoing();
}

void CProfileTestPage::OnDestroy() {
    // With Destroy, StopTest uses no window for its drive call and leaves the page's controls and
    // the derived page's hook alone.
    if (test_.Running() || status_ != drive::CProfileTest::kIdle) StopTest(drive::MotionEnd::Destroy);
    KillTimer(options_.timer);
    StopCellGroup(group_);
    CSetupPage::OnDestroy();
}

void CProfileTestPage::OnTimer(unsigned id) {
    if (id == options_.timer) {
        Refresh();
        return;
    }
    CSetupPage::OnTimer(id);
}

// The one rule for the Start button: no edit in progress, no worker, no test waiting to be closed,
// and a drive online. The cast is there because Drive() is called on a non-const page.
bool CProfileTestPage::StartAllowed() const {
    return !Editing() && !test_.Running() && status_ == drive::CProfileTest::kIdle &&
           !const_cast<CProfileTestPage*>(this)->Drive().IsOffline();
}

void CProfileTestPage::EnableStart() {
    if (IsCreated()) EnableItem(IDC_PT_START, StartAllowed());
}

// The argument isn't needed, since StartAllowed asks Editing() itself.
void CProfileTestPage::OnEditChanged(bool editing) {
    (void)editing;
    EnableStart();
}

// Checks first, changes later: up to ConfirmStart each refusal returns with the page's test state
// untouched. Only then is status_ set and the worker started.
void CProfileTestPage::OnStart() {
    // Repeats most of StartAllowed because the handler is public and can be called without the
    // button. Offline is handled separately below, so that it gets a message.
    if (test_.Running() || status_ != drive::CProfileTest::kIdle || Editing()) return;
    drive::CQd& qd = Drive();
    if (qd.IsOffline()) {
        platform::Prompts().MessageBox("Function generator not supported in offline mode", kTestCaption,
                                       platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    bool enabled = true;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        enabled = qd.IsHardwareEnabled();
        return 0;
    });
    if (!enabled) {
        platform::Prompts().MessageBox("Please activate hardware enable before continue", kTestCaption,
                                       platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // The presets are taken now, on this thread: the worker gets numbers, never the grid. Each goes
    // through the one check of a typed number (its unit's factor, 1/k for a unit of its own, cut
    // toward zero; the drive's maximum of a velocity or a torque): one refused, nothing is written.
    drive::CProfileTest::Setup setup;
    setup.command = TestCommand();
    setup.reference = options_.reference;
    setup.code = description_.referenceCode;
    const std::vector<std::string> texts = ParameterTexts();
    // The smaller count keeps the index valid for both lists, as the texts are empty without a
    // grid.
    const size_t count = std::min(description_.parameters.size(), texts.size());
    std::vector<drive::ui::NumberField> fields;
    for (size_t i = 0; i < count; ++i) {
        const drive::CTestPreset& preset = description_.parameters[i];
        const int quantity = drive::QuantityOfUnitKey(preset.ua);
        drive::ui::NumberField field;
        field.label = preset.title;
        field.text = texts[i];
        field.variable = preset.name;
        // A unit key with a known quantity uses the user's selected unit; any other uses the
        // preset's k. A k of 0.01 gives a scale of 100, so 2.5 becomes 250. A k of zero gives 0
        // instead of a division by zero.
        field.scale = quantity >= 0 ? qd.Units().Factor(quantity) : (preset.k != 0.0 ? 1.0 / preset.k : 0.0);
        field.truncated = true;
        // A preset shown without decimals takes whole numbers only.
        field.whole = drive::PresetDecimals(qd.Units(), preset) < 1;
        field.ceiling = quantity == drive::CUnitConversion::kVelocity ? "MaxProfileVelocity"
                        : quantity == drive::CUnitConversion::kTorque ? "MaxTorque"
                                                                      : "";
        fields.push_back(std::move(field));
    }
    std::vector<uint32_t> values;
    // CheckBeforeRun fills values in the order of fields, which is why the loop below can use one
    // index for both.
    if (!drive::ui::CheckBeforeRun(qd, Wx(), fields, values, kTestCaption)) return;
    // The move's own time, from its distance, speed and acceleration, bounds the test.
    std::optional<int32_t> byQuantity[3];
    for (size_t i = 0; i < count; ++i) {
        // The checked numbers come back unsigned; the cast restores the sign, so 4294967295
        // becomes -1.
        const auto value = static_cast<int32_t>(values[i]);
        setup.parameters.emplace_back(description_.parameters[i].name, value);
        const int quantity = drive::QuantityOfUnitKey(description_.parameters[i].ua);
        // The first parameter of each of the quantities 0 to 2 counts and later ones of the same
        // quantity don't change the limit. A quantity that doesn't occur stays empty. The
        // parameter itself is sent in either case.
        if (quantity >= 0 && quantity < 3 && !byQuantity[quantity]) byQuantity[quantity] = value;
    }
    setup.moveLimitMs = drive::ProfileMoveLimitMs(byQuantity[0], byQuantity[1], byQuantity[2]);
    if (!ConfirmStart()) return;
    message_.clear();
    SetItemText(IDC_PT_INFORMATION, "");
    // Set before the worker starts, so from here StartAllowed answers no.
    status_ = drive::CProfileTest::kRunning;
    HoldSheetForMotion(*this, true);
    EnableItem(IDC_PT_START, false);
    OnTestStarted();
    // A worker that doesn't start would leave the sheet held and Start disabled, so both are
    // undone here, along with status_.
    if (!test_.Start(std::move(setup))) {
        status_ = drive::CProfileTest::kIdle;
        HoldSheetForMotion(*this, false);
        EnableStart();
        platform::Prompts().MessageBox("The test could not be started.", kTestCaption,
                                       platform::MB_OK | platform::MB_ICONERROR);
    }
}

// There is no check for a running test: the request goes to test_ even when the page is idle.
void CProfileTestPage::OnStopButton() {
    StopTest(drive::MotionEnd::Stop);
}

void CProfileTestPage::OnDisableButton() {
    StopTest(drive::MotionEnd::Disable);
}

// The common way out for the buttons, leaving, closing and destruction. It waits for the drive
// call, throws away what the worker left and then reports the stop.
void CProfileTestPage::StopTest(drive::MotionEnd how) {
    drive::CQd& qd = Drive();
    // Once the window is going or was never created, the drive call gets no parent window and the
    // controls aren't touched.
    const bool going = how == drive::MotionEnd::Destroy || !IsCreated();
    drive::CMotionStopReport report;
    // While the stop waits, the timer can still call Refresh. This flag keeps it from taking the
    // ended worker for a normal end and calling EndTest as well.
    stopping_ = true;
    drive::ui::DriveCall(qd, going ? nullptr : Wx()).Busy("Stopping the motor...").Run([&] {
        report = test_.Stop(how);
        return 0;
    });
    stopping_ = false;
    // The worker is gone: whatever it left is taken with it.
    const bool ran = status_ != drive::CProfileTest::kIdle;
    // The results are read only to empty them, so that a message or box of this test can't show up
    // after the next one.
    test_.Finish();
    test_.TakeBox();
    test_.TakeMessage();
    status_ = drive::CProfileTest::kIdle;
    if (!going) {
        HoldSheetForMotion(*this, false);
        EnableStart();
        // The hook runs only if a test was under way, and a stopped test is reported as not run to
        // its end, whatever its worker had reached.
        if (ran) OnTestEnded(drive::CProfileTest::kFailed, false);
    }
    TellMotionEnd(*this, IDC_PT_INFORMATION, report, how);
}

namespace {
// Used for the information line and for the busy notice, so both say the same while the disable is
// tried.
constexpr const char* kSilentTrying = "The drive stopped answering; trying to disable it...";
}  // namespace

// Reached from Refresh once the worker has finished by itself. The worker's results are collected
// first, then the drive is closed, and only after that are the message boxes shown.
void CProfileTestPage::EndTest() {
    drive::CQd& qd = Drive();
    const int status = test_.Finish();
    std::optional<std::pair<std::string, std::string>> box = test_.TakeBox();
    std::string message = test_.TakeMessage();
    // The closing disable is the page's, now that its worker is gone. A drive that stopped
    // answering is named at once: trying its disable takes a while.
    drive::CMotionStopReport close;
    drive::ui::DriveCall call(qd, Wx());
    if (test_.DriveSilent()) {
        SetItemText(IDC_PT_INFORMATION, kSilentTrying);
        call.Busy(kSilentTrying);
    }
    call.Run([&] {
        close = test_.Close();
        return 0;
    });
    // Idle before any message box opens: a timer tick during the box would otherwise find a
    // finished test and enter EndTest again.
    status_ = drive::CProfileTest::kIdle;
    HoldSheetForMotion(*this, false);
    EnableStart();
    // The worker's own message comes first; the closing report fills in only when there is none.
    // The next information update in Refresh shows it.
    if (message.empty()) message = close.text;
    message_ = message;
    // The pair holds the caption first and the text second.
    if (box)
        platform::Prompts().MessageBox(box->second, box->first, platform::MB_OK | platform::MB_ICONERROR);
    if (!close.errors.empty())
        platform::Prompts().MessageBox(close.text, Title(), platform::MB_OK | platform::MB_ICONWARNING);
    // Ran to its end: the reference ran its course and this page disabled the drive.
    OnTestEnded(status, status == drive::CProfileTest::kRunning && close.disabled);
}

// Runs on each timer tick and at activation: closes a finished test, then updates position and
// state, the derived page's part, and the information line last.
void CProfileTestPage::Refresh() {
    if (!IsCreated()) return;
    // A stop in progress (or another wait on the drive) ends the test itself.
    if (status_ != drive::CProfileTest::kIdle && !test_.Running() && !stopping_ &&
        !drive::ui::DriveCallRunning())
        EndTest();
    drive::CQd& qd = Drive();
    // A value that can no longer be read says so: never blank, never the last state read.
    const auto unread = [](const drive::CParamDw* cell) -> std::string {
        // A missing cell is treated like one the drive doesn't have, so the pointer is checked
        // before its status.
        if (cell == nullptr || cell->Status() == drive::kCellNonexistent) return drive::kNonexistentText;
        return cell->Status() == drive::kCellReadError ? drive::kReadErrorText : "";
    };
    const drive::CParamDw* positionCell = qd.CurrentSet().FindNamed("ActualPosition");
    std::string position = unread(positionCell);
    // The text from unread stays unless the cell is valid; then the converted position replaces
    // it.
    if (positionCell != nullptr && positionCell->IsValid())
        qd.Units().ToUserUnits(drive::CUnitConversion::kPosition, positionCell->Value(), &position, true);
    Fields().SetText(IDC_PT_POSITION, position);
    const drive::CParamDw& word = qd.StatuswordCell();
    std::string state = unread(&word);
    if (word.IsValid())
        drive::GetDriveStateName(drive::DriveStateFromStatusword(static_cast<int32_t>(word.Value())), state);
    Fields().SetText(IDC_PT_STATE, state);
    RefreshOwn();
    // The test's message (its first line) once, else what the system manager said last.
    std::string information;
    if (!message_.empty()) {
        // Cuts at the first carriage return: "Stopped\r\nDetails" shows "Stopped". Without one,
        // find returns npos and substr keeps the whole text.
        information = message_.substr(0, message_.find('\r'));
        message_.clear();
        SetItemText(IDC_PT_INFORMATION, information);
        // Returning here keeps the system manager's text from replacing the message in the same
        // refresh.
        return;
    }
    uint32_t error = qd.SystemManager().ErrorValue();
    // A cancelled request counts as no error. With no error the line isn't cleared, so the last
    // text stays until another one comes or a new test starts.
    if (error == drive::CSystemManager::kCancelled) error = 0;
    if (error == 0) return;
    uint32_t severity = 0;
    qd.SystemManager().GetErrorText(information, error, severity);
    drive::ui::RefreshText(*this, IDC_PT_INFORMATION, information);
}

}  // namespace setup
