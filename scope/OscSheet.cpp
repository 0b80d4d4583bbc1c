#include "scope/OscSheet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <wx/dialog.h>
#include <wx/display.h>

#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "drive/ui/DriveFamily.h"
#include "drive/ui/DrivePage.h"
#include "drive/ui/Openers.h"
#include "engine/Main.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramSwitches.h"
#include "foundation/XmlNode.h"
#include "platform/ui/WxPrompts.h"
#include "scope/OscControls.h"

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

OscBox Desktop() {
    wxRect all;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) all.Union(wxDisplay(i).GetGeometry());
    return {all.x, all.y, all.width, all.height};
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
    // The loop settings page joins here once it exists; the Olmeda and Xul families never get it.
    (void)IsOlmeda;
}

CPS_Osc::~CPS_Osc() {
    if (qd_.ScopeWindow() == Handle()) qd_.SetScopeWindow(0);
    qd_.SetReconnectNotice(0, "");
    // The page first: it lets go of the graph the screen window holds.
    if (IsAlive()) {
        for (auto& page : tuningPages_) page->DestroyWindow();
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
    OnMessageId(foundation::kOscUploadFailedSingleMessage, [this](uintptr_t slot, intptr_t) {
        OnUploadFailed(false, slot);
        return 1;
    });
    OnMessageId(foundation::kOscUploadFailedRepeatMessage, [this](uintptr_t slot, intptr_t) {
        OnUploadFailed(true, slot);
        return 1;
    });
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
                if (std::unique_ptr<platform::ui::PropertyPage> page = entry.make(qd_, *this)) {
                    AddPage(page.get());
                    tuningPages_.push_back(std::move(page));
                }
            }
        } else {
            for (auto& page : tuningPages_) RemovePage(page.get());
            tuningPages_.clear();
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
    if (code == kPageTuning && !tuningPages_.empty()) {
        SetActivePage(GetPageCount() - static_cast<int>(tuningPages_.size()));
        return;
    }
    SetActivePage(0);
}

void CPS_Osc::OnShow() {
    qd_.SetOscilloscopeActive(false);
    ShowButton(IDC_SHOW_ERRORS, !qd_.IsOffline());
    static_cast<wxDialog*>(Wx())->SetTitle(wxString::FromUTF8("Oscilloscope - " + DriveStatusText(qd_)));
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
    qd_.UpdateMenuState();
}

void CPS_Osc::RestorePlacement() {
    const drive::CDriveSettings& s = qd_.Settings();
    OscPlacementInput in;
    in.desktop = Desktop();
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
    Wx()->Move(out.sheet.x, out.sheet.y);
    screen_.Wx()->SetSize(out.screen.x, out.screen.y, out.screen.width, out.screen.height);
    trigger_.Wx()->Move(out.trigger.x, out.trigger.y);
    const wxSize client = Wx()->GetClientSize();
    scroll_.SetContentSize(client.x, client.y);
    scroll_.FitToSize(client.x, client.y, 0, 0);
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

void CPS_Osc::ResetPlacement() {
    qd_.SettingsFile().ResetWindowPositions();
    firstShowDone_ = false;
}

bool CPS_Osc::OnCloseRequest() {
    CloseSheet();
    return true;
}

void CPS_Osc::CloseSheet() {
    if (engine::CMain* engine = qd_.ConnectionWindow().Engine()) {
        engine->ClearError();
        if (qd_.Scope().uploadStatus == 0 && qd_.Watch().CaptureActive()) engine->AbortUpload();
    }
    if (page_.ViewMode()) page_.SetViewMode(false);
    if (!IsButtonEnabled(IDC_CLOSE)) return;
    qd_.SetOscilloscopeClosing(true);
    if (IsOpen()) StorePlacement();
    if (qd_.IsConnected() && trigger_.IsAlive()) trigger_.Stop();
    Wx()->Hide();
    trigger_.ShowWindow(false);
    screen_.ShowWindow(false);
    screen_.SaveLook();
    qd_.SetOscilloscopeClosing(false);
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

void CPS_Osc::CancelEdit() {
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

void CPS_Osc::OnUploadFailed(bool repeated, uintptr_t slot) {
    (void)repeated;
    (void)slot;
}

}  // namespace scope
