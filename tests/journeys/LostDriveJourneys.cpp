// A drive that goes away while connected: the program notices within seconds, asks what to do,
// and takes the drive back once it answers again, or goes on offline.
#include <signal.h>
#include <unistd.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DlgConnectRequest.h"
#include "app/DlgDriveErrors.h"
#include "app/MainDlgStatus.h"
#include "drive/ui/MessageDialogs.h"
#include "platform/WireTell.h"
#include "scope/GainsCalcPage.h"
#include "scope/OscPanes.h"
#include "scope/OscTrigger.h"
#include "setup/LimitsPage.h"
#include "tests/journeys/Journey.h"
#include "tests/journeys/Pulse.h"
#include "tests/support/WindowWatch.h"

using namespace journey;
using namespace windowtest;

namespace {

bool Filled(const std::string& text) {
    return !text.empty() && text.find("error") == std::string::npos;
}

}  // namespace

class LostDrive : public Journey {
  protected:
    // Connected over the box, the drive loses its power: the reconnect prompt comes within 10 s.
    bool LoseTheDrive() {
        if (!ConnectOverTcp()) return false;
        if (!WaitForText("", app::IDC_MAIN_STATE, Filled, kLong, "the drive state")) return false;
        port_ = drive().TcpPort();
        drive().Kill();
        return WaitForWindow("Target disconnected", 10000);
    }
    int port_ = 0;
};

TEST_F(LostDrive, RetryOnceTheDriveIsBack) {
    ASSERT_TRUE(LoseTheDrive());
    std::string error;
    ASSERT_TRUE(drive().Start(port_, &error)) << error;
    ASSERT_TRUE(Click("Target disconnected", "Retry"));
    EXPECT_TRUE(WaitForMessage("Node correctly reconnected"));
    EXPECT_TRUE(CloseWindows());
    // Refreshing again: a value that moves in the drive moves on the page.
    const std::string first = Text("", 753);
    EXPECT_TRUE(WaitForText(
        "", 753, [&](const std::string& t) { return Filled(t) && t != first; }, kLong,
        "analog input 0 moving again"));
    EXPECT_EQ(FrameTitle().find("OFFLINE"), std::string::npos) << FrameTitle();
}

// The drive's serial port vanished with the drive and came back under the same name on another
// device, as an adapter plugged in again does: Retry looks the name up again and reaches the drive.
TEST_F(LostDrive, RetryOnceThePortCameBackOnAnotherDevice) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitForText("", app::IDC_MAIN_STATE, Filled, kLong, "the drive state"));
    drive().Kill();
    ASSERT_TRUE(WaitForWindow("Target disconnected", 10000));
    drive().RegisterWithoutLink();
    std::string error;
    ASSERT_TRUE(drive().Start(0, &error)) << error;
    ASSERT_TRUE(Click("Target disconnected", "Retry"));
    EXPECT_TRUE(WaitForMessage("Node correctly reconnected"));
    EXPECT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    EXPECT_TRUE(CloseWindows());
    const std::string first = Text("", 753);
    EXPECT_TRUE(WaitForText(
        "", 753, [&](const std::string& t) { return Filled(t) && t != first; }, kLong,
        "analog input 0 moving again"));
}

TEST_F(LostDrive, OfflineKeepsTheSession) {
    ASSERT_TRUE(LoseTheDrive());
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
    EXPECT_TRUE(WaitForMessage("Offline mode activated"));
    EXPECT_TRUE(CloseWindows());
    EXPECT_NE(FrameTitle().find("O F F L I N E"), std::string::npos) << FrameTitle();
    EXPECT_FALSE(WindowShown("Target disconnected"));
}

