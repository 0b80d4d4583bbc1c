// The oscilloscope as a user meets it: opened from the Tools menu, four channels chosen, Run in
// Auto drawing them, a Normal trigger waited for and stopped, Help, Show errors and Close; the
// trigger, cursors, memory and options dialogs; the graph zoomed, panned and its look changed and
// kept in a graphic file; capture files of older installations, CSV exports, a truncated file; a
// drive that stops answering in the middle of an upload; the windows placed anew. What the drive
// received is read back from its write log.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/DlgOptions.h"
#include "platform/VersionInfo.h"
#include "scope/OscCursors.h"
#include "scope/OscPanes.h"
#include "scope/OscScreen.h"
#include "scope/OscSmallDialogs.h"
#include "scope/OscTrigger.h"
#include "scope/ScopePropertyDialog.h"
#include "tests/journeys/Journey.h"

using namespace journey;
using scope::CdlgOscCursors;
using scope::CdlgOscTrigger;
using scope::CPP_OscPanes;
using scope::CScopeCtrlElementPpg;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";
constexpr const char* kTrigger = "Trigger";
constexpr const char* kScreen = "Oscilloscope screen";
constexpr const char* kProperties = "Oscilloscope properties";
constexpr int kGraph = scope::CdlgOsc::kScopeId;

