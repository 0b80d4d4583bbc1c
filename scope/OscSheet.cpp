#include "scope/OscSheet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include "drive/MotionGate.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DriveFamily.h"
#include "drive/ui/DrivePage.h"
#include "drive/ui/Openers.h"
#include "drive/ui/SetupTitle.h"
#include "engine/EngineCodes.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramSwitches.h"
#include "foundation/XmlNode.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TopWindows.h"
#include "platform/ui/WxPrompts.h"
#include "scope/LoopSettingsPage.h"
#include "scope/OscControls.h"
#include "scope/OscSmallDialogs.h"

namespace scope {
namespace {

std::vector<drive::ui::DriveSheet::Button> SheetButtons() {
    return {{CPS_Osc::IDC_SAVE_ALL, "Save all parameters", true, false},
            {CPS_Osc::IDC_SHOW_ERRORS, "Show errors", true, false},
            {CPS_Osc::IDC_WRITE, "Write", false, false},
            {CPS_Osc::IDC_CANCEL, "Cancel", false, false},
            {CPS_Osc::IDC_CLOSE, "Close", true, false},
            {CPS_Osc::IDC_HELP, "Help", true, false}};
}

bool IsOlmeda(drive::CQd& qd) {
    std::string name = qd.State().className;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "olmeda";
}

OscBox BoxOf(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    return {r.x, r.y, r.width, r.height};
}

// The work area of the display the sheet opens on: the three windows share it.
OscBox WorkAreaOf(wxWindow* sheet) {
    const platform::ui::Rect area = platform::ui::WorkArea(sheet);
    return {area.left, area.top, area.Width(), area.Height()};
}

}  // namespace

std::vector<TuningPageEntry>& TuningPageRegistry() {
    static std::vector<TuningPageEntry> entries;
    return entries;
}

CPS_Osc::CPS_Osc(drive::CQd& qd, bool tuning)
    : DriveSheet("Oscilloscope", SheetButtons()),
      qd_(qd),
      page_(qd),
      screen_(qd),
      trigger_(qd),
      mainWindowLock_(tuning) {
    AddPage(&page_);
    // The Olmeda and Xul families have no loop settings page.
    const drive::CQd::CDriveState& state = qd.State();
    const bool xul = drive::ui::FamilyOf(state.className == "supply", state.className == "kwz",
                                         state.group) == drive::ui::DriveFamily::Xul;
    if (!IsOlmeda(qd) && !xul) {
        loopPage_ = std::make_unique<CPP_LoopSettingsTuning>(qd, *this);
        AddPage(loopPage_.get());
    }
}

CPS_Osc::~CPS_Osc() {
    if (qd_.ScopeWindow() == Handle()) qd_.SetScopeWindow(0);
    qd_.SetReconnectNotice(0, "");
    // The page first: it lets go of the graph the screen window holds.
    if (IsAlive()) {
        // The pages' groups go while the sheet still serves events: their removal waits on a worker.
        LetPagesGo();
        for (auto& page : tuningPages_) page->DestroyWindow();
        if (loopPage_) loopPage_->DestroyWindow();
        page_.DestroyWindow();
    }
    trigger_.DestroyWindow();
    screen_.SaveLook();
    screen_.DestroyWindow();
    if (IsAlive()) DestroyWindow();
}

bool CPS_Osc::Open(int startPage, bool addTuning) {
    if (!IsAlive()) {
        // The screen window holds the graph the page draws into: it comes first.
        if (!Create(nullptr)) return false;
        Wx()->Hide();
        OnCreated();
    }
    UpdateTuningPages(startPage, addTuning);
    Wx()->Raise();
    return true;
}

void CPS_Osc::OnCreated() {
    screen_.Create(Wx());
    screen_.Wx()->Hide();
    trigger_.Create(Wx());
    trigger_.Wx()->Hide();
    trigger_.SetWindows(&page_, &screen_);
    page_.SetWindows(screen_.HasScope() ? &screen_.Scope() : nullptr, &trigger_, &screen_);
    qd_.SetScopeWindow(Handle());
    qd_.SetReconnectNotice(Handle(), "");
    OnMessageId(foundation::kOscStatusMessage, [this](uintptr_t code, intptr_t argument) {
        if (code == 1) page_.EnableCaptureButtons(false);
        if (code == 2 || code == 3) page_.EnableCaptureButtons(true);
        trigger_.ShowState(static_cast<unsigned>(code), argument);
        return 1;
    });
    OnMessageId(foundation::kOscDataReadyMessage, [this](uintptr_t, intptr_t) {
        page_.OnCaptureReady();
        return 1;
    });
    OnMessageId(foundation::kOscUploadProgressMessage,
                [this](uintptr_t code, intptr_t value) { return OnUploadProgress(code, value); });
    // A question is a modal loop of its own: asked while a drive call's busy wait runs below it, the
    // wait's end would go to the question's loop and be lost. It waits until no drive call runs.
    const auto ask = [this](bool repeated) {
        return [this, repeated](uintptr_t slot, intptr_t held) {
            platform::ui::AfterBusyWait([sheet = wxWeakRef<wxWindow>(Wx()), this, repeated, slot, held] {
                if (sheet) OnUploadFailed(repeated, slot, held != 0);
            });
            return 1;
        };
    };
    OnMessageId(foundation::kOscUploadFailedSingleMessage, ask(false));
    OnMessageId(foundation::kOscUploadFailedRepeatMessage, ask(true));
    OnMessageId(foundation::kOscDescriptionChangedMessage, [this](uintptr_t, intptr_t) {
        ReloadDescription();
        return 1;
    });
    OnMessageId(foundation::kDriveReconnectedMessage, [this](uintptr_t, intptr_t) {
        ReloadDescription();
        return 1;
    });
    Wx()->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown()) {
            OnShow();
        } else {
            qd_.SetOscilloscopeActive(false);
        }
    });
    parametersWritten_ = false;
    ShowButton(IDC_SAVE_ALL, !qd_.IsHostMode());
    MakeScrollBody();
}