// A termination signal (the session ending, a kill) ends the program the way its close does,
// whatever it asks at the time: the lost drive's prompt does not take it offline first, and a
// message box does not keep it.
TEST_F(LostDrive, ATerminationSignalEndsTheProgramWhateverItAsks) {
    const struct {
        const char* asking;
        std::function<bool()> ask;
    } rows[] = {
        {"the lost drive's prompt", [] { return true; }},
        {"the offline notice",
         [&] { return Click("Target disconnected", "Offline") && WaitForMessage("Offline mode activated"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asking);
        if (port_ != 0) {
            std::string error;
            ASSERT_TRUE(drive().Start(port_, &error)) << error;
        }
        ASSERT_TRUE(LoseTheDrive());
        ASSERT_TRUE(row.ask());
        const size_t before = DialogsShown().size();
        ASSERT_TRUE(RestartProgram([] { return ::kill(::getpid(), SIGTERM) == 0; }));
        const std::vector<std::string> shown = DialogsShown();
        for (size_t i = before; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], "Device connection") << "shown on the way out";
        // Closed as its close does: the frame's place kept for the next start.
        std::ifstream file(world().SettingsFolder() / "registry");
        const std::string stored{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_NE(stored.find("[SOFTWARE\\Varno\\Tunova\\Aspect]"), std::string::npos) << stored;
    }
}

// ---------------------------------------------------------------- a drive that goes silent

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// The drive stops answering (its wires stay open and silent) while the user works in a window of
// its own. The loss prompt shows once, in front of that window, and waits for the user's answer;
// the window thread kept handling events meanwhile.
class SilentDrive : public Journey {
  protected:
    // What the window thread did while the drive fell silent is judged by what it began: the engine
    // tells every wire exchange begun there, and none may be. The times are printed for whoever
    // looks; their goals are the bench's (bench_app_window_stall: a stall of 100 ms at most, the
    // loss told within one read's time-out and its retries). A journey's bounds only catch a window
    // thread that never came back: on a machine of two cores running six sanitizer journeys at once
    // the window thread and the display server starve for seconds.
    static constexpr int kPauseMs = kLong;
    static constexpr int kWaitedMs = kLong;
    static constexpr int kToldWithinMs = kLong;

    void TearDown() override {
        if (const int pauses = StopWindowWatch(); pauses > 0)
            std::printf("the window thread paused %d times; its stacks: %s\n", pauses, watchLog_.c_str());
        if (pulse_ != nullptr)
            OnGui([this] {
                pulse_->Stop();
                delete pulse_;
                pulse_ = nullptr;
            });
        Journey::TearDown();
    }

    // Connected over the serial port (or the box), the drive enabled.
    bool ConnectAndEnable(bool overTcp = false) {
        return (overTcp ? ConnectOverTcp() : ConnectOverSerial()) && Menu({"Drive", "Drive enable"}) &&
               WaitForDrive("statusword", IsOperationEnabled) &&
               WaitForText(
                   "", app::IDC_MAIN_STATE, [](const std::string& t) { return t == "Operation Enable"; },
                   kLong, "the drive enabled");
    }

    // The drive falls silent now; the prompt "Target disconnected" is waited for in front of
    // `window`, and the user takes the session offline.
    void SilenceAndExpectThePromptIn(const std::string& window, const std::function<void()>& meanwhile = {}) {
        WatchTheWindowThread("Target disconnected");
        const std::optional<uint32_t> lampBefore = PictureColour("", app::IDC_MAIN_ENABLE_LED);
        ASSERT_TRUE(lampBefore.has_value());
        Clock::time_point silent = Clock::now();
        if (silence_) {
            silent = silence_();
        } else {
            drive().Silence();
        }
        WindowWatchNote("the drive fell silent about now");
        if (meanwhile) meanwhile();
        ASSERT_TRUE(WaitForPrompt(window, "Target disconnected", "", kLong));
        WindowWatchNote("the loss prompt seen");
        const int took = OnGui([this, silent] { return pulse_->SeenAfterMs(silent); });
        const int pause = OnGui([this] { return pulse_->LongestMs(); });
        const int pauseEnd = OnGui([this, silent] { return pulse_->LongestEndedAfterMs(silent); });
        const int waited = OnGui([this] { return pulse_->LongestWaitedMs(); });
        std::printf(
            "the loss prompt after %d ms; the window thread's longest pause %d ms (ended at %d ms); "
            "its longest wait on something %d ms\n",
            took, pause, pauseEnd, waited);
        EXPECT_LE(took, kToldWithinMs) << "the loss reached the user late";
        EXPECT_LE(pause, kPauseMs) << "the window thread stopped handling events";
        EXPECT_LE(waited, kWaitedMs) << "the window thread waited on a lock or the wire";
        EXPECT_EQ(TellsSinceTheWatch(), std::vector<std::string>{})
            << "wire exchanges begun on the window thread";
        // One prompt tells the loss, and nothing else asks the user about it.
        std::vector<std::string> dialogs;
        for (const ShownWindow& w : Windows())
            if (w.kind == "dialog") dialogs.push_back(w.title);
        EXPECT_EQ(dialogs, std::vector<std::string>{"Target disconnected"});
        // Nothing answered the prompt for the user: the session is still online. The main page no
        // longer shows the drive's last state as its present one.
        EXPECT_EQ(FrameTitle().find("O F F L I N E"), std::string::npos) << FrameTitle();
        EXPECT_TRUE(WaitForText(
            "", app::IDC_MAIN_STATE, [](const std::string& t) { return t == "read error"; }, kLong,
            "the drive state unread"));
        // Nor its last enable state or inputs: the lamp is unknown, as the unread warning lamp is.
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::optional<uint32_t> lamp = PictureColour("", app::IDC_MAIN_ENABLE_LED);
                return lamp != lampBefore && lamp == PictureColour("", app::IDC_MAIN_WARNING_LED);
            },
            kLong, "the enable lamp unknown"));
        if (!regulator_) {
            EXPECT_TRUE(WaitForText(
                "", app::kAnalogEditIds[0], [](const std::string& t) { return t == "read error"; }, kLong,
                "the analog input unread"));
        }
        Picture("the loss prompt");
        // Going offline takes the node off its channel without the window thread waiting for it.
        WatchTheWindowThread("Offline mode");
        ASSERT_TRUE(AnswerPrompt(window, "Target disconnected", "", "Offline"));
        EXPECT_TRUE(WaitForMessage("Offline mode activated", kLong));
        ExpectTheWindowThreadNeverWaited("going offline");
        EXPECT_TRUE(Answer("OK"));
    }

    // A pulse taken from now on, watching for a window of the title `awaited`.
    void WatchTheWindowThread(const std::string& awaited) {
        OnGui([this, awaited] {
            if (pulse_ != nullptr) {
                pulse_->Stop();
                delete pulse_;
            }
            pulse_ = new Pulse(awaited);
            tellsAtWatch_ = platform::WireTells().size();
            pulse_->Start(5);
            // Where the window thread stood when it stood still, for finding why.
            if (!watchLog_.empty()) return;
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            watchLog_ =
                WindowWatchLog(world().Artifacts(), std::string(test->test_suite_name()) + "." + test->name())
                    .string();
            if (!watchLog_.empty()) StartWindowWatch(watchLog_, 100);
        });
    }
    void ExpectTheWindowThreadNeverWaited(const std::string& while_) {
        const int pause = OnGui([this] { return pulse_->LongestMs(); });
        const int waited = OnGui([this] { return pulse_->LongestWaitedMs(); });
        std::printf("%s: the window thread's longest pause %d ms, its longest wait on something %d ms\n",
                    while_.c_str(), pause, waited);
        EXPECT_LE(pause, kPauseMs) << "the window thread stopped handling events " << while_;
        EXPECT_LE(waited, kWaitedMs) << "the window thread waited on a lock or the wire " << while_;
        EXPECT_EQ(TellsSinceTheWatch(), std::vector<std::string>{})
            << "wire exchanges begun on the window thread " << while_;
    }
    // The message boxes on the screen now: exactly one, holding `text`, asked in front of `owner`.
    void ExpectOneMessageIn(const std::string& owner, const std::string& title, const std::string& text,
                            int ms = kLong) {
        EXPECT_TRUE(WaitForPrompt(owner, title, text, ms));
        std::vector<std::string> boxes;
        for (const ShownWindow& w : Windows())
            if (w.kind == "message") boxes.push_back(w.title + ": " + w.text);
        EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    }

    // The engine's tells since the watch began, but for paths it names as still to be moved.
    std::vector<std::string> TellsSinceTheWatch() {
        return OnGui([this] {
            const std::vector<std::string> all = platform::WireTells();
            std::vector<std::string> tells;
            for (size_t i = std::min(tellsAtWatch_, all.size()); i < all.size(); ++i)
                if (all[i].find("(allowed as ") == std::string::npos) tells.push_back(all[i]);
            return tells;
        });
    }

    Pulse* pulse_ = nullptr;
    size_t tellsAtWatch_ = 0;
    std::string watchLog_;
    // The user turns to another page of the setup sheet just before the drive falls silent: its
    // reads meet the silence.
    void SilenceInTheSetupSheet(bool overTcp) {
        constexpr const char* kSheet = "Drive Setup";
        ASSERT_TRUE(ConnectAndEnable(overTcp));
        ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(Tab(kSheet, "Limits and windows settings"));
        ASSERT_TRUE(
            WaitForText(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, Filled, kLong, "the maximum velocity"));
        ASSERT_TRUE(Tab(kSheet, "Errors"));
        SilenceAndExpectThePromptIn(kSheet);
    }

    // When the drive falls silent (the time it did): at once unless a journey waits for a moment
    // of its own.
    std::function<Clock::time_point()> silence_;
    // The drive is a regulator: its picture stands where a servo drive's analog inputs are.
    bool regulator_ = false;
};

