// The loop gains and the function generators as a user meets them against the simulated drive:
// the loop settings page in Tools > Tuning... and as the tab of Drive > Drive setup... (a gain
// edited and written, a recalculation), and each function generator page started with a capture
// of two channels, drawn, then ended by its Stop, by Drive > Drive disable and by closing the sheet: the
// drive at rest or disabled, and nothing written after the stop.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scope/LoopSettingsTuning.h"
#include "scope/OscPanes.h"
#include "scope/OscStimulusPage.h"
#include "scope/OscStimulusSmPage.h"
#include "scope/OscTrigger.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";
constexpr const char* kSetup = "Drive Setup";
constexpr const char* kTrigger = "Trigger";

std::vector<std::string> Names(const std::vector<DriveWrite>& all, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name != "ResetWatchDogTimeOut") names.push_back(all[i].name + " " + all[i].value);
    return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& line) {
    for (const std::string& name : names)
        if (name == line) return true;
    return false;
}

// The drive without system-manager commands: the CiA 402 function generator page.
JourneyOptions Cia402Drive() {
    JourneyOptions options;
    options.descriptionName = "1234_2_3_1.xml";
    options.descriptionEdits = {{"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandGone\""}};
    return options;
}

}  // namespace

class Tuning : public Journey {
  protected:
    void OpenTuning() {
        ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    }
    void OpenTab(const std::string& window, const std::string& tab, int shownId) {
        ASSERT_TRUE(Tab(window, tab));
        ASSERT_TRUE(WaitFor([&] { return IsShown(window, shownId); }, kLong, "the page " + tab));
    }
    // The capture the generator starts: two channels on the sheet's Channels page, an Auto
    // trigger recording once, as a user sets them before Start.
    void ChooseTheCapture() {
        ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
        OpenTab(kSheet, "Channels", scope::CPP_OscPanes::IDC_VARIABLE + 1);
        ASSERT_TRUE(Choose(kSheet, scope::CPP_OscPanes::IDC_VARIABLE + 1, "Actual position"));
        ASSERT_TRUE(Choose(kSheet, scope::CPP_OscPanes::IDC_VARIABLE + 2, "Actual velocity"));
        ASSERT_TRUE(Choose(kTrigger, scope::CdlgOscTrigger::IDC_MODE, "Auto"));
        ASSERT_TRUE(Choose(kTrigger, scope::CdlgOscTrigger::IDC_SAMPLING, "1 ms"));
        if (!IsChecked(kTrigger, scope::CdlgOscTrigger::IDC_SINGLE)) {
            ASSERT_TRUE(Click(kTrigger, "Single trigger mode"));
        }
        captureStart_ = DriveWrites().size();
    }
    // The start set the capture up on the drive, the capture came and was drawn: the trigger
    // window tells it has ended and the capture can be saved. Its curves fitted to the screen on
    // the Channels page, then back to the generator's page (`pageId` one of its controls).
    void ExpectTheCaptureDrawn(const std::string& picture, int pageId) {
        EXPECT_TRUE(WaitForText(
            kTrigger, scope::CdlgOscTrigger::IDC_STATUS,
            [](const std::string& t) { return t == "Trigger stopped"; }, kLong, "the capture ended"));
        EXPECT_TRUE(Holds(Names(DriveWrites(), captureStart_), "Numero_Canali 2"))
            << ::testing::PrintToString(Names(DriveWrites(), captureStart_));
        EXPECT_TRUE(IsEnabled(kSheet, scope::CPP_OscPanes::IDC_SAVE));
        EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
        OpenTab(kSheet, "Channels", scope::CPP_OscPanes::IDC_AUTOSCALE);
        ASSERT_TRUE(Click(kSheet, "Autoscale"));
        Picture(picture);
        OpenTab(kSheet, "Function generator", pageId);
    }
    enum class Way { Stop, DriveDisable, CloseSheet, PageDisable };

  private:
    size_t captureStart_ = 0;
};