// The tabs and the page area move into a window of their own with scroll bars: on a screen smaller
// than the sheet they scroll (lines of 60 pixels, the wheel's lines by three), the buttons stay.
void CPS_Osc::MakeScrollBody() {
    wxWindow* dialog = Wx();
    wxSizer* column = dialog->GetSizer();
    tabs_ = GetTabControl();
    pageArea_ = page_.IsCreated() ? page_.Wx()->GetParent() : nullptr;
    if (column == nullptr || tabs_ == nullptr || pageArea_ == nullptr || pageArea_->GetParent() != dialog)
        return;
    tabHeight_ = tabs_->GetSize().y;
    const wxSize area = pageArea_->GetSize();
    leastWidth_ = std::max(tabs_->GetSize().x, area.x) + 12;
    leastHeight_ = 6 + tabHeight_ + area.y;
    scroll_.SetContentSize(leastWidth_, leastHeight_);
    body_ = new wxPanel(dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                        wxTAB_TRAVERSAL | wxHSCROLL | wxVSCROLL);
    platform::ui::KeepScrollBarsInView(body_);
    column->Detach(tabs_);
    column->Detach(pageArea_);
    tabs_->Reparent(body_);
    pageArea_->Reparent(body_);
    column->Insert(0, body_, 1, wxEXPAND);
    body_->SetMinSize(wxSize(scroll_.ContentWidth(), scroll_.ContentHeight()));
    dialog->Layout();
    // Smaller than the pages only by the user's (or the screen's) choice.
    body_->SetMinSize(wxSize(60, 60));
    dialog->SetMinSize(wxSize(120, 120));
    body_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitScroll();
    });
    const auto scrolled = [this](int code) {
        return [this, code](wxScrollWinEvent& event) {
            ScrollBy(event.GetOrientation(), code, event.GetPosition());
        };
    };
    body_->Bind(wxEVT_SCROLLWIN_LINEUP, scrolled(CScrollHelper::kLineUp));
    body_->Bind(wxEVT_SCROLLWIN_LINEDOWN, scrolled(CScrollHelper::kLineDown));
    body_->Bind(wxEVT_SCROLLWIN_PAGEUP, scrolled(CScrollHelper::kPageUp));
    body_->Bind(wxEVT_SCROLLWIN_PAGEDOWN, scrolled(CScrollHelper::kPageDown));
    body_->Bind(wxEVT_SCROLLWIN_THUMBTRACK, scrolled(CScrollHelper::kThumbTrack));
    body_->Bind(wxEVT_SCROLLWIN_THUMBRELEASE, scrolled(CScrollHelper::kThumbPosition));
    // The wheel turned over the pages too: mouse events do not travel up to the body.
    const auto wheel = [this](wxMouseEvent& event) {
        const int delta =
            event.GetWheelDelta() > 0 ? event.GetWheelRotation() * 120 / event.GetWheelDelta() : 0;
        // As many lines per notch as the desktop's wheel setting gives (3 where it gives none).
        const int lines = event.GetLinesPerAction();
        const CScrollHelper::WheelSteps steps =
            scroll_.Wheel(delta, lines > 0 ? static_cast<unsigned>(lines) : 3u);
        if (steps.count == 0 || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
            event.Skip();
            return;
        }
        for (int i = 0; i < steps.count; ++i) ScrollBy(wxVERTICAL, steps.code, 0);
    };
    for (wxWindow* w : {body_, pageArea_, page_.Wx()}) w->Bind(wxEVT_MOUSEWHEEL, wheel);
    // A page is made as it is first chosen, and may then lay out taller than its template.
    if (auto* tabs = GetTabControl()) {
        tabs->selChange = [this, chosen = tabs->selChange] {
            if (chosen) chosen();
            FitContentToPages();
        };
    }
    FitContentToPages();
}