// The program's version as its About box and its files give it.
std::string ProgramVersionText() {
    const platform::VersionInfo& v = platform::ProgramVersion();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + "." +
           std::to_string(v.build);
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

bool Written(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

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

JOURNEY(Scope, ACaptureSavedAsAGraphicFileIsOpenedAgainInViewMode) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tool("Oscilloscope"));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
    ASSERT_TRUE(Choose(kSheet, CPP_OscPanes::IDC_VARIABLE + 1, "Analog input 0"));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Auto"));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_SAMPLING, "100 us"));
    ASSERT_TRUE(Click(kTrigger, "Run"));
    ASSERT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS, [](const std::string& t) { return t == "Trigger stopped"; },
        kLong, "the capture ended"));

    // Cancel on the description asks for no file and writes none.
    const std::filesystem::path file = world().Documents() / "first run.grd";
    ASSERT_TRUE(Click(kSheet, "Save"));
    ASSERT_TRUE(WaitForWindow("Save graph", kLong));
    ASSERT_TRUE(Type("Save graph", 1712, "not this one"));
    ASSERT_TRUE(Answer("Cancel"));
    ASSERT_TRUE(WaitForWindowGone("Save graph", kLong));
    EXPECT_FALSE(std::filesystem::exists(file));

    // Saved with a description, by this program.
    ASSERT_TRUE(Click(kSheet, "Save"));
    ASSERT_TRUE(WaitForWindow("Save graph", kLong));
    ASSERT_TRUE(Type("Save graph", 1712, "first run"));
    ASSERT_TRUE(Answer("Ok"));
    ASSERT_TRUE(ChooseFile(file));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(file); }, kLong, "the graphic file written"));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("descr=\"first run\""), std::string::npos) << text.str().substr(0, 400);
    EXPECT_NE(text.str().find("version=\"" + ProgramVersionText() + "\""), std::string::npos)
        << text.str().substr(0, 400);

    // View mode: the picture stays, Run waits, Load opens the file again.
    ASSERT_TRUE(Click(kSheet, "Switch to view mode"));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VIEW_MODE), "Switch to acquire mode");
    EXPECT_FALSE(IsEnabled(kTrigger, CdlgOscTrigger::IDC_RUN));
    ASSERT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_LOAD));
    ASSERT_TRUE(Click(kSheet, "Load"));
    ASSERT_TRUE(ChooseFile(file));
    // Its description is shown, read-only.
    ASSERT_TRUE(WaitForWindow("Load oscilloscope data", kLong));
    EXPECT_EQ(Text("Load oscilloscope data", 1715), "Press OK to continue");
    ASSERT_TRUE(Answer("Ok"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_SAMPLING_TEXT,
        [](const std::string& t) { return t == "100 \xC2\xB5s"; }, kLong, "the file's sampling time"));
    Picture("reopened");
    // Back to acquiring: the channel is there to capture again.
    ASSERT_TRUE(Click(kSheet, "Switch to acquire mode"));
    EXPECT_TRUE(IsEnabled(kTrigger, CdlgOscTrigger::IDC_RUN));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 1), "Analog input 0");
    ASSERT_TRUE(Click(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

// ---------------------------------------------------------------- the roads of one capture

class Osc : public Journey {
  protected:
    // Tools -> Oscilloscope..., the channels chosen from the first on.
    bool Open(const std::vector<std::string>& titles) {
        if (!Menu({"Tools", "Oscilloscope..."})) return false;
        if (!WaitForWindow(kSheet, kLong) || !WaitForWindow(kScreen, kLong) ||
            !WaitForWindow(kTrigger, kLong))
            return false;
        for (size_t n = 0; n < titles.size(); ++n)
            if (!Choose(kSheet, CPP_OscPanes::IDC_VARIABLE + static_cast<int>(n) + 1, titles[n]))
                return false;
        return true;
    }
    // One capture in Auto, single: Run, and the wait until it has stopped.
    bool CaptureOnce() {
        if (!Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Auto")) return false;
        if (!Choose(kTrigger, CdlgOscTrigger::IDC_SAMPLING, "100 us")) return false;
        if (!IsChecked(kTrigger, CdlgOscTrigger::IDC_SINGLE) && !Click(kTrigger, "Single trigger mode"))
            return false;
        if (!Click(kTrigger, "Run")) return false;
        return WaitForText(
            kTrigger, CdlgOscTrigger::IDC_STATUS, [](const std::string& t) { return t == "Trigger stopped"; },
            kLong, "the capture ended");
    }
    // The property dialog by a double click in the graph, on the page of the first channel's trace.
    bool OpenElementProperties() {
        if (!DoubleClick(kScreen, kGraph, 0.5, 0.5)) return false;
        if (!WaitForWindow(kProperties, kLong)) return false;
        if (!Tab(kProperties, "Elements")) return false;
        return Choose(kProperties, CScopeCtrlElementPpg::kList, "Analog input 0");
    }
    // A graphic or CSV file saved through "Save", without a description.
    bool SaveAs(const std::filesystem::path& file) {
        if (!Click(kSheet, "Save")) return false;
        if (!WaitForWindow("Save graph", kLong)) return false;
        if (!Answer("Ok")) return false;
        return ChooseFile(file);
    }
    // Close, and the wait until the sheet and both its windows have gone and the oscilloscope
    // can be opened again.
    bool CloseTheOscilloscope() {
        if (!Click(kSheet, "Close")) return false;
        for (const char* title : {kSheet, kScreen, kTrigger})
            if (!WaitForWindowGone(title, kLong)) return false;
        return WaitFor(
            [&] {
                return MenuItem({"Tools", "Oscilloscope..."}) == ItemState::Enabled;
            },
            kLong, "Oscilloscope... enabled again");
    }
    // "Load" in view mode.
    bool Load(const std::filesystem::path& file) {
        return Click(kSheet, "Load") && ChooseFile(file) && WaitForWindowGone("Open", kLong);
    }
    // Tools -> Oscilloscope..., four channels Run in Auto and drawn (the set-up in the write log), a
    // Normal trigger waited for and stopped, Help, Show errors and Close; opened again as it was left.
    void RunFourChannelsThenStopANormalTrigger() {
        ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(WaitForWindow("Oscilloscope screen", kLong));
        ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
        const char* titles[] = {"Analog input 0", "Analog input 1", "DC bus voltage", "Actual current"};
        for (int n = 1; n <= 4; ++n)
            ASSERT_TRUE(Choose(kSheet, CPP_OscPanes::IDC_VARIABLE + n, titles[n - 1]));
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
            [](const std::string& t) { return t == "Wait for trigger" || t == "Wait pretrigger time"; },
            kLong, "waiting for the trigger"));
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
        EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_SECT_OscChannels.html", before, kLong));
        ASSERT_TRUE(Click(kSheet, "Show errors"));
        EXPECT_TRUE(WaitForWindow("Show errors", kLong));
        ASSERT_TRUE(Click(kSheet, "Close"));
        EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
        EXPECT_TRUE(WaitForWindowGone("Oscilloscope screen", kLong));
        EXPECT_TRUE(WaitForWindowGone(kTrigger, kLong));
        // Opened again, it shows as it was left.
        ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 4), "Actual current");
    }
};

