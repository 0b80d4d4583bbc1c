/*
 * Takes a chosen firmware file from the user's confirmation to the drive, and builds the list to
 * choose from. OnDownload follows one of two paths: a worker sends the file for the drive's System
 * Manager to install, or the engine prepares an image that is then flashed. Progress comes back as
 * numbered states, which OnDownloadProgress and OnInstallProgress turn into view updates,
 * questions and the next step. The members running_, stopping_, waiting_, closed_ and stage_ tie
 * these handlers to abort and close. Background reads are paused at the start and resumed once at
 * the end.
 */
#include "packages/FirmwareDownload.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "drive/ErrorReport.h"
#include "drive/Qd.h"
#include "drive/VersionRequirements.h"
#include "engine/Main.h"
#include "engine/MainApi.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlNode.h"
#include "packages/FirmwareContainer.h"
#include "platform/Prompt.h"

namespace packages {

namespace {

// The ReadCell result that tells a cell the drive lacks from one that failed to read; HasCell
// passes it on and UnpackWorker chooses its way of polling by it.
constexpr int kCellNotFound = -303;
constexpr int kBootRole = 2;

// Fills one %s of the format; a result longer than 511 characters is cut to fit the buffer.
std::string Format(const char* format, const std::string& a) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a.c_str());
    return buffer;
}

// The emphasised warning: the error form only tells, the question form returns whether to go on;
// its Yes is enabled only once the user ticks that the message is understood.
bool Emphasised(const std::string& text, const std::string& details, bool question) {
    // The last text picks the form, "2" for the question and "1" for the notice. A notice returns
    // false whatever the answer.
    const int answer = platform::Prompts().Custom(
        drive::kMessageStrongPrompt, {kDownloadCaption, text, details, question ? "2" : "1"}, nullptr);
    return question && answer == drive::kMessageStrongYes;
}

}  // namespace

CFirmwareDownloadLogic::CFirmwareDownloadLogic(CFirmwareDownloadDrive& drive, CFirmwareDownloadView& view,
                                               platform::WindowHandle window, platform::Clock& clock,
                                               CFirmwareDownloadOptions options)
    : drive_(drive), view_(view), window_(window), clock_(clock), options_(std::move(options)) {}

// The worker threads run lambdas that hold this object, so they must be joined before its members
// go.
CFirmwareDownloadLogic::~CFirmwareDownloadLogic() {
    Abandon();
}

// Workers are joined first, so the background reads start again when no worker is using the drive.
void CFirmwareDownloadLogic::Abandon() {
    Stop();
    ResumeOnce();
}

void CFirmwareDownloadLogic::Stop() {
    // The three workers are asked to stop before the first Join, so they wind up side by side
    // instead of one after the other.
    sendThread_.RequestStop();
    unpackThread_.RequestStop();
    rebootThread_.RequestStop();
    // The send is the engine's transfer on the worker's stack: only the engine can cut it short.
    if (sendThread_.IsRunning()) drive_.AbortDownload();
    sendThread_.Join();
    unpackThread_.Join();
    rebootThread_.Join();
}

bool CFirmwareDownloadLogic::WorkersRunning() const {
    return sendThread_.IsRunning() || unpackThread_.IsRunning() || rebootThread_.IsRunning();
}

// paused_ pairs this with ResumeOnce, so the drive gets one resume for one pause however many
// exits ask for it.
void CFirmwareDownloadLogic::Pause() {
    if (paused_) return;
    drive_.PauseBackgroundReads();
    paused_ = true;
}

void CFirmwareDownloadLogic::ResumeOnce() {
    if (!paused_) return;
    // Cleared before the call, so a nested call cannot resume a second time.
    paused_ = false;
    drive_.ResumeBackgroundReads();
}

void CFirmwareDownloadLogic::Close(int code) {
    // Success closes too: polling must run again whatever the outcome.
    ResumeOnce();
    running_ = false;
    stage_ = Stage::Idle;
    stopping_ = false;
    // Set before the view closes: progress states that still arrive are then dropped, and a
    // further OnClose returns at once.
    closed_ = true;
    view_.Close(code);
}

// Brings the dialog back to where a new download can be chosen. It leaves paused_ alone, so
// callers run ResumeOnce first.
void CFirmwareDownloadLogic::ResetToIdle() {
    running_ = false;
    stage_ = Stage::Idle;
    stopping_ = false;
    closeAtEnd_ = false;
    view_.SetStatus("");
    view_.ShowBar(false);
    view_.EnableControls(true);
    view_.SetButton("Download", true);
}