// The content covers every page: a made page as it is laid out now (its rows added below its
// template, its texts widened), the others as their templates give them.
void CPS_Osc::FitContentToPages() {
    if (body_ == nullptr) return;
    wxWindow* dialog = Wx();
    const wxSize margin = dialog->ConvertDialogToPixels(wxSize(7, 7));
    wxSize pages(0, 0);
    for (int i = 0; i < GetPageCount(); ++i) {
        const platform::ui::PropertyPage* page = GetPage(i);
        wxSize extent(0, 0);
        if (page->IsCreated()) {
            wxWindow* panel = page->Wx();
            if (wxSizer* sizer = panel->GetSizer()) {
                extent = sizer->GetMinSize();
            } else {
                for (const wxWindow* child : panel->GetChildren()) {
                    const wxRect r = child->GetRect();
                    extent.x = std::max(extent.x, r.GetRight() + 1 + margin.x);
                    extent.y = std::max(extent.y, r.GetBottom() + 1 + margin.y);
                }
            }
        } else {
            for (const platform::ui::ControlSpec& spec : page->Controls()) {
                if (!spec.rect) continue;
                const wxSize px = dialog->ConvertDialogToPixels(
                    wxSize(spec.rect->x + spec.rect->cx + 7, spec.rect->y + spec.rect->cy + 7));
                extent.x = std::max(extent.x, px.x);
                extent.y = std::max(extent.y, px.y);
            }
        }
        pages.x = std::max(pages.x, extent.x);
        pages.y = std::max(pages.y, extent.y);
    }
    const int width = std::max(leastWidth_, pages.x + 12);
    const int height = std::max(leastHeight_, 6 + tabHeight_ + pages.y);
    if (width == scroll_.ContentWidth() && height == scroll_.ContentHeight()) return;
    scroll_.SetContentSize(width, height);
    FitScroll();
}

void CPS_Osc::FitScroll() {
    if (body_ == nullptr) return;
    const wxSize size = body_->GetSize();
    const CScrollHelper::Fit fit = scroll_.FitToSize(size.x, size.y, scroll_.ScrollX(), scroll_.ScrollY());
    body_->SetScrollbar(wxHORIZONTAL, fit.horizontal.position, fit.horizontal.page,
                        fit.horizontal.maximum > 0 ? fit.horizontal.maximum + 1 : 0);
    body_->SetScrollbar(wxVERTICAL, fit.vertical.position, fit.vertical.page,
                        fit.vertical.maximum > 0 ? fit.vertical.maximum + 1 : 0);
    PlaceContent();
}

