/*
 * Puts the cells of a setup page on the panel's refresh cycle and decides when their values may
 * reach the controls. Create() builds the window and turns Cells() into the table the panel reads;
 * OnValuesShown() and OnRefresh() then pull readings through feed_ and call RefreshValues(). Edits
 * go the other way: StartEdit() locks the owner's window, FinishEdit() or CancelEdit() frees it,
 * and holdOff_ counts the ticks left alone. The grid page adds a parameter grid as the source of
 * cells and writes. Create() has to come before Show(), which does nothing without a window.
 */
#include "regulator/XulPage.h"

#include <algorithm>
#include <utility>

#include <wx/event.h>
#include <wx/panel.h>
#include <wx/window.h>

#include "controls/GridCtrl.h"
#include "controls/GridDefines.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace regulator {

// ---------------------------------------------------------------- CXulPage

CXulPage::CXulPage(std::string caption, std::vector<platform::ui::ControlSpec> controls,
                   platform::ui::DluRect size, CXulSetupOwner& owner)
    : DrivePanel(std::move(caption), std::move(controls), {}, owner.Drive(),
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}),
      size_(size),
      owner_(owner) {
    // Changes of the panel's edit state reach the owner here. showWrite_ is read at that moment,
    // so StartEdit() has to set it before it calls StartEditing().
    OnEditState([this](bool editing) {
        if (editing)
            owner_.BeginEdit(showWrite_);
        else
            owner_.EndEdit();
    });
}

CXulPage::~CXulPage() {
    // The top-level window can outlive the page, and its show event is bound to this object, so
    // the binding must go.
    StopWaitingForTop();
    StopRefresh();
}

bool CXulPage::Create(wxWindow* parent) {
    if (IsAlive()) return true;
    if (!DrivePanel::Create(parent, platform::ui::DluRect{0, 0, size_.cx, size_.cy})) return false;
    Wx()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skip() lets other size handlers run too. The controls move before OnSized(), so that a
        // grid fits its columns to its new width.
        event.Skip();
        if (!IsAlive()) return;
        resizer_.Resize(Wx());
        OnSized();
    });
    // The page's cells are known now: they are its table.
    const std::vector<CellRead> cells = Cells();
    // The table and the feed are built from one list, in one order. The feed gets pointers to the
    // cells, which must therefore stay in place as long as the page refreshes.
    std::vector<drive::ui::Binding> table = CellTable(cells);
    std::vector<drive::CParamDw*> fed;
    for (const CellRead& read : cells) fed.push_back(read.cell);
    feed_.Reset(std::move(fed));
    SetBindings(std::move(table));
    BindRows();
    return true;
}

void CXulPage::Anchor(int id, uint32_t flags) {
    if (wxWindow* item = Item(id)) resizer_.Add(item, flags);
}

bool CXulPage::IsShown() const {
    return IsAlive() && Wx()->IsShown();
}

void CXulPage::Show(bool show) {
    if (!IsAlive()) return;
    // Hiding also ends a pending wait, so a page left before its window appeared does not start
    // reading when the window shows.
    if (!show) {
        shown_ = false;
        StopWaitingForTop();
        DrivePanel::Show(false);
        Wx()->Hide();
        return;
    }
    Wx()->Show();
    // A second Show(true) stops here, so it neither clears a running hold-off nor starts the panel
    // again.
    if (shown_) return;
    shown_ = true;
    holdOff_ = 0;
    wxWindow* top = wxGetTopLevelParent(Wx());
    if (top != nullptr && !top->IsShown()) {
        // The window's first page: it reads as the window comes on the screen, so that the user
        // sees the window (and the busy window over it) while the drive answers.
        if (waitingFor_ == nullptr) {
            waitingFor_ = top;
            top->Bind(wxEVT_SHOW, &CXulPage::OnTopShown, this);
        }
        return;
    }
    DrivePanel::Show(true);
}

void CXulPage::OnTopShown(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || waitingFor_ == nullptr) return;
    // The binding serves one showing: if the window is hidden and shown again later, the page is
    // not started a second time.
    StopWaitingForTop();
    if (shown_) DrivePanel::Show(true);
}

void CXulPage::StopWaitingForTop() {
    if (waitingFor_ == nullptr) return;
    waitingFor_->Unbind(wxEVT_SHOW, &CXulPage::OnTopShown, this);
    waitingFor_ = nullptr;
}

void CXulPage::StopRefresh(bool offWindowThread) {
    EndShowing(offWindowThread && IsAlive());
}

void CXulPage::OnValuesShown() {
    feed_.Take(*this);
    RefreshValues();
}

void CXulPage::OnRefresh() {
    // The cells take their readings at each tick, even while an edit or the hold-off keeps them
    // from the controls.
    feed_.Take(*this);
    if (!HoldsOff()) {
        RefreshValues();
        return;
    }
    // An edit returns before the countdown, so hold-off ticks are not used up while the user
    // types. After a write holdOff_ is 2: the first tick makes it 1, the second makes it 0 and the
    // third refreshes the controls, some 957 ms (3 x 319) after the write at the latest.
    if (Editing()) return;
    if (holdOff_ > 0) {
        --holdOff_;
        return;
    }
    RefreshValues();
}