#define TUNING_JOURNEY(name, options)                                                \
    static const ::journey::RegisterOptions tuning_##name("Tuning." #name, options); \
    TEST_F(Tuning, name)

TEST_F(Tuning, LoopGainsWrittenFromTheTuningSheet) {
    ASSERT_TRUE(ConnectOverSerial());
    OpenTuning();
    OpenTab(kSheet, "Loops settings", scope::IDC_LS_KVP);
    ASSERT_TRUE(WaitForText(
        kSheet, scope::IDC_LS_KVP, [](const std::string& t) { return t == "800"; }, kLong, "KVp read"));
    Picture("loop_settings");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, scope::IDC_LS_KVP, "850"));
    Picture("loop_settings_edited");
    ASSERT_TRUE(Click(kSheet, "Write"));
    EXPECT_TRUE(WaitForDrive("KP_High_Speed", [](int64_t v) { return v == 850; }));
    EXPECT_TRUE(Holds(Names(DriveWrites(), before), "KP_High_Speed 850"));
    // The drive's own recalculation of every loop.
    const size_t recalculated = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, scope::IDC_LS_RECALC_ALL));
    EXPECT_TRUE(
        WaitFor([&] { return Holds(Names(DriveWrites(), recalculated), "SystemManagerCommand 1006"); }, kLong,
                "the recalculation command"));
    Picture("loop_settings_written");
}

TEST_F(Tuning, LoopGainsWrittenFromTheDriveSetupTab) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSetup, kLong));
    OpenTab(kSetup, "Loops settings", scope::IDC_LS_KPP);
    ASSERT_TRUE(WaitForText(
        kSetup, scope::IDC_LS_KPP, [](const std::string& t) { return t == "25"; }, kLong, "KPp read"));
    ASSERT_TRUE(Type(kSetup, scope::IDC_LS_KPP, "30"));
    Picture("loop_settings_tab_edited");
    ASSERT_TRUE(Click(kSetup, "Write"));
    EXPECT_TRUE(WaitForDrive("KP_High_Position", [](int64_t v) { return v == 30; }));
    Picture("loop_settings_tab_written");
}

// The system-manager generator: started, its reference running, then ended three ways.
class SmGenerator : public Tuning {
  protected:
    void Start() {
        ASSERT_TRUE(ConnectOverSerial());
        OpenTuning();
        ChooseTheCapture();
        OpenTab(kSheet, "Function generator", scope::IDC_SM_START);
        ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, scope::IDC_SM_START); }, kLong, "Start offered"));
        ASSERT_TRUE(TypeInCell(kSheet, scope::IDC_SM_GRID, 0, 1, "400000"));
        ASSERT_TRUE(ClickId(kSheet, scope::IDC_SM_START));
        ASSERT_TRUE(WaitForMessage("Continue?", kLong));
        ASSERT_TRUE(Answer("Yes"));
        ASSERT_TRUE(WaitForDrive("RefSelector", [](int64_t v) { return v == 1; }));
        ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled, kLong));
        ExpectTheCaptureDrawn("sm_generator_running", scope::IDC_SM_START);
    }
    void End(Way way, const std::string& picture) {
        const size_t before = DriveWrites().size();
        switch (way) {
            case Way::Stop:
                ASSERT_TRUE(ClickId(kSheet, scope::IDC_SM_STOP));
                EXPECT_TRUE(WaitFor([&] { return Holds(Names(DriveWrites(), before), "RefSelector 0"); },
                                    kLong, "the reference cleared"));
                break;
            case Way::DriveDisable:
                ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
                EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
                break;
            case Way::CloseSheet:
                ASSERT_TRUE(MouseClick(kSheet, "Close"));
                EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
                EXPECT_TRUE(
                    WaitFor([&] { return Holds(Names(DriveWrites(), before), "SystemManagerCommand 1100"); },
                            kLong, "the tuning move ended"));
                break;
            case Way::PageDisable:
                ASSERT_TRUE(ClickId(kSheet, scope::IDC_SM_DISABLE));
                EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
                break;
        }
        Picture(picture);
        ExpectStoppedAndQuiet(picture);
    }
};