// The oscilloscope's main road over the serial line (SIM0) and over Modbus TCP through the box.
TEST_F(Osc, FourChannelsRunInAutoThenANormalTriggerIsStopped) {
    ASSERT_TRUE(ConnectOverSerial());
    RunFourChannelsThenStopANormalTrigger();
}

TEST_F(Osc, FourChannelsRunInAutoThenANormalTriggerIsStoppedOverModbusTcp) {
    ASSERT_TRUE(ConnectOverTcp());
    RunFourChannelsThenStopANormalTrigger();
}

// Tools -> Options... -> Custom units: the options wait while the oscilloscope shows (its command is
// disabled); a unit written while the oscilloscope is closed reaches its channels, read in the new
// unit when it opens again.
TEST_F(Osc, AUnitWrittenInTheOptionsReachesTheChannels) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Open({"Actual velocity"}));
    ASSERT_TRUE(Click(kSheet, "Y1"));
    ASSERT_TRUE(Choose(kSheet, CdlgOscCursors::IDC_Y_REFERENCE, "Actual velocity"));
    const std::string unit = Text(kSheet, CdlgOscCursors::IDC_Y1_UNIT);
    ASSERT_FALSE(unit.empty());
    const std::string other = unit == "rpm" ? "rev/s" : "rpm";
    EXPECT_EQ(MenuItem({"Tools", "Options..."}), ItemState::Disabled);
    // The velocity's unit chosen in the options dialog, up to its Write.
    const auto chooseOther = [&] {
        return Menu({"Tools", "Options..."}) && WaitForWindow("Options", kLong) &&
               Tab("Options", "Custom units") && Choose("Options", app::IDC_UNITS_VELOCITY, other) &&
               WaitFor([&] { return IsShown("Options", app::IDC_UNITS_WRITE); }, kLong, "Write shown") &&
               ClickId("Options", app::IDC_UNITS_WRITE);
    };
    ASSERT_TRUE(CloseTheOscilloscope());
    ASSERT_TRUE(chooseOther());
    EXPECT_TRUE(WaitFor([&] { return !IsShown("Options", app::IDC_UNITS_WRITE); }, kLong, "written"));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    ASSERT_TRUE(MouseClick("Options", "Close"));
    ASSERT_TRUE(WaitForWindowGone("Options", kLong));
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 1), "Actual velocity");
    EXPECT_TRUE(WaitForText(
        kSheet, CdlgOscCursors::IDC_Y1_UNIT, [&](const std::string& t) { return t == other; }, kLong,
        "the channel in " + other));
    Picture("channel-in-the-new-unit");
}

