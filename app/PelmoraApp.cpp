#include "app/PelmoraApp.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include "app/CmdLineInfo.h"
#include "app/DlgMaintenanceWindows.h"
#include "app/DlgOptions.h"
#include "app/HelpTopics.h"
#include "app/MainFrame.h"
#include "app/MessageDialogs.h"
#include "app/Startup.h"
#include "app/ToolWindows.h"
#include "config/BusSettings.h"
#include "config/DlgGeneralChoices.h"
#include "config/DlgLeggiScriviVocabolario.h"
#include "config/DlgParamsCompare.h"
#include "config/MotorSelectionDlg.h"
#include "config/UserMotorsDlg.h"
#include "drive/ui/Openers.h"
#include "foundation/Authorizations.h"
#include "foundation/BrandList.h"
#include "foundation/CloudSearch.h"
#include "foundation/LogFile.h"
#include "foundation/ProgramFolders.h"
#include "foundation/ProgramSwitches.h"
#include "packages/ui/CloudSearchWindow.h"
#include "packages/ui/ConfigFileDialogs.h"
#include "packages/ui/DlgDownloadFirmware.h"
#include "packages/ui/UserFirmwareDlg.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/TerminationSignal.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WxPrompts.h"
#include "regulator/DlgXulSetup.h"
#include "regulator/FeroxSetup.h"
#include "scope/OscSheet.h"
#include "scope/OscStimulusPage.h"
#include "scope/TuningPages.h"
#include "setup/DriveSetupSheet.h"

namespace app {
namespace {

platform::ui::Rect VirtualScreen() {
    wxRect all;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) all.Union(wxDisplay(i).GetGeometry());
    return platform::ui::Rect::FromXYWH(all.x, all.y, all.width, all.height);
}

class CPelmoraApp : public platform::ui::GuiApp {
  public:
    explicit CPelmoraApp(std::function<void()> started) : started_(std::move(started)) {}

  protected:
    bool OnGuiInit() override { return InitInstance(); }

  public:
    int OnExit() override {
        // Nothing serves a worker's question once the main loop is over: one asked now, or still
        // waiting, is cancelled, so that the workers the windows join below end.
        prompts_.CancelPending();
        ExitInstance();
        return GuiApp::OnExit();
    }

    int FilterEvent(wxEvent& event) override {
        // The main frame's end is the program's, even if a window it does not own is still about
        // (hidden, it would keep the program running unseen).
        if (event.GetEventType() == wxEVT_DESTROY && frameWindow_ != nullptr &&
            event.GetEventObject() == frameWindow_) {
            frameWindow_ = nullptr;
            platform::ui::EndMainLoop();
        }
        // The Ctrl + right double-click anywhere in the program.
        if (event.GetEventType() == wxEVT_RIGHT_DCLICK) {
            const auto& mouse = static_cast<wxMouseEvent&>(event);
            if (CMainFrame* frame = CMainFrame::Instance())
                RunDiagnosticGesture(frame->ConnectionEngine(), mouse.ControlDown(), mouse.ShiftDown());
        }
        return GuiApp::FilterEvent(event);
    }

  private:
    bool InitInstance() {
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        ProgramState& state = Program();
        state.dialogBackground = face.Red() | (face.Green() << 8) | (face.Blue() << 16);

        // A termination signal closes the frame the way its close box does; one that comes
        // before the frame exists closes it as soon as it does.
        Program().endRequested = false;
        terminate_.Start([this] {
            closeRequested_ = true;
            wxTheApp->CallAfter([this] {
                Program().endRequested = true;
                CloseOutOfDialogs();
            });
        });
        closeTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CloseOutOfDialogs(); });
        foundation::InitProgramFolders();
        // The toolkit's own boxes are captioned with the program's name too.
        SetAppName(foundation::kProgramName);
        prompts_.SetDefaultCaption(foundation::kProgramName);
        platform::SetPromptService(&prompts_);
        packages::ui::RegisterConfigFileDialogs(prompts_);
        RegisterMessageDialogs(prompts_);
        // The connect dialog's "Additional firmwares" button.
        packages::ui::RegisterUserFirmwareDialog(prompts_);
        packages::ui::InstallFirmwareDownloadButtons();
        packages::ui::CdlgDownloadFirmware::showHelp = [](const std::string& topic) { ShowHelpTopic(topic); };

