// The firmware download dialog's logic: the confirmations, both progress tables and the workers of
// the system-manager path, against a scripted drive and a simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drive/ErrorReport.h"
#include "foundation/CompatChecker.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "packages/FirmwareDownload.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "tests/support/PromptScope.h"

using namespace packages;

namespace {

using platformtest::PromptScope;

// The drive as the dialog sees it; the worker calls are thread-safe.
class FakeDrive : public CFirmwareDownloadDrive {
  public:
    // The clock is the one the logic gets too, so restart and unpack times are measured on the
    // same scale, real or simulated.
    explicit FakeDrive(platform::Clock& clock) : clock_(clock) {}
    bool HasEngine() override { return engine; }
    bool HasSystemManager() override { return systemManager; }
    bool KnowsCommand(const std::string& name) override { return name != unknownCommand; }
    int RunCommand(const std::string& name, int) override {
        commands.push_back(name);
        // The moment of the restart command is the zero point for DeviceAnswers and for the reboot
        // test's measured time.
        if (name == "SYS_CV_RESTART_FW_TOTALE") rebootAt = clock_.NowMs();
        // A refused command gives 7, a value the logic passes on: the test with the refused boot
        // request expects the window to close with it.
        return name == failingCommand ? 7 : 0;
    }
    void PauseBackgroundReads() override { ++pauses; }
    void ResumeBackgroundReads() override { ++resumes; }
    int PrepareFirmware(const std::string&, platform::WindowHandle, bool) override { return prepareResult; }
    int StartDownload(bool release, uint32_t delayMs) override {
        // One call serves two purposes. With release set it gives back a prepared download and is
        // only counted; the delay and the scripted result belong to a real start.
        if (release) {
            ++releases;
            return 0;
        }
        downloadDelay = delayMs;
        return downloadResult;
    }
    void AbortDownload() override {
        // The flag changes under the same mutex that SendFirmware waits with, so the wake-up
        // cannot fall between its check and its sleep.
        std::lock_guard lock(mutex_);
        aborted = true;
        cv_.notify_all();
    }
    void Report(const std::string& text, const std::string&) override { reports.push_back(text); }
    bool IsXulFamily() override { return xul; }
    int32_t HardwareCode() override { return hardware; }

    // Runs on the send worker. Without sendBlocks it returns the scripted result at once; with it,
    // the call hangs until AbortDownload and then reports 307, whatever sendResult says.
    int SendFirmware(engine::CDownloadFw& request) override {
        sentFile = request.fileName;
        if (!sendBlocks) return sendResult;
        // As the engine's transfer: runs until it is aborted.
        std::unique_lock lock(mutex_);
        // Set before the wait and announced, so a test that returns from WaitSending knows the
        // worker is inside the transfer.
        sending = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return aborted; });
        return 307;
    }
    // A missing cell is told by a negative code. That sends the unpack worker the other way, to
    // waiting on SystemManagerBusy instead of reading a percentage.
    int HasCell(const std::string&) override { return hasUnpackCell ? 0 : -303; }
    int ReadCell(const std::string& name, uint32_t* value) override {
        // The error cell gives the scripted unpack error. Any other name is answered as the
        // progress: one percent for each 100 ms since rebootAt0, capped at 100. So 2500 ms give
        // 25, and from 10 s on it stays 100.
        if (name == "SystemManagerError") {
            *value = unpackError;
            return 0;
        }
        *value = std::min<int64_t>(100, (clock_.NowMs() - rebootAt0) / 100);
        return 0;
    }
    bool SystemManagerBusy() override { return busyForever; }
    // A negative answerAfterMs means a drive that stays silent. With 3000, the answer is no at
    // 2999 ms after the restart command and yes from 3000 ms on.
    bool DeviceAnswers() override { return answerAfterMs >= 0 && clock_.NowMs() - rebootAt >= answerAfterMs; }

    // Blocks the test until the worker is inside SendFirmware. The 20 s limit turns a worker that
    // does not get there into a failed assertion instead of a hang.
    bool WaitSending() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return sending; });
    }

    bool engine = true, systemManager = false, xul = false;
    bool sendBlocks = false, hasUnpackCell = false, busyForever = false;
    int prepareResult = 0, downloadResult = 0, sendResult = 0;
    uint32_t unpackError = 0;
    int32_t hardware = 12;
    // "none" matches no command name used here, so by default each command is known and succeeds.
    std::string unknownCommand = "none", failingCommand = "none";
    // Atomic because workers and the test thread both touch them while a worker runs, for example
    // rebootAt, which the restart sets and the wait for the device reads.
    std::atomic<int64_t> rebootAt{0}, rebootAt0{0};
    std::atomic<int64_t> answerAfterMs{-1};
    std::atomic<int> pauses{0}, resumes{0}, releases{0};
    uint32_t downloadDelay = 0;
    std::vector<std::string> commands, reports;
    std::string sentFile;
    // Both are the conditions of cv_ and change under mutex_. Neither is set back, so one fake
    // drive serves a single blocking transfer.
    bool aborted = false, sending = false;

  private:
    platform::Clock& clock_;
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Stands in for the window: the fields hold the last value set, while shown and closed keep the
// whole sequence.
struct FakeView : CFirmwareDownloadView {
    void SetStatus(const std::string& text) override {
        status = text;
        shown.push_back(text);
    }
    // The idle reset empties the status at once: what was shown on the way.
    bool Showed(const std::string& text) const {
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    std::vector<std::string> shown;
    void ShowBar(bool show) override { bar = show; }
    void SetRange(int low, int high) override { range = {low, high}; }
    void SetPosition(int p) override { position = p; }
    void SetButton(const std::string& text, bool enabled) override {
        button = text;
        buttonEnabled = enabled;
    }
    void EnableControls(bool enable) override { controls = enable; }
    void Close(int code) override { closed.push_back(code); }
    // The button already reads "Download" before a download starts. A wait for the idle state
    // therefore has to look for a status that was shown as well, or it would end at once.
    std::string status, button = "Download";
    bool bar = false, buttonEnabled = true, controls = true;
    std::pair<int, int> range{0, 0};
    int position = 0;
    // A list rather than one code, so that a window closed twice shows up as a second entry.
    std::vector<int> closed;
};

// The dialog's window as far as messages go: both progress messages reach the logic.
class Harness : public platform::MessageSink {
  public:
    explicit Harness(platform::Clock& clock) : drive(clock) {
        // The handle must exist before the logic is built, because the logic gets it as the target
        // of the messages its workers post.
        handle = platform::RegisterSink(this);
        logic = std::make_unique<CFirmwareDownloadLogic>(drive, view, handle, clock, options);
    }
    ~Harness() override {
        // The order matters: the logic goes first, while the sink, the view and the drive its
        // workers use still exist. Only then is the handle withdrawn.
        logic.reset();
        platform::UnregisterSink(handle);
    }
    void OnMessage(const platform::Message& m) override {
        // Noted before the logic handles the message, and only for messages that came through the
        // queue. Progress that a test feeds straight into the logic leaves no entry here.
        states.push_back(m.wParam);
        if (m.msg == foundation::kFirmwareInstallMessage) logic->OnInstallProgress(m.wParam, m.lParam);
        if (m.msg == foundation::kFirmwareDownloadMessage) logic->OnDownloadProgress(m.wParam, m.lParam);
    }
    // Pumps until the dialog closed or the idle reset came back, with a generous limit.
    bool PumpUntil(const std::function<bool()>& done) {
        // The limit runs on real time even when the logic has a simulated clock, since it guards
        // against a test that hangs and not against a slow drive.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            // Messages are delivered here, on the test's thread, so the view and the logic change
            // only during the pump and the condition is checked right after it. The short wait
            // below lets the workers post more.
            platform::PumpMessages();
            if (done()) return true;
            platform::WaitForMessages(50);
        }
        return false;
    }