// The trigger dialog's own buttons: a Normal trigger on the falling edge with its cursor shown,
// Run and Stop, Clear after its question, Close, and the page's "View trigger..." and
// "View screen..." bringing the windows back.
TEST_F(Osc, TheTriggerDialogsButtons) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Open({"Analog input 0", "DC bus voltage"}));
    ASSERT_TRUE(CaptureOnce());
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Normal"));
    ASSERT_TRUE(Type(kTrigger, CdlgOscTrigger::IDC_VALUE, "9000"));
    ASSERT_TRUE(Click(kTrigger, "Trigger on falling edge"));
    EXPECT_TRUE(IsChecked(kTrigger, CdlgOscTrigger::IDC_FALLING));
    ASSERT_TRUE(Click(kTrigger, "Single trigger mode"));
    EXPECT_FALSE(IsChecked(kTrigger, CdlgOscTrigger::IDC_SINGLE));
    if (!IsChecked(kTrigger, CdlgOscTrigger::IDC_SHOW_TRIGGER)) {
        ASSERT_TRUE(Click(kTrigger, "Show trigger"));
    }
    Picture("trigger-shown");
    ASSERT_TRUE(Click(kTrigger, "Run"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS,
        [](const std::string& t) { return t == "Wait for trigger" || t == "Wait pretrigger time"; }, kLong,
        "waiting for the trigger"));
    const std::vector<std::string> setUp = LastSetUp();
    EXPECT_TRUE(Written(setUp, "Trigger_value 9000000 ok")) << ::testing::PrintToString(setUp);
    EXPECT_TRUE(Written(setUp, "Pendenza_trigger 0 ok")) << ::testing::PrintToString(setUp);
    ASSERT_TRUE(Click(kTrigger, "Stop"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS,
        [](const std::string& t) { return t.empty() || t == "Trigger stopped"; }, kLong,
        "the capture stopped"));
    // Clear asks first; No keeps the traces, Yes empties them.
    ASSERT_TRUE(Click(kTrigger, "Clear"));
    ASSERT_TRUE(WaitForMessage("Clear all the channels points", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor([&] { return Messages().empty(); }, kLong, "the question answered"));
    Picture("cleared");
    // Close hides the trigger dialog; the page brings it back, and the screen with it.
    ASSERT_TRUE(Click(kTrigger, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kTrigger, kLong));
    ASSERT_TRUE(Click(kSheet, "View trigger..."));
    EXPECT_TRUE(WaitForWindow(kTrigger, kLong));
    ASSERT_TRUE(Click(kSheet, "View screen..."));
    EXPECT_TRUE(WindowShown(kScreen));
    ASSERT_TRUE(Click(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

// The cursors measure a capture: X1 and X2 typed and written give their distance in ms, Y1 reads in
// the unit of the trace it refers to; the memory dialog clones and destroys a trace; the options
// dialog, Autoscale and "Update offset:"; Save all parameters reaches the drive.
TEST_F(Osc, CursorsMemoryAndOptions) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Open({"Analog input 0", "DC bus voltage"}));
    ASSERT_TRUE(CaptureOnce());
    ASSERT_TRUE(Click(kSheet, "Autoscale"));

    // Switched on, then both places typed: a switch shows the cursors where they are.
    ASSERT_TRUE(Click(kSheet, "X1"));
    ASSERT_TRUE(Click(kSheet, "X2"));
    ASSERT_TRUE(Type(kSheet, CdlgOscCursors::IDC_X1_TEXT, "2.5"));
    ASSERT_TRUE(Type(kSheet, CdlgOscCursors::IDC_X2_TEXT, "7.5"));
    ASSERT_TRUE(Click(kSheet, "Write cursors"));
    EXPECT_TRUE(WaitForText(
        kSheet, CdlgOscCursors::IDC_DX, [](const std::string& t) { return t == "5.000000"; }, kLong,
        "the cursors' distance in ms"));
    EXPECT_EQ(Text(kSheet, CdlgOscCursors::IDC_X1_TEXT), "2.5");
    ASSERT_TRUE(Click(kSheet, "Y1"));
    ASSERT_TRUE(Choose(kSheet, CdlgOscCursors::IDC_Y_REFERENCE, "DC bus voltage"));
    EXPECT_EQ(Text(kSheet, CdlgOscCursors::IDC_Y1_UNIT), "V");
    // The mouse moves the cursor the mode list names.
    ASSERT_TRUE(Choose(kSheet, CdlgOscCursors::IDC_MODE, "Cursor X1"));
    ASSERT_TRUE(MouseDrag(kScreen, kGraph, 0.5, 0.5, 0.7, 0.5));
    EXPECT_TRUE(WaitForText(
        kSheet, CdlgOscCursors::IDC_X1_TEXT, [](const std::string& t) { return t != "2.500000"; }, kLong,
        "X1 moved by the mouse"));
    Picture("cursors");

    // A memory trace of channel 1: cloned, shown beside the channel, destroyed.
    ASSERT_TRUE(Click(kSheet, "View memory..."));
    ASSERT_TRUE(WaitForWindow("Oscilloscope memory", kLong));
    ASSERT_TRUE(Click("Oscilloscope memory", "Clone track"));
    ASSERT_TRUE(Click("Oscilloscope memory", "Both"));
    EXPECT_TRUE(
        WaitFor([&] { return IsChecked("Oscilloscope memory", scope::CdlgOscMemory::IDC_FIRST_RADIO + 2); },
                kLong, "Both chosen for channel 1"));
    Picture("memory-both");
    ASSERT_TRUE(Click("Oscilloscope memory", "Destroy clone"));
    EXPECT_TRUE(
        WaitFor([&] { return IsChecked("Oscilloscope memory", scope::CdlgOscMemory::IDC_FIRST_RADIO); },
                kLong, "channel 1 alone again"));
    ASSERT_TRUE(Dismiss());
    EXPECT_TRUE(WaitForWindowGone("Oscilloscope memory", kLong));

    // Options: absolute zero, then Autoscale with it.
    ASSERT_TRUE(Click(kSheet, "View options.."));
    ASSERT_TRUE(WaitForWindow("Oscilloscope options", kLong));
    ASSERT_TRUE(Click("Oscilloscope options", "Absolute zero"));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForWindowGone("Oscilloscope options", kLong));
    ASSERT_TRUE(Click(kSheet, "Autoscale"));
    // An offset typed and applied comes back from the graph.
    ASSERT_TRUE(Type(kSheet, CPP_OscPanes::IDC_OFFSET + 2, "100"));
    ASSERT_TRUE(ClickId(kSheet, CPP_OscPanes::IDC_UPDATE_OFFSET + 2));
    EXPECT_TRUE(WaitForText(
        kSheet, CPP_OscPanes::IDC_OFFSET + 2,
        [](const std::string& t) { return std::atof(t.c_str()) == 100.0; }, kLong, "the offset applied"));
    Picture("options-offset");

    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Click(kSheet, "Save all parameters"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory. Confirm?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<DriveWrite> writes = DriveWrites();
            for (size_t i = before; i < writes.size(); ++i)
                if (writes[i].name == "SystemManagerCommand" || writes[i].name == "GestEEprom") return true;
            return false;
        },
        kLong, "the save command in the drive's write log"));
    ASSERT_TRUE(WaitForMessage("Save in permanent memory completed", kLong));
    ASSERT_TRUE(Answer("OK"));
}

