/*
 * Checks how CSettingsFile moves settings between a CDriveSettings record, its host and XML files
 * on disk, both for the program-wide file and for the files kept per device group. Tests either
 * write hand-made XML and load it, or save a filled record and load the result into a second one.
 * The file object works on the record and host it was built with, so results are read from those,
 * while scripted prompts record the messages a load shows. A value absent from a file may keep its
 * current contents, so many tests reset to defaults or plant a marker value before loading; that
 * is how kept, reset and freshly read values are told apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "drive/SettingsFile.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

using namespace foundation;
using namespace drive;

namespace fs = std::filesystem;

namespace {

// In-memory host whose state is public: a test sets fields to decide what a save writes, and reads
// them to see what a load passed on.
class FakeHost : public ISettingsHost {
  public:
    // The channel number is zero-based and indexes the array unchecked, so it has to be 0 to 3.
    // The file's attribute names count from 1, so channel 1 here is Ch2 there.
    void SetChannelVariable(int channel, const std::string& name) override { channels[channel] = name; }
    void AssignChannels() override { ++assigned; }
    std::string GetChannelVariable(int channel) const override { return channels[channel]; }
    void SaveUnitSettings(CXmlNode& ua) override { ua.SetAttribute("Position", unitPosition); }
    // The "?" fallback makes a UA element that lacks Position visible, because it differs from the
    // initial "1" and from the positions used in the tests.
    void LoadUnitSettings(const CXmlNode& ua) override { unitPosition = ua.GetAttribute("Position", "?"); }
    bool IsDescriptionVariable(const std::string& name) const override { return known.count(name) != 0; }
    ScreenArea VirtualScreen() const override { return screen; }

    std::array<std::string, 4> channels;
    int assigned = 0;
    std::string unitPosition = "1";
    // Variable names the host recognises. It starts empty, so a test that expects variables to
    // load from a device file must fill it first.
    std::set<std::string> known;
    // The message bar test depends on this area: a width of 2000 is too wide for it, and a bar at
    // 1910, 1070 lies almost past its far corner.
    ScreenArea screen{0, 0, 1920, 1080};
};

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/tunova_settings_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = CSettingsFile::ProgramSettingsPath(folder_);
        // Installed before any load, so that messages land in prompts_ where they can be counted.
        // TearDown clears the pointer again, because prompts_ is destroyed with the fixture while
        // the service setting is global.
        platform::SetPromptService(&prompts_);
        file_.SetDefaultSettings();
    }
    void TearDown() override {
        platform::SetPromptService(nullptr);
        fs::remove_all(folder_);
    }
    void Write(const fs::path& path, const std::string& text) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the test goes on to load it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A minimal accepted document around the given elements.
    static std::string Doc(const std::string& version, const std::string& body) {
        // CONNECTION and READ_WRITE_VOCABULARY are present but empty because a program file
        // without them brings up a message for each. The vocabulary element also has an effect of
        // its own: even without attributes it sets the order flag and the address column.
        return "<TunovaIniFile><MAIN FileVersion=\"" + version + "\"/><CONNECTION/><READ_WRITE_VOCABULARY/>" +
               body + "</TunovaIniFile>";
    }

    fs::path folder_, path_;
    platform::ScriptedPrompts prompts_;
    CDriveSettings s_;
    FakeHost host_;
    // Declared after s_ and host_, since members are constructed in declaration order and this one
    // is built from both.
    CSettingsFile file_{s_, host_};
};

TEST_F(SettingsFileTest, FirstStartKeepsTheInitialValues) {
    EXPECT_EQ(path_.filename(), "Tunova.ini");
    // Set after the defaults were applied in SetUp. Finding it unchanged shows that a load without
    // a file leaves the record alone instead of resetting it again.
    s_.OscLayout = "kept";
    EXPECT_FALSE(file_.LoadProgramSettings(path_));
    EXPECT_EQ(prompts_.AskedCount(), 0u);
    EXPECT_EQ(s_.connection.ChannelName, "COM1");
    EXPECT_EQ(s_.connection.PcBaudRate, 57600);
    EXPECT_EQ(s_.ExportCvsDecimalSymbol, "?");
    EXPECT_TRUE(s_.TriggerSingle);
    EXPECT_EQ(s_.OscWidth, 599);
    EXPECT_EQ(s_.OscHeight, 317);
    EXPECT_EQ(s_.OscLayout, "kept");
    EXPECT_EQ(s_.Dock, kDockBottom);
}

TEST_F(SettingsFileTest, ProgramFileLivesInTheSettingsFolder) {
    const char* old = getenv("TUNOVA_CONFIG_DIR");
    // Copied because setenv may invalidate the text getenv returned. Afterwards the old pointer is
    // only compared with null, which keeps a variable that was set but empty distinct from one
    // that was not set at all.
    const std::string saved = old ? old : "";
    setenv("TUNOVA_CONFIG_DIR", folder_.c_str(), 1);
    EXPECT_EQ(CSettingsFile::DefaultProgramSettingsPath(), path_);
    if (old) {
        setenv("TUNOVA_CONFIG_DIR", saved.c_str(), 1);
    } else {
        unsetenv("TUNOVA_CONFIG_DIR");
    }
}

TEST_F(SettingsFileTest, RefusedDocuments) {
    struct Case {
        const char* text;
        // Passed to the load. When true, the messages about a missing MAIN and a too high version
        // are not shown, yet the document is refused just the same.
        bool newConnection;
        const char* message;  // null: nothing shown
        unsigned icon;
    } cases[] = {
        {"<OtherRoot><MAIN FileVersion=\"9\"/></OtherRoot>", false, nullptr, 0},
        {"<TunovaIniFile><CONNECTION ChannelName=\"X\"/></TunovaIniFile>", false, "'<MAIN>' node not found!",
         platform::MB_ICONSTOP},
        {"<TunovaIniFile><CONNECTION ChannelName=\"X\"/></TunovaIniFile>", true, nullptr, 0},
        {"<TunovaIniFile><MAIN FileVersion=\"10\"/><CONNECTION ChannelName=\"X\"/></TunovaIniFile>", false,
         ".ini file version greater than .ini interpreter program version!", platform::MB_ICONSTOP},
        {"<TunovaIniFile><MAIN FileVersion=\"10\"/><CONNECTION ChannelName=\"X\"/></TunovaIniFile>", true,
         nullptr, 0},
        {"<TunovaIniFile><MAIN FileVersion=\"7\"/><CONNECTION ChannelName=\"X\"/></TunovaIniFile>", false,
         nullptr, 0},
        {"<TunovaIniFile><MAIN/><CONNECTION ChannelName=\"X\"/></TunovaIniFile>", false, nullptr, 0},
        {"<TunovaIniFile><MAIN FileVersion=\"9\"/><CONNECTION ChannelName=\"X\"/></Other>", false, nullptr,
         0},
        {"\x01\x02 not xml", false, nullptr, 0},
    };
    // Every row must return false and leave ChannelName at "COM1", although most of the documents
    // carry "X"; nothing may be applied before the document is accepted. Version 10 is refused
    // with a message, while version 7, a missing version and malformed XML are refused silently.
    for (const Case& c : cases) {
        // Prompts accumulate across loads, so without this the count expected for a later row
        // would include messages from earlier ones.
        prompts_.Clear();
        file_.SetDefaultSettings();
        Write(path_, c.text);
        EXPECT_FALSE(file_.LoadProgramSettings(path_, c.newConnection)) << c.text;
        EXPECT_EQ(s_.connection.ChannelName, "COM1") << c.text;
        if (!c.message) {
            EXPECT_EQ(prompts_.AskedCount(), 0u) << c.text;
            continue;
        }
        ASSERT_EQ(prompts_.AskedCount(), 1u) << c.text;
        auto asked = prompts_.Asked()[0];
        EXPECT_EQ(asked.text, c.message);
        EXPECT_EQ(asked.caption, "Error reading the '" + path_.string() + "' file");
        EXPECT_EQ(asked.flags & platform::MB_ICONMASK, c.icon);
    }
}

TEST_F(SettingsFileTest, MissingConnectionAndVocabularyAreReportedAndTheRestApplied) {
    Write(path_,
          "<TunovaIniFile><MAIN FileVersion=\"9\"><DATA_EXPORT ExportCvsDecimalSymbol=\",\"/></MAIN>"
          "<VARIABLES Var1=\"speed\"/></TunovaIniFile>");
    // The new-connection flag does not silence these two messages, unlike those about MAIN. Both
    // elements are optional in the sense that the load still succeeds and applies the decimal
    // symbol and the variable.
    EXPECT_TRUE(file_.LoadProgramSettings(path_, true));
    auto asked = prompts_.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "'<CONNECTION>' node not found!");
    EXPECT_EQ(asked[1].text, "READ_WRITE_VOCABULARY' node not found!");
    EXPECT_EQ(asked[1].flags & platform::MB_ICONMASK, platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(s_.ExportCvsDecimalSymbol, ",");
    EXPECT_EQ(s_.Var[0], "speed");
}

// Shared source of values for the round trip, device file and defaults tests. Add a newly stored
// member here with a value other than its default; otherwise a load that drops it would go
// unnoticed, since both records would hold the default anyway.
void FillEverything(CDriveSettings& s, FakeHost& host) {
    s.DontDisplayConnect = 1;
    s.DontDisplayPermanent = 2;
    s.DontDisplayStimulus = 3;
    s.DontDisplayAutotune = 4;
    s.DontDisplayExtAutotune = 5;
    s.DontDisplayFwParameters = 6;
    s.ProgramAskSavePermanentMemory = false;
    s.ProgramSavePermanentMemory = false;
    s.ParamAskSavePermanentMemory = false;
    s.ParamSavePermanentMemory = false;
    s.ParamButtonDontAskConfirmSaveAllParam = true;
    s.DontAskLargeFonts = 7;
    s.DontAskScreenLess = 8;
    s.DontAskSafety = true;
    s.SafetySafePlc = false;
    s.ExportCvsDecimalSymbol = "PC_DEFAULT";
    CConnectionSettings& c = s.connection;
    c.DriveDescription = "drive è.xml";
    c.Hw = 0x1234;
    c.Sw = 77;
    c.SwVer = 0x20103;
    c.Beta = 4;
    // A failed ASSERT leaves only this function, not the calling test, which would then continue
    // with a partly filled record.
    ASSERT_TRUE(c.pver.ParseCompactText("4660,2,1,3,2,5"));
    // The markup characters here, like the accented letter in DriveDescription, have to survive
    // being written as XML and parsed again.
    c.ParamFileName = "/tmp/p <&>.xml";
    c.UserParamFileName = true;
    c.ChannelName = "ttyUSB3";
    c.PcBaudRate = 115200;
    c.PcTimeOut = -2;
    c.FromNode = 200;
    c.ToNode = 250;
    c.MaxNodesToSearch = 9;
    c.NotifyWrongXml = false;
    // The top bit is set, so the value exceeds the signed 32-bit range and a signed conversion on
    // the way through the file would show.
    c.BridgeIPAddress = 0xC0A80101;
    c.BridgeSubnet = 3;
    c.BridgeSubnetId = 4;
    c.BridgeNodeId = 5;
    c.BcIPAddress = 0x0A000001;
    c.BcSubnet = 6;
    c.BcSubnetId = 7;
    c.BcNodeId = 1002;
    c.BcTimeout = 5000;
    c.EthAmsNetId = {5, 80, 201, 232, 1, 255};
    s.EthUseFoExFw = true;
    s.WizShowBus = true;
    s.WizAutoScan = true;
    s.OscLayout = "<Scope><Trace id=\"1\"/></Scope>";
    s.AutoscaleMode = 2;
    s.PanesPosX = 11;
    s.PanesPosY = 12;
    s.OscPosX = 13;
    s.OscPosY = 14;
    s.OscWidth = 800;
    s.OscHeight = 600;
    s.TriggerLinkedTo = 3;
    s.TriggerMode = "Normal";
    s.SamplingTime = 4;
    s.TriggerValue = "1.5";
    s.PretriggerValue = "25";
    s.SamplingTimeCode = 6;
    s.TriggerShow = true;
    s.TriggerSingle = false;
    s.TriggerRising = false;
    s.TriggerPosX = 15;
    s.TriggerPosY = 16;
    s.LoadPreset = false;
    s.ApplyToValue = 1;
    s.RefSelector = 2;
    s.Amplitude = "3.25";
    s.Frequency = 50;
    s.Duration = 1000;
    s.AbsoluteMov = true;
    s.RepetetiveMov = true;
    s.ForwardReverseMov = 1;
    s.MovementDelay = 20;
    s.ProfileVel = 300;
    s.ProfilePos = -400;
    s.ShowAddressColumn = 0;
    s.OrderColumnNumber = 3;
    s.OrderFl = false;
    s.ParametersPath = "/home/u/params";
    s.CmpPath = "/home/u/cmp";
    s.CmpFormat = 2;
    s.CmpSort = 1;
    s.ProgramsPath = "/home/u/prg";
    s.ProgramFileName = "main.prg";
    s.Var = {"v1", "v2", "v3", "v4"};
    s.Dock = kDockFloating;
    s.X = 100;
    s.Y = 200;
    s.Width = 700;
    s.Height = 300;
    s.ColWidth = {200, 90, 80, 70};
    s.UpdateMs = 500;
    s.TimeFormat = 2;
    s.ShowUs = 1;
    s.Background = true;
    // The empty second entry checks that an unused channel is left out of the file and still comes
    // back as an empty string.
    host.channels = {"pos", "", "vel", "cur"};
    host.unitPosition = "7";
}

TEST_F(SettingsFileTest, WrittenFileReadsBackTheSameMembers) {
    FillEverything(s_, host_);
    ASSERT_TRUE(file_.SaveProgramSettings(path_));
    const std::string first = Read(path_);

    CDriveSettings back;
    FakeHost backHost;
    CSettingsFile backFile(back, backHost);
    // Loading into a separate record and host means a matching value can only have come from the
    // file, not from the record that was saved.
    backFile.SetDefaultSettings();
    ASSERT_TRUE(backFile.LoadProgramSettings(path_));
    EXPECT_EQ(prompts_.AskedCount(), 0u);
    // The source record holds 9, but the file is written with 1, so this member deliberately does
    // not match its source. It still passes the comparison of the two files, because both contain
    // 1.
    EXPECT_EQ(back.connection.MaxNodesToSearch, 1);
    EXPECT_EQ(backHost.channels, host_.channels);
    EXPECT_EQ(backHost.assigned, 1);
    EXPECT_EQ(backHost.unitPosition, "7");
    EXPECT_EQ(back.connection.pver.GetCompactText(), s_.connection.pver.GetCompactText());
    EXPECT_EQ(back.connection.BridgeIPAddress, 0xC0A80101u);
    EXPECT_EQ(back.connection.EthAmsNetId, s_.connection.EthAmsNetId);
    EXPECT_EQ(back.OscLayout, s_.OscLayout);
    EXPECT_EQ(back.ColWidth, s_.ColWidth);
    EXPECT_EQ(back.OrderFl, false);
    EXPECT_EQ(back.Background, true);

    // Every member survives: writing the read-back members gives the same file.
    const fs::path second = folder_ / "second.ini";
    ASSERT_TRUE(backFile.SaveProgramSettings(second));
    EXPECT_EQ(Read(second), first);
    // PERMANENT_MEMORY is understood when reading but not written; its values are saved under
    // other elements.
    EXPECT_EQ(first.find("PERMANENT_MEMORY"), std::string::npos);
    EXPECT_EQ(first.find("Ch2"), std::string::npos);
    EXPECT_NE(first.find("MaxNodesToSearch=\"1\""), std::string::npos);
}

TEST_F(SettingsFileTest, VersionEightFile) {
    host_.unitPosition = "unchanged";
    // A version 8 file is accepted but read differently. Channels come from the Channell
    // attributes, so Ch2="new" is ignored and channel 1 ends up empty. Autoscale and trigger mode
    // are taken over, whereas LinkedTo="7", the Osc and trigger positions, the Osc width and the
    // UA element have no effect.
    Write(path_, Doc("8",
                     "<OSCILLOSCOPE AutoscaleMode=\"1\" Channell1=\"a\" Channell3=\"c\" Ch2=\"new\">"
                     "<Osc PosX=\"5\" Width=\"900\"/><TRIGGER LinkedTo=\"7\" Mode=\"Normal\" PosX=\"3\"/>"
                     "</OSCILLOSCOPE><UA Position=\"9\"/>"));
    ASSERT_TRUE(file_.LoadProgramSettings(path_));
    EXPECT_EQ(host_.channels, (std::array<std::string, 4>{"a", "", "c", ""}));
    EXPECT_EQ(s_.AutoscaleMode, 1);
    EXPECT_EQ(s_.TriggerMode, "Normal");
    EXPECT_EQ(s_.TriggerLinkedTo, 1);
    EXPECT_EQ(s_.TriggerPosX, -1000);
    EXPECT_EQ(s_.OscPosX, -1000);
    EXPECT_EQ(s_.OscWidth, 599);
    EXPECT_EQ(host_.unitPosition, "unchanged");
}

TEST_F(SettingsFileTest, MissingOscilloscopeClearsOnlyTheAutoscaleMode) {
    s_.AutoscaleMode = 3;
    s_.OscLayout = "layout";
    host_.channels[0] = "pos";
    Write(path_, Doc("9", ""));
    ASSERT_TRUE(file_.LoadProgramSettings(path_));
    // In the program file a missing OSCILLOSCOPE element sets this to 0, while a device file
    // without the element keeps the current value. The channels are not touched, and the host is
    // not asked to assign them.
    EXPECT_EQ(s_.AutoscaleMode, 0);
    EXPECT_EQ(s_.OscLayout, "layout");
    EXPECT_EQ(host_.channels[0], "pos");
    EXPECT_EQ(host_.assigned, 0);
}

// A PERMANENT_MEMORY value counts only while the member still has its initial value after
// DISPLAY_MESSAGES was read. Current "0" with legacy "1" gives 1, since an explicit 0 cannot be
// told from a missing one, but current "1" with legacy "0" stays 1. For the ask flag the initial
// value is true, so only a legacy false can change it.
TEST_F(SettingsFileTest, LegacyPermanentMemoryFillsOnlyInitialMembers) {
    struct Case {
        const char* current;
        const char* legacy;
        int32_t connect;
        bool programAsk;
    } cases[] = {
        {"DontDisplayConnect=\"0\"", "DontDisplayConnect=\"1\"", 1, true},
        {"DontDisplayConnect=\"1\"", "DontDisplayConnect=\"0\"", 1, true},
        {"ProgramAskSavePermanentMemory=\"True\"", "ProgramAskSavePermanentMemory=\"False\"", 0, false},
        {"ProgramAskSavePermanentMemory=\"False\"", "ProgramAskSavePermanentMemory=\"True\"", 0, false},
        {"", "DontDisplayConnect=\"5\" ProgramAskSavePermanentMemory=\"no\"", 5, false},
    };
    for (const Case& c : cases) {
        // Needed for each row: a value left from the row before would no longer be the initial one
        // and would block the legacy value.
        file_.SetDefaultSettings();
        Write(path_, "<TunovaIniFile><MAIN FileVersion=\"9\"><DISPLAY_MESSAGES " + std::string(c.current) +
                         "/></MAIN><PERMANENT_MEMORY " + c.legacy +
                         "/><CONNECTION/><READ_WRITE_VOCABULARY/></TunovaIniFile>");
        ASSERT_TRUE(file_.LoadProgramSettings(path_));
        EXPECT_EQ(s_.DontDisplayConnect, c.connect) << c.current << " / " << c.legacy;
        EXPECT_EQ(s_.ProgramAskSavePermanentMemory, c.programAsk) << c.current << " / " << c.legacy;
    }
}

// Flags accept "1" and "yes" in any letter case as true, while "2" is false and not merely
// non-zero. Numbers may be hexadecimal, so "0x20" gives 32, and text that is no number gives 0
// instead of keeping the old value.
TEST_F(SettingsFileTest, ValueForms) {
    Write(path_,
          Doc("9",
              "<OSCILLOSCOPE><TRIGGER Show=\"2\" Single=\"1\" Rising=\"0\"/></OSCILLOSCOPE>"
              "<STIMULUS LoadPreset=\"yEs\" AbsoluteMov=\"1\" MovementDelay=\"0x20\" Frequency=\"abc\"/>"
              "<DiagHistory ShowUs=\"1\"/>"));
    s_.UpdateMs = 1234;
    ASSERT_TRUE(file_.LoadProgramSettings(path_));
    EXPECT_FALSE(s_.TriggerShow);
    EXPECT_TRUE(s_.TriggerSingle);
    EXPECT_FALSE(s_.TriggerRising);
    EXPECT_TRUE(s_.LoadPreset);
    EXPECT_TRUE(s_.AbsoluteMov);
    EXPECT_EQ(s_.MovementDelay, 32);
    EXPECT_EQ(s_.Frequency, 0);
    EXPECT_EQ(s_.UpdateMs, 1234);  // missing: the current value
    EXPECT_EQ(s_.ShowUs, 1);
    // An element present without attributes: the order flag is set, the address column 1.
    EXPECT_TRUE(s_.OrderFl);
    EXPECT_EQ(s_.ShowAddressColumn, 1);
}

// An id needs exactly six decimal parts of at most 255. Anything else yields all zeros and not the
// previous id: "1.2.3.4.5.300" loses its five good parts as well.
TEST_F(SettingsFileTest, AmsNetIdIsReadWholeOrNotAtAll) {
    struct Case {
        const char* text;
        std::array<uint8_t, 6> id;
    } cases[] = {
        {"192.168.1.20.1.1", {192, 168, 1, 20, 1, 1}},
        {"1.2.3", {}},
        {"1.2.3.4.5.300", {}},
        {"1.2.3.4.5.6.7", {}},
        {"a.b.c.d.e.f", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        CXmlNode node;
        node.SetName("CONNECTION");
        node.SetAttribute("EthAmsNetId", c.text);
        CConnectionSettings record;
        // Non-zero filler, so that an id cleared by bad text differs from one the load never
        // touched.
        record.EthAmsNetId = {9, 9, 9, 9, 9, 9};
        record.LoadSettings(node);
        EXPECT_EQ(record.EthAmsNetId, c.id) << c.text;
    }
}

// Size is judged as a pair: a width of 5 or 2000 also discards the valid height 400, giving 560 by
// 150. Position is corrected only in the rows with Dock 59423, where 1910, 1070 becomes 10, 10 and
// -50, -11 becomes 0, 0, while a slight overhang of -10, -5 is accepted. With Dock 59422 an X of
// 5000 stays.
TEST_F(SettingsFileTest, MessageBarIsBroughtBackOnScreen) {
    struct Case {
        const char* output;
        const char* watch;
        int32_t x, y, width, height;
        // Columns, unlike the size, are judged one by one. In the last row 300 and 1 are taken,
        // while 0 and 3000 each fall back to that column's default of 100.
        std::array<int32_t, 4> columns;
    } cases[] = {
        {"Width=\"5\" Height=\"400\"", "", 0, 0, 560, 150, {250, 100, 100, 100}},
        {"Width=\"2000\" Height=\"400\"", "", 0, 0, 560, 150, {250, 100, 100, 100}},
        {"Dock=\"59423\" X=\"1910\" Y=\"1070\" Width=\"300\" Height=\"200\"",
         "",
         10,
         10,
         300,
         200,
         {250, 100, 100, 100}},
        {"Dock=\"59423\" X=\"-50\" Y=\"-11\"", "", 0, 0, 560, 150, {250, 100, 100, 100}},
        {"Dock=\"59423\" X=\"-10\" Y=\"-5\"", "", -10, -5, 560, 150, {250, 100, 100, 100}},
        {"Dock=\"59422\" X=\"5000\"", "", 5000, 0, 560, 150, {250, 100, 100, 100}},
        {"",
         "<Watch ColWidth_Name=\"300\" ColWidth_Value=\"0\" ColWidth_DataType=\"3000\" "
         "ColWidth_Quality=\"1\"/>",
         0,
         0,
         560,
         150,
         {300, 100, 100, 1}},
    };
    for (const Case& c : cases) {
        file_.SetDefaultSettings();
        Write(path_, Doc("9", std::string("<Output ") + c.output + ">" + c.watch + "</Output>"));
        ASSERT_TRUE(file_.LoadProgramSettings(path_));
        EXPECT_EQ(s_.X, c.x) << c.output;
        EXPECT_EQ(s_.Y, c.y) << c.output;
        EXPECT_EQ(s_.Width, c.width) << c.output;
        EXPECT_EQ(s_.Height, c.height) << c.output;
        EXPECT_EQ(s_.ColWidth, c.columns) << c.watch;
    }
}

// SetDefaultSettings does not give the same result as a new record: it resets the hardware number
// but keeps the software number, and keeps the compare path, the update period and the scope
// layout. Code that needs a fully fresh state has to construct a new CDriveSettings.
TEST_F(SettingsFileTest, DefaultsResetWhatTheyOwnAndKeepTheRest) {
    FillEverything(s_, host_);
    file_.SetDefaultSettings();
    EXPECT_EQ(s_.DontDisplayConnect, 0);
    EXPECT_EQ(s_.connection.ChannelName, "COM1");
    EXPECT_EQ(s_.connection.Hw, 0);
    EXPECT_EQ(s_.connection.Sw, 77);  // kept
    EXPECT_EQ(s_.connection.DriveDescription, "drive è.xml");
    EXPECT_EQ(s_.CmpPath, "/home/u/cmp");
    EXPECT_EQ(s_.CmpFormat, 2);
    EXPECT_EQ(s_.UpdateMs, 500);
    EXPECT_TRUE(s_.EthUseFoExFw);
    EXPECT_EQ(s_.OscLayout, "<Scope><Trace id=\"1\"/></Scope>");
    EXPECT_EQ(s_.Var[0], "");
    EXPECT_EQ(s_.Dock, kDockBottom);
    EXPECT_EQ(s_.ColWidth, (std::array<int32_t, 4>{250, 100, 100, 100}));
    EXPECT_EQ(s_.TriggerPosX, -1000);
}

TEST_F(SettingsFileTest, FailedSaveIsReportedAndTheOldFileKept) {
    Write(path_, "old");
    // A directory occupies the target name, so the file cannot be put there and the save has to
    // fail.
    fs::create_directories(folder_ / "blocked.ini");
    std::string error;
    EXPECT_FALSE(file_.SaveProgramSettings(folder_ / "blocked.ini", &error));
    EXPECT_NE(error.find("blocked.ini"), std::string::npos);
    EXPECT_EQ(Read(path_), "old");
    // Neither "new" nor "sub" exists yet, so the save must create the missing parent folders. The
    // error argument is optional.
    EXPECT_TRUE(file_.SaveProgramSettings(folder_ / "new" / "sub" / "Tunova.ini"));
}

// Per-device file.

class DeviceSettingsTest : public SettingsFileTest {
  protected:
    // A context has to be marked connected for a device file to be written; a default one counts
    // as offline.
    DeviceSettingsContext Connected(uint32_t group = 3, bool linear = false) {
        DeviceSettingsContext c;
        c.connected = true;
        c.deviceGroup = group;
        c.linearMotor = linear;
        return c;
    }
    fs::path DevicePath(uint32_t group = 3, bool linear = false) {
        return CSettingsFile::DeviceSettingsPath(path_, group, linear);
    }
};

TEST_F(DeviceSettingsTest, FileNameFollowsGroupAndMotorKind) {
    EXPECT_EQ(DevicePath(3, false), folder_ / "Tunova3.ini");
    EXPECT_EQ(DevicePath(3, true), folder_ / "Tunova3L.ini");
    // The dot in the directory name checks that the group number goes before the extension of the
    // file name, not at the first dot in the path.
    EXPECT_EQ(CSettingsFile::DeviceSettingsPath("/a.b/Tunova.ini", 12, false), fs::path("/a.b/Tunova12.ini"));
}

TEST_F(DeviceSettingsTest, SavedSubsetReadsBackAndOverridesTheProgramFile) {
    FillEverything(s_, host_);
    // Device files apply a variable only if the host knows its name. The reading host gets the
    // same set further down, or Var would stay empty there.
    host_.known = {"v1", "v2", "v3", "v4"};
    ASSERT_TRUE(file_.SaveDeviceSettings(path_, Connected(7, true)));
    const std::string text = Read(DevicePath(7, true));
    // These belong to the program file alone. Leaving them out is what lets a device file be
    // loaded on top of it without changing the connection, the messages or the compare path.
    for (const char* absent : {"DISPLAY_MESSAGES", "DATA_EXPORT", "CONNECTION", "DiagHistory", "CmpPath"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }

    CDriveSettings back;
    FakeHost backHost;
    backHost.known = host_.known;
    CSettingsFile backFile(back, backHost);
    backFile.SetDefaultSettings();
    backFile.LoadDeviceSettings(path_, Connected(7, true));
    EXPECT_EQ(backHost.channels, host_.channels);
    EXPECT_EQ(backHost.unitPosition, "7");
    EXPECT_EQ(back.Var, s_.Var);
    EXPECT_EQ(back.TriggerLinkedTo, 3);
    EXPECT_EQ(back.TriggerPosX, 15);
    EXPECT_EQ(back.OscWidth, 800);
    EXPECT_EQ(back.PanesPosY, 12);
    EXPECT_EQ(back.Amplitude, "3.25");
    EXPECT_EQ(back.ShowAddressColumn, 0);
    EXPECT_FALSE(back.OrderFl);
    EXPECT_EQ(back.ParametersPath, "/home/u/params");
    EXPECT_EQ(back.ProgramFileName, "main.prg");
    EXPECT_EQ(back.X, 100);
    EXPECT_EQ(back.ColWidth, s_.ColWidth);
    EXPECT_EQ(back.DontDisplayConnect, 0);
    EXPECT_EQ(back.CmpPath, "");
    EXPECT_EQ(back.connection.ChannelName, "COM1");

    // Another group or the rotary variant has its own file.
    CDriveSettings other;
    FakeHost otherHost;
    CSettingsFile otherFile(other, otherHost);
    otherFile.SetDefaultSettings();
    // Only the linear file of group 7 was written, so this looks for Tunova7.ini, finds nothing
    // and leaves the default width of 599.
    otherFile.LoadDeviceSettings(path_, Connected(7, false));
    EXPECT_EQ(other.OscWidth, 599);
}

// Choices run from 0 to 2. Within an existing Memory element, 3, -1, non-numeric text and a
// missing attribute all become 0; without the element the current choices remain.
TEST_F(DeviceSettingsTest, MemoryChoicesReadBackAndUnknownOnesShowTheChannel) {
    s_.MemoryChoice = {2, 0, 1, 2};
    ASSERT_TRUE(file_.SaveDeviceSettings(path_, Connected()));
    EXPECT_NE(Read(DevicePath()).find("<Memory Choice1=\"2\" Choice2=\"0\" Choice3=\"1\" Choice4=\"2\""),
              std::string::npos)
        << Read(DevicePath());
    s_.MemoryChoice = {};
    file_.LoadDeviceSettings(path_, Connected());
    EXPECT_EQ(s_.MemoryChoice, (std::array<int16_t, 4>{2, 0, 1, 2}));

    struct Row {
        const char* memory;
        std::array<int16_t, 4> read;
    } rows[] = {
        {"<Memory Choice1=\"3\" Choice2=\"-1\" Choice3=\"x\" Choice4=\"1\"/>", {0, 0, 0, 1}},
        {"<Memory Choice2=\"2\"/>", {0, 2, 0, 0}},
        {"", {1, 1, 1, 1}},  // no element: the choices stay
    };
    for (const Row& row : rows) {
        // Ones instead of zeros, so that a choice reset to 0 can be told from one that was kept.
        s_.MemoryChoice = {1, 1, 1, 1};
        Write(DevicePath(), std::string("<TunovaIniFile><MAIN FileVersion=\"9\"/><OSCILLOSCOPE>") +
                                row.memory + "</OSCILLOSCOPE></TunovaIniFile>");
        file_.LoadDeviceSettings(path_, Connected());
        EXPECT_EQ(s_.MemoryChoice, row.read) << row.memory;
    }
}

// Device files are stricter than the program file: version 8 is refused here although the program
// file accepts it. Refusals are also silent, with no prompt for a high version or a missing MAIN.
TEST_F(DeviceSettingsTest, RefusedFilesApplyNothing) {
    for (const char* text :
         {"<TunovaIniFile><MAIN FileVersion=\"8\"/><STIMULUS Amplitude=\"9\"/></TunovaIniFile>",
          "<TunovaIniFile><MAIN FileVersion=\"10\"/><STIMULUS Amplitude=\"9\"/></TunovaIniFile>",
          "<TunovaIniFile><STIMULUS Amplitude=\"9\"/></TunovaIniFile>",
          "<Other><MAIN FileVersion=\"9\"/><STIMULUS Amplitude=\"9\"/></Other>",
          "<TunovaIniFile><MAIN FileVersion=\"9\"/><STIMULUS Amplitude=\"9\"/></Wrong>"}) {
        Write(DevicePath(), text);
        DeviceSettingsContext c = Connected();
        // Offline this flag applies the fixed window positions at once, but with a connected drive
        // whose file is refused it must change nothing.
        c.resetGui = true;
        file_.LoadDeviceSettings(path_, c);
        EXPECT_EQ(s_.Amplitude, "0") << text;
        EXPECT_EQ(s_.OscPosX, -1000) << text;  // no "resetgui" positions either
    }
    EXPECT_EQ(prompts_.AskedCount(), 0u);
}

TEST_F(DeviceSettingsTest, VocabularyOptionsAndVariables) {
    s_.ShowAddressColumn = 0;
    s_.AutoscaleMode = 4;
    s_.Var = {"a", "b", "c", "d"};
    host_.known = {"x1", "x3"};
    Write(DevicePath(),
          "<TunovaIniFile><MAIN FileVersion=\"9\"/><VARIABLES Var1=\"x1\" Var2=\"unknown\" Var3=\"x3\"/>"
          "</TunovaIniFile>");
    file_.LoadDeviceSettings(path_, Connected());
    EXPECT_EQ(s_.ShowAddressColumn, 0);  // element missing: kept
    EXPECT_EQ(s_.AutoscaleMode, 4);      // no OSCILLOSCOPE: kept
    // Each variable is decided separately: "x1" and "x3" are known and replace "a" and "c", the
    // name "unknown" leaves "b" in place, and the absent Var4 leaves "d".
    EXPECT_EQ(s_.Var, (std::array<std::string, 4>{"x1", "b", "x3", "d"}));

    Write(DevicePath(), "<TunovaIniFile><MAIN FileVersion=\"9\"/><READ_WRITE_VOCABULARY/></TunovaIniFile>");
    file_.LoadDeviceSettings(path_, Connected());
    // An empty vocabulary element gives 2 in a device file but 1 in the program file, so the two
    // loads cannot share one fallback value.
    EXPECT_EQ(s_.ShowAddressColumn, 2);
}

TEST_F(DeviceSettingsTest, OfflineWritesNothingAndResetGuiAppliesAtOnce) {
    DeviceSettingsContext offline;
    // Saving without a connection counts as success, so callers need no special case for it; the
    // empty folder shows that no file was created.
    EXPECT_TRUE(file_.SaveDeviceSettings(path_, offline));
    EXPECT_TRUE(fs::is_empty(folder_));

    offline.resetGui = true;
    file_.LoadDeviceSettings(path_, offline);
    EXPECT_EQ(s_.PanesPosX, 100);
    EXPECT_EQ(s_.PanesPosY, 512);
    EXPECT_EQ(s_.OscPosX, 100);
    EXPECT_EQ(s_.OscPosY, 0);
    EXPECT_EQ(s_.OscWidth, 1005);
    EXPECT_EQ(s_.OscHeight, 512);
    EXPECT_EQ(s_.TriggerPosX, 949);
    EXPECT_EQ(s_.TriggerPosY, 512);
}

TEST_F(DeviceSettingsTest, OverlongPathsAreEmptied) {
    // 260 characters is the longest path kept and 261 the first one emptied. Each path is checked
    // separately, so an overlong one does not affect its neighbours.
    const std::string longPath(261, 'p');
    const std::string fine(260, 'q');
    s_.ParametersPath = longPath;
    s_.CmpPath = fine;
    s_.ProgramsPath = longPath;
    s_.ProgramFileName = "ok";
    file_.ClearOverlongPaths();
    EXPECT_EQ(s_.ParametersPath, "");
    EXPECT_EQ(s_.CmpPath, fine);
    EXPECT_EQ(s_.ProgramsPath, "");
    EXPECT_EQ(s_.ProgramFileName, "ok");
}

}  // namespace