    PromptScope prompts;
    FakeDrive drive;
    FakeView view;
    CFirmwareDownloadOptions options;
    platform::WindowHandle handle = 0;
    std::unique_ptr<CFirmwareDownloadLogic> logic;
    std::vector<uintptr_t> states;
};

// An entry that raises no question: its hardware code equals the fake drive's 12, it carries no
// incompatibility or requirement, and version 14.0.0 is just high enough for product 2111. Without
// a send command it takes the direct path.
CFirmwareEntry Entry() {
    CFirmwareEntry e;
    e.description = "Firmware 2111 v. 14.0.0";
    e.product = "2111";
    e.version = "14.0.0";
    e.file = "fw.xml";
    e.hardwareCode = 12;
    return e;
}

// The send command is what selects the system-manager path, together with a drive that has a
// system manager. An empty install command skips the unpacking and leads from the send to the
// reboot question.
CFirmwareEntry SystemManagerEntry(const std::string& install) {
    CFirmwareEntry e = Entry();
    e.sendCommand = "SYS_CV_DOWNLOAD_FIRMWARE_FILE";
    e.installCommand = install;
    return e;
}

}  // namespace

// ---- confirmations -------------------------------------------------------------------------------

TEST(FirmwareDownloadConfirm, AsksWhatTheEntryCallsForAndStopsOnCancel) {
    struct Case {
        const char* name;
        void (*edit)(CFirmwareEntry&, CFirmwareDownloadOptions&);
        const char* asked;  // start of the question (empty: none)
        // False marks a refusal: the box has a single button, and even a scripted Yes must not let
        // the download go on.
        bool goesOnWhenYes;
    };
    const Case cases[] = {
        {"compatible", [](CFirmwareEntry&, CFirmwareDownloadOptions&) {}, "", true},
        {"incompatible",
         [](CFirmwareEntry& e, CFirmwareDownloadOptions&) { e.incompatibility = "needs boot 3"; },
         "The selected firmware is not compatible with the drive current status!", false},
        {"incompatible, debug",
         [](CFirmwareEntry& e, CFirmwareDownloadOptions& o) {
             // The same cause as in the case before; the debug option alone turns the refusal into
             // a question that Yes can pass.
             e.incompatibility = "needs boot 3";
             o.debug = true;
         },
         "The selected firmware is not compatible with the drive current status.\r\n", true},
        {"boot", [](CFirmwareEntry& e, CFirmwareDownloadOptions&) { e.role = 2; },
         "A boot file has been selected!", true},
        {"2111 below 14", [](CFirmwareEntry& e, CFirmwareDownloadOptions&) { e.version = "13.9.0"; },
         "Not all features are ensured with the selected firmware! Continue?", true},
        {"2111 below 14, warning off",
         [](CFirmwareEntry& e, CFirmwareDownloadOptions& o) {
             // The version is still below 14, so only the option explains why no question comes.
             e.version = "13.9.0";
             o.featureWarningOff = true;
         },
         "", true},
        {"same type, other hardware",
         [](CFirmwareEntry& e, CFirmwareDownloadOptions&) { e.hardwareCode = 13; },
         "The selected firmware is made for hardware 13, the drive is hardware 12.", true},
    };
    for (const Case& c : cases) {
        // Each case is run with both answers. Where nothing is asked, Cancel must make no
        // difference; where something is asked, it must stop the download.
        for (int answer : {platform::IDYES, platform::IDCANCEL}) {
            SCOPED_TRACE(c.name + std::string(answer == platform::IDYES ? " yes" : " cancel"));
            platform::FakeClock clock;
            PromptScope prompts;
            FakeDrive drive(clock);
            FakeView view;
            CFirmwareEntry entry = Entry();
            CFirmwareDownloadOptions options;
            c.edit(entry, options);
            CFirmwareDownloadLogic logic(drive, view, 0, clock, options);
            // Queued for all cases. When the entry calls for no question, the answer simply stays
            // unused, and Confirm must return true regardless of it.
            prompts.Prompts().PushAnswer(answer);
            const bool on = logic.Confirm(entry);
            const auto asked = prompts.Prompts().Asked();
            if (std::string(c.asked).empty()) {
                EXPECT_TRUE(asked.empty());
                EXPECT_TRUE(on);
                continue;
            }
            // The emphasised warning: caption, text, details, and Yes/No for a question, Ok alone
            // for a refusal.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].kind, drive::kMessageStrongPrompt);
            ASSERT_EQ(asked[0].args.size(), 4u);
            EXPECT_EQ(asked[0].args[0], "Download firmware");
            EXPECT_EQ(asked[0].args[1].rfind(c.asked, 0), 0u) << asked[0].args[1];
            EXPECT_EQ(asked[0].args[3], c.goesOnWhenYes ? "2" : "1");
            // For the incompatible file without debug both runs give false. For the boot file Yes
            // gives true and Cancel gives false.
            EXPECT_EQ(on, c.goesOnWhenYes && answer == platform::IDYES);
        }
    }
}