// The graph as a bench oscilloscope: a band drawn in Zoom becomes the view, Pan moves it, a double
// click opens the properties, a new colour and line type are drawn, and a graphic file keeps them.
TEST_F(Osc, TheGraphZoomedPannedRestyledAndItsLookKeptInAFile) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Open({"Analog input 0"}));
    ASSERT_TRUE(CaptureOnce());
    ASSERT_TRUE(Click(kSheet, "Autoscale"));
    const int timeOffset = CPP_OscPanes::IDC_OFFSET;
    const std::string first = Text(kSheet, timeOffset);
    ASSERT_TRUE(Choose(kSheet, CdlgOscCursors::IDC_MODE, "Zoom"));
    ASSERT_TRUE(MouseDrag(kScreen, kGraph, 0.45, 0.2, 0.75, 0.8));
    EXPECT_TRUE(WaitForText(
        kSheet, timeOffset, [&](const std::string& t) { return t != first; }, kLong, "the view zoomed"));
    Picture("zoomed");
    const std::string zoomed = Text(kSheet, timeOffset);
    ASSERT_TRUE(Choose(kSheet, CdlgOscCursors::IDC_MODE, "Pan X"));
    ASSERT_TRUE(MouseDrag(kScreen, kGraph, 0.7, 0.5, 0.3, 0.5));
    EXPECT_TRUE(WaitForText(
        kSheet, timeOffset, [&](const std::string& t) { return t != zoomed; }, kLong, "the view panned"));
    Picture("panned");
    ASSERT_TRUE(Choose(kSheet, CdlgOscCursors::IDC_MODE, "Track"));

    ASSERT_TRUE(OpenElementProperties());
    ASSERT_TRUE(Choose(kProperties, CScopeCtrlElementPpg::kLineType, "Dashed"));
    ASSERT_TRUE(PickColour(kProperties, CScopeCtrlElementPpg::kLineColor, "Blue"));
    Picture("properties");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForWindowGone(kProperties, kLong));
    // The channel's swatch follows its trace.
    EXPECT_TRUE(WaitFor([&] { return FillColour(kSheet, CPP_OscPanes::IDC_SWATCH + 1) == 0x0000FFu; }, kLong,
                        "channel 1 drawn in blue"));
    Picture("blue-dashed");

    const std::filesystem::path file = world().Documents() / "look.grd";
    const std::string savedOffset = Text(kSheet, timeOffset);
    ASSERT_TRUE(SaveAs(file));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(file); }, kLong, "the graphic file written"));
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("Linetype=\"1\""), std::string::npos) << text.substr(0, 800);
    EXPECT_NE(text.find("LineColor=\"16711680\""), std::string::npos) << text.substr(0, 800);

    // Restyled again, then the file opened in view mode: its look comes back.
    ASSERT_TRUE(OpenElementProperties());
    ASSERT_TRUE(Choose(kProperties, CScopeCtrlElementPpg::kLineType, "Dotted"));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindowGone(kProperties, kLong));
    ASSERT_TRUE(Click(kSheet, "Switch to view mode"));
    ASSERT_TRUE(Load(file));
    // The view the file was saved with: the same place on the time axis.
    EXPECT_TRUE(WaitForText(
        kSheet, timeOffset, [&](const std::string& t) { return t == savedOffset; }, kLong, "the saved view"));
    ASSERT_TRUE(OpenElementProperties());
    EXPECT_EQ(Text(kProperties, CScopeCtrlElementPpg::kLineType), "Dashed");
    ASSERT_TRUE(Answer("Cancel"));
    ASSERT_TRUE(WaitForWindowGone(kProperties, kLong));
    Picture("look-reopened");
    // A capture file that brings no look of its own shows the look the graph had before view mode,
    // not the one of the file opened before it.
    const std::filesystem::path bare = world().Documents() / "bare.osc";
    WriteFile(bare,
              "<?xml version=\"1.0\"?>\n<QdOscFile Version=\"6\">\n\t<Channels Points=\"2\" "
              "LoggerScanTime=\"50\" SamplingTime=\"2\"/>\n\t<Channel Title=\"Analog input 0\" "
              "Pos=\"1\">\n\t\t<P y=\"100\"/>\n\t\t<P y=\"200\"/>\n\t</Channel>\n</QdOscFile>\n");
    ASSERT_TRUE(Load(bare));
    ASSERT_TRUE(OpenElementProperties());
    EXPECT_EQ(Text(kProperties, CScopeCtrlElementPpg::kLineType), "Dotted");
    ASSERT_TRUE(Answer("Cancel"));
    ASSERT_TRUE(WaitForWindowGone(kProperties, kLong));
    ASSERT_TRUE(Click(kSheet, "Switch to acquire mode"));
}

