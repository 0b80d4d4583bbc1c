// The oscilloscope as a user meets it: opened from the Tools menu, four channels chosen, Run in
// Auto drawing them, a Normal trigger waited for and stopped, Help, Show errors and Close; what the
// drive received is read back from its write log.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scope/OscPanes.h"
#include "scope/OscTrigger.h"
#include "tests/journeys/Journey.h"

using namespace journey;
using scope::CdlgOscTrigger;
using scope::CPP_OscPanes;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";
constexpr const char* kTrigger = "Trigger";

std::vector<std::string> WriteLog() {
    std::ifstream in(World::Current()->WriteLog());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The set-up lines of the last capture start: from its "Numero_Canali" up to the watch's own.
std::vector<std::string> LastSetUp() {
    const std::vector<std::string> lines = WriteLog();
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("Numero_Canali ", 0) == 0) out.clear();
        out.push_back(line);
    }
    std::vector<std::string> setUp;
    for (const std::string& line : out) {
        if (line.rfind("Indir_canale", 0) == 0 || line.rfind("Trigger_Status", 0) == 0) break;
        setUp.push_back(line);
    }
    return setUp;
}

}  // namespace

JOURNEY(Scope, FourChannelsRunInAutoThenANormalTriggerIsStopped) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(WaitForWindow("Oscilloscope screen", kShort));
    ASSERT_TRUE(WaitForWindow(kTrigger, kShort));
    const char* titles[] = {"Analog input 0", "Analog input 1", "DC bus voltage", "Actual current"};
    for (int n = 1; n <= 4; ++n) ASSERT_TRUE(Choose(kSheet, CPP_OscPanes::IDC_VARIABLE + n, titles[n - 1]));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Auto"));
    // Auto records at once: the trigger's channel and value wait.
    EXPECT_FALSE(IsEnabled(kTrigger, CdlgOscTrigger::IDC_VALUE));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_SAMPLING, "100 us"));
    ASSERT_TRUE(Click(kTrigger, "Run"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS, [](const std::string& t) { return t == "Trigger stopped"; },
        kLong, "the single capture ended"));
    // Each curve in its own scale: Autoscale fits them to the screen.
    ASSERT_TRUE(Click(kSheet, "Autoscale"));
    Picture("four-curves");
    const std::vector<std::string> expected{"Numero_Canali 4 ok", "Dimensione_Buffer 0 ok",
                                            "Prescaler_buffer 2 ok"};
    const std::vector<std::string> setUp = LastSetUp();
    ASSERT_GE(setUp.size(), 3u) << ::testing::PrintToString(WriteLog());
    EXPECT_EQ(std::vector<std::string>(setUp.begin(), setUp.begin() + 3), expected);
    // The curves' offsets are the user's to set: the channel controls are free again.
    EXPECT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_UPDATE_OFFSET + 1));

    // Normal: a level the signal never reaches waits for its trigger until Stop.
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Normal"));
    ASSERT_TRUE(IsEnabled(kTrigger, CdlgOscTrigger::IDC_VALUE));
    ASSERT_TRUE(Type(kTrigger, CdlgOscTrigger::IDC_VALUE, "9000"));
    ASSERT_TRUE(Click(kTrigger, "Run"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS,
        [](const std::string& t) { return t == "Wait for trigger" || t == "Wait pretrigger time"; }, kLong,
        "waiting for the trigger"));
    EXPECT_FALSE(IsEnabled(kSheet, CPP_OscPanes::IDC_UPDATE_OFFSET + 1));
    bool levelWritten = false;
    for (const std::string& line : LastSetUp())
        levelWritten = levelWritten || line == "Trigger_value 9000000 ok";
    EXPECT_TRUE(levelWritten) << ::testing::PrintToString(LastSetUp());
    ASSERT_TRUE(Click(kTrigger, "Stop"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS,
        [](const std::string& t) { return t.empty() || t == "Trigger stopped"; }, kLong,
        "the capture stopped"));
    EXPECT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_UPDATE_OFFSET + 1));

    // Help, Show errors, Close.
    const size_t before = Browsed().size();
    ASSERT_TRUE(Click(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_SECT_OscChannels.html", before, kShort));
    ASSERT_TRUE(Click(kSheet, "Show errors"));
    EXPECT_TRUE(WaitForWindow("Show errors", kShort));
    ASSERT_TRUE(Click(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
    EXPECT_TRUE(WaitForWindowGone("Oscilloscope screen", kShort));
    EXPECT_TRUE(WaitForWindowGone(kTrigger, kShort));
    // Opened again, it shows as it was left.
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 4), "Actual current");
}

JOURNEY(Scope, ACaptureSavedAsAGraphicFileIsOpenedAgainInViewMode) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tool("Oscilloscope"));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(WaitForWindow(kTrigger, kShort));
    ASSERT_TRUE(Choose(kSheet, CPP_OscPanes::IDC_VARIABLE + 1, "Analog input 0"));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Auto"));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_SAMPLING, "100 us"));
    ASSERT_TRUE(Click(kTrigger, "Run"));
    ASSERT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS, [](const std::string& t) { return t == "Trigger stopped"; },
        kLong, "the capture ended"));

    // Saved with a description.
    const std::filesystem::path file = world().Documents() / "first run.grd";
    ASSERT_TRUE(Click(kSheet, "Save"));
    ASSERT_TRUE(WaitForWindow("Save graph", kShort));
    ASSERT_TRUE(Type("Save graph", 1712, "first run"));
    ASSERT_TRUE(Answer("Ok"));
    ASSERT_TRUE(ChooseFile(file));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(file); }, kShort, "the graphic file written"));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("descr=\"first run\""), std::string::npos) << text.str().substr(0, 400);

    // View mode: the picture stays, Run waits, Load opens the file again.
    ASSERT_TRUE(Click(kSheet, "Switch to view mode"));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VIEW_MODE), "Switch to acquire mode");
    EXPECT_FALSE(IsEnabled(kTrigger, CdlgOscTrigger::IDC_RUN));
    ASSERT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_LOAD));
    ASSERT_TRUE(Click(kSheet, "Load"));
    ASSERT_TRUE(ChooseFile(file));
    // Its description is shown, read-only.
    ASSERT_TRUE(WaitForWindow("Load oscilloscope data", kShort));
    EXPECT_EQ(Text("Load oscilloscope data", 1715), "Press OK to continue");
    ASSERT_TRUE(Answer("Ok"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_SAMPLING_TEXT,
        [](const std::string& t) { return t == "100 \xC2\xB5s"; }, kShort, "the file's sampling time"));
    Picture("reopened");
    // Back to acquiring: the channel is there to capture again.
    ASSERT_TRUE(Click(kSheet, "Switch to acquire mode"));
    EXPECT_TRUE(IsEnabled(kTrigger, CdlgOscTrigger::IDC_RUN));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 1), "Analog input 0");
    ASSERT_TRUE(Click(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
}