        foundation::CAuthorizations& users = foundation::GetAuthorizations();
        users.Load();
        CCmdLineInfo cmd;
        cmd.ParseCommandLine(static_cast<int>(args_.size()), argv_.data());
        platform::Registry& registry = platform::Registry::Instance();
        ApplyAccessLevel(users, registry, foundation::GetProductKey(), cmd);
        ApplyCommandLine(cmd, state);
        ReadDiagnosticSwitches(registry, foundation::GetProductKey());
        foundation::GetBrandList().LoadConfigurationFolders();
        ReadProgramVersionInfo();
        OpenDebugLog(foundation::DebugLog(), platform::TempFolder());

        frame_ = std::make_unique<CMainFrame>(registry, VirtualScreen());
        if (!frame_->CreateFrame()) return false;
        frame_->UseProgramWindows();
        frame_->UseProgramSettings();
        // ---- maintenance dialogs ----
        RegisterMaintenanceDialogs(prompts_, *frame_->Drive());
        // The windows of the drive folders reach the shell's own windows through the kit.
        drive::ui::SetErrorsWindowOpener([this] {
            if (frame_) frame_->ShowErrorsWindow();
        });
        // Drive -> Drive setup...: one sheet, shown again while it lives.
        driveSetup_ = std::make_unique<setup::DriveSetupWindow>(*frame_->Drive());
        RegisterToolWindow(
            ToolWindow::DriveSetup,
            [this](int) {
                // The oscilloscope's pages and the setup pages write the same variables: an open
                // oscilloscope closes first, unless the drive's own system manager arbitrates.
                drive::CQd* qd = frame_->Drive();
                if (oscilloscope_ && oscilloscope_->IsOpen() && qd != nullptr &&
                    !qd->Identity().systemManager) {
                    oscilloscope_->CloseSheet();
                    // A page that could not end its move keeps the oscilloscope, and the setup waits.
                    if (oscilloscope_->IsOpen()) return;
                }
                driveSetup_->Open(frame_->GetFrame());
            },
            {[this] { return driveSetup_->IsOpen(); }, [this] { return driveSetup_->IsVisible(); },
             [this] { driveSetup_->Close(); }, [this] { driveSetup_->Help(); }});
        // Xul -> Xul setup...: one regulator window, shown again while it lives.
        xulSetup_ = std::make_unique<regulator::XulSetupWindow>(*frame_->Drive());
        RegisterToolWindow(ToolWindow::XulSetup, [this](int) { xulSetup_->Open(frame_->GetFrame()); },
                           {[this] { return xulSetup_->IsOpen(); },
                            [this] { return xulSetup_->IsVisible(); },
                            [this] { xulSetup_->Close(); },
                            {}});
        // The access gesture reaches it through the frame.
        SetToolWindowAccessListener(ToolWindow::XulSetup, [this] { xulSetup_->AccessChanged(); });
        // Supply -> Supply setup...: one supply setup sheet, shown again while it lives.
        supplySetup_ = std::make_unique<regulator::FeroxSetupWindow>(*frame_->Drive());
        RegisterToolWindow(
            ToolWindow::SupplySetup, [this](int) { supplySetup_->Open(frame_->GetFrame()); },
            {[this] { return supplySetup_->IsOpen(); }, [this] { return supplySetup_->IsVisible(); },
             [this] { supplySetup_->Close(); }, [this] { supplySetup_->Help(); }});
        // Tools -> Object dictionary...: modeless, one at a time.
        dictionary_ = std::make_unique<config::ObjectDictionaryWindow>(*frame_->Drive());
        RegisterToolWindow(
            ToolWindow::ObjectDictionary, [this](int) { dictionary_->Open(frame_->GetFrame()); },
            {[this] { return dictionary_->IsOpen(); }, [this] { return dictionary_->IsOpen(); },
             [this] { dictionary_->Close(); }, [this] { dictionary_->Help(); }});
        // File -> Compare parameters...: modal.
        RegisterToolWindow(ToolWindow::CompareParameters, [this](int) {
            if (!frame_ || frame_->Drive() == nullptr) return;
            config::CDlgParamsCompare dialog(*frame_->Drive());
            dialog.DoModal(frame_->GetFrame());
        });
        // The user motor databases (0x461) and the motor selection lists of the drive object.
        frame_->Drive()->SetMotorSelectionDialogs(&motorSelection_);
        RegisterToolWindow(ToolWindow::UserMotors, [this](int) {
            if (frame_ && frame_->Drive()) config::OpenUserMotorsDialog(*frame_->Drive(), frame_->GetFrame());
        });
        // The "Bus" tab of a drive with a fieldbus.
        frame_->SetBusPageFactory([this](wxWindow* parent, std::function<void(int)> setPageInEdit) {
            return config::MakeBusSettings(parent, *frame_->Drive(), std::move(setPageInEdit));
        });
        // Tools -> Options...: its "General options" page.
        SetGeneralPageFactory(config::MakeGeneralChoicesPage);
        frame_->UpdateMenuState();
        RegisterOscilloscope();
        SetTopWindow(frame_->GetFrame());
        frameWindow_ = frame_->GetFrame();
        frameHandle_ = frame_->Handle();
        cloudSearch_ = std::make_unique<packages::ui::CCloudSearchWindow>(frame_->GetFrame());
        foundation::SetCloudSearchProgress(cloudSearch_.get());
        if (closeRequested_) frame_->Post(platform::ui::WM_CLOSE);
        if (started_) started_();
        return true;
    }

    // The oscilloscope sheet: made at its first opening, kept (hidden) until the program ends.
    void RegisterOscilloscope() {
        scope::RegisterFunctionGeneratorPages();
        scope::RegisterTuningPages();
        CMainFrame::OscilloscopeWindow window;
        window.open = [this](int page, bool tuning) {
            if (!frame_ || frame_->Drive() == nullptr) return false;
            if (!oscilloscope_) oscilloscope_ = std::make_unique<scope::CPS_Osc>(*frame_->Drive(), tuning);
            return oscilloscope_->Open(page, tuning);
        };
        window.shown = [this] { return oscilloscope_ && oscilloscope_->IsOpen(); };
        window.refreshUnits = [this] {
            if (oscilloscope_) oscilloscope_->Page().RefreshChannelUnits();
        };
        frame_->SetOscilloscopeWindow(std::move(window));
        RegisterToolWindow(ToolWindow::Oscilloscope,
                           [this](int id) {
                               if (!frame_) return;
                               if (id == ID_RESET_OSC_POSITION) {
                                   if (oscilloscope_) {
                                       oscilloscope_->ResetPlacement();
                                   } else if (drive::CQd* qd = frame_->Drive()) {
                                       qd->SettingsFile().ResetWindowPositions();
                                   }
                                   return;
                               }
                               frame_->OpenOscilloscope(true, 0, false);
                           },
                           {[this] { return oscilloscope_ && oscilloscope_->IsOpen(); },
                            [this] { return oscilloscope_ && oscilloscope_->IsOpen(); },
                            // A new connection: the sheet is made again for the drive it finds.
                            [this] { oscilloscope_.reset(); },
                            [this] {
                                if (oscilloscope_) oscilloscope_->PressHelp();
                            }});
        // Tools -> Tuning...: the same sheet with its tuning pages, on the first of them.
        RegisterToolWindow(ToolWindow::Tuning, [this](int) {
            if (frame_) frame_->OpenOscilloscope(true, scope::CPS_Osc::kPageTuning, true);
        });
    }

    // A dialog the window thread waits in (the connect dialog at start, a message box) ends first,
    // as if cancelled; the frame closes once the window thread is back in its main loop, never
    // from inside a dialog's loop with the dialog's caller still on the stack. A question the
    // close itself asks (a page's "stopped" notice) ends the same way, until the program ends.
    void CloseOutOfDialogs() {
        // A message box waits in a loop of the toolkit's own, not in one of ours.
        const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if ((loop != nullptr && !loop->IsMain()) || platform::ui::ModalDialogOpen()) {
            platform::ui::EndModalDialogs();
        } else if (!closePosted_) {
            if (const platform::WindowHandle frame = frameHandle_.load()) {
                platform::PostMessage(frame, platform::ui::WM_CLOSE, 0, 0);
                closePosted_ = true;
            }
        }
        closeTimer_.StartOnce(kCloseLookMs);
    }

    void ExitInstance() {
        terminate_.Stop();
        frameHandle_ = 0;
        drive::ui::SetErrorsWindowOpener({});
        RegisterToolWindow(ToolWindow::DriveSetup, nullptr);
        if (driveSetup_) driveSetup_->Close();
        RegisterToolWindow(ToolWindow::XulSetup, nullptr);
        SetToolWindowAccessListener(ToolWindow::XulSetup, {});
        if (xulSetup_) xulSetup_->Close();
        xulSetup_.reset();
        RegisterToolWindow(ToolWindow::SupplySetup, nullptr);
        if (supplySetup_) supplySetup_->Close();
        supplySetup_.reset();
        RegisterToolWindow(ToolWindow::Oscilloscope, nullptr);
        RegisterToolWindow(ToolWindow::Tuning, nullptr);
        RegisterToolWindow(ToolWindow::ObjectDictionary, nullptr);
        RegisterToolWindow(ToolWindow::CompareParameters, nullptr);
        if (dictionary_) dictionary_->Close();
        dictionary_.reset();
        RegisterToolWindow(ToolWindow::UserMotors, nullptr);
        if (frame_) {
            frame_->SetOscilloscopeWindow({});
            if (frame_->Drive()) frame_->Drive()->SetMotorSelectionDialogs(nullptr);
        }
        if (frame_) frame_->SetBusPageFactory({});
        SetGeneralPageFactory({});
        oscilloscope_.reset();
        foundation::SetCloudSearchProgress(nullptr);
        cloudSearch_.reset();
        frame_.reset();
        if (foundation::g_LogDebug) foundation::DebugLog().Close();
        platform::SetPromptService(nullptr);
    }

  public:
    bool Initialize(int& argcRef, wxChar** argvRef) override {
        if (!GuiApp::Initialize(argcRef, argvRef)) return false;
        // The tokens as UTF-8 for the command-line parser.
        for (int i = 0; i < argcRef; ++i) args_.push_back(wxString(argvRef[i]).utf8_string());
        for (const std::string& a : args_) argv_.push_back(a.c_str());
        argv_.push_back(nullptr);
        return true;
    }

  private:
    std::function<void()> started_;
    platform::ui::WxPromptService prompts_;
    platform::TerminationWatch terminate_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<setup::DriveSetupWindow> driveSetup_;
    std::unique_ptr<regulator::XulSetupWindow> xulSetup_;
    std::unique_ptr<regulator::FeroxSetupWindow> supplySetup_;
    std::unique_ptr<scope::CPS_Osc> oscilloscope_;
    std::unique_ptr<config::ObjectDictionaryWindow> dictionary_;
    config::CMotorSelectionDialogs motorSelection_;
    wxTimer closeTimer_;
    static constexpr int kCloseLookMs = 100;
    bool closePosted_ = false;  // window thread only
    std::unique_ptr<packages::ui::CCloudSearchWindow> cloudSearch_;
    std::atomic<platform::WindowHandle> frameHandle_{0};
    wxWindow* frameWindow_ = nullptr;  // window thread only
    std::atomic<bool> closeRequested_{false};
    std::vector<std::string> args_;
    std::vector<const char*> argv_;
};

}  // namespace

int RunProgram(int argc, char** argv, std::function<void()> started) {
    // wxEntry owns the application object from here and deletes it at the end.
    wxApp::SetInstance(new CPelmoraApp(std::move(started)));
    return wxEntry(argc, argv);
}

}  // namespace app
