// The connect sequence of the drive object against the simulated drive: connect online and
// offline, basic cells, title, reconnect outcomes with the drive stopped and restarted, close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "engine/Main.h"
#include "foundation/Authorizations.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramSwitches.h"
#include "foundation/XmlDocument.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace drive;
using namespace foundation;

namespace {

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string and no error, so a wrong path shows only later, when the description fails to load.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Goes on searching behind the text just inserted, so a replacement that contains the searched
// text is not replaced again. The searched text must not be empty: with a non-empty replacement
// the loop would not end. Text without a match comes back unchanged and without a sign, so a test
// whose pattern no longer fits the description would run on the unaltered one.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What the main frame is asked, in order.
class RecordingHost : public CQdHost {
  public:
    // The wording goes to titles and only the word "title" to events, so checks on the order of
    // events do not depend on what the title says.
    void SetFrameTitle(const std::string& title) override {
        titles.push_back(title);
        Note("title");
    }
    // Keeps the last text of each pane and adds no event.
    void SetStatusText(int pane, const std::string& text) override { status[pane] = text; }
    CFramePage ShownPage() const override { return page; }
    // Only the main dialog can have a window here, and only once a test has set mainDialog; 0
    // stands for no window.
    platform::WindowHandle PageWindow(CFramePage p) const override {
        return p == CFramePage::MainDialog ? mainDialog : 0;
    }
    void StoreMessageBarPlacement() override { Note("store-bar"); }
    void ResetPages() override { Note("reset-pages"); }
    void PauseBackgroundPolls() override { Note("pause-polls"); }
    void ResumeBackgroundPolls() override { Note("resume-polls"); }
    void StopPageRefresh() override { Note("stop-page-refresh"); }
    void StartPageStatusRefresh(int busType) override { Note("page-refresh " + std::to_string(busType)); }
    void RefreshMainDialog() override { Note("refresh-main"); }
    // The event is stored before the hook is called, so a hook that looks at events finds its own
    // event last. The hook runs inside the drive object's call, which lets a test look at the
    // drive object in the middle of a connect.
    void Note(const std::string& event) {
        events.push_back(event);
        if (onEvent) onEvent(event);
    }

    std::vector<std::string> titles;
    std::vector<std::string> events;
    // Called with each event as it comes.
    std::function<void(const std::string&)> onEvent;
    std::map<int, std::string> status;
    // Set by a test to pretend that the user has this page open.
    CFramePage page = CFramePage::None;
    platform::WindowHandle mainDialog = 0;
};

// The simulated drive on its own clock (so that its silence starts and ends when the test
// says), described by the given description, which the engine's tree holds too.
struct Rig {
    // Puts the description in two places that must agree: the file in the engine's tree, from
    // which the engine takes it, and the model that answers on the port. The unnamed stream is
    // destroyed at the end of its statement, so the file is complete before anything reads it.
    explicit Rig(const std::string& description) {
        std::ofstream(tree.Root() / "tree" / "1234_2_3_1.xml") << description;
        model = std::make_shared<drivesim::SimDriveModel>(clock);
        std::string error;
        EXPECT_TRUE(model->LoadText(description, &error)) << error;
        EXPECT_TRUE(model->SetText("UserDriveName", "Axis 1"));
        slave1 = &sim.AddDrive(1);
        drivesim::DescribeModbusDrive(*slave1, model);
        // Addresses 1 and 2 answer from the same model, so a silence or a changed value applies to
        // both.
        drivesim::DescribeModbusDrive(sim.AddDrive(2), model);
        port = sim.StartPty(&error);
        EXPECT_FALSE(port.empty()) << error;
        // The name must be the one the destructor unregisters.
        enginetest::RegisterPort("connectsequence", port);
    }
    ~Rig() {
        // The simulation is stopped first, while the model and the clock it works with still
        // exist, and the port's name is taken back after that.
        sim.Stop();
        enginetest::UnregisterPort("connectsequence");
    }
    // Silent from now on for the given time (model time).
    void Silence(int64_t forMs) {
        // The model counts from its construction.
        const int64_t from = clock.NowMs() - kStartMs + 1;
        std::string error;
        // The switch takes a start and a length. With the clock at 1000 and forMs at 5000, the
        // start is 1000 - 1000 + 1 = 1 and the switch reads "no-answer=1:5000".
        EXPECT_TRUE(
            model->ApplySwitch("no-answer=" + std::to_string(from) + ":" + std::to_string(forMs), &error))
            << error;
        // The silence starts 1 ms ahead, so 2 ms bring the model inside it. Without this step the
        // drive would still answer the next request, as nothing else here moves the clock.
        clock.Advance(2);
    }