TEST_F(SmGenerator, EndedByStop) {
    Start();
    End(Way::Stop, "sm_generator_stopped");
}

TEST_F(SmGenerator, EndedByDriveDisable) {
    Start();
    End(Way::DriveDisable, "sm_generator_disabled");
}

TEST_F(SmGenerator, EndedByClosingTheSheet) {
    Start();
    End(Way::CloseSheet, "sm_generator_closed");
}

TEST_F(SmGenerator, EndedByItsDisable) {
    Start();
    End(Way::PageDisable, "sm_generator_page_disabled");
}

// Stop on a drive that does not come to rest: the reference cleared, then the drive disabled, the
// user told once, and nothing more written.
static const ::journey::RegisterOptions sm_endless("SmGenerator.StopOnADriveThatRunsOnDisablesIt",
                                                   JourneyOptions{
                                                       {"--inject", "endless-move"}, {}, {}, false});
TEST_F(SmGenerator, StopOnADriveThatRunsOnDisablesIt) {
    Start();
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, scope::IDC_SM_STOP));
    ASSERT_TRUE(WaitForMessage("The drive did not come to rest in time: it was disabled.", kLong));
    EXPECT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    EXPECT_TRUE(Holds(Names(DriveWrites(), before), "RefSelector 0"));
    EXPECT_FALSE(IsOperationEnabled(Drive("statusword").value_or(0)));
    Picture("sm_generator_ran_on");
    ASSERT_TRUE(Answer("OK"));
    ExpectStoppedAndQuiet("Stop on a drive that runs on");
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, scope::IDC_SM_START); }, kLong, "ready again"));
}

// The capture a start arms holds the move's start: a Normal trigger on the velocity with its
// pre-trigger, and the capture saved as CSV shows the axis at rest before it moves. The capture
// was armed on the drive before the reference went.
TEST_F(SmGenerator, TheCaptureHoldsTheMovesStart) {
    ASSERT_TRUE(ConnectOverSerial());
    OpenTuning();
    ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
    OpenTab(kSheet, "Channels", scope::CPP_OscPanes::IDC_VARIABLE + 1);
    ASSERT_TRUE(Choose(kSheet, scope::CPP_OscPanes::IDC_VARIABLE + 1, "Actual velocity"));
    ASSERT_TRUE(Choose(kSheet, scope::CPP_OscPanes::IDC_VARIABLE + 2, "Actual position"));
    ASSERT_TRUE(Choose(kTrigger, scope::CdlgOscTrigger::IDC_MODE, "Normal"));
    ASSERT_TRUE(Choose(kTrigger, scope::CdlgOscTrigger::IDC_SAMPLING, "1 ms"));
    ASSERT_TRUE(Choose(kTrigger, scope::CdlgOscTrigger::IDC_CHANNEL, "1"));
    ASSERT_TRUE(Type(kTrigger, scope::CdlgOscTrigger::IDC_VALUE, "1"));
    if (!IsChecked(kTrigger, scope::CdlgOscTrigger::IDC_SINGLE)) {
        ASSERT_TRUE(Click(kTrigger, "Single trigger mode"));
    }
    OpenTab(kSheet, "Function generator", scope::IDC_SM_START);
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, scope::IDC_SM_START); }, kLong, "Start offered"));
    ASSERT_TRUE(TypeInCell(kSheet, scope::IDC_SM_GRID, 0, 1, "400000"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, scope::IDC_SM_START));
    ASSERT_TRUE(WaitForMessage("Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitForDrive("RefSelector", [](int64_t v) { return v == 1; }));
    EXPECT_TRUE(WaitForText(
        kTrigger, scope::CdlgOscTrigger::IDC_STATUS,
        [](const std::string& t) { return t == "Trigger stopped"; }, kLong, "the capture ended"));
    const std::vector<std::string> names = Names(DriveWrites(), before);
    const auto at = [&](const std::string& line) {
        return std::find(names.begin(), names.end(), line) - names.begin();
    };
    EXPECT_LT(at("Trigger_Status 1"), at("RefSelector 1")) << ::testing::PrintToString(names);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());

    // Saved as CSV from the Channels page: velocity and position, sample by sample.
    OpenTab(kSheet, "Channels", scope::CPP_OscPanes::IDC_AUTOSCALE);
    ASSERT_TRUE(Click(kSheet, "Autoscale"));
    Picture("sm_generator_capture");
    const std::filesystem::path csv = world().Documents() / "start.csv";
    ASSERT_TRUE(Click(kSheet, "Save"));
    ASSERT_TRUE(WaitForWindow("Save graph", kLong));
    ASSERT_TRUE(Answer("Ok"));
    ASSERT_TRUE(ChooseFile(csv));
    ASSERT_TRUE(AnswerCsvDecimalSymbol(kSheet, csv));
    std::ifstream in(csv);
    std::string line;
    bool values = false;
    std::vector<std::pair<double, double>> samples;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("id ", 0) == 0) {
            values = true;
            continue;
        }
        const size_t split = line.find(';');
        if (!values || split == std::string::npos) continue;
        samples.emplace_back(std::stod(line.substr(0, split)), std::stod(line.substr(split + 1)));
    }
    ASSERT_GE(samples.size(), 10u);
    // At rest first: no speed, the position of the start; then the axis moves.
    EXPECT_EQ(samples.front().first, 0.0);
    EXPECT_NE(samples.back().first, 0.0);
    EXPECT_NE(samples.back().second, samples.front().second);

    OpenTab(kSheet, "Function generator", scope::IDC_SM_START);
    End(Way::Stop, "sm_generator_capture_stopped");
}