TEST_F(SilentDrive, WithTheDriveSetupSheetOpen) {
    SilenceInTheSetupSheet(false);
}

// Over the box the loss is told by the same one prompt, the window thread never on the wire.
TEST_F(SilentDrive, WithTheDriveSetupSheetOpenOverTcp) {
    SilenceInTheSetupSheet(true);
}

TEST_F(SilentDrive, WithTheTuningSheetOpen) {
    using G = scope::CPP_GainsCalc;
    constexpr const char* kSheet = "Oscilloscope - ";
    ASSERT_TRUE(ConnectAndEnable());
    ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Gains calculation"));
    ASSERT_TRUE(WaitForText(
        kSheet, G::IDC_GC_INERTIA, [](const std::string& t) { return !t.empty(); }, kLong, "the inertia"));
    SilenceAndExpectThePromptIn(kSheet);
}

TEST_F(SilentDrive, WithTheOscilloscopeRunning) {
    using scope::CdlgOscTrigger;
    constexpr const char* kSheet = "Oscilloscope - ";
    constexpr const char* kTrigger = "Trigger";
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
    ASSERT_TRUE(Choose(kSheet, scope::CPP_OscPanes::IDC_VARIABLE + 1, "Analog input 0"));
    // A level the signal never reaches: the capture waits for its trigger, asking the drive.
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Normal"));
    ASSERT_TRUE(Type(kTrigger, CdlgOscTrigger::IDC_VALUE, "9000"));
    ASSERT_TRUE(Click(kTrigger, "Run"));
    ASSERT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS,
        [](const std::string& t) { return t == "Wait for trigger" || t == "Wait pretrigger time"; }, kLong,
        "waiting for the trigger"));
    SilenceAndExpectThePromptIn(kTrigger);
}

