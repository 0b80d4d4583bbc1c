/*
 * Shows the drive's error words as a tree and runs the fault reset. A periodic timer starts a read
 * on a worker thread and a second, faster timer collects its answer, while showing the window,
 * unpausing and a successful reset read through a DriveCall. Both ways end in ShowReading, which
 * feeds the words to tree_; the dialog is also the view that tree_ draws on. busy_ keeps timed
 * reads from starting or being shown during a reset, and a pending timed read is taken over before
 * another read begins. A second, small dialog shows a list of text lines.
 */
#include "app/DlgDriveErrors.h"

#include <chrono>
#include <functional>
#include <optional>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "app/HelpTopics.h"
#include "app/MainDlgStatus.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"

namespace app {
namespace {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

// Our own pictures of the levels: internal, warning, fault and three further levels, then "No
// error".
wxImageList* LevelImages() {
    // The position in this list is the image number that AddItem and SetItemImage pass on, so the
    // order of the colours must not change on its own. The caller takes ownership of the list.
    auto* list = new wxImageList(16, 16, true, kErrorImageCount);
    const wxColour colours[kErrorImageCount] = {
        wxColour(0, 90, 200),  wxColour(240, 150, 0),   wxColour(210, 0, 0), wxColour(150, 0, 0),
        wxColour(140, 0, 160), wxColour(120, 120, 120), wxColour(0, 170, 0)};
    for (const wxColour& colour : colours) {
        wxBitmap bitmap(16, 16);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetBrush(wxBrush(colour));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawCircle(8, 8, 6);
        // The bitmap has to leave the DC before the list can use it.
        dc.SelectObject(wxNullBitmap);
        // White becomes the mask, so only the disc is drawn and the tree's own background shows
        // around it.
        list->Add(bitmap, *wxWHITE);
    }
    return list;
}

// The error tree handles items as plain integers holding the control's item pointer. 0 is an
// invalid item, which frees it to mean "no parent" in AddItem.
wxTreeItemId ItemOf(intptr_t handle) {
    return wxTreeItemId(reinterpret_cast<void*>(handle));
}

intptr_t HandleOf(const wxTreeItemId& item) {
    return reinterpret_cast<intptr_t>(item.GetID());
}

// The drive object's engine group, one write per execution.
class QdResetAccess : public CErrorResetAccess {
  public:
    explicit QdResetAccess(drive::CQd& qd) : qd_(qd) {}
    int ReadCell(const std::string& name, uint32_t* value) override { return qd_.ReadCell(name, value); }
    // Clearing the group first keeps writes of an earlier execution out of this one. word stays
    // alive until the execution has returned, so the address given to the group is valid
    // throughout.
    int ExecuteWrite(const std::string& name, uint32_t value, int32_t* result) override {
        uint32_t word = value;
        qd_.ClearEngineGroup();
        qd_.AddWriteToEngineGroup(name, &word, 4, result);
        return qd_.ExecuteEngineGroup();
    }