// Asks its questions in turn and returns false at the first refusal. It runs before OnDownload
// pauses anything, so a refusal needs no undoing. Outside debug mode an incompatible entry ends
// here with a notice and no choice.
bool CFirmwareDownloadLogic::Confirm(const CFirmwareEntry& entry) {
    if (!entry.incompatibility.empty()) {
        if (!options_.debug) {
            Emphasised("The selected firmware is not compatible with the drive current status!",
                       entry.incompatibility, false);
            return false;
        }
        if (!Emphasised(
                Format("The selected firmware is not compatible with the drive current status.\r\n"
                       "Downloading may lead to blocking the drive,\r\nor not all the %s features will "
                       "be available. Continue?",
                       foundation::kProgramName),
                entry.incompatibility, true))
            return false;
    }
    // The same type built for another hardware is a mismatch like any other: ask.
    const int32_t hardware = drive_.HardwareCode();
    // Skipped when an incompatibility was already put to the user, and when either code is 0,
    // which leaves nothing to compare.
    if (entry.incompatibility.empty() && entry.hardwareCode != 0 && hardware != 0 &&
        entry.hardwareCode != hardware) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "The selected firmware is made for hardware %d, the drive is hardware %d.\r\n"
                      "Downloading may lead to blocking the drive. Continue?",
                      static_cast<int>(entry.hardwareCode), static_cast<int>(hardware));
        if (!Emphasised(text, entry.description, true)) return false;
    }
    if (entry.role == kBootRole &&
        !Emphasised(
            Format("A boot file has been selected!\r\nPotentially this file type is dangerous to download\r\n"
                   "In case of process interruption, the drive will become unusable and you must return "
                   "it to %s!",
                   "Varno"),
            "The firmware checks its compatibility with the boot on the drive connected.\r\nIf the firmware "
            "is downloaded successfully, no matter what version of boot is used.",
            true))
        return false;
    if (!options_.featureWarningOff && entry.product == "2111") {
        // The digits before the first dot decide: "13.2" gives 13 and asks, "14.0" gives 14 and
        // passes. Without a dot the whole text is read, and text that is no number gives 0, which
        // also asks.
        const int major = std::atoi(entry.version.substr(0, entry.version.find('.')).c_str());
        if (major < 14) {
            char details[128];
            std::snprintf(details, sizeof details, "Sw code 2111 and Fw version less than 14 ( %d )", major);
            if (!Emphasised("Not all features are ensured with the selected firmware! Continue?", details,
                            true))
                return false;
        }
    }
    if (!entry.requirement.empty()) {
        const std::string text =
            entry.requirement +
            ".\r\n\r\nYou can proceed with download but, after that, you will not be able to "
            "connect to the system with this version of " +
            foundation::kProgramName + " (" + options_.programVersion +
            ").\r\n\r\nProceed anyway with the download?";
        if (platform::Prompts().MessageBox(
                text, kDownloadCaption, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES)
            return false;
    }
    return true;
}

void CFirmwareDownloadLogic::OnDownload(const CFirmwareEntry* entry) {
    // A worker may still be winding up after its last post, when running_ is already false.
    // StartSendWorker would then take the old thread for the new one and send nothing.
    if (!entry || running_ || WorkersRunning()) return;
    if (!Confirm(*entry)) return;
    // Copied because the later progress states need both values after this call has returned, when
    // the entry may no longer be there.
    file_ = entry->file;
    installCommand_ = entry->installCommand;
    // From here on, an exit that leaves no download running has to resume the reads, directly or
    // through Close.
    Pause();
    // The System Manager path is taken when the drive has one and knows the file's send command;
    // otherwise the image goes through the engine below.
    if (drive_.HasSystemManager() && !entry->sendCommand.empty() && drive_.KnowsCommand(entry->sendCommand)) {
        // Tested before anything is sent, since a file already sent could then not be installed.
        if (!installCommand_.empty() && !drive_.KnowsCommand(installCommand_)) {
            platform::Prompts().MessageBox(
                "Internal error: System Manager doesn't support command " + installCommand_, kDownloadCaption,
                platform::MB_ICONSTOP);
            ResumeOnce();
            return;
        }
        if (const int rc = drive_.RunCommand(entry->sendCommand, 1); rc != 0) {
            Close(rc);
            return;
        }
        // Set before the worker starts, so an abort or a first state from it finds the right
        // stage.
        running_ = true;
        stage_ = Stage::Sending;
        if (!StartSendWorker()) {
            drive_.Report("Internal error: thread SendToDevice not started", kDownloadCaption);
            ResumeOnce();
            ResetToIdle();
        }
        return;
    }
    if (!drive_.HasEngine()) {
        ResumeOnce();
        return;
    }
    // On failure StartDownload is called with release set, which gives the preparation up instead
    // of starting a transfer.
    if (drive_.PrepareFirmware(file_, window_, !drive_.HasSystemManager()) != 0) {
        drive_.StartDownload(true, 0);
        drive_.Report("Error preparing firmware", kDownloadCaption);
        ResumeOnce();
        return;
    }
    // Nothing is flashed yet: the run goes on when OnDownloadProgress receives state 38.
    running_ = true;
    stage_ = Stage::Preparing;
    view_.EnableControls(false);
}

