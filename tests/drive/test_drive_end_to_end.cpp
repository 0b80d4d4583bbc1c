// The drive object against the simulated drive on loopback: it connects through its connection
// window, identifies the drive, loads the configuration for its identity and reads and writes
// by name; offline it works from a saved parameters file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drive/FirmwareUpdate.h"
#include "drive/Qd.h"
#include "engine/Main.h"
#include "foundation/ProgramSwitches.h"
#include "foundation/XmlDocument.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace drive;
using namespace foundation;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

class DriveEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(drive.model->SetText("UserDriveName", "Axis 1"));
        qd = std::make_unique<CQd>(0);
        qd->ConnectionWindow().SetConnectDialog(&dialog);
    }
    void TearDown() override {
        qd.reset();
        enginetest::UnregisterPort("driveobject");
        g_MirelBox = false;
    }

    std::string StartPty() {
        std::string error;
        const std::string port = drive.sim.StartPty(&error);
        EXPECT_FALSE(port.empty()) << error;
        enginetest::RegisterPort("driveobject", port);
        return port;
    }
    int StartBox() {
        std::string error;
        const int port = drive.sim.StartTcp(0, &error);
        EXPECT_GT(port, 0) << error;
        g_MirelBox = true;
        CConnectionRecord& r = qd->ConnectionWindow().Record();
        r.bcAddress = kLoopback;
        r.boxPort = static_cast<uint16_t>(port);
        return port;
    }
    void ExpectIdentified() {
        EXPECT_TRUE(qd->IsConnected());
        EXPECT_FALSE(qd->IsOffline());
        EXPECT_EQ(qd->State().sw, 1234u);
        EXPECT_EQ(qd->State().hw, 12u);
        EXPECT_EQ(qd->State().description, "Simulated servo drive");
        EXPECT_EQ(qd->State().group, 1);
        EXPECT_EQ(qd->State().className, "servo");
        EXPECT_EQ(qd->State().busType, 2);
        ASSERT_NE(qd->DriveData(), nullptr);
        EXPECT_NE(qd->DriveData()->FindNode("SystemManager"), nullptr);
        EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
    }
    void SilentDriveCostsTheGroupOneTimeOut();
    void SilenceMetWhileWaitingCostsNothingMore();
    void SilenceMetWaitingForTheDriveObjectCostsNothingMore();
    void PauseAfterASilentPassHandsItsFailureOn();
    // Reads and writes by name, with units and with a factor, and the text items.
    void ReadAndWriteByName() {
        uint32_t value = 0;
        ASSERT_EQ(qd->ReadCell("PositionResolution", &value), 0) << qd->LastErrorText();
        EXPECT_EQ(value, 10000u);
        ASSERT_EQ(qd->WriteUnitValue(CUnitConversion::kVelocity, "MaxVelocity", 1234.6), 0)
            << qd->LastErrorText();
        ASSERT_EQ(qd->ReadCell("MaxVelocity", &value), 0);
        EXPECT_EQ(value, 1235u);
        CParamDw cell;
        ASSERT_EQ(qd->WriteEditValue("MaxCurrent", "2.5", "M", 2, &cell), 0) << qd->LastErrorText();
        EXPECT_EQ(cell.Value(), 1u);
        ASSERT_EQ(qd->ReadCell("MaxCurrent", &value), 0);
        EXPECT_EQ(value, 1u);

        EXPECT_EQ(qd->ReadCell("NoSuchItem", &value), -303);
        EXPECT_EQ(qd->LastErrorText(), "Internal error: cell 'NoSuchItem' not found");
        std::string text;
        qd->GetLastErrorText("", text, qd->ResultCode());
        EXPECT_EQ(text, "cell item not found");

        EXPECT_TRUE(qd->Identity().systemManager);
        EXPECT_EQ(qd->Identity().hardwareRevision,
                  static_cast<int32_t>(*drive.model->ReadValue("rd_hw_rev")));
    }

    drivetest::DriveTree tree;
    enginetest::PromptScope prompts;
    drivetest::SimulatedDrive drive;
    drivetest::FakeConnectDialog dialog;
    std::unique_ptr<CQd> qd;
};