// The drive falls silent in the middle of an upload of the oscilloscope's four buffers, which
// holds the drive for the upload's parts one after the other: the loss is told as soon as with the
// trigger waited for.
TEST_F(SilentDrive, WhileTheOscilloscopeUploads) {
    using scope::CdlgOscTrigger;
    constexpr const char* kSheet = "Oscilloscope - ";
    constexpr const char* kTrigger = "Trigger";
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
    const char* titles[] = {"Analog input 0", "Analog input 1", "DC bus voltage", "Actual current"};
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(Choose(kSheet, scope::CPP_OscPanes::IDC_VARIABLE + n, titles[n - 1]));
    // Captures one after the other, each uploaded as soon as it is recorded.
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Auto"));
    ASSERT_TRUE(Click(kTrigger, "Single trigger mode"));
    ASSERT_TRUE(Click(kTrigger, "Run"));
    silence_ = [this] {
        Clock::time_point at{};
        EXPECT_TRUE(WaitForText(
            kTrigger, CdlgOscTrigger::IDC_STATUS,
            [&](const std::string& t) {
                if (t != "Uploading data...") return false;
                at = Clock::now();
                drive().Silence();
                return true;
            },
            kLong, "an upload"));
        return at;
    };
    SilenceAndExpectThePromptIn(kTrigger);
}

// A regulator's main page: its state and its enable lamp say they are unread, not the last state.
static const RegisterOptions kSilentRegulatorOptions("SilentDrive.WithARegulatorOnItsMainPage",
                                                     JourneyOptions{{}, "", {}, false, "3456_1_0_0.xml"});