// Files: a capture exported as CSV for a spreadsheet, a capture file of an older installation
// opened, and a truncated one refused with nothing changed.
TEST_F(Osc, CsvExportOlderCaptureFilesAndATruncatedFile) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Open({"Analog input 0", "DC bus voltage"}));
    ASSERT_TRUE(CaptureOnce());

    const std::filesystem::path csv = world().Documents() / "capture.csv";
    ASSERT_TRUE(SaveAs(csv));
    // No decimal symbol chosen yet: the program asks, in front of the sheet the user saved from;
    // first whether the PC's own symbol will do, where the PC has one.
    ASSERT_TRUE(AnswerCsvDecimalSymbol(kSheet, csv));
    const std::string exported = ReadFile(csv);
    EXPECT_NE(exported.find("X axis:"), std::string::npos) << exported.substr(0, 400);
    EXPECT_NE(exported.find("version: '" + ProgramVersionText() + "'"), std::string::npos)
        << exported.substr(0, 400);
    EXPECT_NE(exported.find("Analog input 0"), std::string::npos) << exported.substr(0, 400);
    EXPECT_NE(exported.find("DC bus voltage"), std::string::npos) << exported.substr(0, 400);
    EXPECT_NE(exported.find("\r\n"), std::string::npos);

    // A capture file of an older installation: its channel comes back, the missing sampling told.
    const std::filesystem::path older = world().Documents() / "older.osc";
    WriteFile(older,
              "<WykOscFile>\n\t<MAIN FileVersion=\"2\" LoggerScanTimeValue=\"50\"/>\n"
              "\t<CHANNEL ChannelDescr=\"Analog input 1\">\n\t\t<POINT Value=\"100\"/>\n"
              "\t\t<POINT Value=\"0x200\"/>\n\t\t<POINT Value=\"300\"/>\n\t</CHANNEL>\n</WykOscFile>\n");
    ASSERT_TRUE(Click(kSheet, "Switch to view mode"));
    ASSERT_TRUE(Load(older));
    ASSERT_TRUE(
        WaitForMessage("Sampling time not found because not saved for this file version (2);", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForText(
        kSheet, CPP_OscPanes::IDC_VARIABLE + 1, [](const std::string& t) { return t == "Analog input 1"; },
        kLong, "the file's channel"));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 2), "");
    Picture("older-file");

    // A capture file of today: its sampling time is the trigger window's, and only the channel it
    // filled can be chosen, scaled and moved.
    const std::filesystem::path recent = world().Documents() / "recent.osc";
    WriteFile(recent,
              "<?xml version=\"1.0\"?>\n<QdOscFile Version=\"6\">\n\t<Channels Points=\"3\" "
              "LoggerScanTime=\"50\" SamplingTime=\"7\"/>\n\t<Channel Title=\"DC bus voltage\" "
              "Pos=\"2\">\n\t\t<P y=\"100\"/>\n\t\t<P y=\"200\"/>\n\t\t<P y=\"300\"/>\n\t</Channel>\n"
              "</QdOscFile>\n");
    ASSERT_TRUE(Load(recent));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_SAMPLING_TEXT,
        [](const std::string& t) { return t == "350 \xC2\xB5s"; }, kLong, "the file's sampling time"));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 2), "DC bus voltage");
    EXPECT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_VARIABLE + 2));
    EXPECT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_OFFSET + 2));
    for (int id :
         {CPP_OscPanes::IDC_VARIABLE + 1, CPP_OscPanes::IDC_OFFSET + 1, CPP_OscPanes::IDC_UPDATE_OFFSET + 1})
        EXPECT_FALSE(IsEnabled(kSheet, id)) << id;
    Picture("recent-file");

    // A graphic file of another installation, without a look of its own: each list names its trace,
    // a channel the file has no trace for cannot be chosen, and the trace's offset shows.
    const std::filesystem::path other = world().Documents() / "other.grd";
    WriteFile(other,
              "<?xml version=\"1.0\"?>\n<Graph><Creator application=\"x\" version=\"1.0.0.0\"/>"
              "<Data descr=\"\" type=\"Y\"><Trace id=\"0\" title=\"\" unit=\"s\" scale=\"0.001000\" "
              "offset=\"0.000000\"><Scale count=\"0\"/><Values count=\"3\" type=\"linear\" "
              "from=\"0.000000\" step=\"0.001000\"/></Trace><Trace id=\"1\" title=\"Analog input 0\" "
              "unit=\"V\" scale=\"1.000000\" offset=\"0.500000\"><Scale count=\"0\"/><Values "
              "count=\"3\">1.000000,2.000000,3.000000</Values></Trace></Data></Graph>\n");
    ASSERT_TRUE(Load(other));
    EXPECT_TRUE(WaitForText(
        kSheet, CPP_OscPanes::IDC_VARIABLE + 1, [](const std::string& t) { return t == "Analog input 0"; },
        kLong, "the file's trace named in its list"));
    EXPECT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_VARIABLE + 1));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 2), "");
    for (int id : {CPP_OscPanes::IDC_VARIABLE + 2, CPP_OscPanes::IDC_OFFSET + 2})
        EXPECT_FALSE(IsEnabled(kSheet, id)) << id;
    EXPECT_TRUE(WaitForText(
        kSheet, CPP_OscPanes::IDC_OFFSET + 1, [](const std::string& t) { return t.rfind("0.5", 0) == 0; },
        kLong, "the trace's offset"));
    Picture("other-graphic");
    ASSERT_TRUE(Load(recent));
    EXPECT_TRUE(WaitForText(
        kSheet, CPP_OscPanes::IDC_VARIABLE + 2, [](const std::string& t) { return t == "DC bus voltage"; },
        kLong, "the capture file's channel again"));

    // A file cut short: refused, and what shows stays.
    const std::filesystem::path cut = world().Documents() / "cut.osc";
    WriteFile(cut,
              "<?xml version=\"1.0\"?>\n<QdOscFile Version=\"6\">\n\t<Channels Points=\"2\" "
              "LoggerScanTime=\"50\" SamplingTime=\"2\"/>\n\t<Channel Title=\"DC bus voltage\" "
              "Pos=\"1\">\n\t\t<P y=");
    ASSERT_TRUE(Load(cut));
    ASSERT_TRUE(WaitForMessage("bad xml file", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_EQ(Text(kSheet, CPP_OscPanes::IDC_VARIABLE + 2), "DC bus voltage");
    ASSERT_TRUE(Click(kSheet, "Switch to acquire mode"));
    EXPECT_EQ(Text(kTrigger, CdlgOscTrigger::IDC_SAMPLING), "350 \xC2\xB5s");
    EXPECT_TRUE(IsEnabled(kSheet, CPP_OscPanes::IDC_OFFSET + 1));
}

// The drive refuses the upload of the second buffer: the user is asked one question about that
// channel, and the next capture comes up whole. (A drive that falls silent in the middle of an
// upload is told lost instead: SilentDrive.WhileTheOscilloscopeUploads.)
JOURNEY_OPTIONS(Osc, ARefusedUploadAsksOneQuestion, ({"--inject", "upload-refused"}))
TEST_F(Osc, ARefusedUploadAsksOneQuestion) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Open({"Analog input 0", "Analog input 1", "DC bus voltage", "Actual current"}));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_MODE, "Auto"));
    ASSERT_TRUE(Choose(kTrigger, CdlgOscTrigger::IDC_SAMPLING, "100 us"));
    if (!IsChecked(kTrigger, CdlgOscTrigger::IDC_SINGLE)) {
        ASSERT_TRUE(Click(kTrigger, "Single trigger mode"));
    }
    ASSERT_TRUE(Click(kTrigger, "Run"));
    constexpr const char* kQuestion = "Error uploading channel";
    ASSERT_TRUE(WaitForWindow(kQuestion, kLong));
    EXPECT_EQ(Text(kQuestion, scope::CDlgOscErrorSingle::IDC_TEXT),
              "Error uploading channel 2 from the Drive. What I have to do?");
    // One question, nothing else: no message box, no second question.
    int questions = 0;
    for (const ShownWindow& w : Windows()) {
        EXPECT_NE(w.kind, "message") << w.title << ": " << w.text;
        if (w.title == kQuestion) ++questions;
    }
    EXPECT_EQ(questions, 1);
    ASSERT_TRUE(Click(kQuestion, "Cancel channel data"));
    EXPECT_TRUE(WaitForWindowGone(kQuestion, kLong));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS,
        [](const std::string& t) { return t.rfind("upload error = ", 0) == 0 || t == "Trigger stopped"; },
        kLong, "the capture over"));
    EXPECT_TRUE(IsEnabled(kTrigger, CdlgOscTrigger::IDC_RUN));
    Picture("after-the-question");
    // The next capture is whole; nothing is asked.
    ASSERT_TRUE(Click(kTrigger, "Run"));
    EXPECT_TRUE(WaitForText(
        kTrigger, CdlgOscTrigger::IDC_STATUS, [](const std::string& t) { return t == "Trigger stopped"; },
        kLong, "the next capture ended"));
    EXPECT_FALSE(WindowShown(kQuestion));
    EXPECT_FALSE(WindowShown("Target disconnected"));
    Picture("whole-again");
}