  private:
    drive::CQd& qd_;
};

}  // namespace

CdlgErrorDialog::CdlgErrorDialog(drive::CQd& qd, const foundation::CXmlNode* errorList, bool resetAllowed)
    : Dialog(
          {"Show errors",
           DluRect{0, 0, 453, 265},
           {{IDC_ERRORS_TREE, ControlKind::Tree, "", 0, DluRect{8, 7, 437, 225}},
            {IDC_ERRORS_PAUSE, ControlKind::Check, "Pause", 0, DluRect{8, 243, 50, 14}},
            {IDC_ERRORS_RESET, ControlKind::Button, "&Reset errors", 0, DluRect{62, 243, 60, 14}},
            {IDC_ERRORS_ESI, ControlKind::Button, "Update ESI eeprom", st::Hidden, DluRect{126, 243, 76, 14}},
            {IDC_ERRORS_HISTORY, ControlKind::Button, "Diagnosis History", st::Hidden,
             DluRect{206, 243, 70, 14}},
            {IDC_ERRORS_HELP, ControlKind::Button, "Help", 0, DluRect{337, 243, 50, 14}},
            {IDC_ERRORS_CLOSE, ControlKind::DefaultButton, "Close", 0, DluRect{395, 243, 50, 14}}}}),
      qd_(qd),
      resetAllowed_(resetAllowed),
      tree_(errorList, *this) {
    // Close has no handler here: its id is IDCANCEL, and OnCancel hides the window, so the tree
    // and its state survive until the next showing.
    OnCommand(IDC_ERRORS_PAUSE, Notify::Clicked, [this] { OnPause(); });
    OnCommand(IDC_ERRORS_RESET, Notify::Clicked, [this] { ResetErrors(); });
    OnCommand(IDC_ERRORS_ESI, Notify::Clicked, [this] { qd_.UpdateEsiEeprom(); });
    OnCommand(IDC_ERRORS_HELP, Notify::Clicked, [] { ShowHelpTopic(kErrorsHelpTopic); });
}

CdlgErrorDialog::~CdlgErrorDialog() = default;

bool CdlgErrorDialog::OnInitDialog() {
    wxTreeCtrl* tree = Tree();
    if (!tree) return false;
    // The root is hidden before it is added; errors without a parent hang under it and look like
    // top-level items.
    tree->SetWindowStyleFlag(tree->GetWindowStyleFlag() | wxTR_HIDE_ROOT);
    // AssignImageList hands the list to the control, which deletes it; SetImageList would leave
    // that to us.
    tree->AssignImageList(LevelImages());
    tree->AddRoot("");
    EnableItem(IDC_ERRORS_RESET, resetAllowed_);
    return Dialog::OnInitDialog();
}

wxTreeCtrl* CdlgErrorDialog::Tree() const {
    return ItemAs<wxTreeCtrl>(IDC_ERRORS_TREE);
}

// Hiding stops the periodic timer but not the poll for a read in flight. FinishTimedRead still
// collects that read and drops it because the window is no longer shown.
void CdlgErrorDialog::ShowWindow(bool show) {
    if (!IsAlive()) return;
    Wx()->Show(show);
    if (!show) {
        KillTimer(kErrorsTimer);
        return;
    }
    busy_ = false;
    RefreshTree();
    if (!IsItemChecked(IDC_ERRORS_PAUSE)) SetTimer(kErrorsTimer, kErrorsPeriodMs);
}

void CdlgErrorDialog::StopRefreshTimer() {
    KillTimer(kErrorsTimer);
}

// Unlike ShowWindow this reads nothing at once; the first reading comes one period later. A timer
// already running is left alone, so repeated calls don't push its next tick back.
void CdlgErrorDialog::StartRefreshTimer() {
    if (IsAlive() && Wx()->IsShown() && !IsItemChecked(IDC_ERRORS_PAUSE) && !HasTimer(kErrorsTimer))
        SetTimer(kErrorsTimer, kErrorsPeriodMs);
}

// Pausing stops new timed reads only: one already in flight is still shown when it ends. Unpausing
// reads at once instead of waiting 2 s for the first tick.
void CdlgErrorDialog::OnPause() {
    if (IsItemChecked(IDC_ERRORS_PAUSE)) {
        KillTimer(kErrorsTimer);
        return;
    }
    if (!IsAlive() || !Wx()->IsShown()) return;
    SetTimer(kErrorsTimer, kErrorsPeriodMs);
    RefreshTree();
}

void CdlgErrorDialog::OnTimer(unsigned id) {
    // Handled ahead of the busy test below, so a finished read is collected even during a reset or
    // while cyclic reads are held.
    if (id == kErrorsReadTimer) return FinishTimedRead();
    if (id != kErrorsTimer) return Dialog::OnTimer(id);
    // Nothing is read while a reset runs or a long drive operation holds the background reads.
    if (busy_ || qd_.CyclicReadsPaused()) return;
    StartTimedRead();
}

// Runs on a worker thread, so it is static and gets its own copy of the names: it must not touch
// the dialog or tree_.
CdlgErrorDialog::Reading CdlgErrorDialog::ReadErrorWords(drive::CQd& qd, std::vector<std::string> names) {
    Reading reading;
    reading.names = std::move(names);
    if (!reading.names.empty()) qd.ReadCells(reading.names, reading.values, reading.results);
    return reading;
}

void CdlgErrorDialog::ShowReading(const Reading& reading) {
    // tree_ asks for each word by name. A failed word returns its code and leaves *value alone,
    // and a name that was not read gives -1. With names {A, B} and results {0, 5}, A delivers its
    // value and B returns 5.
    tree_.Refresh([&](const std::string& name, uint32_t* value) {
        for (size_t i = 0; i < reading.names.size(); ++i) {
            if (reading.names[i] != name) continue;
            if (reading.results[i] == 0) *value = reading.values[i];
            return static_cast<int>(reading.results[i]);
        }
        return -1;
    });
    ShowItem(IDC_ERRORS_ESI, tree_.EsiUpdateWanted());
}

// Moving the future out leaves timedRead_ invalid, which lets a later tick start a new read. The
// caller should wait for it on a worker: destroying an unfinished std::async future blocks the
// thread that does it.
std::future<CdlgErrorDialog::Reading> CdlgErrorDialog::TakeTimedRead() {
    if (IsAlive() && HasTimer(kErrorsReadTimer)) KillTimer(kErrorsReadTimer);
    return std::move(timedRead_);
}

void CdlgErrorDialog::StartTimedRead() {
    // One read at a time; a window that waits on the drive (a reset, a page's call) goes first.
    if (timedRead_.valid() || drive::ui::DriveCallRunning()) return;
    // The variable names are collected here on the window thread, before the worker starts.
    // launch::async matters: a deferred call would never report ready to the zero-wait poll in
    // FinishTimedRead.
    timedRead_ =
        std::async(std::launch::async, &CdlgErrorDialog::ReadErrorWords, std::ref(qd_), tree_.Variables());
    SetTimer(kErrorsReadTimer, kErrorsReadPollMs);
}

void CdlgErrorDialog::FinishTimedRead() {
    if (!timedRead_.valid()) {
        KillTimer(kErrorsReadTimer);
        return;
    }
    // A zero wait only asks for the state; if the read is still running, the next tick 50 ms later
    // asks again.
    if (timedRead_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    KillTimer(kErrorsReadTimer);
    // get() comes before the tests below because it also empties the future. Otherwise a dropped
    // reading would block every later timed read.
    const Reading reading = timedRead_.get();
    if (busy_ || !IsAlive() || !Wx()->IsShown()) return;
    ShowReading(reading);
}

void CdlgErrorDialog::RefreshTree() {
    if (!Tree()) return;
    // A timer's read still under way ends first (on the worker): its answer would be no newer.
    std::future<Reading> previous = TakeTimedRead();
    Reading reading;
    const std::vector<std::string> names = tree_.Variables();
    // The worker fills locals of this function by reference, so they may be used only after Run
    // has returned.
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        if (previous.valid()) previous.wait();
        reading = ReadErrorWords(qd_, names);
        return 0;
    });
    ShowReading(reading);
}