TEST_F(DriveEndToEnd, SerialConnectIdentifyReadWriteCloseAndReconnect) {
    const std::string port = StartPty();
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 1000");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    EXPECT_EQ(dialog.runs, 0) << "a connection string connects without the dialog";
    ExpectIdentified();
    ReadAndWriteByName();
    std::string connection;
    qd->GetConnectionText(connection);
    EXPECT_EQ(connection, port);

    // Background reads paused and resumed around a read.
    EXPECT_EQ(qd->PauseCyclicReads(), 0) << qd->ConnectionWindow().Engine()->ErrorText();
    EXPECT_TRUE(qd->CyclicReadsPaused());
    uint32_t paused = 0;
    EXPECT_EQ(qd->ReadCell("PositionResolution", &paused), 0);
    EXPECT_EQ(qd->ResumeCyclicReads(), 0);
    EXPECT_FALSE(qd->CyclicReadsPaused());

    qd->CloseConnection(false);
    EXPECT_FALSE(qd->IsConnected());
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 1000");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    uint32_t value = 0;
    EXPECT_EQ(qd->ReadCell("PositionResolution", &value), 0) << qd->LastErrorText();
    qd->CloseConnection(true);
}

namespace {

int CountComponents(const foundation::CXmlNode& node) {
    int count = node.Name() == "Component" ? 1 : 0;
    for (const foundation::CXmlNode* child : node.Children()) count += CountComponents(*child);
    return count;
}

}  // namespace

// A refresh reads the drive's three components once each (their own lists are empty), and the next
// refresh replaces the tree rather than adding to it.
TEST_F(DriveEndToEnd, ComponentTreeIsReadOnceAndReplacedByARefresh) {
    const std::string port = StartPty();
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 1000");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    for (int refresh = 0; refresh < 2; ++refresh) {
        EXPECT_EQ(qd->Checker().Refresh(nullptr), "");
        const foundation::CXmlNode& root = qd->Checker().GetComponentsDocument().Root();
        EXPECT_EQ(CountComponents(root), 3) << "refresh " << refresh;
        EXPECT_EQ(root.Children().size(), 3u);
    }
    qd->CloseConnection(true);
}

// The component tree is read through the identity checker's own link, past the drive object's
// exchanges: while it reads, another thread's reads go on and neither takes the other's answer (one
// taken cost the other a time-out, and a drive thought lost).
TEST_F(DriveEndToEnd, ARefreshBesideAnotherThreadsReadsTakesNoAnswerOfTheirs) {
    for (const bool box : {false, true}) {
        SCOPED_TRACE(box ? "behind the box" : "on the serial line");
        if (box) {
            StartBox();
            qd->ConnectionWindow().SetConnectionString("MIREL:timeout 1000");
        } else {
            qd->ConnectionWindow().SetConnectionString(StartPty() + ":timeout 1000");
        }
        ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<int> failed{0};
        std::thread reader([&] {
            while (!stop.load()) {
                uint32_t value = 0;
                if (qd->ReadCell("PositionResolution", &value) != 0 || value != 10000u) ++failed;
                ++reads;
            }
        });
        CQdCompatDrive link(*qd);
        for (int refresh = 0; refresh < 10 && failed.load() == 0; ++refresh)
            EXPECT_EQ(qd->Checker().Refresh(&link), "") << "refresh " << refresh;
        stop = true;
        reader.join();
        EXPECT_GT(reads.load(), 0);
        EXPECT_EQ(failed.load(), 0) << "of " << reads.load() << " reads";
        EXPECT_EQ(CountComponents(qd->Checker().GetComponentsDocument().Root()), 3);
        qd->CloseConnection(true);
    }
}

TEST_F(DriveEndToEnd, BoxConnectOverTcp) {
    StartBox();
    qd->ConnectionWindow().SetConnectionString("MIREL:timeout 1000");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    ExpectIdentified();
    ReadAndWriteByName();
    std::string connection;
    qd->GetConnectionText(connection);
    EXPECT_EQ(connection, "Mirel 127.0.0.1");
    qd->CloseConnection(true);
}