// Tools -> Reset osc. position: the oscilloscope's windows keep the places the user gave them until
// then; the next show after it puts them in the reset layout (the screen window at the top left,
// the sheet below it, the trigger dialog at its right).
TEST_F(Osc, ResetOscPositionPlacesTheWindowsAnew) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Open({}));
    const auto placed = WindowPlace(kTrigger);
    const auto sheet = WindowPlace(kSheet);
    ASSERT_TRUE(placed && sheet);
    const int x = (*sheet)[0] + 40, y = (*sheet)[1] + 60;
    ASSERT_TRUE(MoveWindow(kTrigger, x, y));
    ASSERT_TRUE(
        WaitFor([&] { return WindowPlace(kTrigger).value_or(*placed)[0] == x; }, kLong, "the trigger moved"));
    ASSERT_TRUE(CloseTheOscilloscope());
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
    EXPECT_EQ(WindowPlace(kTrigger).value_or(*placed)[0], x) << "kept where the user put it";
    ASSERT_TRUE(CloseTheOscilloscope());
    ASSERT_TRUE(Menu({"Tools", "Reset osc. position"}));
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kTrigger, kLong));
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto trigger = WindowPlace(kTrigger), screen = WindowPlace(kScreen);
            return trigger && screen && (*trigger)[0] == 949 && (*trigger)[1] == 512 && (*screen)[0] == 100 &&
                   (*screen)[1] == 0;
        },
        kLong, "the windows in the reset layout"));
    EXPECT_NE(WindowPlace(kTrigger).value_or(*placed)[0], x);
    Picture("placed-anew");
}
