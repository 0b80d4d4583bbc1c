/*
 * Puts windows on logic held elsewhere, turning clicks and timer ticks into calls on it. The
 * permanent memory dialog stacks the buttons its layout names, runs the pressed one under a busy
 * window and ends with that action's code. The system information dialog fills a tree from the
 * compatibility checker, after a posted drive read if one is still needed, and copies the same
 * content to the clipboard. In the safe-state dialog a click or tick first changes the procedure
 * object, then the window either ends with its result or is redrawn from its state. The entry
 * points build the dialogs on the drive object.
 */
#include "app/DlgMaintenanceWindows.h"

#include <algorithm>
#include <functional>

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/treectrl.h>

#include "app/HelpTopics.h"
#include "controls/DlgItemResizer.h"
#include "drive/DriveValueHelpers.h"
#include "drive/FirmwareUpdate.h"
#include "drive/Qd.h"
#include "foundation/CompatChecker.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/WxPrompts.h"

namespace app {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

// The deferred component read of the system information dialog.
constexpr unsigned kSysInfoRefreshMessage = 0x402;
// The safe-state dialog's own click of its first button, when it starts at once.
constexpr unsigned kSafePlcStartMessage = 0x403;
constexpr unsigned kSafePlcTimer = 4131;
// The timer looks at the clock this often; the procedure steps once a second by the clock.
constexpr unsigned kSafePlcTickMs = 100;

// ---- permanent memory ----

std::vector<ControlSpec> PermanentMemoryControls() {
    // The buttons share one column and size, 31 units apart (24 high plus a gap of 7), so a row
    // differs just in its y and its extra style.
    const auto button = [](int id, int y, unsigned extra = 0) {
        return ControlSpec{id, ControlKind::Button, "", extra, DluRect{7, y, 156, 24}};
    };
    // The hidden buttons are parked below "Close"; OnInitDialog moves and shows those the layout
    // lists, so their order here does not decide the order on screen.
    return {button(IDC_PM_SAVE_PARAMETERS, 7),
            button(IDC_PM_RESTORE_DEFAULTS, 38),
            button(IDC_PM_CLOSE, 69),
            button(IDC_PM_RELOAD_ALL, 100, style::Hidden),
            button(IDC_PM_RELOAD_LOOPS, 131, style::Hidden),
            button(IDC_PM_DELETE_MOTOR, 162, style::Hidden),
            button(IDC_PM_SAVE_PROGRAM, 193, style::Hidden | style::Disabled)};
}

}  // namespace

// Null operations mean the real drive: they are then made from the same object the facts are read
// from.
CdlgPermanentMemory::CdlgPermanentMemory(drive::CQd& qd, std::unique_ptr<CPermanentMemoryDrive> operations)
    : CdlgPermanentMemory(PermanentMemoryFactsFor(qd),
                          operations ? std::move(operations) : MakePermanentMemoryDrive(qd)) {}

// The layout is worked out once, here, and then decides the rows, the captions and the action of a
// press, so these cannot disagree while the dialog is open.
CdlgPermanentMemory::CdlgPermanentMemory(const PermanentMemoryFacts& facts,
                                         std::unique_ptr<CPermanentMemoryDrive> operations)
    : Dialog({"Permanent memory", DluRect{0, 0, 170, 215}, PermanentMemoryControls()}),
      layout_(PermanentMemoryLayoutFor(facts)),
      operations_(std::move(operations)) {
    // "Close" is left out because it runs no drive operation: it ends the dialog with 0 directly.
    for (int id : {IDC_PM_SAVE_PARAMETERS, IDC_PM_RESTORE_DEFAULTS, IDC_PM_RELOAD_ALL, IDC_PM_RELOAD_LOOPS,
                   IDC_PM_DELETE_MOTOR, IDC_PM_SAVE_PROGRAM})
        OnCommand(id, Notify::Clicked, [this, id] { Press(id); });
    OnCommand(IDC_PM_CLOSE, Notify::Clicked, [this] { EndDialog(0); });
}