    enginetest::DescriptionTree tree;
    // Must stay the clock's starting value: Silence subtracts it to turn clock time into the
    // model's own time.
    static constexpr int64_t kStartMs = 1000;
    // Declared before the model and the simulation, so it is created before them and destroyed
    // after them.
    platform::FakeClock clock{kStartMs};
    std::shared_ptr<drivesim::SimDriveModel> model;
    drivesim::DriveSim sim;
    // Points to the drive at address 1, which sim holds; a reconnect case uses it to change what
    // that address reports about itself.
    drivesim::SimDrive* slave1 = nullptr;
    std::string port;
};

// Wires a drive object to a simulated drive behind a pseudo terminal, with recorders in place of
// the main frame, the owner window, the connect dialog and the message boxes. A test calls Start
// first, since rig and qd are null until then, and then connects.
class ConnectSequence : public ::testing::Test {
  protected:
    // Connects nothing yet: between Start and Connect a test can still set hooks, the peer link or
    // the host's fields.
    void Start(const std::string& description = ReadText(drivetest::SimDescription())) {
        rig = std::make_unique<Rig>(description);
        qd = std::make_unique<CQd>(owner.Handle());
        qd->SetHost(&host);
        qd->ConnectionWindow().SetConnectDialog(&dialog);
    }
    // The drive object goes first, while the port and the simulated drive it may still talk to
    // exist. Messages left in the queue are then pumped, so that none reaches the next test.
    void TearDown() override {
        qd.reset();
        rig.reset();
        platform::PumpMessages();
    }
    // The connection string names the port, so the connect needs no dialog. The short timeout
    // keeps the tests with a silent drive quick. Returns 0 on success, otherwise the connect's
    // error code.
    int ConnectOnline() {
        qd->ConnectionWindow().SetConnectionString(rig->port + ":timeout 300");
        return qd->Connect();
    }
    // Sees only what has already arrived, so for a posted message the caller pumps the queue
    // first.
    bool OwnerGot(unsigned message) const {
        for (const platform::Message& m : owner.Messages())
            if (m.msg == message) return true;
        return false;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& q : prompts.Prompts().Asked()) out.push_back(q.text);
        return out;
    }
    // Compares the whole text of a message box; a part of it does not match.
    bool Told(const std::string& text) const {
        for (const std::string& t : Texts())
            if (t == text) return true;
        return false;
    }

    // Mutable because the const helpers above go through Prompts().
    mutable enginetest::PromptScope prompts;
    platform::RecordingSink owner;
    RecordingHost host;
    drivetest::FakeConnectDialog dialog;
    std::unique_ptr<Rig> rig;
    // Declared last, so that it is destroyed before the recorders and the rig even if TearDown did
    // not reset it.
    std::unique_ptr<CQd> qd;
};

// Compares what the connect left in the current set with the model's own values, then checks that
// the polling groups exist while connected and are gone after the close.
TEST_F(ConnectSequence, OnlineWithAConnectionStringReadsTheBasicCellsAndShowsTheDrive) {
    Start();
    ASSERT_EQ(ConnectOnline(), 0) << qd->ConnectionWindow().LastMessage();
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_TRUE(qd->IsConnected());

    const CParamData& set = qd->CurrentSet();
    for (const char* name :
         {"VelocityUnit", "CurrentLoopType", "PositionResolution", "Polarity", "HoldCurrent"}) {
        const CParamDw* cell = set.FindNamed(name);
        ASSERT_NE(cell, nullptr) << name;
        EXPECT_EQ(cell->Status(), kCellValid) << name;
        // The model's values are signed and the cell's unsigned; the cast makes a negative value
        // compare by its bit pattern.
        EXPECT_EQ(cell->Value(), static_cast<uint32_t>(*rig->model->ReadValue(name))) << name;
    }
    EXPECT_NE(set.FindNamed("PolePitch")->Status(), kCellValid)
        << "a rotary motor's pole pitch is not read at connect";
    EXPECT_EQ(qd->DigitalInputCell(), "PhisicalDigitalInputStatus");
    EXPECT_EQ(qd->State().modeCell, "ModeOfOperationDisplay");

    ASSERT_FALSE(host.titles.empty());
    // Titles are compared exactly, so the two spaces after the drive's name are part of the
    // expectation.
    EXPECT_EQ(host.titles.back(),
              "Tunova - " + GetDeviceFamilyName(1) + " - Axis 1  - " + qd->State().versionText);
    // The status groups run and fill the current set.
    EXPECT_GE(qd->Polling().stateGroup, 0);
    EXPECT_GE(qd->Polling().motionGroup, 0);
    EXPECT_GE(qd->Polling().unitsGroup, 0);
    qd->CloseConnection(true);
    // A group index of -1 means that there is no such group.
    EXPECT_EQ(qd->Polling().stateGroup, -1);
    EXPECT_FALSE(qd->IsConnected());
}