// The CiA 402 generator page: a profile velocity move, then ended three ways.
class Cia402Generator : public Tuning {
  protected:
    void Start() {
        ASSERT_TRUE(ConnectOverSerial());
        OpenTuning();
        ChooseTheCapture();
        OpenTab(kSheet, "Function generator", scope::IDC_FG_START);
        ASSERT_TRUE(Choose(kSheet, scope::IDC_FG_APPLY_TO, "Profile velocity"));
        ASSERT_TRUE(Type(kSheet, scope::IDC_FG_ACCELERATION, "50000"));
        ASSERT_TRUE(Type(kSheet, scope::IDC_FG_DECELERATION, "50000"));
        ASSERT_TRUE(Type(kSheet, scope::IDC_FG_VELOCITY, "3000"));
        ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_START));
        ASSERT_TRUE(WaitForMessage("Continue?", kLong));
        ASSERT_TRUE(Answer("Yes"));
        ASSERT_TRUE(WaitForDrive("TargetVelocity", [](int64_t v) { return v == 3000; }));
        ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled, kLong));
        ExpectTheCaptureDrawn("generator_running", scope::IDC_FG_START);
    }
    void End(Way way, const std::string& picture) {
        const size_t before = DriveWrites().size();
        switch (way) {
            case Way::Stop:
                ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_STOP));
                EXPECT_TRUE(WaitFor([&] { return Holds(Names(DriveWrites(), before), "TargetVelocity 0"); },
                                    kLong, "the velocity 0"));
                break;
            case Way::DriveDisable:
                ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
                EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
                break;
            case Way::CloseSheet:
                ASSERT_TRUE(MouseClick(kSheet, "Close"));
                EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
                EXPECT_TRUE(WaitFor([&] { return Holds(Names(DriveWrites(), before), "TargetVelocity 0"); },
                                    kLong, "the velocity 0"));
                break;
            case Way::PageDisable:
                ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_DISABLE));
                EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
                EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, scope::IDC_FG_START); }, kLong,
                                    "Start offered again"));
                break;
        }
        // However the run ended (from elsewhere too), the page is idle again, its fields free as
        // after its own Stop.
        if (way != Way::CloseSheet) {
            EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, scope::IDC_FG_VELOCITY); }, kLong,
                                "the fields free again"));
            for (int id : {scope::IDC_FG_APPLY_TO, scope::IDC_FG_ACCELERATION, scope::IDC_FG_START})
                EXPECT_TRUE(IsEnabled(kSheet, id)) << id;
        }
        Picture(picture);
        ExpectStoppedAndQuiet(picture);
    }
    // Start as the user presses it, and the question answered.
    void PressStart() {
        ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_START));
        ASSERT_TRUE(WaitForMessage("Continue?", kLong));
        ASSERT_TRUE(Answer("Yes"));
    }
    // The fields of a start typed in afresh (the last start's settings come back with the page).
    void Fill(const std::vector<std::pair<int, std::string>>& fields) {
        for (const auto& [id, text] : fields) ASSERT_TRUE(Type(kSheet, id, text)) << id;
    }
};