// Returns true only when the reset reported success. On failure the tree keeps its old items and
// the composed report is shown.
bool CdlgErrorDialog::ResetErrors() {
    busy_ = true;
    ErrorResetPlan plan;
    plan.warningVariable = qd_.State().errorWordCells[1];
    plan.alarmVariable = qd_.State().errorWordCells[3];
    plan.statuswordVariable = qd_.State().statusWordCell;
    plan.xulFamily = qd_.State().group == kXulFamilyCode;
    QdResetAccess access(qd_);
    ErrorResetResult result;
    // The reset's writes and its report's texts stay off the window thread.
    std::optional<drive::CDriveErrorReport> failure;
    // Taken over on the window thread, waited for on the worker, so the reset's writes don't
    // overlap a timed read.
    std::future<Reading> previous = TakeTimedRead();
    const std::vector<int> statusGroups = qd_.StatusCellGroups();
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        if (previous.valid()) previous.wait();
        result = ResetDriveErrors(access, plan);
        if (!result.ok) {
            failure = qd_.ComposeErrorReport(result.message, drive::kSeverityError, result.code, "", "");
            return 1;
        }
        // The alarm and state the operations check are read again before the user's next step:
        // an enable right after the reset must not meet the fault of one cycle ago.
        qd_.ReadGroupsNow(statusGroups);
        return 0;
    });
    if (failure) {
        drive::ui::ReportDriveError(qd_, *failure);
    } else if (result.ok) {
        // Emptied first, so the refresh builds the tree anew from the words read after the reset.
        tree_.Clear();
        RefreshTree();
    }
    // Cleared only after the refresh, so no timed read starts in between.
    busy_ = false;
    return result.ok;
}