TEST(FirmwareDownloadConfirm, RequirementNoAbandonsBeforeAnythingIsPaused) {
    Harness h(platform::SystemClock());
    CFirmwareEntry entry = Entry();
    // A non-empty requirement is enough to bring up the question; the text is shown to the user
    // and not evaluated here.
    entry.requirement = "To handle this firmware is requested Tunova build 900 or greater";
    h.prompts.Prompts().PushAnswer(platform::IDNO);
    h.logic->OnDownload(&entry);
    // Pausing comes after the questions, so a No leaves the background reads running and there is
    // nothing to resume.
    EXPECT_EQ(h.drive.pauses, 0);
    EXPECT_FALSE(h.logic->Running());
    ASSERT_EQ(h.prompts.Prompts().AskedCount(), 1u);
    EXPECT_NE(h.prompts.Prompts().Asked()[0].text.find("Proceed anyway with the download?"),
              std::string::npos);
}

// ---- the direct path -----------------------------------------------------------------------------

TEST(FirmwareDownloadDirect, ProgressTable) {
    // One message from the engine and the view expected after it, including what the message must
    // leave alone.
    struct Row {
        uintptr_t state;
        intptr_t value;
        const char* status;  // null: unchanged
        std::pair<int, int> range;
        int position;
    };
    // The rows run in order on one dialog, so range and position carry over. State 10 sets 0 to
    // 500 and 11 moves the bar to 120. State 32 with 700 switches to the range -700 to 0, where 33
    // reports what is left: 200 becomes -200. The unlisted effects of 9 and 43 are none, yet they
    // are still answered with 1.
    const Row rows[] = {
        {10, 500, "Erasing Flash...", {0, 500}, 0},
        {11, 120, nullptr, {0, 500}, 120},
        {14, 300, "Downloading fw.xml ...", {0, 500}, 300},
        {30, 0, "Checking crc...", {0, 500}, 300},
        {31, 0, "Erasing Flash...", {0, 500}, 300},
        {32, 700, "Downloading fw.xml ...", {-700, 0}, -700},
        {33, 200, nullptr, {-700, 0}, -200},
        {34, 0, "Starting...", {-700, 0}, -200},
        {37, 0, "Transferring firmware to the master...", {-700, 0}, -200},
        {39, 0, "Firmware reset...", {-700, 0}, -200},
        {40, 0, "Changing node to bootstrap...", {-700, 0}, -200},
        {41, 50, "Downloading fw.xml (FoE) ...", {-700, 0}, 50},
        {42, 0, "Restoring previous node state...", {-700, 0}, 50},
        {9, 0, nullptr, {-700, 0}, 50},
        {43, 0, nullptr, {-700, 0}, 50},
    };
    Harness h(platform::SystemClock());
    CFirmwareEntry entry = Entry();
    // The preparation succeeds at once in the fake, and the logic then waits for messages. From
    // here on the test plays the engine's part.
    h.logic->OnDownload(&entry);
    ASSERT_TRUE(h.logic->Running());
    EXPECT_FALSE(h.view.controls);
    std::string status;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(h.logic->OnDownloadProgress(row.state, row.value), 1);
        // A null leaves the expected text as it was, which checks that the message did not clear
        // or replace the status.
        if (row.status) status = row.status;
        EXPECT_EQ(h.view.status, status);
        EXPECT_EQ(h.view.range, row.range);
        EXPECT_EQ(h.view.position, row.position);
    }
    EXPECT_TRUE(h.view.closed.empty());
}

TEST(FirmwareDownloadDirect, PreparedStartsTheDownloadWithTheFamilysDelay) {
    for (bool xul : {false, true}) {
        Harness h(platform::SystemClock());
        h.drive.xul = xul;
        // A system manager alone does not lead to the other path, as the entry has no send
        // command. It does make the logic ask the drive for boot mode before the download.
        h.drive.systemManager = true;
        CFirmwareEntry entry = Entry();  // no send command: direct path
        h.logic->OnDownload(&entry);
        // State 38 says the firmware is prepared. The boot request and the start of the download
        // both happen inside this call, and the button then offers the abort.
        h.logic->OnDownloadProgress(38, 0);
        EXPECT_EQ(h.drive.downloadDelay, xul ? 100u : 1500u);
        EXPECT_EQ(h.drive.commands, std::vector<std::string>{"SYS_CV_DOWNLOAD_RQ_FROM_BOOT"});
        EXPECT_EQ(h.view.button, "Abort");
        EXPECT_TRUE(h.view.buttonEnabled);
    }
}