#define CIA402_JOURNEY(name)                                                                        \
    static const ::journey::RegisterOptions cia402_##name("Cia402Generator." #name, Cia402Drive()); \
    TEST_F(Cia402Generator, name)

CIA402_JOURNEY(EndedByStop) {
    Start();
    End(Way::Stop, "generator_stopped");
}

CIA402_JOURNEY(EndedByDriveDisable) {
    Start();
    End(Way::DriveDisable, "generator_disabled");
}

CIA402_JOURNEY(EndedByClosingTheSheet) {
    Start();
    End(Way::CloseSheet, "generator_closed");
}

CIA402_JOURNEY(EndedByItsDisable) {
    Start();
    End(Way::PageDisable, "generator_page_disabled");
}

// The drive's function generator fed into each of its loops: the page puts the drive in its
// generator mode, writes the function, the amplitude and the frequency, then the reference; Stop
// sets the reference back, the axis comes to rest and nothing more is written.
CIA402_JOURNEY(EachFunctionGeneratorRunsItsReferenceUntilStop) {
    ASSERT_TRUE(ConnectOverSerial());
    OpenTuning();
    ChooseTheCapture();
    OpenTab(kSheet, "Function generator", scope::IDC_FG_START);
    const struct {
        const char* applyTo;
        const char* code;
    } rows[] = {{"Function generator on velocity", "10"},
                {"Function generator on torque", "20"},
                {"Function generator on position", "30"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.applyTo);
        ASSERT_TRUE(Choose(kSheet, scope::IDC_FG_APPLY_TO, row.applyTo));
        ASSERT_TRUE(Choose(kSheet, scope::IDC_FG_REFERENCE, "SquareWave"));
        Fill({{scope::IDC_FG_AMPLITUDE, "2"}, {scope::IDC_FG_FREQUENCY, "5"}});
        const size_t before = DriveWrites().size();
        PressStart();
        ASSERT_TRUE(WaitForDrive("RefSelector", [](int64_t v) { return v == 2; }));
        ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled, kLong));
        const std::vector<std::string> started = Names(DriveWrites(), before);
        EXPECT_TRUE(Holds(started, std::string("TuningRegulatorCommand ") + row.code))
            << ::testing::PrintToString(started);
        EXPECT_TRUE(Holds(started, "RefFrequenza 5")) << ::testing::PrintToString(started);
        EXPECT_EQ(Drive("ModeOfOperationDisplay"), -127);
        const size_t running = DriveWrites().size();
        ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_STOP));
        EXPECT_TRUE(WaitFor([&] { return Holds(Names(DriveWrites(), running), "RefSelector 1"); }, kLong,
                            "the reference set back"));
        EXPECT_TRUE(
            WaitFor([&] { return IsEnabled(kSheet, scope::IDC_FG_START); }, kLong, "Start offered again"));
        // The capture the start began ends on its own time and writes its end: an oscilloscope
        // write, not the generator's, so it is let come before the drive is watched for quiet.
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLong);
             !Holds(Names(DriveWrites(), before), "Trigger_Status 0") &&
             std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ExpectStoppedAndQuiet(row.applyTo);
        EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages()) << " after "
                                        << ::testing::PrintToString(WriteLines(DriveWrites(), before));
    }
    Picture("generator_codes_stopped");
}