void CPS_Osc::PlaceContent() {
    if (body_ == nullptr) return;
    const wxSize size = body_->GetClientSize();
    const int width = std::max(size.x, scroll_.ContentWidth());
    const int height = std::max(size.y, scroll_.ContentHeight());
    const int x = 6 - scroll_.ScrollX();
    const int y = 6 - scroll_.ScrollY();
    // A sheet the desktop has just taken may be a pixel or two in size: no size below none.
    tabs_->SetSize(x, y, std::max(width - 12, 0), tabHeight_);
    pageArea_->SetSize(x, y + tabHeight_, std::max(width - 12, 0), std::max(height - 6 - tabHeight_, 0));
}

void CPS_Osc::ScrollBy(int orientation, int code, int track) {
    const bool vertical = orientation == wxVERTICAL;
    const int moved = vertical ? scroll_.OnVScroll(code, track) : scroll_.OnHScroll(code, track);
    if (moved == 0) return;
    body_->SetScrollPos(orientation, vertical ? scroll_.ScrollY() : scroll_.ScrollX());
    PlaceContent();
}

void CPS_Osc::ReloadDescription() {
    page_.LoadOscDescription();
    page_.FillChannelCombos();
    page_.RestoreChannels();
    page_.PaintChannelColours();
}

bool CPS_Osc::IsOpen() const {
    return IsAlive() && Wx()->IsShown();
}

bool CPS_Osc::UpdateTuningPages(int startPage, bool add) {
    const bool present = !tuningPages_.empty();
    if (add != present) {
        if (add) {
            const bool systemManager = qd_.Identity().systemManager;
            const auto& commands = qd_.SystemManager().Commands();
            for (const TuningPageEntry& entry : TuningPageRegistry()) {
                if (entry.systemManager != systemManager || !entry.make) continue;
                if (!entry.requiredCommand.empty()) {
                    const auto it = commands.find(entry.requiredCommand);
                    if (it == commands.end() || it->second.value == 0) continue;
                }
                // A page whose run would write variables the drive lacks has nothing to run.
                if (std::any_of(entry.requiredVariables.begin(), entry.requiredVariables.end(),
                                [this](const std::string& name) {
                                    return qd_.GetCellInfo(name, nullptr, nullptr, nullptr) ==
                                           engine::engine_code::kCellNotFound;
                                }))
                    continue;
                if (std::unique_ptr<platform::ui::PropertyPage> page = entry.make(qd_, *this)) {
                    AddPage(page.get());
                    tuningPages_.push_back(std::move(page));
                    tuningPageCodes_.push_back(entry.startCode);
                }
            }
        } else {
            for (auto& page : tuningPages_) RemovePage(page.get());
            tuningPages_.clear();
            tuningPageCodes_.clear();
        }
    }
    startPage_ = startPage;
    mainWindowLock_ = qd_.Identity().systemManager ? false : add;
    if (IsAlive()) {
        if (Wx()->IsShown())
            OnShow();
        else
            Wx()->Show();
    }
    return true;
}

void CPS_Osc::SelectStartPage(int code) {
    // 2 the function generator, 4 the first tuning page: the page registered for the code.
    if (code == kPageGenerator || code == kPageTuning) {
        const int first = GetPageCount() - static_cast<int>(tuningPages_.size());
        for (size_t i = 0; i < tuningPageCodes_.size(); ++i) {
            if (tuningPageCodes_[i] != code) continue;
            SetActivePage(first + static_cast<int>(i));
            return;
        }
    }
    SetActivePage(0);
}

void CPS_Osc::OnShow() {
    qd_.SetOscilloscopeActive(false);
    ShowButton(IDC_SHOW_ERRORS, !qd_.IsOffline());
    static_cast<wxDialog*>(Wx())->SetTitle(
        wxString::FromUTF8(drive::ui::SetupWindowTitle(qd_, "Oscilloscope")));
    ShowCompanions();
}