// Every end of a paused download gives the polling back exactly once, the successful one too.
TEST(FirmwareDownloadDirect, EveryEndResumesPollingOnce) {
    // The states are fed after OnDownload returns; a null report means that the report is not
    // checked in that case.
    struct Case {
        const char* name;
        void (*setup)(FakeDrive&);
        std::vector<std::pair<uintptr_t, intptr_t>> states;
        int closedWith;  // 1: not closed
        const char* report;
    };
    // The closing code tells the cause: 0 for success, the start's result 3, the refused command's
    // 7. The interruption carries its error as the message's value, 0x12, shown as 18. A failed
    // preparation ends before any message and leaves the window open.
    const Case cases[] = {
        {"completed", [](FakeDrive&) {}, {{38, 0}, {35, 700}}, 0, nullptr},
        {"interrupted",
         [](FakeDrive&) {},
         {{38, 0}, {36, 0x12}},
         kInterruptedCloseCode,
         "Download interrupted: error 18(0x12)\r\nThe drive may remain in boot mode: download the firmware "
         "again."},
        {"start refused",
         [](FakeDrive& d) { d.downloadResult = 3; },
         {{38, 0}},
         3,
         "Download firmware error"},
        {"boot request refused",
         [](FakeDrive& d) {
             d.systemManager = true;
             d.failingCommand = "SYS_CV_DOWNLOAD_RQ_FROM_BOOT";
         },
         {{38, 0}},
         7,
         nullptr},
        {"prepare refused", [](FakeDrive& d) { d.prepareResult = 5; }, {}, 1, "Error preparing firmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(platform::SystemClock());
        c.setup(h.drive);
        // Some ends open a message box, and this default answers it without each case having to
        // script it.
        h.prompts.Prompts().SetDefaultAnswer(platform::IDOK);
        CFirmwareEntry entry = Entry();
        h.logic->OnDownload(&entry);
        for (auto [state, value] : c.states) h.logic->OnDownloadProgress(state, value);
        // A late message after the end changes nothing.
        if (c.closedWith != 1) h.logic->OnDownloadProgress(36, 1);
        // One pause against exactly one resume. A second resume, for instance from the late
        // message above, would break the balance just as a missing one would.
        EXPECT_EQ(h.drive.pauses, 1);
        EXPECT_EQ(h.drive.resumes, 1);
        if (c.closedWith == 1)
            EXPECT_TRUE(h.view.closed.empty());
        else
            EXPECT_EQ(h.view.closed, std::vector<int>{c.closedWith});
        if (c.report) {
            ASSERT_FALSE(h.drive.reports.empty());
            EXPECT_EQ(h.drive.reports[0], c.report);
        }
        // The preparation may have taken something from the engine, so a failed one must still be
        // given back, through the start call with its release flag.
        if (std::string(c.name) == "prepare refused") {
            EXPECT_EQ(h.drive.releases, 1);
        }
    }
}

// Every way of closing while the engine writes the image: asked first; a Yes stops the engine's
// download and the window closes only once its end came, telling the drive's state; a No goes on.
TEST(FirmwareDownloadDirect, ACloseAsksAndEndsOnlyWithTheDownloadsEnd) {
    struct Case {
        const char* name;
        bool started;  // the engine's download started (38), else still preparing
        int answer;    // to "Abort the download?"; 0: nothing runs, nothing asked
        std::vector<std::pair<uintptr_t, intptr_t>> after;  // what the engine tells after the close
        std::vector<int> closed;
        const char* told;  // the last message (empty: none after the question)
        bool aborted;
    };
    // The engine's last word decides, not the user's Yes. In the third case the download completes
    // although the abort was asked for, so the window closes with 0. In the last case nothing has
    // started, so there is nothing to abort; the close waits for 38 and then ends without
    // flashing.
    const Case cases[] = {
        {"nothing runs", false, 0, {}, {platform::IDCANCEL}, "", false},
        {"flashing, yes", true, platform::IDYES, {{36, 308}}, {kInterruptedCloseCode}, kToldBootMode, true},
        {"flashing, yes, ended meanwhile", true, platform::IDYES, {{35, 0}}, {0}, "Download completed", true},
        {"flashing, no", true, platform::IDNO, {{33, 100}}, {}, "", false},
        {"preparing, yes", false, platform::IDYES, {{38, 0}}, {platform::IDCANCEL}, kToldNotStarted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(platform::SystemClock());
        h.drive.systemManager = true;
        if (c.answer != 0) {
            CFirmwareEntry entry = Entry();
            h.logic->OnDownload(&entry);
            // With 38 the engine's download starts. Without it the logic is still between
            // preparation and start, where a close has to take another way.
            if (c.started) h.logic->OnDownloadProgress(38, 0);
            h.prompts.Prompts().PushAnswer(c.answer);
        }
        // Answers the box that tells the drive's state after the end; the scripted answer is used
        // up by the abort question before it.
        h.prompts.Prompts().SetDefaultAnswer(platform::IDOK);
        h.logic->OnClose();
        // The window stays until the engine told its end.
        if (c.answer == platform::IDYES) {
            EXPECT_TRUE(h.view.closed.empty());
        }
        // The engine's end arrives only now, after OnClose has returned, so any closing before
        // this point would have been too early.
        for (auto [state, value] : c.after) h.logic->OnDownloadProgress(state, value);
        EXPECT_EQ(h.view.closed, c.closed);
        // The drive sees an abort only if a download had started and the user said Yes.
        EXPECT_EQ(h.drive.aborted, c.aborted);
        const auto asked = h.prompts.Prompts().Asked();
        if (c.answer != 0) {
            ASSERT_FALSE(asked.empty());
            EXPECT_NE(asked[0].text.find("Abort the download?"), std::string::npos);
        }
        // An expected text means exactly two boxes, the question and the message. Otherwise only
        // the question may have appeared, or none when nothing was running.
        if (*c.told) {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1].text, c.told);
        } else {
            EXPECT_EQ(asked.size(), c.answer != 0 ? 1u : 0u);
        }
        // Polling comes back only with the end, once.
        EXPECT_EQ(h.drive.resumes, c.closed.empty() ? 0 : (c.answer != 0 ? 1 : 0));
        // The prepared download is given back instead of started, once.
        if (std::string(c.name) == "preparing, yes") {
            EXPECT_EQ(h.drive.releases, 1);
        }
    }
}

// ---- the system-manager path ---------------------------------------------------------------------

TEST(FirmwareDownloadInstall, ProgressTable) {
    Harness h(platform::SystemClock());
    h.drive.systemManager = true;
    // A failing send ends the worker quickly and without a reboot question.
    h.drive.sendResult = 1;  // the worker's own end is not under test here
    CFirmwareEntry entry = SystemManagerEntry("");
    h.logic->OnDownload(&entry);
    // Waiting for the worker to finish keeps its own progress from mixing with the messages fed by
    // hand below.
    ASSERT_TRUE(h.PumpUntil([&] { return !h.logic->WorkersRunning(); }));
    h.logic->OnInstallProgress(10, 800);
    EXPECT_EQ(h.view.status, "Sending fw.xml to device...");
    EXPECT_EQ(h.view.range, std::make_pair(0, 800));
    EXPECT_TRUE(h.view.bar);
    EXPECT_EQ(h.view.button, "Abort");
    h.logic->OnInstallProgress(11, 400);
    EXPECT_EQ(h.view.position, 400);
    // As on the direct path, the bar counts up to zero: 600 bytes to go start at -600, and with
    // 100 left the position is -100.
    h.logic->OnInstallProgress(32, 600);
    EXPECT_EQ(h.view.range, std::make_pair(-600, 0));
    EXPECT_EQ(h.view.position, -600);
    h.logic->OnInstallProgress(33, 100);
    EXPECT_EQ(h.view.position, -100);
    for (auto [state, text] : {std::pair<uintptr_t, const char*>{30, "Checking crc..."},
                               {37, "Transferring firmware to the master..."},
                               {43, "Installing..."}}) {
        h.logic->OnInstallProgress(state, 0);
        EXPECT_EQ(h.view.status, text);
    }
    // A state outside the table must leave the last text standing.
    h.logic->OnInstallProgress(47, 0);
    EXPECT_EQ(h.view.status, "Installing...");
}