// Position moves: a single relative move goes to the typed target with the set-point handshake;
// repeated moves take the distance as typed, in the drive's increments, until Stop halts them.
CIA402_JOURNEY(PositionMovesGoWhereTypedAndStop) {
    ASSERT_TRUE(ConnectOverSerial());
    OpenTuning();
    ChooseTheCapture();
    OpenTab(kSheet, "Function generator", scope::IDC_FG_START);
    ASSERT_TRUE(Choose(kSheet, scope::IDC_FG_APPLY_TO, "Profile position"));
    // "Load presets" is on in a fresh profile: the single move takes the typed velocity too.
    ASSERT_TRUE(IsChecked(kSheet, scope::IDC_FG_LOAD_PRESETS));
    Fill({{scope::IDC_FG_ACCELERATION, "50000"},
          {scope::IDC_FG_DECELERATION, "50000"},
          {scope::IDC_FG_VELOCITY, "4000"}});
    ASSERT_TRUE(Click(kSheet, "Single"));
    ASSERT_TRUE(Click(kSheet, "Relative"));
    Fill({{scope::IDC_FG_POSITION, "3000"}});
    size_t before = DriveWrites().size();
    PressStart();
    // The relative set-point, then the bit down once the drive took it.
    ASSERT_TRUE(WaitFor([&] { return Holds(Names(DriveWrites(), before), "controlword 111"); }, kLong,
                        "the relative set-point"));
    EXPECT_TRUE(WaitForDrive(
        "statusword", [](int64_t w) { return (w & 0x400) != 0; }, kLong))
        << "the target reached";
    std::vector<std::string> moved = Names(DriveWrites(), before);
    EXPECT_TRUE(Holds(moved, "controlword 127")) << ::testing::PrintToString(moved);
    EXPECT_TRUE(Holds(moved, "ProfileVelocity 4000")) << ::testing::PrintToString(moved);
    Picture("generator_single_move");
    size_t ended = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_STOP));
    EXPECT_TRUE(
        WaitFor([&] { return Holds(Names(DriveWrites(), ended), "controlword 271"); }, kLong, "the halt"));
    ASSERT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, scope::IDC_FG_POSITION); }, kLong, "the fields again"));

    ASSERT_TRUE(Click(kSheet, "Repetitive"));
    ASSERT_TRUE(Click(kSheet, "Forward and backward"));
    EXPECT_EQ(Text(kSheet, scope::IDC_FG_POSITION_UNIT), "count");
    Fill({{scope::IDC_FG_POSITION, "2000"}, {scope::IDC_FG_DELAY, "0.1"}});
    before = DriveWrites().size();
    PressStart();
    // Forward, then back: the distance as typed, then negated.
    ASSERT_TRUE(WaitFor([&] { return Holds(Names(DriveWrites(), before), "TargetPosition -2000"); }, kLong,
                        "the move back"));
    moved = Names(DriveWrites(), before);
    EXPECT_TRUE(Holds(moved, "TargetPosition 2000")) << ::testing::PrintToString(moved);
    EXPECT_TRUE(Holds(moved, "controlword 95")) << ::testing::PrintToString(moved);
    // The repeated moves run at the drive's profile velocity: none of their own.
    for (const std::string& line : moved) EXPECT_NE(line.rfind("ProfileVelocity", 0), 0u) << line;
    ended = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_STOP));
    EXPECT_TRUE(
        WaitFor([&] { return Holds(Names(DriveWrites(), ended), "controlword 271"); }, kLong, "the halt"));
    Picture("generator_repeated_moves_stopped");
    ExpectStoppedAndQuiet("the repeated moves");
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}