void CPS_Osc::ShowCompanions() {
    // A close that came first (its stop waits on the drive meanwhile) wins.
    if (!IsOpen() || qd_.OscilloscopeClosing()) return;
    if (!firstShowDone_) {
        firstShowDone_ = true;
        presets_.Root().Clear();
        if (const foundation::CXmlNode* data = qd_.DriveData())
            if (const foundation::CXmlNode* stimulus = data->FindNode("STIMULUS"))
                presets_.Root().Copy(stimulus);
        screen_.ShowWindow(true);
        trigger_.ShowWindow(true);
        RestorePlacement();
    } else {
        screen_.ShowWindow(true);
        trigger_.ShowWindow(true);
    }
    SelectStartPage(startPage_);
    FitContentToPages();
    qd_.UpdateMenuState();
}

void CPS_Osc::RestorePlacement() {
    const drive::CDriveSettings& s = qd_.Settings();
    OscPlacementInput in;
    in.desktop = WorkAreaOf(Wx());
    in.sheet = BoxOf(Wx());
    in.screen = BoxOf(screen_.Wx());
    in.trigger = BoxOf(trigger_.Wx());
    in.savedSheetX = s.PanesPosX;
    in.savedSheetY = s.PanesPosY;
    in.savedScreenX = s.OscPosX;
    in.savedScreenY = s.OscPosY;
    in.savedScreenWidth = s.OscWidth;
    in.savedScreenHeight = s.OscHeight;
    in.savedTriggerX = s.TriggerPosX;
    in.savedTriggerY = s.TriggerPosY;
    const OscPlacement out = PlaceOscWindows(in);
    // A window the layout makes smaller than its built size may be so (the sheet scrolls).
    const auto place = [](wxWindow* window, const OscBox& box) {
        const wxSize least = window->GetMinSize();
        window->SetMinSize(wxSize(std::min(least.x, box.width), std::min(least.y, box.height)));
        platform::ui::PlaceTopWindow(static_cast<wxTopLevelWindow*>(window),
                                     platform::ui::Rect::FromXYWH(box.x, box.y, box.width, box.height));
    };
    place(Wx(), out.sheet);
    place(screen_.Wx(), out.screen);
    place(trigger_.Wx(), out.trigger);
    FitScroll();
}

void CPS_Osc::StorePlacement() {
    drive::CDriveSettings& s = qd_.Settings();
    const OscBox sheet = BoxOf(Wx());
    s.PanesPosX = sheet.x;
    s.PanesPosY = sheet.y;
    if (screen_.IsAlive()) {
        const OscBox screen = BoxOf(screen_.Wx());
        s.OscPosX = screen.x;
        s.OscPosY = screen.y;
        s.OscWidth = screen.width;
        s.OscHeight = screen.height;
    }
    if (trigger_.IsAlive()) {
        const OscBox trigger = BoxOf(trigger_.Wx());
        s.TriggerPosX = trigger.x;
        s.TriggerPosY = trigger.y;
    }
}

void CPS_Osc::AcquireRefSelectorGroup() {
    if (refSelectorGroup_ >= 0) {
        ++refSelectorUsers_;
        return;
    }
    refSelectorUsers_ = 1;
    // Starting a cyclic group waits for the engine's cyclic pass under way, one time-out of a
    // silent drive: off the window thread, as every page's groups.
    int group = -1;
    drive::ui::DriveCall(qd_, DriveCallParent()).Run([&] {
        group = qd_.CreateCellGroup();
        if (group >= 0) {
            qd_.AddCellToGroup(group, "RefSelector", refSelector_, 0);
            qd_.ExecuteGroup(group, 4, 639);
        }
        return 0;
    });
    refSelectorGroup_ = group;
    // The pages that follow a started reference read the system manager's words meanwhile.
    qd_.SystemManager().SetPolling(true);
}

void CPS_Osc::ReleaseRefSelectorGroup(bool force) {
    if (refSelectorGroup_ < 0) {
        refSelectorUsers_ = 0;
        return;
    }
    if (--refSelectorUsers_ > 0 && !force) return;
    const int group = refSelectorGroup_;
    refSelectorGroup_ = -1;
    refSelectorUsers_ = 0;
    // Removing it waits for the cyclic pass under way too.
    drive::ui::DriveCall(qd_, DriveCallParent()).Run([&] {
        qd_.RemoveGroup(group);
        return 0;
    });
    qd_.SystemManager().SetPolling(false);
}

wxWindow* CPS_Osc::DriveCallParent() {
    return IsAlive() && !IsDestroying() ? Wx() : nullptr;
}