TEST(FirmwareDownloadInstall, SendFailureResumesOnceAndGoesIdle) {
    Harness h(platform::SystemClock());
    h.drive.systemManager = true;
    // The message shows the code in both notations: 0x21 is 33.
    h.drive.sendResult = 0x21;
    CFirmwareEntry entry = SystemManagerEntry("SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE");
    h.logic->OnDownload(&entry);
    // Both conditions are needed. The error text is wiped by the idle reset, so it is looked up in
    // the history, and the button tells that the reset has been done.
    ASSERT_TRUE(h.PumpUntil([&] { return h.view.Showed("Download error") && h.view.button == "Download"; }));
    EXPECT_EQ(h.drive.sentFile, "fw.xml");
    ASSERT_EQ(h.drive.reports.size(), 1u);
    EXPECT_EQ(h.drive.reports[0], std::string("Send aborted: error 33(0x21)\r\n") + kToldSendFailed);
    EXPECT_EQ(h.drive.resumes, 1);
    EXPECT_EQ(h.view.button, "Download");
    // A failed send leaves the dialog open, so the user can try again or pick another file.
    EXPECT_TRUE(h.view.closed.empty());
}

TEST(FirmwareDownloadInstall, UnknownInstallCommandStopsBeforeTheSend) {
    Harness h(platform::SystemClock());
    h.drive.systemManager = true;
    // The fake denies just this name. The entry's send command is known, so only a check made
    // ahead of the send can keep the command list empty.
    h.drive.unknownCommand = "SYS_CV_UNPACK_X";
    CFirmwareEntry entry = SystemManagerEntry("SYS_CV_UNPACK_X");
    h.logic->OnDownload(&entry);
    // No pumping is needed: the check runs inside OnDownload, before a worker starts.
    ASSERT_EQ(h.prompts.Prompts().AskedCount(), 1u);
    EXPECT_EQ(h.prompts.Prompts().Asked()[0].text,
              "Internal error: System Manager doesn't support command SYS_CV_UNPACK_X");
    EXPECT_TRUE(h.drive.commands.empty());
    EXPECT_EQ(h.drive.resumes, 1);
}

// Without the progress cell the worker waits while the system manager is busy: 40 s, then -52.
TEST(FirmwareDownloadInstall, UnpackTimesOutAfterFortySeconds) {
    // The wait runs on simulated time, so the test does not take the forty seconds it checks.
    platform::FakeClock clock;
    Harness h(clock);
    h.drive.systemManager = true;
    // The drive has no progress cell and stays busy, so the worker has no other way out than its
    // limit.
    h.drive.busyForever = true;
    CFirmwareEntry entry = SystemManagerEntry("SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE");
    const int64_t start = clock.NowMs();
    h.logic->OnDownload(&entry);
    ASSERT_TRUE(h.PumpUntil([&] { return h.view.Showed("Unpacking error") && h.view.button == "Download"; }));
    // Only the lower bound is checked: giving up earlier than the limit would abandon a drive that
    // is still unpacking.
    EXPECT_GE(clock.NowMs() - start, kUnpackLimitMs);
    const auto asked = h.prompts.Prompts().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, std::string("Timeout installing firmware\r\n") + kToldInstallFailed);
    // The install command follows the send command, and no restart is requested after a failed
    // installation.
    EXPECT_EQ(h.drive.commands, (std::vector<std::string>{"SYS_CV_DOWNLOAD_FIRMWARE_FILE",
                                                          "SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE"}));
    EXPECT_EQ(h.drive.resumes, 1);
    EXPECT_EQ(h.view.button, "Download");
}

TEST(FirmwareDownloadInstall, UnpackProgressEndsWithTheDrivesError) {
    platform::FakeClock clock;
    Harness h(clock);
    h.drive.systemManager = true;
    h.drive.hasUnpackCell = true;
    h.drive.unpackError = 12;
    // Sets the zero point of the progress cell. Without it the percentage would be reckoned from
    // time 0 of the clock.
    h.drive.rebootAt0 = clock.NowMs();
    CFirmwareEntry entry = SystemManagerEntry("SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE");
    h.logic->OnDownload(&entry);
    // The percentage reaching 100 is not yet success: the drive's error cell is read as well, and
    // its 12 turns the end into a failure.
    ASSERT_TRUE(h.PumpUntil([&] { return h.view.Showed("Unpacking error") && h.view.button == "Download"; }));
    ASSERT_EQ(h.prompts.Prompts().AskedCount(), 1u);
    EXPECT_EQ(h.prompts.Prompts().Asked()[0].text,
              std::string("Error 12 installing firmware\r\n") + kToldInstallFailed);
    // The worker reads the percentage many times, but the change to the installing state may be
    // posted only once.
    EXPECT_EQ(std::count(h.states.begin(), h.states.end(), 43u), 1);
    EXPECT_EQ(h.drive.resumes, 1);
}

// An empty install command goes straight to the reboot question; the drive answers 3 s after the
// restart command: the dialog closes with 0, polling resumed once. One that never answers gives
// "Rebooting timeout" after 120 s.
TEST(FirmwareDownloadInstall, RebootAnswersAfterThreeSecondsOrTimesOut) {
    for (int64_t answerAfter : {int64_t{3000}, int64_t{-1}}) {
        SCOPED_TRACE(answerAfter);
        platform::FakeClock clock;
        Harness h(clock);
        h.drive.systemManager = true;
        h.drive.answerAfterMs = answerAfter;
        // The first answer goes to the reboot question; later boxes, such as the one after a
        // timeout, get the default.
        h.prompts.Prompts().PushAnswer(platform::IDYES);
        h.prompts.Prompts().SetDefaultAnswer(platform::IDOK);
        CFirmwareEntry entry = SystemManagerEntry("");
        h.logic->OnDownload(&entry);
        // Both runs close the window with 0, since the firmware is in the drive either way. A
        // silent drive only adds the message that a reboot is required.
        ASSERT_TRUE(h.PumpUntil([&] { return !h.view.closed.empty(); }));
        EXPECT_EQ(h.view.closed, std::vector<int>{0});
        EXPECT_EQ(h.drive.resumes, 1);
        EXPECT_EQ(h.drive.commands.back(), "SYS_CV_RESTART_FW_TOTALE");
        const auto asked = h.prompts.Prompts().Asked();
        ASSERT_GE(asked.size(), 1u);
        EXPECT_NE(asked[0].text.find("Would you like to reboot device now?"), std::string::npos);
        // Measured from the restart command and not from the start of the test, so the time of the
        // send does not count.
        const int64_t took = clock.NowMs() - h.drive.rebootAt;
        if (answerAfter > 0) {
            EXPECT_GE(took, 3000);
            EXPECT_LT(took, kRebootLimitMs);
            // Only the reboot question was asked; a drive that answers in time needs no further
            // box.
            EXPECT_EQ(asked.size(), 1u);
        } else {
            EXPECT_GE(took, kRebootLimitMs);
            EXPECT_EQ(h.view.status, "Rebooting timeout");
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1].text, "Firmware download completed.\r\nDevice reboot is required.");
        }
    }
}