CdlgPermanentMemory::~CdlgPermanentMemory() = default;

std::string CdlgPermanentMemory::HelpTopic() const {
    return std::string(kHelpStem) + ".chm::/ID_SECT_PermanentMemoryWindow.html";
}

// Sets the captions, then stacks the listed buttons and fits the window to them. The arithmetic is
// in pixels: with "Close" at y 120 and 40 high the pitch is 47, three rows land at 120, 167 and
// 214, and the client height becomes 214 + 40 + 7 = 261.
bool CdlgPermanentMemory::OnInitDialog() {
    for (int id : {IDC_PM_SAVE_PARAMETERS, IDC_PM_RESTORE_DEFAULTS, IDC_PM_RELOAD_ALL, IDC_PM_RELOAD_LOOPS,
                   IDC_PM_DELETE_MOTOR, IDC_PM_SAVE_PROGRAM, IDC_PM_CLOSE})
        SetItemText(id, PermanentMemoryButtonText(id, layout_));
    wxWindow* close = Item(IDC_PM_CLOSE);
    if (close == nullptr) return true;
    // The shown buttons take the rows from "Close" down; "Close" ends the column.
    const int pitch = close->GetSize().GetHeight() + 7;
    // The start position is read before the loop because "Close" is itself one of the rows and
    // moves with them.
    int y = close->GetPosition().y;
    const int x = close->GetPosition().x;
    for (int id : layout_.rows) {
        wxWindow* button = Item(id);
        // A button without a window takes no row, so the column keeps no gap for it.
        if (button == nullptr) continue;
        button->Move(x, y);
        ShowItem(id, true);
        y += pitch;
    }
    // The template creates this button disabled, so it stays grey unless the layout enables it
    // here.
    EnableItem(IDC_PM_SAVE_PROGRAM, layout_.saveProgramEnabled);
    // "Close" is asked for its position again: as the last row it now marks the end of the column.
    const int bottom = close->GetPosition().y + close->GetSize().GetHeight() + 7;
    wxSize client = Wx()->GetClientSize();
    client.SetHeight(bottom);
    Wx()->SetClientSize(client);
    Wx()->Bind(wxEVT_HELP, [this](wxHelpEvent&) { ShowHelpTopic(HelpTopic()); });
    return true;
}

// The action writes its code into the local result through the reference capture, and the dialog
// then ends with it whether the action succeeded or failed. There is no second try in the same
// dialog; the caller reads the outcome from the code.
void CdlgPermanentMemory::Press(int id) {
    int result = 0;
    platform::ui::RunBusy(Wx(), PermanentMemoryButtonText(id, layout_),
                          [&] { result = RunPermanentMemoryButton(id, layout_, *operations_); });
    EndDialog(result);
}

// ---- system information ----

CDlgSysInfo::CDlgSysInfo(foundation::CCompatChecker& checker, std::string systemName,
                         foundation::CCompatDrive* drive)
    : Dialog({"System information",
              DluRect{0, 0, 217, 107},
              {{IDC_SYSINFO_TREE, ControlKind::Tree, "", style::Border, DluRect{4, 4, 208, 80}},
               {IDC_SYSINFO_COPY, ControlKind::Button, "Copy", 0, DluRect{4, 88, 50, 14}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{108, 88, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{163, 88, 50, 14}}},
              true}),
      checker_(checker),
      name_(std::move(systemName)),
      drive_(drive) {
    OnCommand(IDC_SYSINFO_COPY, Notify::Clicked, [this] { Copy(); });
    // Answers the message OnInitDialog posts when the checker still has to read the drive.
    OnMessageId(kSysInfoRefreshMessage, [this](uintptr_t, intptr_t) {
        RefreshFromDrive();
        return intptr_t{1};
    });
}

CDlgSysInfo::~CDlgSysInfo() = default;

bool CDlgSysInfo::OnInitDialog() {
    resizer_ = std::make_unique<controls::CDlgItemResizer>();
    using R = controls::CDlgItemResizer;
    resizer_->Add(Item(platform::IDOK), R::kRight | R::kBottom);
    resizer_->Add(Item(platform::IDCANCEL), R::kRight | R::kBottom);
    resizer_->Add(Item(IDC_SYSINFO_TREE), R::kStretchHorz | R::kStretchVert);
    resizer_->Add(Item(IDC_SYSINFO_COPY), R::kLeft | R::kBottom);
    // OnDestroy drops the resizer, so a size event arriving after that must find the null pointer
    // and do nothing. Skip lets wxWidgets go on with its own handling of the event.
    Wx()->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        if (resizer_) resizer_->Resize(Wx());
        e.Skip();
    });
    auto* tree = ItemAs<wxTreeCtrl>(IDC_SYSINFO_TREE);
    if (tree == nullptr) return true;
    tree->DeleteAllItems();
    const wxTreeItemId root = tree->AddRoot(wxString::FromUTF8(name_));
    // The read is posted instead of run here, so initialisation can finish with "Loading..." in
    // the tree; FillTree later replaces that line. Until then content_ is empty, and so is what
    // Copy has to work with.
    if (SysInfoNeedsRefresh(checker_)) {
        tree->AppendItem(root, "Loading...");
        Post(kSysInfoRefreshMessage);
    } else {
        FillTree();
    }
    tree->Expand(root);
    return true;
}