// The connect's own exchanges run on the caller's thread, the window's: the node guard the engine
// starts with the node waits for their end (its arming would hold the node meanwhile), and runs
// once the connect is over.
TEST_F(ConnectSequence, TheNodeGuardWaitsForTheConnectsOwnExchanges) {
    Start();
    std::vector<std::string> guarded;
    // Samples the guard at each host event, which is how the test sees into the connect from the
    // same thread. The engine pointer is tested because events may come before there is an engine.
    host.onEvent = [&](const std::string& event) {
        engine::CMain* engine = qd->ConnectionWindow().Engine();
        if (qd->IsConnected() && engine != nullptr && engine->NodeguardRunning()) guarded.push_back(event);
    };
    ASSERT_EQ(ConnectOnline(), 0) << qd->ConnectionWindow().LastMessage();
    // The hook refers to the local list, while the host outlives the test body and hears of the
    // close too. It is therefore removed before the list goes out of scope.
    host.onEvent = nullptr;
    EXPECT_EQ(guarded, std::vector<std::string>{}) << testing::PrintToString(host.events);
    // Shows that the guard does start in the end; without this, the empty list above would also
    // pass with a guard that never ran.
    EXPECT_TRUE(qd->ConnectionWindow().Engine()->NodeguardRunning());
    qd->CloseConnection(true);
}

// Renames two items in the description, so that the drive and the engine both lack the original
// names. One has a substitute the drive object falls back to, the other has none.
TEST_F(ConnectSequence, MissingItemsAreMarkedAndTheDigitalInputFallsBack) {
    std::string description = ReadText(drivetest::SimDescription());
    description = Replaced(description, "name=\"PhisicalDigitalInputStatus\"", "name=\"DigitalInputStatus\"");
    // The closing quote belongs to the pattern, so names that merely begin with HoldCurrent are
    // left alone.
    description = Replaced(description, "name=\"HoldCurrent\"", "name=\"HoldCurrentGone\"");
    Start(description);
    ASSERT_EQ(ConnectOnline(), 0) << qd->ConnectionWindow().LastMessage();
    EXPECT_EQ(qd->DigitalInputCell(), "DigitalInputStatus");
    const CParamDw* hold = qd->CurrentSet().FindNamed("HoldCurrent");
    ASSERT_NE(hold, nullptr);
    // A missing item keeps its cell in the set and is marked there, so a caller finds a cell with
    // a status and not a null pointer. The next check shows that the cells after it are still
    // read.
    EXPECT_EQ(hold->Status(), kCellNonexistent);
    EXPECT_EQ(qd->CurrentSet().FindNamed("Polarity")->Status(), kCellValid);
    qd->CloseConnection(true);
}

// Group 0 counts as a missing group. The connect must then give the reason in a message box,
// return 7 and leave neither polling nor node guard behind.
TEST_F(ConnectSequence, AConfigurationThatFailsToLoadGivesSevenAndLeavesNothingConnected) {
    Start(Replaced(ReadText(drivetest::SimDescription()), "group=\"1\"", "group=\"0\""));
    EXPECT_EQ(ConnectOnline(), 7);
    EXPECT_FALSE(qd->IsConnected());
    EXPECT_TRUE(Told("Configuration file corrupted: missing group type attribute"));
    // Nothing was started on the node.
    EXPECT_EQ(qd->Polling().stateGroup, -1);
    EXPECT_FALSE(qd->ConnectionWindow().Engine()->NodeguardRunning());
}

// With m_fromFiles set, Connect takes the node from a parameters file and not from the port. The
// value 4096 checked below stands only in that file, which proves where the cell came from.
TEST_F(ConnectSequence, OfflineFromTheHostsParametersFile) {
    Start();
    const std::filesystem::path file = rig->tree.Root() / "host.xml";
    std::ofstream(file)
        << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" HwRev=\"1\" "
           "Descr=\"Simulated servo drive\"><PARAMETERS>"
           "<DATA Name=\"PositionResolution\" Value=\"4096\"/>"
           "</PARAMETERS></DEVICE></DEVICE_PARAMETER>";
    // The host's side as the peer-tool link holds it after the host's start-up information.
    qd->PeerLink().m_file.m_fromFiles = true;
    qd->PeerLink().m_paramFile = file.string();
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    EXPECT_TRUE(qd->IsConnected());
    EXPECT_TRUE(qd->IsOffline());
    // Online this cell is ModeOfOperationDisplay; offline the drive object uses the commanded
    // mode, as no drive reports an actual one.
    EXPECT_EQ(qd->State().modeCell, "ModeOfOperation");
    EXPECT_EQ(qd->CurrentSet().FindNamed("PositionResolution")->Value(), 4096u);
    ASSERT_FALSE(host.titles.empty());
    EXPECT_EQ(host.titles.back(), "Tunova -  O F F L I N E - Simulated servo drive");
    qd->CloseConnection(true);
}