TEST_F(SilentDrive, WithARegulatorOnItsMainPage) {
    regulator_ = true;
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](const std::string& t) { return t == "Ready"; }, kLong, "the state"));
    SilenceAndExpectThePromptIn("");
}

// The user turns to a page of the tuning sheet that watches the drive's reference (the generator
// of a drive with a system manager, fast tuning) and the drive falls silent as its first reads go
// out: they start off the window thread, and the loss is told as from any other page. The drive
// falls silent once the turn is taken: on a loaded machine a turn sent first can come after the
// loss prompt, which then rightly takes the click.
TEST_F(SilentDrive, TurningToTheGeneratorAsTheDriveFallsSilent) {
    constexpr const char* kSheet = "Oscilloscope - ";
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Channels"));
    silence_ = [&] {
        EXPECT_TRUE(Tab(kSheet, "Function generator"));
        drive().Silence();
        return Clock::now();
    };
    SilenceAndExpectThePromptIn(kSheet);
}

TEST_F(SilentDrive, TurningToFastTuningAsTheDriveFallsSilent) {
    constexpr const char* kSheet = "Oscilloscope - ";
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Channels"));
    silence_ = [&] {
        EXPECT_TRUE(Tab(kSheet, "Fast tuning"));
        drive().Silence();
        return Clock::now();
    };
    SilenceAndExpectThePromptIn(kSheet);
}

// Connecting to a drive that answers nothing: the identification waits on a worker, and its
// failure is one message in front of the main window.
TEST_F(SilentDrive, ConnectingToADriveThatAnswersNothing) {
    constexpr const char* kConnect = "Device connection";
    ASSERT_TRUE(WaitForWindow(kConnect));
    ASSERT_TRUE(Choose(kConnect, app::IDC_CONNECT_PORT, "SIM0"));
    ASSERT_TRUE(Type(kConnect, app::IDC_CONNECT_NODE, "1"));
    drive().Silence();
    WatchTheWindowThread("New Connection");
    ASSERT_TRUE(Click(kConnect, "Connect"));
    // The connect dialog has closed: the main window is the one in use.
    ExpectOneMessageIn("", "New Connection", "Error connecting the node", kLong);
    ExpectTheWindowThreadNeverWaited("connecting");
    Picture("the connect failed");
    ASSERT_TRUE(AnswerPrompt("", "New Connection", "Error connecting the node", "OK"));
    // Asked again, as after any failed connect.
    EXPECT_TRUE(WaitForWindow(kConnect, kLong));
}

// Retry pressed while the drive is still silent: the identification waits on a worker; the user
// hears that the node was not found, and is asked again.
TEST_F(SilentDrive, RetryWhileTheDriveIsStillSilent) {
    ASSERT_TRUE(ConnectOverSerial());
    drive().Silence();
    ASSERT_TRUE(WaitForPrompt("", "Target disconnected", "", kLong));
    WatchTheWindowThread("Connection error");
    ASSERT_TRUE(AnswerPrompt("", "Target disconnected", "", "Retry"));
    ExpectOneMessageIn("", "Connection error", "Node not found.");
    // The retry is over: nothing says "Please wait..." behind its failure.
    for (const ShownWindow& w : Windows()) EXPECT_FALSE(w.busy) << "'" << w.title << "' still shown";
    ExpectTheWindowThreadNeverWaited("retrying");
    Picture("the retry failed");
    ASSERT_TRUE(AnswerPrompt("", "Connection error", "Node not found.", "OK"));
    ASSERT_TRUE(WaitForPrompt("", "Target disconnected", "", kLong));
    WatchTheWindowThread("Offline mode");
    ASSERT_TRUE(AnswerPrompt("", "Target disconnected", "", "Offline"));
    EXPECT_TRUE(WaitForMessage("Offline mode activated", kLong));
    ExpectTheWindowThreadNeverWaited("going offline");
    EXPECT_TRUE(Answer("OK"));
}

// Reset errors pressed as the drive falls silent: the drive holds the reset's first write past the
// link's time-out and then answers nothing. One box at a time, each in front of the errors window:
// first what was not done, under the window's title; the loss prompt only once that is read; going
// offline then goes on as after any loss, with nothing more told.
JOURNEY_OPTIONS(SilentDrive, AResetOfErrorsMeetingTheLossTellsOneBoxAtATime,
                ({"--inject", "slow-write=DriveWarning:8000"}));