bool CFirmwareDownloadLogic::AskAbort() {
    // What the download tells meanwhile waits for the answer: the reboot question or the end's
    // message would otherwise open over this question and take the answer meant for it.
    const bool wasWaiting = waiting_;
    waiting_ = true;
    const bool yes =
        platform::Prompts().MessageBox(kAbortQuestion, kDownloadCaption,
                                       platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == platform::IDYES;
    // Restores the earlier value rather than false, so a question opened inside another wait does
    // not end that wait's holding back of states.
    waiting_ = wasWaiting;
    return yes;
}

void CFirmwareDownloadLogic::OnAbort() {
    if (!running_ || stopping_ || closed_) return;
    // running_ and closed_ are read again because another handler may have ended the run while the
    // question was open. The replay follows either answer; without it, states held back during the
    // question would stay undelivered.
    if (AskAbort() && running_ && !closed_) StopRunning(false);
    ReplayDeferred();
}

// Without a run the window closes at once. During a run the user is asked first, and after a yes
// the window closes when the outcome of the stop has been told.
void CFirmwareDownloadLogic::OnClose() {
    if (closed_) return;
    if (!running_) {
        Abandon();
        Close(platform::IDCANCEL);
        return;
    }
    // Asked already: the window closes once the drive's state is known.
    if (stopping_) {
        closeAtEnd_ = true;
        return;
    }
    if (!AskAbort()) {
        ReplayDeferred();
        return;
    }
    // The run may have ended behind the question; then there is nothing to stop and the window
    // just closes.
    if (!running_ || closed_) {
        if (!closed_) Close(platform::IDCANCEL);
        return;
    }
    StopRunning(true);
    ReplayDeferred();
}

// Marks the run as stopping and does what its stage needs. stopping_ makes the later end states
// report an abort instead of an error or a next step; closeAtEnd_ tells Finish whether to close
// the window or make it ready again.
void CFirmwareDownloadLogic::StopRunning(bool close) {
    stopping_ = true;
    closeAtEnd_ = close;
    view_.SetStatus(kStoppingText);
    view_.SetButton("Abort", false);
    view_.EnableControls(false);
    switch (stage_) {
        case Stage::Preparing:
        case Stage::Installing:
            // Nothing to cut short: the preparation's end does not start the download, and the
            // drive's own installation cannot be stopped; their end tells.
            break;
        case Stage::Flashing:
            // The engine's thread ends at its next segment and tells its end (35 or 36) to the window.
            WaitThenReplay([this] { drive_.AbortDownload(); });
            break;
        // The worker is joined but not asked to stop: SendWorker posts nothing once its token is
        // set, and this stage relies on its 31 or 36 to finish.
        case Stage::Sending:
            // The send worker tells its end (31 or 36) once the engine's transfer stopped.
            WaitThenReplay([this] {
                drive_.AbortDownload();
                sendThread_.Join();
            });
            break;
        // Here the token is set, so RebootWorker posts no end and Finish is called directly. A 35
        // or 46 posted earlier may have been replayed after the wait and have closed the window,
        // hence the test of closed_.
        case Stage::Rebooting:
            WaitThenReplay([this] {
                rebootThread_.RequestStop();
                rebootThread_.Join();
            });
            if (!closed_) Finish(kToldRestarting, platform::MB_ICONINFORMATION, 0);
            break;
        case Stage::Idle:
            break;
    }
}

// Runs the work through the drive's wait while arriving states collect in deferred_, then delivers
// them. Otherwise a handler could open a message or close the window while the work is still going
// on.
void CFirmwareDownloadLogic::WaitThenReplay(const std::function<void()>& work) {
    waiting_ = true;
    drive_.Wait(kStoppingText, work);
    waiting_ = false;
    ReplayDeferred();
}

// The list is swapped out first, so a handler that waits and replays in turn starts from an empty
// list and no state is handled twice. The order of arrival is kept, and once one state closes the
// window the handlers' closed_ test drops the rest.
void CFirmwareDownloadLogic::ReplayDeferred() {
    if (waiting_) return;
    std::vector<Deferred> received;
    received.swap(deferred_);
    for (const Deferred& d : received) {
        if (d.install)
            OnInstallProgress(d.state, d.value);
        else
            OnDownloadProgress(d.state, d.value);
    }
}

// Ends a run with an optional message. After Abort closeAtEnd_ is normally false, so the dialog
// returns to idle and code goes unused; after a confirmed close the window closes with code.
void CFirmwareDownloadLogic::Finish(const std::string& told, unsigned icon, int code) {
    // Told before anything resumes: the drive's state is what the message says.
    if (!told.empty()) platform::Prompts().MessageBox(told, kDownloadCaption, icon);
    if (closeAtEnd_) {
        Close(code);
        return;
    }
    ResumeOnce();
    ResetToIdle();
}

// Handles the states of the engine path. They are ignored outside 10 to 42 or after closing, and
// stored while waiting_ is set. The result is 1 in each case.
intptr_t CFirmwareDownloadLogic::OnDownloadProgress(uintptr_t state, intptr_t value) {
    if (state < 10 || state > 42 || closed_) return 1;
    if (waiting_) {
        deferred_.push_back({false, state, value});
        return 1;
    }
    const int v = static_cast<int>(value);
    switch (state) {
        case 10:
            view_.SetStatus("Erasing Flash...");
            view_.ShowBar(true);
            view_.SetRange(0, v);
            view_.SetPosition(0);
            break;
        case 11:
            view_.SetPosition(v);
            break;
        case 14:
            view_.SetStatus(Format("Downloading %s ...", file_));
            view_.SetPosition(v);
            break;
        case 30:
            view_.SetStatus("Checking crc...");
            break;
        case 31:
            view_.SetStatus("Erasing Flash...");
            break;
        // The value counts down what is left, so it is negated to make the bar rise: 200 here
        // gives the range -200 to 0, and a later 50 in state 33 moves the bar to -50.
        case 32:
            view_.SetStatus(Format("Downloading %s ...", file_));
            view_.ShowBar(true);
            view_.SetRange(-v, 0);
            view_.SetPosition(-v);
            break;
        case 33:
            view_.SetPosition(-v);
            break;
        case 34:
            view_.SetStatus("Starting...");
            break;
        case 35:
            // Also after a stop that came too late: the firmware is in.
            view_.SetRange(-v, 0);
            view_.SetStatus("Download completed");
            platform::Prompts().MessageBox("Download completed", kDownloadCaption,
                                           platform::MB_ICONINFORMATION);
            Close(0);
            break;
        case 36: {
            // An interrupted flash closes the window with the same code whether the user stopped
            // it or it failed; stopping_ chooses the message.
            if (stopping_) {
                view_.SetStatus("Download aborted");
                platform::Prompts().MessageBox(kToldBootMode, kDownloadCaption, platform::MB_ICONEXCLAMATION);
                Close(kInterruptedCloseCode);
                break;
            }
            view_.SetStatus("Download error");
            char text[128];
            // The code is shown unsigned, in decimal and hex: -5 appears as
            // 4294967291(0xfffffffb).
            std::snprintf(text, sizeof text, "Download interrupted: error %lu(0x%x)",
                          static_cast<unsigned long>(static_cast<uint32_t>(value)),
                          static_cast<unsigned>(value));
            drive_.Report(std::string(text) + "\r\n" + kToldMayBeInBoot, kDownloadCaption);
            Close(kInterruptedCloseCode);
            break;
        }
        case 37:
            view_.SetStatus("Transferring firmware to the master...");
            break;
        case 38: {
            if (stopping_) {
                // Stopped while the image was being prepared: the drive was never touched.
                drive_.StartDownload(true, 0);
                view_.SetStatus("");
                // Forced, so Finish closes the window even when the stop came from Abort rather
                // than from closing.
                closeAtEnd_ = true;
                Finish(kToldNotStarted, platform::MB_ICONINFORMATION, platform::IDCANCEL);
                break;
            }
            view_.SetStatus("");
            // With a System Manager the drive must accept this command before the flash starts; a
            // refusal closes the window with the command's code.
            if (drive_.HasSystemManager()) {
                if (const int rc = drive_.RunCommand("SYS_CV_DOWNLOAD_RQ_FROM_BOOT", 1); rc != 0) {
                    Close(rc);
                    break;
                }
            }
            // The delay depends on the drive's group: 100 ms for group 10, otherwise 1500 ms.
            const int rc = drive_.StartDownload(false, drive_.IsXulFamily() ? 100 : 1500);
            if (rc == 0) {
                // The stage changes before Abort is enabled, because StopRunning calls
                // AbortDownload for the Flashing stage but not for Preparing.
                stage_ = Stage::Flashing;
                view_.SetButton("Abort", true);
            } else {
                drive_.Report("Download firmware error", kDownloadCaption);
                Close(rc);
            }
            break;
        }
        case 39:
            view_.SetStatus("Firmware reset...");
            break;
        case 40:
            view_.SetStatus("Changing node to bootstrap...");
            break;
        case 41:
            view_.SetStatus(Format("Downloading %s (FoE) ...", file_));
            view_.SetPosition(v);
            break;
        case 42:
            view_.SetStatus("Restoring previous node state...");
            break;
        default:
            break;
    }
    return 1;
}

// Handles the states of the System Manager path, those posted by the workers included. Some
// numbers overlap with OnDownloadProgress but mean other things: here 31 is the file sent and 35
// the device answering again after the reboot. Deferred states therefore carry a flag for the
// handler they belong to.
intptr_t CFirmwareDownloadLogic::OnInstallProgress(uintptr_t state, intptr_t value) {
    if (state < 10 || state > 46 || closed_) return 1;
    if (waiting_) {
        deferred_.push_back({true, state, value});
        return 1;
    }
    const int v = static_cast<int>(value);
    switch (state) {
        case 10:
            // After a stop, a late start state must not enable Abort again.
            if (stopping_) break;
            view_.SetStatus(Format("Sending %s to device...", file_));
            view_.SetRange(0, v);
            view_.SetPosition(0);
            view_.ShowBar(true);
            view_.SetButton("Abort", true);
            break;
        case 11:
            view_.SetPosition(v);
            break;
        case 30:
            view_.SetStatus("Checking crc...");
            break;
        case 31: {
            if (stopping_) {
                // The file went through before the stop reached it; it is not installed.
                Finish(kToldKeepsFirmware, platform::MB_ICONINFORMATION, platform::IDCANCEL);
                break;
            }
            // Without an install command there is no unpacking to watch, so the run goes straight
            // to the reboot question in state 45.
            if (installCommand_.empty()) {
                PostInstall(45, 0);
                break;
            }
            stage_ = Stage::Installing;
            view_.SetStatus("Erasing flash...");
            view_.SetButton("Abort", false);
            // SendWorker passes 100 here, giving the bar a range of 0 to 100 that matches the
            // progress UnpackWorker posts in state 11.
            view_.SetRange(0, v);
            view_.SetPosition(0);
            // The command must succeed before the worker starts, since the worker watches the
            // unpacking that the command sets off. Either failure returns the dialog to idle.
            bool ok = drive_.RunCommand(installCommand_, 1) == 0;
            if (ok && !StartUnpackWorker()) {
                drive_.Report("Internal error: thread Unpacking not started", kDownloadCaption);
                ok = false;
            }
            if (!ok) {
                ResumeOnce();
                ResetToIdle();
            }
            break;
        }
        case 32:
            view_.SetStatus(Format("Sending %s to device...", file_));
            view_.SetRange(-v, 0);
            view_.SetPosition(-v);
            view_.SetButton("Abort", !stopping_);
            break;
        case 33:
            view_.SetPosition(-v);
            break;
        case 35:
            Close(0);
            break;
        // Unlike a failed flash, a failed send leaves the window open with its controls enabled,
        // so the user can try again.
        case 36: {
            if (stopping_) {
                view_.SetStatus("Download aborted");
                Finish(kToldKeepsFirmware, platform::MB_ICONINFORMATION, platform::IDCANCEL);
                break;
            }
            view_.SetStatus("Download error");
            char text[128];
            std::snprintf(text, sizeof text, "Send aborted: error %lu(0x%x)",
                          static_cast<unsigned long>(static_cast<uint32_t>(value)),
                          static_cast<unsigned>(value));
            drive_.Report(std::string(text) + "\r\n" + kToldSendFailed, kDownloadCaption);
            ResumeOnce();
            ResetToIdle();
            break;
        }
        case 37:
            view_.SetStatus("Transferring firmware to the master...");
            break;
        case 43:
            if (!stopping_) view_.SetStatus("Installing...");
            break;
        case 44: {
            view_.SetStatus("Unpacking error");
            char text[128];
            // kUnpackTimeoutCode comes from UnpackWorker's own time limit; other values are the
            // number read from the drive's SystemManagerError cell.
            if (value == kUnpackTimeoutCode)
                std::snprintf(text, sizeof text, "Timeout installing firmware");
            else
                std::snprintf(text, sizeof text, "Error %d installing firmware", v);
            Finish(std::string(text) + "\r\n" + kToldInstallFailed, platform::MB_ICONEXCLAMATION,
                   platform::IDCANCEL);
            break;
        }
        case 45: {
            view_.SetStatus("Install completed, need reboot");
            if (stopping_) {
                // Stopped while the drive installed: no reboot now, the user restarts it.
                Finish(kToldNeedsRestart, platform::MB_ICONINFORMATION, platform::IDCANCEL);
                break;
            }
            const int answer = platform::Prompts().MessageBox(
                "Firmware download completed.\r\nDevice reboot is required.\r\n\r\nWould you like to reboot "
                "device now?",
                kDownloadCaption, platform::MB_YESNO | platform::MB_ICONQUESTION);
            if (answer != platform::IDYES) {
                Finish(kToldNeedsRestart, platform::MB_ICONINFORMATION, platform::IDCANCEL);
                break;
            }
            view_.ShowBar(false);
            view_.SetStatus("Rebooting device...");
            stage_ = Stage::Rebooting;
            view_.SetButton("Abort", false);
            // The restart command runs first, and RebootWorker then waits for the device to come
            // back. If either fails the window still closes with 0, because the installation
            // itself has completed.
            if (drive_.RunCommand("SYS_CV_RESTART_FW_TOTALE", 1) != 0 || !StartRebootWorker()) {
                view_.SetStatus("Install completed, need reboot");
                platform::Prompts().MessageBox(
                    "Rebooting device failed.\r\nPlease restart the device manually.", kDownloadCaption,
                    platform::MB_ICONSTOP);
                Close(0);
            }
            break;
        }
        case 46:
            view_.SetStatus("Rebooting timeout");
            platform::Prompts().MessageBox("Firmware download completed.\r\nDevice reboot is required.",
                                           kDownloadCaption, platform::MB_ICONINFORMATION);
            Close(0);
            break;
        default:
            break;
    }
    return 1;
}

// ---- workers ---------------------------------------------------------------------------------------

void CFirmwareDownloadLogic::PostInstall(uintptr_t state, intptr_t value) {
    // Posting puts the state in the window's queue, so the workers never touch the view or open a
    // prompt themselves.
    platform::PostMessage(window_, foundation::kFirmwareInstallMessage, state, value);
}

// Sleeps in slices of at most 100 ms so that a stop is noticed soon: 250 ms becomes 100, 100 and
// 50. It returns false when a stop was requested, which the workers take as the sign to leave
// without posting.
bool CFirmwareDownloadLogic::Wait(platform::StopToken& token, int64_t ms) {
    while (ms > 0) {
        if (token.StopRequested()) return false;
        const int64_t step = std::min<int64_t>(ms, 100);
        clock_.SleepMs(static_cast<uint32_t>(step));
        ms -= step;
    }
    return !token.StopRequested();
}

// Join collects a finished earlier thread before it is started again. request_ is a member because
// the worker uses it by reference for as long as the transfer lasts.
bool CFirmwareDownloadLogic::StartSendWorker() {
    if (sendThread_.IsRunning()) return true;
    sendThread_.Join();
    if (!request_) request_ = std::make_unique<engine::CDownloadFw>();
    request_->window = window_;
    request_->message = foundation::kFirmwareInstallMessage;
    request_->enable = false;
    request_->fileName = file_;
    request_->reload = 1;
    return sendThread_.Start("SendToDevice", [this](platform::StopToken& token) { SendWorker(token); });
}

void CFirmwareDownloadLogic::SendWorker(platform::StopToken& token) {
    const int rc = drive_.SendFirmware(*request_);
    // Stop sets the token when the dialog is abandoned, and no end is posted then. StopRunning
    // leaves it clear, so an aborted transfer still reports its end.
    if (token.StopRequested()) return;
    if (rc == 0)
        PostInstall(31, 100);
    else
        PostInstall(36, rc);
}

bool CFirmwareDownloadLogic::StartUnpackWorker() {
    if (unpackThread_.IsRunning()) return true;
    unpackThread_.Join();
    return unpackThread_.Start("Unpacking", [this](platform::StopToken& token) { UnpackWorker(token); });
}

// Watches the drive's unpacking until it ends or kUnpackLimitMs has passed, then posts 45 for
// success or 44 with the error. A stop makes it return without posting.
void CFirmwareDownloadLogic::UnpackWorker(platform::StopToken& token) {
    const int64_t start = clock_.NowMs();
    int result = 0;
    // A limit check also publishes the time so far in unpackElapsedMs_.
    const auto elapsed = [&] {
        const int64_t ms = clock_.NowMs() - start;
        unpackElapsedMs_ = ms;
        return ms;
    };
    // Without the progress cell, the end is recognised by the System Manager's command cell going
    // back to 0, and no progress is posted on the way.
    if (drive_.HasCell(kUnpackProgressCell) == kCellNotFound) {
        while (drive_.SystemManagerBusy()) {
            if (elapsed() >= kUnpackLimitMs) {
                result = kUnpackTimeoutCode;
                break;
            }
            if (!Wait(token, kUnpackStepMs)) return;
        }
    } else {
        bool noticed = false;
        for (;;) {
            if (elapsed() >= kUnpackLimitMs) {
                result = kUnpackTimeoutCode;
                break;
            }
            uint32_t progress = 0;
            // A failed read does not end the watch: the loop tries again after the next step,
            // until the time limit.
            if (drive_.ReadCell(kUnpackProgressCell, &progress) == 0) {
                PostInstall(11, static_cast<intptr_t>(progress));
                // noticed keeps state 43 to a single post, at the first progress that is not 0.
                if (progress != 0 && !noticed) {
                    noticed = true;
                    PostInstall(43, 0);
                }
                if (progress >= 100) {
                    uint32_t error = 0;
                    if (drive_.ReadCell("SystemManagerError", &error) == 0) result = static_cast<int>(error);
                    break;
                }
            }
            if (!Wait(token, kUnpackStepMs)) return;
        }
    }
    if (token.StopRequested()) return;
    if (result == 0)
        PostInstall(45, 0);
    else
        PostInstall(44, result);
}

bool CFirmwareDownloadLogic::StartRebootWorker() {
    if (rebootThread_.IsRunning()) return true;
    rebootThread_.Join();
    return rebootThread_.Start("Reboot", [this](platform::StopToken& token) { RebootWorker(token); });
}

void CFirmwareDownloadLogic::RebootWorker(platform::StopToken& token) {
    const int64_t start = clock_.NowMs();
    // The first wait gives the device time to go down; without it, a device that still answers
    // before restarting would count as back.
    if (!Wait(token, kRebootFirstWaitMs)) return;
    for (;;) {
        // Asked before the limit is tested, so a device that answers in the last round still ends
        // with 35. The limit counts from the start, the first wait included.
        if (drive_.DeviceAnswers()) {
            if (!token.StopRequested()) PostInstall(35, 0);
            return;
        }
        if (clock_.NowMs() - start >= kRebootLimitMs) {
            if (!token.StopRequested()) PostInstall(46, 0);
            return;
        }
        if (!Wait(token, kRebootStepMs)) return;
    }
}

// Looks the value up as signed but prints it unsigned: 4294967295 is searched as -1, and when its
// text is missing or empty the line ends in 4294967295.
std::string FirmwareStateLine(const std::string& title, uint32_t value,
                              const std::map<int32_t, std::string>& statusTexts) {
    const auto it = statusTexts.find(static_cast<int32_t>(value));
    if (it != statusTexts.end() && !it->second.empty()) return title + ": " + it->second;
    return title + ": " + std::to_string(value);
}

// Key callback for the compatibility checker; context must point to a CCompatKeyCells. Writing the
// code selects the key, and the four cells are then read for its values. The outputs are set after
// the four reads have succeeded, so on failure the caller finds them unchanged and the reason in
// error.
void SearchCompatibilityKey(std::string& error, void* context, int32_t code, int32_t* setby, uint32_t* major,
                            uint32_t* minor, uint32_t* patch, uint32_t* preState, uint32_t* preNumber) {
    auto& cells = *static_cast<CCompatKeyCells*>(context);
    error.clear();
    if (const int rc = cells.WriteCell(kKeySearchCell, static_cast<uint32_t>(code)); rc != 0) {
        error = std::string("Error writing ") + kKeySearchCell + ": " + std::to_string(rc);
        return;
    }
    uint32_t values[4] = {};
    // The order must match the outputs below: values[0] goes to setby and values[3] to patch.
    const char* names[4] = {kKeySetByCell, kKeyMajorCell, kKeyMinorCell, kKeyPatchCell};
    for (int i = 0; i < 4; ++i) {
        if (const int rc = cells.ReadCell(names[i], &values[i]); rc != 0) {
            error = std::string("Error reading ") + names[i] + ": " + std::to_string(rc);
            return;
        }
    }
    *setby = static_cast<int32_t>(values[0]);
    *major = values[1];
    *minor = values[2];
    *patch = values[3];
    // The drive keeps released minimums only.
    *preState = 0;
    *preNumber = 0;
}

// Builds the entries for one hardware code from the index and judges each by reading its file. An
// entry whose file cannot be read stays in the list with the read error as its incompatibility, so
// Confirm stops at it or asks about it.
std::vector<CFirmwareEntry> ListFirmwareEntries(
    const foundation::CXmlDocument& index, int32_t hardwareCode, foundation::CCompatChecker& checker,
    const std::function<std::filesystem::path(const foundation::CXmlNode&)>& entryFile,
    CCompatKeyCells* keyCells) {
    // The device's keys are asked through the drive's cells while this list is judged; the
    // checker belongs to the drive object and gets its own key link back after.
    class KeyLink {
      public:
        // The initialisers save the checker's callback and context before the body replaces them.
        KeyLink(foundation::CCompatChecker& checker, CCompatKeyCells* cells)
            : checker_(checker), key_(checker.GetKeyCallback()), context_(checker.GetKeyContext()) {
            checker_.SetKeyCallback(&SearchCompatibilityKey, cells);
        }
        // Runs on each way out of the function, an exception included, so the checker is not left
        // with a pointer to keyCells.
        ~KeyLink() { checker_.SetKeyCallback(key_, context_); }
        // A copy would put the old callback back when it dies, while the original link is still
        // needed.
        KeyLink(const KeyLink&) = delete;
        KeyLink& operator=(const KeyLink&) = delete;

      private:
        foundation::CCompatChecker& checker_;
        foundation::CompatKeyCallback key_;
        void* context_;
    };
    // Stays empty unless the drive has the search cell; the checker then works with the callback
    // it came with.
    std::optional<KeyLink> keyLink;
    if (keyCells != nullptr && keyCells->HasCell(kKeySearchCell)) keyLink.emplace(checker, keyCells);
    // The identity stays beside the entry because the sort below compares versions with it.
    struct Row {
        CFirmwareEntry entry;
        foundation::CIdentity identity;
    };
    std::vector<Row> rows;
    for (const foundation::CXmlNode* voc : index.Root().Children()) {
        const std::string type = voc->GetAttribute("type");
        if (type != "fw" && type != "boot") continue;
        // A missing hw attribute reads as -1 and so does not match a hardware code of 0 or above.
        if (voc->GetAttributeInt("hw", -1) != hardwareCode) continue;
        Row row;
        row.identity.ReadDeviceNode(voc);
        if (!row.identity.IsValid()) continue;
        CFirmwareEntry& e = row.entry;
        // Either sign is enough to treat the file as a boot, which decides how it is read and
        // sorted and brings up the boot warning in Confirm.
        e.role = type == "boot" || row.identity.GetRole() == foundation::kRoleBoot
                     ? kBootRole
                     : foundation::kRoleFirmware;
        e.description = voc->GetAttribute("descr");
        if (e.description.empty()) e.description = row.identity.GetDescription();
        e.product = std::to_string(row.identity.code);
        const std::string codeVersion = row.identity.GetCodeVersionText();
        const size_t v = codeVersion.find("v. ");
        // Skips the three characters of the mark: in "X v. 12.3" it is found at 2, so the text
        // from 5 on is "12.3". Confirm reads the major number from this text.
        e.version = v == std::string::npos ? codeVersion : codeVersion.substr(v + 3);
        e.prerelease = row.identity.version.preState != 0;
        e.hardwareCode = hardwareCode;
        e.file = entryFile(*voc).string();
        e.requirement = drive::FirmwareProgramRequirement(*voc, drive::CurrentProgramVersion());
        CFirmwareContainer container;
        const std::string error = container.ReadFirmwareInfo(e.file, e.role != kBootRole, false);
        if (!error.empty()) {
            e.incompatibility = error;
        } else {
            // Needs the key link set up above, as the checker asks for the drive's keys through
            // its callback.
            e.incompatibility = checker.CheckFirmware(container);
            e.sendCommand = container.DownloadCommand();
            e.installCommand = container.UnpackCommand();
        }
        e.info = row.identity.GetFullText(true);
        rows.push_back(std::move(row));
    }
    // Firmware comes before boot files, and within each group the greater version comes first; the
    // stable sort leaves equal versions in index order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if ((a.entry.role == kBootRole) != (b.entry.role == kBootRole)) return b.entry.role == kBootRole;
        return a.identity.IsVersionGreater(b.identity);
    });
    std::vector<CFirmwareEntry> out;
    for (Row& row : rows) out.push_back(std::move(row.entry));
    return out;
}