// Asks twice for the name, since the two sides of the hand-over each work it out for themselves,
// then connects through a file of that name.
TEST_F(ConnectSequence, TheHostsTemporaryFileLivesInTheProcesssPrivateFolderAndIsDeletedAfterUse) {
    Start();
    qd->PeerLink().m_title = "Axis/1";
    std::string a, b;
    qd->GetTempParamFileName(a);
    qd->GetTempParamFileName(b);
    EXPECT_EQ(a, b) << "both sides of the hand-over name the same file";
    const std::filesystem::path path(a);
    // The slash in the title "Axis/1" becomes an underscore; left in, it would name a subfolder.
    EXPECT_EQ(path.filename(), "Axis_1_paramtmp.xml");
    EXPECT_NE(path.parent_path(), platform::TempFolder()) << "not in the shared temporary folder";
    // Masked to the permission bits, the folder must allow its owner everything and group and
    // others nothing.
    EXPECT_EQ(std::filesystem::status(path.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(path.parent_path(), platform::PrivateTempFolder());

    std::ofstream(a)
        << ReadText(drivetest::SimDescription()).substr(0, 0)
        << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" HwRev=\"1\" "
           "Descr=\"Simulated servo drive\"><PARAMETERS/></DEVICE></DEVICE_PARAMETER>";
    // No m_paramFile is set here, so the connect has to find the file by the name worked out
    // above.
    qd->PeerLink().m_file.m_fromFiles = true;
    ASSERT_EQ(qd->Connect(), 0);
    EXPECT_FALSE(std::filesystem::exists(a)) << "the handed-over file is deleted after the connect";
    qd->CloseConnection(true);
}

// Steps one connected drive object through the states that shape the title and compares the text
// after each step.
TEST_F(ConnectSequence, TitleTable) {
    Start();
    struct Case {
        const char* what;
        std::function<void(CQd&)> set;
        std::string title;
    };
    const std::string family = GetDeviceFamilyName(1);
    ASSERT_EQ(ConnectOnline(), 0);
    const std::string version = qd->State().versionText;
    // The cases build on each other and must keep their order: each changes only a few fields and
    // inherits the rest. "No family, without a name" has an empty name only because the second
    // case cleared it, and "host offline" is offline only because the case before it set
    // m_fromFiles.
    const std::vector<Case> cases = {
        {"connected with a name", [](CQd&) {}, "Tunova - " + family + " - Axis 1  - " + version},
        {"connected without a name", [](CQd& q) { q.Identity().userDriveName.clear(); },
         "Tunova - " + family + " - " + version},
        {"boot loader only", [](CQd& q) { q.State().bootOnly = true; },
         "Tunova - " + family + " - FIRMWARE MISSING: BOOT ONLY !"},
        // A supply unit's group names no family: no empty part between dashes.
        {"no family, boot loader only", [](CQd& q) { q.State().group = 20; },
         "Tunova - FIRMWARE MISSING: BOOT ONLY !"},
        {"no family, without a name", [](CQd& q) { q.State().bootOnly = false; }, "Tunova - " + version},
        {"no family, with a name", [](CQd& q) { q.Identity().userDriveName = "Axis 1"; },
         "Tunova - Axis 1 - " + version},
        {"host node",
         [](CQd& q) {
             q.State().bootOnly = false;
             q.PeerLink().m_file.m_fromFiles = true;
             q.HostSession().connectedToHostNode = true;
             q.HostSession().nodeTitle1 = "Line";
             q.HostSession().nodeTitle2 = "Axis";
         },
         "Tunova - CONNECTED TO Line Axis"},
        {"host offline",
         [](CQd& q) {
             // With m_fromFiles still set, dropping the host node alone turns the title from
             // "CONNECTED TO" into the offline one.
             q.HostSession().connectedToHostNode = false;
             q.Identity().userDriveName = "A";
         },
         "Tunova -  O F F L I N E  - A - Simulated servo drive"},
    };
    for (const Case& c : cases) {
        c.set(*qd);
        qd->UpdateWindowTitle();
        EXPECT_EQ(host.titles.back(), c.title) << c.what;
    }
    // The host fields were set by hand and have to be taken back, so that the close and the last
    // title run as for a plain drive.
    qd->HostSession() = CQd::CHostSession{};
    qd->PeerLink().m_file.m_fromFiles = false;
    qd->CloseConnection(true);
    qd->UpdateWindowTitle();
    EXPECT_EQ(host.titles.back(), "Tunova - NO DRIVE CONNECTED");
}

// Reconnect outcomes: the drive goes silent (stopped) and answers again (restarted) as the
// test's clock says; the dialog's answers come from the test.
struct ReconnectCase {
    const char* name;
    // As the table below uses them: 1 searches for the node again, 2 goes offline, 3 asks for a
    // new connection, 4 exits.
    std::vector<int> answers;     // of the reconnect dialog
    std::vector<int> boxAnswers;  // message boxes in order (default: OK/cancel)
    bool restartBeforeSecond;     // the drive answers again before the second answer
    // Runs after the connect and before the reconnect, to bring about the fault; null leaves the
    // drive as it is.
    std::function<void(Rig&, CQd&)> before;
    // offlineAfter is looked at only when connectedAfter is true.
    bool connectedAfter, offlineAfter;
    unsigned ownerMessage;  // 0: none
    // Texts that must have been shown, in whatever order; further boxes do not fail the case.
    std::vector<std::string> told;
};

// GoogleTest finds this by its name and argument type and prints the case's name in place of a
// dump of its bytes.
void PrintTo(const ReconnectCase& c, std::ostream* os) {
    *os << c.name;
}

class ReconnectOutcomes : public ConnectSequence, public ::testing::WithParamInterface<ReconnectCase> {};

// Connects, brings about the case's fault, then runs the reconnect with the scripted answers and
// compares the state, the owner's messages and the boxes with the table row.
TEST_P(ReconnectOutcomes, AsTheDialogAndTheDriveDecide) {
    const ReconnectCase& c = GetParam();
    Start();
    ASSERT_EQ(ConnectOnline(), 0) << qd->ConnectionWindow().LastMessage();
    platform::RecordingSink notice;
    qd->SetReconnectNotice(notice.Handle(), "errors");
    // Queued before the fault and the reconnect, because the boxes come up inside those calls and
    // need their answers ready.
    for (int a : c.boxAnswers) prompts.Prompts().PushAnswer(a);
    if (c.before) c.before(*rig, *qd);

    size_t asked = 0;
    std::vector<bool> flags;
    qd->Hooks().reconnectPrompt = [&](bool up) {
        flags.push_back(up);
        // One answer has been used, so this is the second prompt. The 10000 ms step goes past the
        // 5000 ms silence of the "reconnected" case, and the search that follows finds the drive.
        if (asked == 1 && c.restartBeforeSecond) rig->clock.Advance(10000);
        // Once the script is used up the answer is exit, which keeps a reconnect that goes on
        // asking from looping for ever.
        return asked < c.answers.size() ? c.answers[asked++] : CQd::kRetryExit;
    };
    // Drops what the connect sent, so that OwnerGot speaks of the reconnect alone.
    owner.Clear();
    const auto start = std::chrono::steady_clock::now();
    qd->ReconnectNode(true);
    // Measured in real time: a silence of 60000 ms is model time, and the reconnect must give up
    // by its own timeouts without waiting for it to pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    platform::PumpMessages();

    EXPECT_EQ(asked, c.answers.size()) << c.name;
    EXPECT_EQ(qd->IsConnected(), c.connectedAfter) << c.name;
    if (c.connectedAfter) {
        EXPECT_EQ(qd->IsOffline(), c.offlineAfter) << c.name;
    }
    if (c.ownerMessage != 0) {
        EXPECT_TRUE(OwnerGot(c.ownerMessage)) << c.name;
    }
    for (const std::string& text : c.told) EXPECT_TRUE(Told(text)) << c.name << ": " << text;
    // These checks hang on the case's name; renaming it in the table means changing it here too.
    if (std::string(c.name) == "reconnected") {
        EXPECT_EQ(notice.Count(), 1u);
        uint32_t value = 0;
        EXPECT_EQ(qd->ReadCell("PositionResolution", &value), 0) << qd->LastErrorText();
        EXPECT_FALSE(qd->CyclicReadsPaused()) << "background reads resumed";
    }
    // A new connection is started through a message to the owner, and the pages have to be reset
    // with it.
    if (c.ownerMessage == kFrameConnectSequenceMessage) {
        EXPECT_NE(std::find(host.events.begin(), host.events.end(), "reset-pages"), host.events.end());
    }
    qd->CloseConnection(true);
}

// Silences of 60000 ms outlast their cases because the clock is not moved on in them. In the rows
// that exit, the node stays connected: the owner only gets WM_CLOSE, and closing the connection is
// left to what follows.
const ReconnectCase kReconnectCases[] = {
    {"reconnected",
     {1, 1},
     {},
     true,
     [](Rig& r, CQd&) { r.Silence(5000); },
     true,
     false,
     0,
     {"Node not found.", "Node correctly reconnected"}},
    {"not found, then exit",
     {1, 4},
     {},
     false,
     [](Rig& r, CQd&) { r.Silence(60000); },
     true,
     false,
     platform::WM_CLOSE,
     {"Node not found."}},
    {"another drive, new connection",
     {1},
     {platform::IDYES},
     false,
     [](Rig& r, CQd&) {
         // Address 1 now reports another version of component 1234, and the firmware text below is
         // changed to agree with it. The reconnect thus gets an answer from a drive that is not
         // the one it was connected to, and asks about it.
         r.slave1->ReplaceComponents({{12, 1, 0, 0, 0, 0, {{1, 1}}}, {1234, 3, 0, 0, 0, 0, {{1, 3}}}});
         drivesim::SimDomain text;
         const std::string firmware = "Firmware 1234 v.3.0.0";
         // Copies the characters alone, without a terminating zero.
         text.bytes.assign(firmware.begin(), firmware.end());
         r.slave1->SetDomain(114, text);
     },
     false,
     false,
     kFrameConnectSequenceMessage,
     {}},
    {"node lost by the engine",
     {1},
     {},
     false,
     [](Rig&, CQd& q) { q.ConnectionWindow().Record().firstNode = 2; },
     false,
     false,
     0,
     {"Internal error, please make a new connection to the node"}},
    {"offline",
     {2},
     {},
     false,
     [](Rig& r, CQd&) { r.Silence(60000); },
     true,
     true,
     0,
     {"Offline mode activated"}},
    // A node the engine no longer holds sends nothing already: offline is where the user goes.
    {"offline with the node gone from the engine",
     {2},
     {},
     false,
     [](Rig&, CQd& q) { q.ConnectionWindow().Record().firstNode = 2; },
     true,
     true,
     0,
     {"Offline mode activated"}},
    {"not found, then offline",
     {1, 2},
     {},
     false,
     [](Rig& r, CQd&) { r.Silence(60000); },
     true,
     true,
     0,
     {"Node not found.", "Offline mode activated"}},
    {"new connection", {3}, {}, false, nullptr, false, false, kFrameConnectSequenceMessage, {}},
    {"exit", {4}, {}, false, nullptr, true, false, platform::WM_CLOSE, {}},
};

INSTANTIATE_TEST_SUITE_P(Drive, ReconnectOutcomes, ::testing::ValuesIn(kReconnectCases),
                         [](const ::testing::TestParamInfo<ReconnectCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ from each other. "not found, then exit"
                             // becomes "not_found__then_exit".
                             std::string name;
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The drive keeps answering here: going offline is the user's choice and needs no fault.
TEST_F(ConnectSequence, OfflineSwitchShowsTheOfflineTitle) {
    Start();
    ASSERT_EQ(ConnectOnline(), 0);
    // The main dialog has to be the shown page for the refresh expected at the end.
    host.page = CFramePage::MainDialog;
    qd->Hooks().reconnectPrompt = [](bool) { return CQd::kRetryOffline; };
    qd->ReconnectNode(true);
    EXPECT_TRUE(qd->SwitchedOffline());
    EXPECT_EQ(qd->OfflineTitle(), "OFFLINE - Axis 1  - Simulated servo drive");
    EXPECT_EQ(host.titles.back(), "Tunova -  O F F L I N E  - Axis 1 - Simulated servo drive");
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "refresh-main"), host.events.end());
    qd->CloseConnection(true);
}

// No reconnectPrompt hook is set, so nobody can answer. The reconnect must end offline and neither
// wait nor drop the connection.
TEST_F(ConnectSequence, WithoutADialogTheReconnectGoesOffline) {
    Start();
    ASSERT_EQ(ConnectOnline(), 0);
    rig->Silence(60000);
    qd->ReconnectNode(true);
    EXPECT_TRUE(qd->IsConnected());
    EXPECT_TRUE(qd->IsOffline());
    qd->CloseConnection(true);
}

TEST_F(ConnectSequence, CloseWhileTheSystemManagerThreadIsStuckJoinsIt) {
    Start();
    ASSERT_EQ(ConnectOnline(), 0);
    // A command thread that ignores its event until its stop flag is seen (at most every 100 ms).
    std::atomic<bool> run{true};
    // Lets the test begin the close only after the thread is inside its loop.
    std::atomic<bool> stuckInside{false};
    // Shared with the thread, which captures its own copy of the pointer; the memory lives until
    // both have let go of it.
    auto state = std::make_shared<std::vector<int>>(1000, 7);
    std::thread thread([&run, &stuckInside, state] {
        while (run) {
            stuckInside = true;
            (*state)[0] += 1;  // touches memory that must outlive the thread
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    while (!stuckInside) std::this_thread::yield();
    bool joined = false;
    // Stands in for stopping the system manager. The flag is cleared before the join, which
    // otherwise would not return. Should the close not call this hook, the thread would still be
    // joinable at the end of the test and its destructor would terminate the process.
    qd->Hooks().stopSystemManager = [&] {
        run = false;
        thread.join();
        joined = true;
    };
    const auto start = std::chrono::steady_clock::now();
    qd->CloseConnection(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(joined);
    EXPECT_FALSE(thread.joinable());
    state.reset();
    EXPECT_FALSE(qd->IsConnected());
}

// Sets up a tuning group and an I/O group first, so that the -1 and 0 checked afterwards are the
// work of the close and not the starting values.
TEST_F(ConnectSequence, CloseTellsThePagesAndReleasesTheNode) {
    Start();
    platform::RecordingSink mainDialog;
    host.mainDialog = mainDialog.Handle();
    ASSERT_EQ(ConnectOnline(), 0);
    qd->CreateTuningGroup(1);
    qd->AcquireIoGroup(4);
    // Cleared so that front() below is the first event of the close: the message bar's placement
    // is stored before anything else is asked of the frame.
    host.events.clear();
    qd->CloseConnection(false);
    // The page's message is posted and arrives only when the queue is pumped.
    platform::PumpMessages();
    ASSERT_EQ(mainDialog.Count(), 1u);
    EXPECT_EQ(mainDialog.Messages()[0].msg, kPageConnectionClosedMessage);
    EXPECT_EQ(qd->Polling().tuningGroup1, -1);
    EXPECT_EQ(qd->Polling().tuningGroup2, -1);
    EXPECT_EQ(qd->Polling().ioGroup, -1);
    EXPECT_EQ(qd->Polling().ioUsers, 0u);
    EXPECT_EQ(host.events.front(), "store-bar");
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "stop-page-refresh"), host.events.end());
}

// Each name is read back from the drive by an upload, so the check covers the transfer both ways
// and not a copy kept in the drive object.
TEST_F(ConnectSequence, UserDriveNameGoesDownAndComesBackUp) {
    Start();
    ASSERT_EQ(ConnectOnline(), 0);
    std::string name;
    ASSERT_EQ(qd->UploadString("UserDriveName", name), 0) << qd->LastErrorText();
    EXPECT_EQ(name, "Axis 1");
    ASSERT_EQ(qd->DownloadUserDriveName("Spindle"), 0) << qd->LastErrorText();
    ASSERT_EQ(qd->UploadString("UserDriveName", name), 0) << qd->LastErrorText();
    EXPECT_EQ(name, "Spindle");
    // A name longer than the item is cut to it, never written past it.
    const std::string longName(150, 'n');
    ASSERT_EQ(qd->DownloadUserDriveName(longName), 0) << qd->LastErrorText();
    ASSERT_EQ(qd->UploadString("UserDriveName", name), 0) << qd->LastErrorText();
    // Of the 150 characters 99 remain, and the download still reports success: too long a name is
    // shortened, not refused.
    EXPECT_EQ(name, std::string(99, 'n'));
    qd->CloseConnection(true);
}

// The description's variables and I/O lists reach the parameter model with the connection, and
// a variable the drive's vocabulary lacks is left out.
TEST_F(ConnectSequence, VariablesAndIoListsComeFromTheDescription) {
    std::string description = ReadText(drivetest::SimDescription());
    const std::string anchor = "<VARIABLE Name=\"ActualPosition\"";
    const size_t at = description.find(anchor);
    ASSERT_NE(at, std::string::npos);
    // The unknown variable goes in front of ActualPosition. Were it kept, "Ghost" would be the
    // first title, and the check on titles[0] would fail as well as the count.
    description.insert(at, "<VARIABLE Name=\"NoSuchVariable\" Title=\"Ghost\"/>");
    Start(description);
    ASSERT_EQ(ConnectOnline(), 0) << qd->ConnectionWindow().LastMessage();
    const CParametri& parameters = qd->Parameters();
    std::vector<std::string> titles;
    for (const auto& v : parameters.variables) titles.push_back(v->title);
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles[0], "Actual position");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Ghost"), 0) << "not in the drive's vocabulary";
    const auto current = std::find_if(parameters.variables.begin(), parameters.variables.end(),
                                      [](const auto& v) { return v->name == "CurrentActual"; });
    ASSERT_NE(current, parameters.variables.end());
    // Factor and decimals belong together: a raw value of 1500 times 0.001 is 1.500, shown with
    // three decimals.
    EXPECT_DOUBLE_EQ((*current)->factor, 0.001);
    EXPECT_EQ((*current)->decimals, 3);
    // The order of the lists matters to the indexes below: 0 is a digital input, 8 the first
    // output and 12 an analog one.
    ASSERT_EQ(parameters.ioLists.size(), 16u);
    EXPECT_EQ(parameters.ioLists[0]->vocabularyName, "DigitalInput0Function");
    EXPECT_EQ(parameters.ioLists[0]->analog, 0u);
    EXPECT_FALSE(parameters.ioLists[0]->elements.empty());
    EXPECT_EQ(parameters.ioLists[8]->mode, 1u) << "the first output";
    EXPECT_EQ(parameters.ioLists[12]->analog, 1u);
    EXPECT_EQ(qd->Description().debounceTime, 2);
    qd->CloseConnection(true);
    // A second connection reads them again, not twice.
    ASSERT_EQ(ConnectOnline(), 0);
    // The lists must be emptied before they are filled again; appended to the old ones they would
    // number 32.
    EXPECT_EQ(qd->Parameters().ioLists.size(), 16u);
    EXPECT_EQ(qd->Parameters().variables.size(), titles.size());
    qd->CloseConnection(true);
}

// Changes the key directly in the model, behind the drive object's back, so that WriteAccessKey
// meets a value other than the current code and has to write.
TEST_F(ConnectSequence, AccessKeyIsWrittenWhenItDiffers) {
    Start();
    ASSERT_EQ(ConnectOnline(), 0);
    ASSERT_TRUE(rig->model->Set("enabling_key", 1234));
    qd->WriteAccessKey();
    EXPECT_EQ(*rig->model->ReadValue("enabling_key"),
              static_cast<int64_t>(GetAuthorizations().GetCurrentCode()));
    qd->CloseConnection(true);
}

TEST_F(ConnectSequence, TheProgramMachineIsOpenedOnlineOnly) {
    Start();
    int ready = 0;
    uint16_t messageSize = 0;
    // Counts the openings and keeps the message size, which is above 0 only after the machine has
    // answered the opening exchange.
    qd->Hooks().programMachineReady = [&](const engine::CVMComm& vm) {
        ++ready;
        messageSize = vm.MaxMessageSize();
    };
    ASSERT_EQ(ConnectOnline(), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_GT(messageSize, 0) << "the opening exchange sized the machine's messages";
    qd->CloseConnection(true);

    const std::filesystem::path file = rig->tree.Root() / "host.xml";
    std::ofstream(file)
        << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" "
           "HwRev=\"1\" Descr=\"Simulated servo drive\"><PARAMETERS/></DEVICE></DEVICE_PARAMETER>";
    qd->PeerLink().m_file.m_fromFiles = true;
    qd->PeerLink().m_paramFile = file.string();
    ASSERT_EQ(qd->Connect(), 0);
    // The count stays at the 1 of the online connect, so the hook was not called a second time.
    EXPECT_EQ(ready, 1) << "an offline node has no program machine";
    qd->CloseConnection(true);
}

// A host-mode offline drive of the newer naming without a motor gets the configuration hint.
TEST_F(ConnectSequence, MotorHelpForAHostConfigurationWithoutAMotor) {
    struct Case {
        const char* name;
        const char* motorValue;  // nullptr: the file has no motor identifier
        bool createDefault;
        bool shown;
    };
    const Case cases[] = {
        {"no motor identifier in the file", nullptr, false, true},
        {"a zero motor identifier", "00000000-0000-0000-0000-000000000000", false, true},
        {"a motor", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", false, false},
    };
    // Group 11 and the dotted name "Motor.Guid" make the drive one of the newer naming;
    // MotorIdCell is checked against that name below.
    std::string description = ReadText(drivetest::SimDescription());
    description = Replaced(description, "group=\"1\"", "group=\"11\"");
    description = Replaced(description, "name=\"MotorGuid\"", "name=\"Motor.Guid\"");
    Start(description);
    // One drive object serves the cases in turn. Each rewrites the host's file, connects and
    // closes again, so that the next one starts unconnected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = rig->tree.Root() / "host.xml";
        std::string data;
        // Without a value the whole DATA element is left out, which is different from an element
        // with a zero identifier; both must count as no motor.
        if (c.motorValue) data = std::string("<DATA Name=\"Motor.Guid\" Value=\"") + c.motorValue + "\"/>";
        std::ofstream(file) << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" "
                               "HwRev=\"1\" Descr=\"Simulated servo drive\"><PARAMETERS>"
                            << data << "</PARAMETERS></DEVICE></DEVICE_PARAMETER>";
        qd->PeerLink().m_file.m_fromFiles = true;
        qd->PeerLink().m_paramFile = file.string();
        qd->PeerLink().m_title = "Axis 7";
        qd->PeerLink().m_createDefaultParamFile = c.createDefault;
        std::vector<std::string> shown;
        // Set anew in each round because it refers to that round's own list.
        qd->Hooks().showMotorHelp = [&](const std::string& caption) { shown.push_back(caption); };
        ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
        ASSERT_TRUE(qd->IsOffline());
        EXPECT_EQ(qd->MotorIdCell(), "Motor.Guid");
        // The hint must come exactly once, with the host's title as its caption, or not at all.
        EXPECT_EQ(shown, c.shown ? std::vector<std::string>{"Axis 7"} : std::vector<std::string>{});
        qd->CloseConnection(true);
    }
}

}  // namespace