TEST_F(DriveEndToEnd, LostDriveIsReportedAndTheObjectStaysUsable) {
    const std::string port = StartPty();
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 300");
    ASSERT_EQ(qd->Connect(), 0);
    std::string error;
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer", &error)) << error;
    uint32_t value = 0;
    const int rc = qd->ReadCell("PositionResolution", &value);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(qd->LastErrorText().rfind("Read error on 'PositionResolution',", 0), 0u) << qd->LastErrorText();

    // Closed and asked again: the mute drive is reported, the dialog cancels, nothing hangs.
    qd->CloseConnection(false);
    prompts.Prompts().Clear();
    dialog.next = 2;
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 300");
    EXPECT_EQ(qd->Connect(), 2);
    EXPECT_FALSE(qd->IsConnected());
    ASSERT_GE(prompts.Prompts().AskedCount(), 1u);
    EXPECT_EQ(prompts.Prompts().Asked()[0].text.rfind("Error connecting the node:\r\n\r\n", 0), 0u);
    EXPECT_EQ(dialog.runs, 1);
    qd->CloseConnection(true);
}

// A drive gone silent costs a page's first read one time-out, not one per variable: the queued
// reads of the engine's group all carry the failure of the first.
void DriveEndToEnd::SilentDriveCostsTheGroupOneTimeOut() {
    const char* const names[] = {"statusword",    "ActualPosition", "ActualVelocity",   "BrakeStatus",
                                 "AnalogInput0",  "AnalogInput1",   "AnalogInput2",     "AnalogInput3",
                                 "CurrentActual", "DcBusVoltage",   "MotorTemperature", "PositionResolution",
                                 "Polarity",      "MaxVelocity",    "MaxCurrent",       "KP_IQ"};
    constexpr size_t kCount = std::size(names);
    auto queue = [&](std::vector<uint32_t>& values, std::vector<int32_t>& results) {
        values.assign(kCount, 0);
        results.assign(kCount, 12345);
        for (size_t i = 0; i < kCount; ++i)
            ASSERT_GE(qd->AddReadToEngineGroup(names[i], &values[i], 4, &results[i]), 0) << names[i];
    };
    // Only the group's own traffic is counted: the polls, the guard and the watch stand still.
    ASSERT_EQ(qd->PauseBackgroundReads(), 0);
    std::vector<uint32_t> values;
    std::vector<int32_t> results;
    queue(values, results);
    uint64_t before = drive.sim.RequestCount();
    qd->ExecuteEngineGroup();
    EXPECT_EQ(drive.sim.RequestCount() - before, kCount);
    EXPECT_EQ(results, std::vector<int32_t>(kCount, 0));

    std::string error;
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer", &error)) << error;
    before = drive.sim.RequestCount();
    uint32_t value = 0;
    const int single = qd->ReadCell("PositionResolution", &value);
    const uint64_t singleRequests = drive.sim.RequestCount() - before;
    ASSERT_NE(single, 0);
    queue(values, results);
    before = drive.sim.RequestCount();
    qd->ExecuteEngineGroup();
    EXPECT_EQ(drive.sim.RequestCount() - before, singleRequests) << "one time-out for the whole group";
    EXPECT_EQ(std::set<int32_t>(results.begin(), results.end()).size(), 1u);
    EXPECT_NE(results[0], 0);
    qd->CloseConnection(true);
}