// The header tree is copied into package because the container ends with the call. On error
// package is left as it was.
drive::FirmwareInfoReader FirmwareContainerReader() {
    return [](const std::filesystem::path& file, bool boot, foundation::CXmlDocument& package) {
        CFirmwareContainer container;
        std::string error = container.ReadFirmwareInfo(file, !boot, false);
        if (error.empty()) package.Root().Copy(&container.Root());
        return error;
    };
}

// ---- the drive object's side -----------------------------------------------------------------------

bool CQdFirmwareDownloadDrive::HasEngine() {
    // Tests the API object and then its engine; PrepareFirmware and SendFirmware rely on this
    // before they fetch the engine pointer.
    return qd_.ConnectionWindow().EngineApi() != nullptr &&
           qd_.ConnectionWindow().EngineApi()->Engine() != nullptr;
}

bool CQdFirmwareDownloadDrive::HasSystemManager() {
    return qd_.Identity().systemManager;
}

bool CQdFirmwareDownloadDrive::KnowsCommand(const std::string& name) {
    return qd_.SystemManager().LookupCommand(name) != 0;
}

int CQdFirmwareDownloadDrive::RunCommand(const std::string& name, int argument) {
    // The result comes back through busy when it is set and directly otherwise, so callers can
    // treat 0 as success either way.
    const auto work = [this, name, argument] {
        return static_cast<int>(qd_.SystemManager().ExecuteCommand(name, argument));
    };
    return busy ? busy("Please wait...", work) : work();
}