// ---- tree control -------------------------------------------------------------------------------

intptr_t CdlgErrorDialog::AddItem(intptr_t parent, const std::string& title, int image) {
    wxTreeCtrl* tree = Tree();
    const wxTreeItemId under = parent != 0 ? ItemOf(parent) : tree->GetRootItem();
    return HandleOf(tree->AppendItem(under, wxString::FromUTF8(title), image, image));
}

void CdlgErrorDialog::RemoveItem(intptr_t item) {
    Tree()->Delete(ItemOf(item));
}

// wx keeps a separate picture for the selected state; without the second call a selected item
// would show its old level.
void CdlgErrorDialog::SetItemImage(intptr_t item, int image) {
    Tree()->SetItemImage(ItemOf(item), image);
    Tree()->SetItemImage(ItemOf(item), image, wxTreeItemIcon_Selected);
}

void CdlgErrorDialog::Expand(intptr_t item) {
    Tree()->Expand(ItemOf(item));
}

// The hidden root stays, since AddItem needs it as the parent of top-level items.
void CdlgErrorDialog::RemoveAll() {
    if (wxTreeCtrl* tree = Tree()) tree->DeleteChildren(tree->GetRootItem());
}

std::vector<std::string> CdlgErrorDialog::TreeLines() const {
    std::vector<std::string> out;
    wxTreeCtrl* tree = Tree();
    if (!tree) return out;
    // Depth-first, parents before their children. Each level has its own cookie, and the lambda
    // gets itself as an argument because it cannot name itself. A child one level down reads "
    // title [2]".
    auto walk = [&](auto& self, const wxTreeItemId& parent, int depth) -> void {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
             child = tree->GetNextChild(parent, cookie)) {
            out.push_back(std::string(2 * depth, ' ') + tree->GetItemText(child).utf8_string() + " [" +
                          std::to_string(tree->GetItemImage(child)) + "]");
            self(self, child, depth + 1);
        }
    };
    walk(walk, tree->GetRootItem(), 0);
    return out;
}

// ---- write errors report ------------------------------------------------------------------------

CdlgErrorsReport::CdlgErrorsReport()
    : Dialog({"Write errors report",
              DluRect{0, 0, 290, 196},
              {{IDC_ERRORS_REPORT_EDIT, ControlKind::Edit, "", st::Multiline | st::ReadOnly,
                DluRect{4, 4, 282, 171}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{120, 178, 50, 14}}}}) {}

std::string CdlgErrorsReport::Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Both fields are read only here, so changes made afterwards don't reach the window. An empty
// caption keeps the default title, and null lines leave the edit empty.
bool CdlgErrorsReport::OnInitDialog() {
    if (!caption.empty()) Wx()->SetLabel(wxString::FromUTF8(caption));
    SetItemText(IDC_ERRORS_REPORT_EDIT, lines ? Text(*lines) : std::string());
    return Dialog::OnInitDialog();
}

}  // namespace app