TEST(FirmwareDownloadInstall, RebootDeclinedTellsResumesAndGoesIdle) {
    Harness h(platform::SystemClock());
    h.drive.systemManager = true;
    h.prompts.Prompts().PushAnswer(platform::IDNO);
    CFirmwareEntry entry = SystemManagerEntry("");
    h.logic->OnDownload(&entry);
    // The status is empty before anything is shown too, so the count of two boxes, the reboot
    // question and the message after a No, is what marks the end.
    ASSERT_TRUE(h.PumpUntil([&] { return h.view.status.empty() && h.prompts.Prompts().AskedCount() == 2; }));
    // The drive holds the new firmware but runs the old one until it restarts.
    EXPECT_EQ(h.prompts.Prompts().Asked()[1].text, kToldNeedsRestart);
    EXPECT_EQ(h.drive.resumes, 1);
    EXPECT_TRUE(h.view.closed.empty());
    EXPECT_EQ(h.view.button, "Download");
}

// The dialog closed while each worker runs: the workers stop and are joined before the request
// they share goes (ASan and TSan watch this).
TEST(FirmwareDownloadInstall, ClosingWhileAWorkerRunsJoinsIt) {
    enum Stage { kSending, kUnpacking, kRebooting };
    for (Stage stage : {kSending, kUnpacking, kRebooting}) {
        SCOPED_TRACE(stage);
        // On the heap, so that the test can destroy the whole dialog and go on pumping after it.
        auto h = std::make_unique<Harness>(platform::SystemClock());
        h->drive.systemManager = true;
        h->drive.sendBlocks = stage == kSending;
        // Keeps the unpack worker in its wait. The reboot worker stays busy as well, because
        // answerAfterMs is -1 by default and the real clock is far from the limit.
        h->drive.busyForever = true;
        h->prompts.Prompts().PushAnswer(platform::IDYES);
        CFirmwareEntry entry =
            SystemManagerEntry(stage == kUnpacking ? "SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE" : "");
        h->logic->OnDownload(&entry);
        // A blocking send posts nothing to wait for, so the fake drive tells when it is under way.
        // The other stages are recognised by the message that opens them: 31 for the unpacking, 45
        // for the step that asks for the reboot and starts its worker.
        if (stage == kSending) {
            ASSERT_TRUE(h->drive.WaitSending());
        } else {
            const uintptr_t last = stage == kUnpacking ? 31 : 45;
            ASSERT_TRUE(h->PumpUntil(
                [&] { return std::find(h->states.begin(), h->states.end(), last) != h->states.end(); }));
        }
        EXPECT_TRUE(h->logic->WorkersRunning());
        // Must return only after the workers have ended. For the send this takes an abort, because
        // the worker sits in the drive's call and cannot see a stop request there.
        h->logic->Stop();
        EXPECT_FALSE(h->logic->WorkersRunning());
        if (stage == kSending) {
            EXPECT_TRUE(h->drive.aborted);
        }
        h.reset();
        // Messages posted by the workers may still be queued for the withdrawn handle; delivering
        // them now must not reach the destroyed logic.
        platform::PumpMessages();
    }
}