void CQdFirmwareDownloadDrive::PauseBackgroundReads() {
    // The node guard's and the cyclic reads' ends are waited for off the window thread.
    Wait("Please wait...", [this] { qd_.PauseBackgroundReads(); });
}

void CQdFirmwareDownloadDrive::ResumeBackgroundReads() {
    qd_.ResumeBackgroundReads();
}

int CQdFirmwareDownloadDrive::PrepareFirmware(const std::string& file, platform::WindowHandle window,
                                              bool noSystemManager) {
    // A missing engine gives -1, which OnDownload treats like a failed preparation.
    engine::CMain* engine = HasEngine() ? qd_.ConnectionWindow().EngineApi()->Engine() : nullptr;
    if (!engine) return -1;
    return engine->StartFirmwarePrepare(file, window, 0, noSystemManager);
}

int CQdFirmwareDownloadDrive::StartDownload(bool release, uint32_t delayMs) {
    return qd_.StartFirmwareDownload(release, delayMs);
}

void CQdFirmwareDownloadDrive::AbortDownload() {
    // Serves both paths: StopRunning comes here for the flash and for the send to the System
    // Manager.
    qd_.AbortFirmwareDownload();
}

void CQdFirmwareDownloadDrive::Wait(const std::string& text, const std::function<void()>& work) {
    // busy takes work with an int result, so the void work is wrapped to return 0. The wrapper
    // holds work by reference, so busy has to finish it before returning.
    if (busy)
        busy(text, [&work] {
            work();
            return 0;
        });
    else
        work();
}