// A user's read that waits for the drive while another thread's transfer goes unanswered (the
// cyclic reads, the watch) takes that failure and sends nothing of its own: the action costs one
// time-out, not the other thread's and then its own. A drive that answers again is asked again,
// and gives its per-item codes.
void DriveEndToEnd::SilenceMetWhileWaitingCostsNothingMore() {
    const char* const names[] = {"statusword",  "ActualPosition", "ActualVelocity", "PositionResolution",
                                 "MaxVelocity", "MaxCurrent",     "KP_IQ",          "DcBusVoltage"};
    constexpr size_t kCount = std::size(names);
    std::vector<uint32_t> values(kCount, 0);
    std::vector<int32_t> results(kCount, 12345);
    auto group = [&] {
        values.assign(kCount, 0);
        results.assign(kCount, 12345);
        for (size_t i = 0; i < kCount; ++i)
            ASSERT_GE(qd->AddReadToEngineGroup(names[i], &values[i], 4, &results[i]), 0) << names[i];
        qd->ExecuteEngineGroup();
    };
    ASSERT_EQ(qd->PauseBackgroundReads(), 0);
    engine::CMain* engine = qd->ConnectionWindow().Engine();
    ASSERT_NE(engine, nullptr);
    std::string error;
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer", &error)) << error;
    // What one unanswered read sends (its time-out and retries).
    uint64_t before = drive.sim.RequestCount();
    uint32_t value = 0;
    ASSERT_NE(engine->ReadCell("MaxCurrent", &value), 0);
    const uint64_t oneRead = drive.sim.RequestCount() - before;
    ASSERT_GE(oneRead, 1u);

    // Another thread's read is on the wire when the group starts: the group waits for the node.
    before = drive.sim.RequestCount();
    int otherRc = 0;
    std::thread other([&] {
        uint32_t word = 0;
        otherRc = engine->ReadCell("PositionResolution", &word);
    });
    while (drive.sim.RequestCount() == before) std::this_thread::yield();
    group();
    other.join();
    EXPECT_NE(otherRc, 0);
    EXPECT_EQ(drive.sim.RequestCount() - before, oneRead) << "the waiting group sent nothing of its own";
    EXPECT_EQ(std::set<int32_t>(results.begin(), results.end()), std::set<int32_t>{otherRc});

    // Answering again: the next action goes to the wire; a refused item keeps its own code.
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer=0:1", &error)) << error;
    ASSERT_TRUE(drive.model->ApplySwitch("refuse-read=MaxVelocity", &error)) << error;
    before = drive.sim.RequestCount();
    group();
    EXPECT_GE(drive.sim.RequestCount() - before, 1u);
    for (size_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(names[i]);
        if (std::string(names[i]) == "MaxVelocity")
            EXPECT_NE(results[i], 0);
        else
            EXPECT_EQ(results[i], 0);
    }
    qd->CloseConnection(true);
}