// A close while the drive takes the file, erases, installs or restarts: each stage ends as the
// drive can, and the user hears of the drive's state before the window closes.
TEST(FirmwareDownloadInstall, ACloseAtEachStageTellsTheDrivesState) {
    enum Stage { kSending, kInstalling, kRebooting };
    struct Case {
        const char* name;
        Stage stage;
        // Empty where the real worker brings the end itself. An installation cannot be cut short,
        // so its end is supplied by the case.
        std::vector<std::pair<uintptr_t, intptr_t>> after;  // what the workers tell after the close
        const char* told;
        int closedWith;
    };
    // A stopped send leaves the old firmware, so the dialog closes as cancelled. An installation
    // is waited for, and the text depends on whether 45 or 44 with its error comes. A drive
    // already restarting has the new firmware, hence code 0.
    const Case cases[] = {
        {"sending", kSending, {}, kToldKeepsFirmware, platform::IDCANCEL},
        {"installing, then installed",
         kInstalling,
         {{43, 0}, {45, 0}},
         kToldNeedsRestart,
         platform::IDCANCEL},
        {"installing, then failed",
         kInstalling,
         {{44, 9}},
         "Error 9 installing firmware",
         platform::IDCANCEL},
        {"rebooting", kRebooting, {}, kToldRestarting, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(platform::SystemClock());
        h.drive.systemManager = true;
        h.drive.sendBlocks = c.stage == kSending;
        // The unpack goes on until the case tells its end.
        h.drive.busyForever = c.stage == kInstalling;
        h.drive.answerAfterMs = -1;
        // The reboot question: yes.
        if (c.stage == kRebooting) h.prompts.Prompts().PushAnswer(platform::IDYES);
        CFirmwareEntry entry =
            SystemManagerEntry(c.stage == kRebooting ? "" : "SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE");
        h.logic->OnDownload(&entry);
        if (c.stage == kSending) {
            ASSERT_TRUE(h.drive.WaitSending());
        } else if (c.stage == kInstalling) {
            ASSERT_TRUE(h.PumpUntil([&] { return h.view.Showed("Erasing flash..."); }));
        } else {
            ASSERT_TRUE(h.PumpUntil([&] { return h.view.Showed("Rebooting device..."); }));
        }
        // Queued only once the stage is reached, so that it goes to the abort question and not to
        // a box on the way there.
        h.prompts.Prompts().PushAnswer(platform::IDYES);
        h.prompts.Prompts().SetDefaultAnswer(platform::IDOK);
        // The reboot stage has already shown its question, so this is 1 there and 0 in the other
        // stages. The abort question is then the box at this index, and the state message the one
        // after it.
        const size_t before = h.prompts.Prompts().AskedCount();
        h.logic->OnClose();
        for (auto [state, value] : c.after) h.logic->OnInstallProgress(state, value);
        // After a stopped send the closing comes from the worker's last message, which needs the
        // pump.
        ASSERT_TRUE(h.PumpUntil([&] { return !h.view.closed.empty(); }));
        EXPECT_EQ(h.view.closed, std::vector<int>{c.closedWith});
        const auto asked = h.prompts.Prompts().Asked();
        ASSERT_EQ(asked.size(), before + 2);
        EXPECT_NE(asked[before].text.find("Abort the download?"), std::string::npos);
        EXPECT_EQ(asked[before + 1].text.rfind(c.told, 0), 0u) << asked[before + 1].text;
        EXPECT_EQ(h.drive.resumes, 1);
        // No reboot asked of a drive whose download was stopped.
        if (c.stage == kInstalling) {
            EXPECT_EQ(
                std::count(h.drive.commands.begin(), h.drive.commands.end(), "SYS_CV_RESTART_FW_TOTALE"), 0);
        }
    }
}

// The installation ends while the abort question is open (its message delivered inside the
// question, as the window thread's modal loop does): nothing opens over the question; the answer
// decides, then the end is handled as it would have been after it.
TEST(FirmwareDownloadInstall, AnEndWhileTheAbortQuestionIsOpenWaitsForTheAnswer) {
    // Wraps the scripted prompts and runs a callback while the abort question counts as open,
    // which is how a modal box lets messages through.
    struct EndsWhileAsked : platform::PromptService {
        platform::ScriptedPrompts* answers = nullptr;
        std::function<void()> whileAsked;
        int depth = 0, deepest = 0;
        int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
            // The depth grows when a box opens inside another. A deepest value of 1 proves that
            // the boxes came one after the other.
            deepest = std::max(deepest, ++depth);
            // The callback runs before the answer is taken, so the logic learns of the end while
            // it does not yet know what the user wants. Other boxes do not trigger it.
            if (text.find("Abort the download?") != std::string::npos && whileAsked) whileAsked();
            const int answer = answers->MessageBox(text, caption, flags);
            --depth;
            return answer;
        }
        int Custom(const std::string& kind, const std::vector<std::string>& args, int* selection) override {
            return answers->Custom(kind, args, selection);
        }
    };
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        SCOPED_TRACE(answer == platform::IDYES ? "yes" : "no");
        Harness h(platform::SystemClock());
        h.drive.systemManager = true;
        h.drive.busyForever = true;
        h.drive.answerAfterMs = -1;
        CFirmwareEntry entry = SystemManagerEntry("SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE");
        h.logic->OnDownload(&entry);
        ASSERT_TRUE(h.PumpUntil([&] { return h.view.Showed("Erasing flash..."); }));
        EndsWhileAsked prompts;
        prompts.answers = &h.prompts.Prompts();
        // State 45 is the successful end of the installation; outside a question it would ask for
        // the reboot right away.
        prompts.whileAsked = [&] { h.logic->OnInstallProgress(45, 0); };
        platform::SetPromptService(&prompts);
        // The answers are used in order of asking. After a No the second one declines the reboot;
        // after a Yes no reboot is offered, and the second goes to the box that tells the drive's
        // state.
        h.prompts.Prompts().PushAnswer(answer);          // the abort question
        h.prompts.Prompts().PushAnswer(platform::IDNO);  // the reboot question, when asked
        h.prompts.Prompts().SetDefaultAnswer(platform::IDOK);
        const size_t before = h.prompts.Prompts().AskedCount();
        h.logic->OnClose();
        // The scripted service goes back in before the local wrapper is destroyed, since the
        // wrapper is registered by its address.
        platform::SetPromptService(&h.prompts.Prompts());
        EXPECT_EQ(prompts.deepest, 1) << "a box opened over the abort question";
        const auto asked = h.prompts.Prompts().Asked();
        // At least two, because after a No the declined reboot brings one more message.
        ASSERT_GE(asked.size(), before + 2);
        EXPECT_NE(asked[before].text.find("Abort the download?"), std::string::npos);
        if (answer == platform::IDNO) {
            // Went on: the end asks for the reboot as it does without a close.
            EXPECT_NE(asked[before + 1].text.find("Would you like to reboot"), std::string::npos)
                << asked[before + 1].text;
        } else {
            EXPECT_EQ(asked[before + 1].text, kToldNeedsRestart);
            EXPECT_EQ(h.view.closed, std::vector<int>{platform::IDCANCEL});
        }
        // The fake drive stays busy, so the unpack worker may still be waiting here; it is stopped
        // and joined before the harness goes.
        h.logic->Stop();
    }
}

namespace {

TEST(FirmwareList, OnlyTheDrivesHardwareNewestFirstWithWhatTheProgramLacks) {
    foundation::CXmlDocument index;
    ASSERT_EQ(
        index.LoadXml("<Vocabularies>"
                      "<Voc type=\"fw\" hw=\"5\" sw=\"2111\" sw_ver=\"14\" build=\"3\" descr=\"Older\" "
                      "file=\"older.bin\"/>"
                      "<Voc type=\"fw\" hw=\"6\" sw=\"2111\" sw_ver=\"16\" build=\"1\" descr=\"Other\" "
                      "file=\"other.bin\"/>"
                      "<Voc type=\"fw\" hw=\"5\" sw=\"2111\" sw_ver=\"15\" build=\"1\" descr=\"Newer\" "
                      "file=\"newer.bin\" minver=\"99999999\"/>"
                      "<Voc type=\"cfg\" hw=\"5\" sw=\"2111\" sw_ver=\"17\" build=\"1\" descr=\"Config\"/>"
                      "</Vocabularies>"),
        foundation::S_OK);
    foundation::CCompatChecker checker;
    // For hardware 5 the entry with hw 6 and the one of type cfg drop out, although the latter has
    // the highest version. Of the two left, 15 comes before 14.
    const std::vector<CFirmwareEntry> entries =
        ListFirmwareEntries(index, 5, checker, [](const foundation::CXmlNode& entry) {
            // Points to files that do not exist, so that the reading fails for each entry.
            return std::filesystem::path("/nonexistent") / entry.GetAttribute("file");
        });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].description, "Newer");
    EXPECT_EQ(entries[1].description, "Older");
    // The minver attribute asks for a higher build than the program has. The entry stays in the
    // list and carries the requirement as text, which the dialog asks about before a download.
    EXPECT_NE(entries[0].requirement.find("build 99999999 or greater"), std::string::npos)
        << entries[0].requirement;
    EXPECT_EQ(entries[1].requirement, "");
    // A file that cannot be read is offered with its reason, never as compatible.
    EXPECT_FALSE(entries[1].incompatibility.empty());
}

}  // namespace