// The resizer holds the dialog's controls, so it goes before the base class tears the window down.
void CDlgSysInfo::OnDestroy() {
    resizer_.reset();
    Dialog::OnDestroy();
}

void CDlgSysInfo::RefreshFromDrive() {
    platform::ui::RunBusy(Wx(), "Reading the system's components", [this] { checker_.Refresh(drive_); });
    FillTree();
}

// Rebuilds the content and then the tree from it. The content comes first, because Copy takes its
// text from there and needs it even when there is no tree control. The root with the system's name
// stays; its children are replaced, so a repeated call adds no duplicates.
void CDlgSysInfo::FillTree() {
    content_ = BuildSysInfoContent(checker_, name_);
    auto* tree = ItemAs<wxTreeCtrl>(IDC_SYSINFO_TREE);
    if (tree == nullptr) return;
    const wxTreeItemId root = tree->GetRootItem();
    tree->DeleteChildren(root);
    if (content_.hasSerial) tree->AppendItem(root, wxString::FromUTF8(SysInfoSerialText(content_.serial)));
    // Turns the flat list with depths into a tree: parents[d] is the node that an item of depth d
    // hangs under. For depths 0, 1, 1, 0 the second and third items go under the first, and the
    // fourth goes back under the group. A depth that skips a level is cut to the deepest one
    // available: a 3 right after a 0 becomes a child of that item.
    auto add = [tree](wxTreeItemId under, const std::vector<SysInfoItem>& items) {
        std::vector<wxTreeItemId> parents{under};
        for (const SysInfoItem& item : items) {
            const size_t depth = std::min(static_cast<size_t>(item.depth), parents.size() - 1);
            parents.resize(depth + 1);
            parents.push_back(tree->AppendItem(parents[depth], wxString::FromUTF8(item.text)));
        }
    };
    add(root, content_.components);
    // The pairs hold pointers, so the lists are not copied. An empty list gets no heading at all.
    for (const auto& [title, items] :
         {std::pair{"Incompatibles", &content_.incompatibles}, std::pair{"Missing", &content_.missing}}) {
        if (items->empty()) continue;
        const wxTreeItemId group = tree->AppendItem(root, title);
        add(group, *items);
        tree->Expand(group);
    }
    tree->Expand(root);
}

// Reads back what the control really holds, not content_. The root has depth 0 and no indent, a
// component right below it gets 3 blanks, and its child 6.
std::vector<std::string> CDlgSysInfo::TreeLines() const {
    std::vector<std::string> lines;
    auto* tree = ItemAs<wxTreeCtrl>(IDC_SYSINFO_TREE);
    if (tree == nullptr || !tree->GetRootItem().IsOk()) return lines;
    std::function<void(wxTreeItemId, int)> walk = [&](wxTreeItemId item, int depth) {
        lines.push_back(std::string(static_cast<size_t>(depth) * 3, ' ') +
                        tree->GetItemText(item).utf8_string());
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie))
            walk(child, depth + 1);
    };
    walk(tree->GetRootItem(), 0);
    return lines;
}