void CQdFirmwareDownloadDrive::Report(const std::string& text, const std::string& caption) {
    // The drive's last error is read off the window thread; the message shows on it.
    drive::CDriveErrorReport report;
    // The lambda fills report by reference, so the wait must be over before the report is shown.
    Wait("Please wait...", [&] { report = qd_.ComposeErrorReport(text, 1, 0, "", caption); });
    qd_.ShowErrorReport(report);
}

bool CQdFirmwareDownloadDrive::IsXulFamily() {
    return qd_.State().group == 10;
}

int32_t CQdFirmwareDownloadDrive::HardwareCode() {
    // A value of 0 makes Confirm leave out its hardware question.
    return static_cast<int32_t>(qd_.State().hw);
}

int CQdFirmwareDownloadDrive::SendFirmware(engine::CDownloadFw& request) {
    engine::CMain* engine = HasEngine() ? qd_.ConnectionWindow().EngineApi()->Engine() : nullptr;
    if (!engine) return -1;
    // Cleared first, so an error left by earlier work is not taken for one of this transfer.
    engine->ClearError();
    return engine->DownloadFirmware(request);
}

int CQdFirmwareDownloadDrive::HasCell(const std::string& name) {
    uint32_t value = 0;
    // Just the not-found code counts as absent. Another read failure, say -1, returns 0, so
    // UnpackWorker goes on polling the progress cell.
    return qd_.ReadCell(name, value) == kCellNotFound ? kCellNotFound : 0;
}

int CQdFirmwareDownloadDrive::ReadCell(const std::string& name, uint32_t* value) {
    return qd_.ReadCell(name, *value);
}

// Not busy takes a successful read with the value 0; a drive that stays silent keeps UnpackWorker
// polling until its time limit.
bool CQdFirmwareDownloadDrive::SystemManagerBusy() {
    uint32_t command = 0;
    // A drive that does not answer is still unpacking.
    return qd_.ReadCell("SystemManagerCommand", command) != 0 || command != 0;
}

// The value itself is not looked at: being able to read the status word is what RebootWorker takes
// as the end of the reboot.
bool CQdFirmwareDownloadDrive::DeviceAnswers() {
    uint32_t value = 0;
    return qd_.ReadCell(qd_.State().statusWordCell, value) == 0;
}

}  // namespace packages