// Another thread's read by name is on the wire of the silent drive (the oscilloscope's watch
// thread) while a page's drive call reads or writes through the drive object: a call that waited
// meanwhile takes that failure and sends nothing of its own (one time-out per action); a disable
// is tried on the wire all the same. A drive that answers again is read again.
void DriveEndToEnd::SilenceMetWaitingForTheDriveObjectCostsNothingMore() {
    ASSERT_EQ(qd->PauseBackgroundReads(), 0);
    std::string error;
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer", &error)) << error;
    // What one unanswered read sends (its time-out and retries).
    uint64_t before = drive.sim.RequestCount();
    uint32_t value = 0;
    ASSERT_NE(qd->ReadCell("MaxCurrent", &value), 0);
    const uint64_t oneRead = drive.sim.RequestCount() - before;
    ASSERT_GE(oneRead, 1u);
    struct Case {
        const char* name;
        std::function<int()> read;
        bool sent = false;
    } cases[] = {
        {"a cell by name",
         [&] {
             uint32_t word = 0;
             return qd->ReadCell("PositionResolution", &word);
         }},
        {"a text",
         [&] {
             std::string text;
             return qd->UploadString("UserDriveName", text);
         }},
        {"a write", [&] { return qd->WriteCell("MaxCurrent", 3); }},
        {"a write in user units",
         [&] { return qd->WriteUnitValue(CUnitConversion::kVelocity, "MaxVelocity", 5.0); }},
        {"a disable", [&] { return qd->WriteCell("controlword", 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another thread's read by name is on the wire.
        before = drive.sim.RequestCount();
        int otherRc = 0;
        std::thread other([&] {
            uint32_t word = 0;
            otherRc = qd->ReadCell("KP_IQ", &word);
        });
        while (drive.sim.RequestCount() == before) std::this_thread::yield();
        const int rc = c.read();
        other.join();
        EXPECT_NE(otherRc, 0);
        EXPECT_NE(rc, 0) << "a failed call is no success";
        if (c.sent) {
            EXPECT_GT(drive.sim.RequestCount() - before, oneRead) << "the disable was not tried";
            continue;
        }
        EXPECT_EQ(qd->ResultCode(), otherRc) << "the failure of the read that went unanswered";
        EXPECT_TRUE(qd->LastAccessUnanswered());
        EXPECT_EQ(drive.sim.RequestCount() - before, oneRead) << "the waiting call sent nothing of its own";
    }
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer=0:1", &error)) << error;
    EXPECT_EQ(qd->ReadCell("PositionResolution", &value), 0) << qd->LastErrorText();
    std::string name;
    EXPECT_EQ(qd->UploadString("UserDriveName", name), 0) << qd->LastErrorText();
    qd->CloseConnection(true);
}

// A pause of the cyclic reads waits for the pass under way. When the drive leaves that pass
// unanswered the pause hands the failure on, so that the caller's next read takes it instead of
// waiting out a time-out of its own; a pause over an answering drive hands nothing on, and the
// drive answering again is read again.
void DriveEndToEnd::PauseAfterASilentPassHandsItsFailureOn() {
    // Only the engine's cyclic reads go to the wire: one group of the drive object's.
    ASSERT_EQ(qd->PauseBackgroundReads(), 0);
    engine::CMain* engine = qd->ConnectionWindow().Engine();
    ASSERT_NE(engine, nullptr);
    CParamDw position;
    const int group = qd->CreateCellGroup();
    ASSERT_GE(group, 0);
    ASSERT_GE(qd->AddCellToGroup(group, "ActualPosition", position, 0), 0);
    ASSERT_EQ(qd->ExecuteGroup(group, 1, 20), 0) << engine->ErrorText();
    ASSERT_EQ(qd->ResumeCyclicReads(), 0);
    auto passesRun = [&] {
        const uint64_t before = drive.sim.RequestCount();
        while (drive.sim.RequestCount() < before + 2) std::this_thread::yield();
    };
    passesRun();
    int32_t unanswered = 12345;
    ASSERT_EQ(qd->PauseCyclicReads(&unanswered), 0);
    EXPECT_EQ(unanswered, 0);
    EXPECT_TRUE(position.IsValid());
    ASSERT_EQ(qd->ResumeCyclicReads(), 0);

    std::string error;
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer", &error)) << error;
    // The cyclic pass is on the wire, waiting for an answer that does not come.
    passesRun();
    ASSERT_EQ(qd->PauseCyclicReads(&unanswered), 0);
    const uint64_t paused = drive.sim.RequestCount();
    EXPECT_NE(unanswered, 0);
    EXPECT_EQ(position.Status(), kCellReadError);
    // The same failure as the caller's own read would have had.
    uint32_t value = 0;
    EXPECT_EQ(engine->ReadCell("PositionResolution", &value), unanswered);
    EXPECT_GT(drive.sim.RequestCount(), paused) << "a read of the caller's own goes to the wire";
    ASSERT_EQ(qd->ResumeCyclicReads(), 0);

    // Answering again: nothing is handed on, and the drive is read.
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer=0:1", &error)) << error;
    while (!position.IsValid()) std::this_thread::yield();
    ASSERT_EQ(qd->PauseCyclicReads(&unanswered), 0);
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(qd->ReadCell("PositionResolution", &value), 0) << qd->LastErrorText();
    ASSERT_EQ(qd->ResumeCyclicReads(), 0);
    EXPECT_EQ(qd->RemoveGroup(group), 0);
    qd->CloseConnection(true);
}

TEST_F(DriveEndToEnd, PauseAfterASilentPassOnTheSerialLine) {
    const std::string port = StartPty();
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 500");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    PauseAfterASilentPassHandsItsFailureOn();
}

TEST_F(DriveEndToEnd, PauseAfterASilentPassBehindTheBox) {
    StartBox();
    qd->ConnectionWindow().SetConnectionString("MIREL:timeout 500");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    PauseAfterASilentPassHandsItsFailureOn();
}

TEST_F(DriveEndToEnd, SilentDriveOnTheSerialLine) {
    const std::string port = StartPty();
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 300");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    SilentDriveCostsTheGroupOneTimeOut();
}

TEST_F(DriveEndToEnd, SilentDriveBehindTheBox) {
    StartBox();
    qd->ConnectionWindow().SetConnectionString("MIREL:timeout 300");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    SilentDriveCostsTheGroupOneTimeOut();
}

TEST_F(DriveEndToEnd, SilenceMetWhileWaitingOnTheSerialLine) {
    const std::string port = StartPty();
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 500");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    SilenceMetWhileWaitingCostsNothingMore();
}

TEST_F(DriveEndToEnd, SilenceMetWhileWaitingBehindTheBox) {
    StartBox();
    qd->ConnectionWindow().SetConnectionString("MIREL:timeout 500");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    SilenceMetWhileWaitingCostsNothingMore();
}

TEST_F(DriveEndToEnd, SilenceMetWaitingForTheDriveObjectOnTheSerialLine) {
    const std::string port = StartPty();
    qd->ConnectionWindow().SetConnectionString(port + ":timeout 500");
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    SilenceMetWaitingForTheDriveObjectCostsNothingMore();
}

TEST_F(DriveEndToEnd, OfflineFromASavedParametersFile) {
    const std::filesystem::path file = tree.Root() / "saved.xml";
    std::ofstream(file)
        << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" HwRev=\"1\" "
           "Descr=\"Simulated servo drive\"><PARAMETERS>"
           "<DATA Name=\"PositionResolution\" Value=\"4096\"/>"
           "<DATA Name=\"CurrentActual\" Value=\"-2\"/>"
           "<DATA Name=\"DcBusVoltage\" Value=\"65534\"/>"
           "</PARAMETERS></DEVICE></DEVICE_PARAMETER>";
    CXmlDocument configuration;
    ASSERT_EQ(qd->OpenOfflineConnection(0, nullptr, file.string(), configuration), 0)
        << qd->ConnectionWindow().LastMessage();
    EXPECT_TRUE(qd->IsConnected());
    EXPECT_TRUE(qd->IsOffline());
    EXPECT_EQ(qd->State().sw, 1234u);
    EXPECT_EQ(qd->ConnectionWindow().Record().parametersFile, file.string());
    uint32_t value = 0;
    ASSERT_EQ(qd->ReadCell("PositionResolution", &value), 0) << qd->LastErrorText();
    EXPECT_EQ(value, 4096u);
    std::string connection = "x";
    qd->GetConnectionText(connection);
    EXPECT_EQ(connection, "");

    // A group of 2-byte cells widened into 32 bits, and an item the drive does not have.
    engine::CMain& engine = *qd->ConnectionWindow().Engine();
    const int group = engine.GroupCreate(0, 0, 0, 0);
    ASSERT_GE(group, 0);
    CParamDw temperature, voltage, missing;
    // The engine answers with the variable's id.
    ASSERT_GE(qd->AddCellToGroup(group, "CurrentActual", temperature, 0x92), 0);
    ASSERT_GE(qd->AddCellToGroup(group, "DcBusVoltage", voltage, 0), 0);
    EXPECT_EQ(qd->AddCellToGroup(group, "NoSuchItem", missing, 0x91), -303);
    EXPECT_EQ(missing.Status(), kCellNonexistent);
    EXPECT_EQ(missing.userTag, 0x91u);
    EXPECT_EQ(missing.sizeSign, 0) << "nothing asked of the engine beyond the dictionary";
    EXPECT_EQ(temperature.sizeSign, 5);
    EXPECT_EQ(voltage.sizeSign, 4);
    ASSERT_EQ(qd->ExecuteGroup(group, 0, 0), 0) << engine.ErrorText();
    EXPECT_EQ(static_cast<int32_t>(temperature.Value()), -2);
    EXPECT_EQ(voltage.Value(), 65534u);
    EXPECT_EQ(engine.GroupRemove(group), 0);

    qd->CloseConnection(true);

    // A file that is not a parameters file: the user is told, nothing is connected.
    std::ofstream(tree.Root() / "bad.xml") << "<DEVICE_PARAMETER/>";
    prompts.Prompts().Clear();
    EXPECT_EQ(qd->OpenOfflineConnection(0, nullptr, (tree.Root() / "bad.xml").string(), configuration), 1);
    EXPECT_FALSE(qd->IsConnected());
    ASSERT_GE(prompts.Prompts().AskedCount(), 1u);
    EXPECT_EQ(prompts.Prompts().Asked()[0].text, "Invalid parameters file: missing root node DEVICE");
}

}  // namespace