// The text is built from content_, so it does not depend on which branches are expanded.
bool CDlgSysInfo::Copy() {
    const std::string text = xmlCopy ? SysInfoXml(content_) : SysInfoText(content_);
    if (!platform::ui::SetClipboardText(text)) {
        platform::Prompts().MessageBox("Cannot open the Clipboard", "",
                                       platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    return true;
}

// ---- safe state of the drive's PLC ----

CDlgSysSafePlc::CDlgSysSafePlc(const SafePlcRequest& request, CSafePlcCommands& commands,
                               platform::Clock& clock)
    : Dialog({"Command",
              DluRect{0, 0, 184, 81},
              {{IDC_SAFE_TEXT, ControlKind::Static, "The PLC is about to reach a safe condition.", 0,
                DluRect{7, 7, 145, 16}},
               {IDC_SAFE_HELP, ControlKind::Button, "?", 0, DluRect{155, 5, 22, 16}},
               {IDC_SAFE_REACH, ControlKind::DefaultButton, kReachSafeText, 0, DluRect{7, 26, 170, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Abort the command", 0, DluRect{7, 43, 170, 14}},
               {IDC_SAFE_FORCE, ControlKind::Button, kForceText, 0, DluRect{7, 60, 170, 14}},
               {IDC_SAFE_PROGRESS, ControlKind::Progress, "", style::Hidden, DluRect{7, 81, 170, 10}},
               {IDC_SAFE_ERROR, ControlKind::Static, "", style::Hidden, DluRect{7, 81, 170, 24}}}}),
      request_(request),
      procedure_(request, commands, clock) {
    OnCommand(IDC_SAFE_REACH, Notify::Clicked, [this] { Click(IDC_SAFE_REACH); });
    OnCommand(IDC_SAFE_FORCE, Notify::Clicked, [this] { Click(IDC_SAFE_FORCE); });
    OnCommand(IDC_SAFE_HELP, Notify::Clicked, [this] { ShowHelpTopic(HelpTopic()); });
    // Starting at once takes the same path as a click on the first button, including the timer and
    // the possible end of the dialog.
    OnMessageId(kSafePlcStartMessage, [this](uintptr_t, intptr_t) {
        Click(IDC_SAFE_REACH);
        return intptr_t{1};
    });
}

CDlgSysSafePlc::~CDlgSysSafePlc() = default;

std::string CDlgSysSafePlc::HelpTopic() const {
    return iecHelpFile + "::/PROG_Safe_procedure.html";
}

// The first Show puts the procedure's labels on the buttons. The automatic start is posted because
// Click may end the dialog, which should not happen while it is still being initialised.
bool CDlgSysSafePlc::OnInitDialog() {
    Wx()->SetLabel(wxString::FromUTF8(request_.caption));
    Show();
    if (procedure_.StartsAtOnce()) Post(kSafePlcStartMessage);
    return true;
}

// Redraws everything from the procedure's state, so it can be called after any change and keeps
// nothing of its own except errorShown_.
void CDlgSysSafePlc::Show() {
    const CSafePlcProcedure::Buttons labels = procedure_.Labels();
    SetItemText(IDC_SAFE_REACH, labels.reachText);
    SetItemText(IDC_SAFE_FORCE, labels.forceText);
    const bool running = procedure_.ProgressShown();
    // The button that started the procedure gives its place to the progress bar.
    const int startedBy = labels.reachText == kReachSafeText ? IDC_SAFE_REACH : IDC_SAFE_FORCE;
    ShowItem(IDC_SAFE_REACH, labels.reachShown && !(running && startedBy == IDC_SAFE_REACH));
    ShowItem(IDC_SAFE_FORCE, labels.forceShown && !(running && startedBy == IDC_SAFE_FORCE));
    SetItemText(IDC_SAFE_TEXT, procedure_.StaticText());
    if (auto* gauge = ItemAs<wxGauge>(IDC_SAFE_PROGRESS)) {
        if (running) {
            // The bar takes the rectangle of the button it replaces; a hidden window still reports
            // its place.
            if (wxWindow* place = Item(startedBy)) {
                gauge->SetSize(place->GetRect());
            }
            gauge->SetRange(kSafePlcProgressRange);
            gauge->SetValue(procedure_.Progress());
        }
        gauge->Show(running);
    }
    if (procedure_.GetState() == CSafePlcProcedure::State::Failed) {
        SetItemText(IDC_SAFE_ERROR, procedure_.ErrorText());
        // The error text lies below the template's height of 81 units, so the window has to grow
        // to reveal it. The flag makes that happen once, however often Show runs afterwards.
        if (!errorShown_) {
            errorShown_ = true;
            wxWindow* error = Item(IDC_SAFE_ERROR);
            wxSize client = Wx()->GetClientSize();
            if (error) client.SetHeight(error->GetRect().GetBottom() + 7);
            Wx()->SetClientSize(client);
        }
        ShowItem(IDC_SAFE_ERROR, true);
    }
}

// The procedure may end within the click itself, as when forcing, and then the dialog closes
// without a redraw. Otherwise the timer starts if steps are now running, and Show presents the new
// state or the error.
void CDlgSysSafePlc::Click(int id) {
    procedure_.Click(id);
    if (procedure_.GetState() == CSafePlcProcedure::State::Ended) {
        KillTimer(kSafePlcTimer);
        EndDialog(procedure_.Result());
        return;
    }
    if (procedure_.TimerRunning()) SetTimer(kSafePlcTimer, kSafePlcTickMs);
    Show();
}

// Most ticks find no step due: at 100 ms per tick and 1000 ms per step about one in ten does work.
// The timer stops on failure as well as on the end, but a failure leaves the dialog open with its
// error text.
void CDlgSysSafePlc::OnTimer(unsigned id) {
    if (id != kSafePlcTimer) return;
    procedure_.Poll();
    if (!procedure_.TimerRunning()) KillTimer(kSafePlcTimer);
    if (procedure_.GetState() == CSafePlcProcedure::State::Ended) {
        EndDialog(procedure_.Result());
        return;
    }
    Show();
}

// Enter acts as the first button; the dialog closes just when the procedure has ended.
void CDlgSysSafePlc::OnOK() {
    Click(IDC_SAFE_REACH);
}

// The timer is stopped first, so no further step can be polled while the abort is under way.
void CDlgSysSafePlc::OnCancel() {
    KillTimer(kSafePlcTimer);
    procedure_.Abort();
    EndDialog(procedure_.Result());
}

// ---- entry points ----

void RegisterMaintenanceDialogs(platform::ui::WxPromptService& prompts, drive::CQd& qd) {
    // The handler keeps a reference to the drive object, which must live as long as the
    // registration. The commands are declared before the dialog because the dialog refers to them
    // and has to be destroyed first.
    prompts.RegisterCustom(drive::CSystemManager::kSafePlcPrompt,
                           [&qd](const std::vector<std::string>& args, int*) {
                               const std::unique_ptr<CSafePlcCommands> commands = MakeSafePlcCommands(qd);
                               CDlgSysSafePlc dialog(SafePlcRequestFromArgs(args), *commands);
                               return dialog.DoModal();
                           });
}

int RunPermanentMemoryDialog(drive::CQd& qd, wxWindow* parent) {
    CdlgPermanentMemory dialog(qd);
    return dialog.DoModal(parent);
}

// The link is declared before the dialog, which keeps a bare pointer to it for the deferred read.
void RunSystemInfoDialog(drive::CQd& qd, wxWindow* parent) {
    drive::CQdCompatDrive link(qd);
    CDlgSysInfo dialog(qd.Checker(), qd.SystemInfoTitle(), &link);
    dialog.DoModal(parent);
}

}  // namespace app