namespace {

// A device that takes every version-browse command, and the drive cells of its key search.
void TakeEveryBrowse(std::string& error, void*, int, int, int*) {
    // An empty error text means that the device accepted the command.
    error.clear();
}
// Answers with an error and leaves the outputs untouched, so the checker gets no identity from
// this call.
void NoIdentity(std::string& error, void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
    error = "no component";
}

// The drive's side of the key search: a component code is written to the search cell, and the four
// key cells then describe the key for that code. All calls but HasCell are logged, writes as
// name=value and reads by name alone.
struct KeyCells : CCompatKeyCells {
    bool hasSearch = true;
    int writeResult = 0;
    // The key the drive holds for one component code: set by, major, minor, patch.
    uint32_t keyCode = 0;
    uint32_t key[4] = {};
    uint32_t searched = 0;
    std::vector<std::string> log;

    bool HasCell(const std::string& name) override { return hasSearch || name != kKeySearchCell; }
    int WriteCell(const std::string& name, uint32_t value) override {
        log.push_back(name + "=" + std::to_string(value));
        // A refused write is logged but does not change the searched code.
        if (writeResult != 0) return writeResult;
        searched = value;
        return 0;
    }
    int ReadCell(const std::string& name, uint32_t* value) override {
        log.push_back(name);
        const char* names[4] = {kKeySetByCell, kKeyMajorCell, kKeyMinorCell, kKeyPatchCell};
        // The names stand in the order of key. A code other than keyCode reads as four zeros,
        // which is a key set by nobody.
        for (int i = 0; i < 4; ++i)
            if (name == names[i]) *value = searched == keyCode ? key[i] : 0;
        return 0;
    }
};

// The list judges each file also against the keys the drive holds (the minimum version a
// component of the device demands), asked through the drive's key search cells; a drive without
// them, a refused search or a key nobody set lets the file pass. Firmware 1234 v. 2.3.1 for
// hardware 410 on a drive with hardware 410 v. 1.2.0 and firmware 1234 v. 2.0.0.
TEST(FirmwareList, JudgesEachFileAgainstTheDrivesKeys) {
    foundation::CXmlDocument index;
    ASSERT_EQ(index.LoadXml("<Vocabularies><Voc type=\"fw\" hw=\"410\" sw=\"1234\" sw_ver=\"2\" build=\"3\" "
                            "descr=\"Firmware\" file=\"fw_v4_le.fw\"/></Vocabularies>"),
              foundation::S_OK);
    const auto file = [](const foundation::CXmlNode& entry) {
        return std::filesystem::path(TUNOVA_FIXTURES) / "packages" / entry.GetAttribute("file");
    };
    foundation::CXmlDocument components;
    ASSERT_EQ(components.LoadXml("<Components>"
                                 "<Component code=\"410\"><Version major=\"1\" minor=\"2\" patch=\"0\"/>"
                                 "<Attributes><Attribute code=\"1\" value=\"1\"/></Attributes></Component>"
                                 "<Component code=\"1234\"><Version major=\"2\" minor=\"0\" patch=\"0\"/>"
                                 "<Attributes><Attribute code=\"1\" value=\"3\"/></Attributes></Component>"
                                 "</Components>"),
              foundation::S_OK);
    // The first number of a key is the component that set it, the other three the version it
    // demands. Hardware 410 asking for 2.4.0 rejects the file's 2.3.1, while 2.3.0 lets it pass.
    // With 0 as setter even version 9 is ignored. The fifth key concerns hardware 410 itself,
    // whose 1.2.0 in the drive is below 1.3.0.
    struct Case {
        const char* name;
        bool hasSearch;
        int writeResult;
        uint32_t keyCode;
        uint32_t key[4];
        const char* expected;
    } cases[] = {
        {"no key search", false, 0, 1234, {410, 2, 4, 0}, ""},
        {"newer minimum",
         true,
         0,
         1234,
         {410, 2, 4, 0},
         "device:Hardware 410 requires Firmware 1234 v. 2.4.0, found Firmware 1234 v. 2.3.1"},
        {"older minimum", true, 0, 1234, {410, 2, 3, 0}, ""},
        {"set by none", true, 0, 1234, {0, 9, 0, 0}, ""},
        {"key of the nested hardware",
         true,
         0,
         410,
         {1234, 1, 3, 0},
         "device:Firmware 1234 requires Hardware 410 v. 1.3.0, found Hardware 410 v. 1.2.0-rc1"},
        {"search refused", true, -309, 1234, {410, 2, 4, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::CCompatChecker checker;
        int device = 0;
        ASSERT_EQ(checker.InitFromText("Hardware 410 v.1.2.0", "Firmware 1234 v.2.0.0", &device,
                                       &TakeEveryBrowse, &NoIdentity),
                  "");
        // The components with their roles, as a browse of the drive gives them; the link stays.
        checker.LoadComponents(&components.Root());
        // Local to one round of the loop, while the checker is the caller's. The list may use
        // these cells only during the call below.
        KeyCells cells;
        cells.hasSearch = c.hasSearch;
        cells.writeResult = c.writeResult;
        cells.keyCode = c.keyCode;
        std::copy(std::begin(c.key), std::end(c.key), std::begin(cells.key));
        const std::vector<CFirmwareEntry> entries = ListFirmwareEntries(index, 410, checker, file, &cells);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].incompatibility, c.expected);
        // Without the search cell no key cell may be touched, neither written nor read.
        if (!c.hasSearch) {
            EXPECT_TRUE(cells.log.empty());
        }
        // The firmware's own code is searched first, and the key cells are read only after that
        // write. Only five entries are compared, because searches for other components, such as
        // hardware 410, follow in the log.
        if (c.hasSearch && c.writeResult == 0) {
            EXPECT_EQ(
                std::vector<std::string>(cells.log.begin(), cells.log.begin() + 5),
                (std::vector<std::string>{"CompatibilityKeyCodeToSearch=1234",
                                          "CodeDeclaringCompatibilityKey", "CompatibilityKeyMajorVersion",
                                          "CompatibilityKeyMinorVersion", "CompatibilityKeyPatchVersion"}));
        }
        // The drive object's checker keeps no link to cells that go with the list.
        EXPECT_EQ(checker.GetKeyCallback(), nullptr);
        EXPECT_EQ(checker.GetKeyContext(), nullptr);
    }
}

}  // namespace