void CPS_Osc::ResetPlacement() {
    qd_.SettingsFile().ResetWindowPositions();
    firstShowDone_ = false;
}

bool CPS_Osc::OnCloseRequest() {
    CloseSheet();
    return true;
}

void CPS_Osc::CloseSheet() {
    // The abort joins the upload under way, which may be waiting on a silent drive.
    if (qd_.Watch().UploadStatus() == 0 && qd_.Watch().CaptureActive())
        drive::ui::DriveCall(qd_, DriveCallParent()).Run([&] {
            qd_.AbortUpload();
            return 0;
        });
    if (page_.ViewMode()) page_.SetViewMode(false);
    if (!IsButtonEnabled(IDC_CLOSE)) {
        // The close box while a page holds the sheet for its move: that page ends the move first.
        bool ended = false;
        for (auto& page : tuningPages_)
            if (auto* tuning = dynamic_cast<CTuningSheetPage*>(page.get()))
                ended = tuning->EndMoveForClose() || ended;
        if (!ended) return;
        EnableCloseAndSaveAll(true);
        LockTabs(false);
    }
    // The close's waits on the drive serve notices: a failed upload they bring is not asked about.
    closing_ = true;
    // A page that moves the motor stops it before the sheet goes.
    for (auto& page : tuningPages_)
        if (auto* tuning = dynamic_cast<CTuningSheetPage*>(page.get())) tuning->OnSheetClosing();
    qd_.SetOscilloscopeClosing(true);
    ReleaseRefSelectorGroup(true);
    if (IsOpen()) StorePlacement();
    if (qd_.IsConnected() && trigger_.IsAlive()) trigger_.Stop();
    Wx()->Hide();
    trigger_.ShowWindow(false);
    screen_.ShowWindow(false);
    screen_.SaveLook();
    qd_.SetOscilloscopeClosing(false);
    closing_ = false;
    const platform::WindowHandle main = qd_.Host().PageWindow(drive::CFramePage::MainDialog);
    if (main != 0)
        platform::PostMessage(main, foundation::kMainDlgParametersWrittenMessage, parametersWritten_ ? 1 : 0,
                              0);
    parametersWritten_ = false;
    if (foundation::g_DebugMode) qd_.WriteDeviceSettings();
    if (mainWindowLock_) qd_.SetTuningLock(false);
    qd_.UpdateMenuState();
}

// ---- the row of buttons ----

void CPS_Osc::OnButton(int id) {
    switch (id) {
        case IDC_CLOSE:
            CloseSheet();
            break;
        case IDC_HELP:
            PressHelp();
            break;
        case IDC_SHOW_ERRORS:
            drive::ui::OpenErrorsWindow();
            break;
        case IDC_SAVE_ALL:
            qd_.ConfirmSaveAllParameters(Handle());
            parametersWritten_ = false;
            break;
        case IDC_WRITE:
            Write();
            break;
        case IDC_CANCEL:
            CancelEdit();
            break;
        default:
            break;
    }
}

void CPS_Osc::Write() {
    // The oscilloscope page writes nothing of its own: a tuning page's write lives with it.
    if (auto* edits = dynamic_cast<CTuningSheetPage*>(GetActivePage())) {
        if (edits->WriteFromSheet()) parametersWritten_ = true;
        qd_.SetEditState(1);
        return;
    }
    auto* page = dynamic_cast<drive::ui::DrivePage*>(GetActivePage());
    if (page != nullptr) {
        if (page->Write()) parametersWritten_ = true;
    } else {
        platform::ui::MessageBox("write failed; please retry again", "Write button",
                                 platform::MB_OK | platform::MB_ICONWARNING);
        CancelEdit();
    }
    qd_.SetEditState(1);
}

bool CPS_Osc::RestartCaptureForRun(const std::shared_ptr<drive::CMotionGate>& gate) {
    return gate && gate->IsOpen() && trigger_.IsAlive() && trigger_.RestartForRun(gate);
}

bool CPS_Osc::ApplyPreset(const std::string& name) {
    for (const foundation::CXmlNode* preset : presets_.Root().Children()) {
        if (preset->Name() != "PRESET" || preset->GetAttribute("Name") != name) continue;
        page_.ApplyChannelPreset(*preset);
        trigger_.ApplyPreset(*preset, false);
        return true;
    }
    return false;
}

