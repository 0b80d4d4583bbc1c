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
    : ControlHost(std::move(controls)), caption_(std::move(caption)), size_(size), owner_(owner) {}

CXulPage::~CXulPage() {
    StopWaitingForTop();
    StopRefresh();
}

drive::CQd& CXulPage::Drive() {
    return owner_.Drive();
}

bool CXulPage::Create(wxWindow* parent) {
    if (IsAlive()) return true;
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    panel->Hide();
    panel->SetSize(panel->ConvertDialogToPixels(wxSize(size_.cx, size_.cy)));
    Attach(panel);
    BuildControls(panel);
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        if (!IsAlive()) return;
        resizer_.Resize(Wx());
        OnSized();
    });
    return OnInitDialog();
}

bool CXulPage::OnInitDialog() {
    return ControlHost::OnInitDialog();
}

void CXulPage::Anchor(int id, uint32_t flags) {
    if (wxWindow* item = Item(id)) resizer_.Add(item, flags);
}

bool CXulPage::IsShown() const {
    return IsAlive() && Wx()->IsShown();
}

void CXulPage::Show(bool show) {
    if (!IsAlive()) return;
    if (!show) {
        shown_ = false;
        Wx()->Hide();
        StopWaitingForTop();
        StopRefresh(true);
        return;
    }
    Wx()->Show();
    if (shown_) return;
    shown_ = true;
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
    StartShowing();
}

void CXulPage::OnTopShown(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || waitingFor_ == nullptr) return;
    StopWaitingForTop();
    if (shown_) StartShowing();
}

void CXulPage::StopWaitingForTop() {
    if (waitingFor_ == nullptr) return;
    waitingFor_->Unbind(wxEVT_SHOW, &CXulPage::OnTopShown, this);
    waitingFor_ = nullptr;
}

void CXulPage::StartShowing() {
    if (firstShow_) {
        firstShow_ = false;
        ReadCellsOnce(Drive(), owner_.Window(), Cells());
        RefreshValues();
    }
    CreateGroup();
    if (!HasTimer(kRefreshTimer)) {
        holdOff_ = 0;
        SetTimer(kRefreshTimer, kRefreshMs);
    }
}

void CXulPage::CreateGroup() {
    drive::CQd& qd = Drive();
    if (!groups_.empty() || qd.IsOffline()) return;
    std::vector<CellRead> cells;
    for (const CellRead& cell : Cells())
        if (cell.cell->Status() != drive::kCellNonexistent) cells.push_back(cell);
    if (cells.empty()) return;
    // Starting a cyclic group waits for the engine's cyclic pass under way: off the window thread.
    std::vector<int> groups;
    drive::ui::DriveCall(qd, owner_.Window()).Run([&] {
        // One group per run of the cells a group holds.
        for (size_t from = 0; from < cells.size(); from += kGroupItems) {
            const int group = qd.CreateCellGroup();
            if (group < 0) break;
            int added = 0;
            for (size_t i = from; i < std::min(cells.size(), from + kGroupItems); ++i)
                if (qd.AddCellToGroup(group, cells[i].name, *cells[i].cell, 0) >= 0) ++added;
            if (added == 0) {
                qd.RemoveGroup(group);
                continue;
            }
            qd.ExecuteGroup(group, 4, kGroupCycleMs);
            groups.push_back(group);
        }
        return 0;
    });
    groups_ = std::move(groups);
}

void CXulPage::StopRefresh(bool offWindowThread) {
    if (IsAlive()) KillTimer(kRefreshTimer);
    if (groups_.empty()) return;
    const std::vector<int> groups = std::move(groups_);
    groups_.clear();
    drive::CQd& qd = Drive();
    // Removed before the cells go: the engine writes them no more after this.
    auto remove = [&] {
        for (int group : groups) qd.RemoveGroup(group);
        return 0;
    };
    if (offWindowThread && IsAlive())
        drive::ui::DriveCall(qd, owner_.Window()).Run(remove);
    else
        remove();
}

void CXulPage::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        Tick();
        return;
    }
    ControlHost::OnTimer(id);
}

void CXulPage::Tick() {
    if (!HoldsOff()) {
        RefreshValues();
        return;
    }
    if (editing_) return;
    if (holdOff_ > 0) {
        --holdOff_;
        return;
    }
    RefreshValues();
}

void CXulPage::OnDestroy() {
    StopWaitingForTop();
    StopRefresh();
    ControlHost::OnDestroy();
}

void CXulPage::StartEdit(bool showWrite) {
    if (editing_) return;
    editing_ = true;
    owner_.BeginEdit(showWrite);
}

void CXulPage::FinishEdit(int holdOff) {
    holdOff_ = holdOff;
    editing_ = false;
    owner_.EndEdit();
}

void CXulPage::CancelEdit() {
    holdOff_ = 0;
    editing_ = false;
}

void CXulPage::Tell(const std::string& text, bool warning) {
    platform::Prompts().MessageBox(
        text, caption_,
        platform::MB_OK | (warning ? platform::MB_ICONWARNING : platform::MB_ICONINFORMATION));
}

// ---------------------------------------------------------------- CXulGridPage

CXulGridPage::CXulGridPage(std::string caption, std::vector<platform::ui::ControlSpec> controls,
                           platform::ui::DluRect size, CXulSetupOwner& owner, Options options)
    : CXulPage(std::move(caption), std::move(controls), size, owner),
      options_(std::move(options)),
      grid_(owner.Drive()) {}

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
    RunWriteBatch(Drive(), Owner().Window(), batch);
    CParamGrid::TakeWritten(plan, batch);
    if (options_.setsWritten) Owner().SetParametersWritten();
    const int failed = ReportFailedWrites(Drive(), batch);
    std::string note = plan.skippedNote;
    if (!skipped.empty()) {
        if (note.empty()) note = "Not written (no value to write):";
        for (const std::string& field : skipped) note += "\n" + field;
    }
    if (!note.empty()) Tell(note, false);
    FinishEdit(kHoldOffTicks);
    return failed == 0;
}

}  // namespace regulator