void CXulPage::OnDestroy() {
    // Done while the page still exists as a window, so that a later show event finds nothing to
    // start.
    StopWaitingForTop();
    DrivePanel::OnDestroy();
}

void CXulPage::StartEdit(bool showWrite) {
    if (Editing()) return;
    showWrite_ = showWrite;
    StartEditing();
}

void CXulPage::FinishEdit(int holdOff) {
    holdOff_ = holdOff;
    // Ended already (a write with no edit): the window is told it is free all the same.
    if (Editing())
        EndEditing();
    else
        owner_.EndEdit();
}

void CXulPage::CancelEdit() {
    holdOff_ = 0;
    EndEditing();
}

void CXulPage::Tell(const std::string& text, bool warning) {
    platform::Prompts().MessageBox(
        text, Caption(),
        platform::MB_OK | (warning ? platform::MB_ICONWARNING : platform::MB_ICONINFORMATION));
}

// ---------------------------------------------------------------- CXulGridPage

CXulGridPage::CXulGridPage(std::string caption, std::vector<platform::ui::ControlSpec> controls,
                           platform::ui::DluRect size, CXulSetupOwner& owner, Options options)
    : CXulPage(std::move(caption), std::move(controls), size, owner),
      options_(std::move(options)),
      grid_(owner.Drive()) {}

// Needed here although the base destructor stops the refresh too: by then grid_ and its cells are
// already destroyed.
CXulGridPage::~CXulGridPage() {
    // The group goes before the rows' cells.
    StopRefresh();
}

bool CXulGridPage::OnInitDialog() {
    if (!CXulPage::OnInitDialog()) return false;
    if (!grid_.Create(Item(options_.gridId))) return false;
    const foundation::CXmlNode* data = Drive().DriveData();
    CParamGrid::BuildOptions build;
    build.showOnly = options_.showOnly;
    build.lockNotWritable = !options_.showOnly;
    // Shown rows keep a variable whose size the drive does not tell.
    build.keepUnknown = options_.showOnly;
    grid_.Build(data != nullptr ? data->FindNode(options_.node) : nullptr, build);
    Anchor(options_.gridId,
           controls::CDlgItemResizer::kStretchHorz | controls::CDlgItemResizer::kStretchVert);
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        // A show-only page drops the notice, so its grid never locks the window with an edit.
        if (header == nullptr || header->id != options_.gridId || options_.showOnly) return 0;
        if (header->code == controls::gridnotify::EndLabelEdit) {
            const auto* notice = static_cast<const controls::GridNotify*>(header);
            if (grid_.NormaliseEdit(notice->row, notice->col)) StartEdit(true);
        }
        return 0;
    });
    return true;
}

void CXulGridPage::OnSized() {
    grid_.FitColumns();
}

std::vector<CellRead> CXulGridPage::Cells() {
    std::vector<CellRead> cells = LeadingCells();
    for (const CellRead& read : grid_.Reads()) cells.push_back(read);
    return cells;
}

void CXulGridPage::RefreshValues() {
    grid_.ShowValues();
}

void CXulGridPage::Write() {
    if (options_.showOnly) {
        // Nothing is sent, but the window still has to be released. Passing HoldOff() back leaves
        // the tick count as it was.
        FinishEdit(HoldOff());
        return;
    }
    WriteRows();
}

bool CXulGridPage::WriteRows() {
    const CParamGrid::WritePlan plan = grid_.PlanWrite();
    if (plan.refused) {
        // Nothing is written: the user mends the row and writes again, or cancels.
        Tell(plan.message, true);
        return false;
    }
    std::vector<BatchWrite> batch = plan.Batch();
    std::vector<std::string> skipped;
    for (BatchWrite& extra : ExtraWrites(skipped)) batch.push_back(std::move(extra));
    // The rows come first in the batch and the page's own writes after them. This call fills in
    // the results, so TakeWritten() and ReportFailedWrites() have to follow it.
    RunWriteBatch(Drive(), Owner().Window(), batch);
    CParamGrid::TakeWritten(plan, batch);
    if (options_.setsWritten) Owner().SetParametersWritten();
    const int failed = ReportFailedWrites(Drive(), batch, Caption());
    std::string note = plan.skippedNote;
    if (!skipped.empty()) {
        // The grid's note brings its own heading. If it is empty and the page skipped
        // "ControlMode", the message is this heading with that name on the line below.
        if (note.empty()) note = "Not written (no value to write):";
        for (const std::string& field : skipped) note += "\n" + field;
    }
    if (!note.empty()) Tell(note, false);
    // A refused write keeps the edit: the refused rows keep what the user typed, to be mended and
    // written again, or cancelled.
    if (failed != 0 && Editing()) return false;
    FinishEdit(kHoldOffTicks);
    return failed == 0;
}

}  // namespace regulator