void CPS_Osc::EnableCloseAndSaveAll(bool enable) {
    EnableButton(IDC_CLOSE, enable);
    EnableButton(IDC_SAVE_ALL, enable);
}

// The sheet's tabs take no change while locked: the page the user sees is the one that stays.
void CPS_Osc::EnableOnlyTab(int index) {
    LockTabs(index >= 0);
}

void CPS_Osc::ShowWriteAndCancel(bool show) {
    ShowButton(IDC_WRITE, show);
    ShowButton(IDC_CANCEL, show);
}

void CPS_Osc::CancelEdit() {
    if (auto* edits = dynamic_cast<CTuningSheetPage*>(GetActivePage())) edits->CancelFromSheet();
    if (auto* page = dynamic_cast<drive::ui::DrivePage*>(GetActivePage())) page->CancelEdit();
    ShowButton(IDC_WRITE, false);
    ShowButton(IDC_CANCEL, false);
    EnableButton(IDC_CLOSE, true);
    EnableButton(IDC_SAVE_ALL, true);
    LockTabs(false);
    qd_.SetEditState(1);
}

// ---- the watch thread's notices ----
// The thread keeps the upload's result and the cyclic reads to itself: the window only shows.

intptr_t CPS_Osc::OnUploadProgress(uintptr_t code, intptr_t value) {
    switch (code) {
        case 21:
            SetProgressPosition(trigger_, CdlgOscTrigger::IDC_PROGRESS, static_cast<int>(value));
            break;
        case 22:
            trigger_.SetStatus("");
            SetProgressRange(trigger_, CdlgOscTrigger::IDC_PROGRESS, 100);
            SetProgressPosition(trigger_, CdlgOscTrigger::IDC_PROGRESS, 0);
            break;
        case 23: {
            char text[1000] = {};
            qd_.CopyLastErrorText(text, sizeof text);
            trigger_.SetStatus("upload error = " + std::to_string(value) + ": " + text);
            SetProgressPosition(trigger_, CdlgOscTrigger::IDC_PROGRESS, 0);
            break;
        }
        case 24:
            trigger_.SetStatus("Uploading data...");
            SetProgressRange(trigger_, CdlgOscTrigger::IDC_PROGRESS, static_cast<int>(value));
            SetProgressPosition(trigger_, CdlgOscTrigger::IDC_PROGRESS, 0);
            break;
        default:
            break;
    }
    return 1;
}

// The answers go into the set-up and on to the watch thread, which applies them at the next
// failure; the "keep" byte is the discard choice: a discarded channel is marked valid and emptied.
void CPS_Osc::OnUploadFailed(bool repeated, uintptr_t slot, bool held) {
    drive::osc_vars& s = qd_.Scope();
    if (slot >= drive::osc_vars::kChannels || !IsOpen() || closing_) return;
    const int32_t channel = s.slotTable[slot];
    if (channel < 0 || channel > 3) return;
    if (!repeated) {
        CDlgOscErrorSingle question(channel + 1);
        const bool discard = question.DoModal(Wx()) != platform::IDOK;
        s.repeatKeep = discard ? 1 : 0;
        qd_.Watch().SetRepeatPolicy(s.RepeatPolicy());
        if (discard) page_.DiscardChannel(channel);
        return;
    }
    CDlgOscErrorMulti question(channel + 1);
    const bool stop = question.DoModal(Wx()) != CDlgOscErrorMulti::kContinue;
    s.repeatHold = stop ? 1 : 0;
    s.repeatKeep = question.keepOldTrace ? 0 : 1;
    s.repeatNoAsk = question.dontAskAgain ? 1 : 0;
    qd_.Watch().SetRepeatPolicy(s.RepeatPolicy());
    if (!question.keepOldTrace) page_.DiscardChannel(channel);
    // The sheet may have closed under the question: its close stopped the capture for good.
    if (!IsOpen()) return;
    if (stop && !held)
        trigger_.Stop();
    else if (!stop && held)
        page_.ContinueCapture();
}

}  // namespace scope