TEST_F(SilentDrive, AResetOfErrorsMeetingTheLossTellsOneBoxAtATime) {
    constexpr const char* kErrors = "Show errors";
    const auto promptsOnScreen = [&] {
        std::vector<std::string> shown;
        for (const ShownWindow& w : Windows())
            if ((w.kind == "dialog" || w.kind == "message") && !w.busy)
                shown.push_back(w.title + " of " + w.owner);
        return shown;
    };
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(ClickId("", app::IDC_MAIN_SHOW_ERRORS));
    ASSERT_TRUE(WaitForWindow(kErrors, kLong));
    ASSERT_TRUE(
        WaitFor([&] { return !Items(kErrors, app::IDC_ERRORS_TREE).empty(); }, kLong, "the tree read"));
    const size_t before = DialogsShown().size();
    const auto shownSincePress = [&] {
        const std::vector<std::string> all = DialogsShown();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    WatchTheWindowThread(kErrors);
    ASSERT_TRUE(Click(kErrors, "Reset errors"));
    // The reset waits on its held write: the drive falls silent under it.
    ASSERT_TRUE(WaitForWindow("Please wait...", kLong));
    drive().Silence();

    // The reset's failure, under the errors window's title (the innermost window of that title).
    ASSERT_TRUE(WaitFor([&] { return !promptsOnScreen().empty(); }, kLong, "the reset's failure told"));
    EXPECT_EQ(promptsOnScreen(), std::vector<std::string>{"Show errors of Show errors"});
    EXPECT_EQ(Text(kErrors, drive::ui::IDC_MSG_TEXT), "Reset write error (DriveWarning error)");
    ExpectTheWindowThreadNeverWaited("resetting on a silent drive");
    Picture("the reset failed");
    ASSERT_TRUE(Answer("OK"));

    ASSERT_TRUE(WaitForPrompt(kErrors, "Target disconnected", "The target was disconnected", kLong));
    EXPECT_EQ(promptsOnScreen(), std::vector<std::string>{"Target disconnected of Show errors"});
    EXPECT_EQ(shownSincePress(), (std::vector<std::string>{kErrors, "Target disconnected"}));
    Picture("the loss after the reset");

    ASSERT_TRUE(AnswerPrompt(kErrors, "Target disconnected", "", "Offline"));
    std::string caption;
    ASSERT_TRUE(WaitForMessage("Offline mode activated", kLong, &caption));
    EXPECT_EQ(promptsOnScreen().size(), 1u) << ::testing::PrintToString(promptsOnScreen());
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitFor([&] { return promptsOnScreen().empty(); }, kLong, "no box left"));
    EXPECT_EQ(shownSincePress(), (std::vector<std::string>{kErrors, "Target disconnected", caption}));
    EXPECT_NE(FrameTitle().find("O F F L I N E"), std::string::npos) << FrameTitle();
}

// The question to save the written values waits while the drive falls silent; the user takes the
// session offline in the loss prompt, then answers the question: there is no drive to save in, and
// the window does not wait for one.
TEST_F(SilentDrive, ASaveAnsweredAfterGoingOffline) {
    constexpr const char* kSheet = "Drive Setup";
    constexpr const char* kSave = "Save all parameters in permanent memory?";
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Limits and windows settings"));
    ASSERT_TRUE(WaitForText(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, Filled, kLong, "the maximum velocity"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, "90000"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDrive("MaxProfileVelocity", [](int64_t v) { return v == 90000; }));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage(kSave, kLong));
    drive().Silence();
    ASSERT_TRUE(WaitForWindow("Target disconnected", kLong));
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
    ASSERT_TRUE(WaitForMessage("Offline mode activated", kLong));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForMessage(kSave, kLong));
    WatchTheWindowThread("Drive doesn't respond");
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    // Nothing more is asked or told about the drive now offline.
    EXPECT_TRUE(WaitFor([&] { return Messages().empty(); }, kLong, "no message left"));
    ExpectTheWindowThreadNeverWaited("answering the question");
    EXPECT_NE(FrameTitle().find("O F F L I N E"), std::string::npos) << FrameTitle();
}
