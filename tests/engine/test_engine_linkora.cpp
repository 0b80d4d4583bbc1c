/*
 * Runs the engine's library channel end to end: the engine loads the Linkora library from the
 * program folder, and the library talks to a simulated communication server holding one CANopen
 * node. SetUp puts the library in place before the channel table is built and publishes the
 * server's port through the environment before a test connects. Connect then loads the library and
 * identifies the node, after which cells, blocks, queued transfers, groups and the guard are
 * exercised. Results are checked both in the engine's answers and in the server's stored objects.
 * Two further tests use the binding alone with libraries that cannot serve.
 */
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/GroupRecords.h"
#include "engine/LibraryChannelDriver.h"
#include "engine/Main.h"
#include "engine/MainApi.h"
#include "foundation/CompatChecker.h"
#include "platform/Messages.h"
#include "tests/engine/FieldbusTestSupport.h"
#include "tools/drivesim/CommServer.h"

using namespace foundation;
using namespace engine;
using namespace enginetest;

namespace {

constexpr uint16_t kNetwork = 1;
constexpr uint16_t kNode = 5;
// A message number in the range free for applications, so group notifications can be told apart in
// the sink from the upload and firmware messages.
constexpr unsigned kChanged = platform::WM_USER + 60;

// Whether the calling thread holds its own block of a loaded library's thread-local variables.
// The sanitizer build's exit scan misreads such blocks of a library loaded with dlopen (its
// tracer crashed after the test had passed), so callers' threads must get none.
bool CallerHoldsThreadLocalsOf(const std::string& library) {
    // dl_iterate_phdr takes a plain function pointer, so the lambda cannot capture; the name
    // looked for and the result travel together through the data pointer.
    struct Search {
        const std::string& name;
        bool held = false;
    } search{library};
    // Visits each loaded object in turn. dlpi_tls_data is the address of the calling thread's own
    // block for that object, or null when the thread has none, so the answer is valid for this
    // thread alone.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            // Compares the end of the path. The size test comes first because the subtraction
            // would wrap for a path shorter than the name. A leading slash in the name, as in
            // "/libLinkora.so", keeps a file whose name merely ends alike from matching.
            if (path.size() >= s.name.size() &&
                path.compare(path.size() - s.name.size(), s.name.size(), s.name) == 0)
                s.held = s.held || info->dlpi_tls_data != nullptr;
            // Zero tells dl_iterate_phdr to go on; any other value would end the search at this
            // object.
            return 0;
        },
        &search);
    return search.held;
}

// The engine's library channel: the library of the program folder, connected to the
// communication server of the simulated drive with one CANopen node.
class LinkoraEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before CreateChannels, which looks for the library and sets the present and
        // available flags asserted below.
        PutInProgramFolder(tree, TUNOVA_LINKORA_LIB, "libLinkora.so");
        UseFieldbusDescription(tree);
        setenv("TUNOVA_GVTCLI_TIMEOUT_MS", "5000", 1);
        std::string error;
        ASSERT_GT(server.Start(0, &error), 0) << error;
        // The port exists only after Start, so the variable is set here, still ahead of the first
        // connect.
        setenv("TUNOVA_GVTSVR_PORT", std::to_string(server.Port()).c_str(), 1);
        ServeDescribedNode(server, kNetwork, kNode);
        // The last argument is the width in bytes. Together with the values that
        // ServeDescribedNode provides, these are the numbers the read test expects: the one byte
        // 0x80, for example, comes back sign-extended as 0xFFFFFF80.
        server.SetValue(kNetwork, kNode, 0x2004, 0, 0xFFFFFFFE, 4);
        server.SetValue(kNetwork, kNode, 0x2006, 1, 0x80, 1);
        server.SetValue(kNetwork, kNode, 0x2007, 0, 7, 2);
        drivesim::CanObject block;
        block.data.assign(300, 0x5A);
        block.domain = true;
        server.SetObject(kNetwork, kNode, 0x2010, 0, block);

        CChannelInfo info;
        engine.CreateChannels(info);
        channel = FindChannel(engine, "Linkora");
        ASSERT_GE(channel, 0);
        ASSERT_EQ(engine.Channel(channel)->present, 1);
        ASSERT_EQ(engine.Channel(channel)->available, 1);
        ASSERT_EQ(api.SelectChannel(channel), 0);
        CChannelSettings settings;
        // The second word selects the bus type: 2 is used for this node, and a later test puts 1
        // for Modbus and 4 for EtherCAT in the same place.
        settings.words = {0x7F000001, 2, kNetwork, kNode, 0, 0, 0};
        ASSERT_EQ(api.ChannelConfigure(settings), 0);
    }
    // The engine closes its channels while the server still answers. The variables are removed
    // last, since the environment is shared by all tests of the process.
    void TearDown() override {
        api.ChannelClose(-2);
        server.Stop();
        unsetenv("TUNOVA_GVTSVR_PORT");
        unsetenv("TUNOVA_GVTCLI_TIMEOUT_MS");
    }

    // Refusals are returned like successes, because some tests expect this call to fail.
    int Connect() {
        CCompatChecker checker;
        BSTR text = nullptr;
        uint32_t address = 0;
        const int rc = engine.NodeConnect(checker, &text, &address, kNode, channel);
        SysFreeString(text);
        return rc;
    }
    CLinkora& Library() {
        // The cast is unchecked and holds for the Linkora channel alone. The library object lives
        // in the channel's driver, so the reference must not be kept past a close.
        return static_cast<CLibraryChannelDriver*>(engine.Channel(channel)->driver.get())->Library();
    }

    DescriptionTree tree;
    PromptScope prompts;
    drivesim::CommServer server;
    platform::RecordingSink sink;
    CMainApi api{0};
    CMain& engine = *api.Engine();
    int channel = -1;
};

TEST_F(LinkoraEngineTest, LoadedOnlyWhenConnectedAndNodeIdentified) {
    // SetUp has already found the library present and available, yet it is not held loaded; that
    // happens in Connect.
    EXPECT_FALSE(Library().IsLoaded());
    EXPECT_TRUE(engine.ChannelTest(channel));
    ASSERT_EQ(Connect(), 0) << engine.ErrorText();
    EXPECT_TRUE(Library().IsLoaded());
    const int slot = engine.FindNode(kNode, channel);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(engine.Node(slot)->hardwareCode, 7u);
    EXPECT_EQ(engine.Node(slot)->softwareCode, 3u);
    EXPECT_EQ(engine.Node(slot)->softwareVersion, 2u);
}

TEST_F(LinkoraEngineTest, ForeignVendorAndBusTypesThatMakeNoChannel) {
    // Puts 6870 where the bridge fixture has 6871, so the node answers but is refused as unknown.
    server.SetValue(kNetwork, kNode, 0x5FFD, 0x0E, 6870, 2);
    EXPECT_EQ(Connect(), -304);
    EXPECT_EQ(engine.ErrorText(), "Node does not exist or unknown");
    // Modbus is refused by the library: the definition is named in the text.
    CChannelSettings settings;
    settings.words = {0x7F000001, 1, kNetwork, kNode, 0, 0, 0};
    ASSERT_EQ(api.ChannelConfigure(settings), 0);
    EXPECT_EQ(Connect(), -1);
    EXPECT_EQ(engine.ErrorText(), "Error creating '" + Library().Definition() + "' channel");
    // The EtherCAT channel of the library never connects.
    settings.words[1] = 4;
    // Changed settings take effect through ChannelConfigure, so it is called again before each new
    // attempt.
    ASSERT_EQ(api.ChannelConfigure(settings), 0);
    EXPECT_NE(Connect(), 0);
    EXPECT_FALSE(engine.ErrorText().empty());
}

TEST_F(LinkoraEngineTest, NamedReadsWritesAndBlocks) {
    ASSERT_EQ(Connect(), 0) << engine.ErrorText();
    struct Case {
        const char* name;
        uint32_t expected;
    } reads[] = {{"Word16u", 0x1234}, {"Pos32", 0xFFFFFFFEu}, {"Byte8s", 0xFFFFFF80u}, {"ReadOnly16", 7}};
    for (const Case& c : reads) {
        uint32_t value = 0;
        EXPECT_EQ(engine.ReadCell(c.name, &value), 0) << c.name << " " << engine.ErrorText();
        EXPECT_EQ(value, c.expected) << c.name;
    }
    uint32_t value = 0xBEEF;
    EXPECT_EQ(engine.WriteCell("Word16u", &value), 0) << engine.ErrorText();
    // The object holds the low byte first: 0xBEEF is stored as EF, BE.
    EXPECT_EQ(server.ObjectData(kNetwork, kNode, 0x2002, 0), (std::vector<uint8_t>{0xEF, 0xBE}));
    EXPECT_EQ(engine.WriteCell("ReadOnly16", &value), -309);
    uint32_t back = 0;
    EXPECT_EQ(engine.ReadCell("NoBus16", &back), -303);

    std::vector<uint8_t> buffer(400);
    // Passes the capacity of 400 in and gets the stored length of 300 back.
    uint32_t count = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(engine.UploadCell("Block", buffer.data(), &count), 0) << engine.ErrorText();
    EXPECT_EQ(count, 300u);
    EXPECT_EQ(buffer[0], 0x5A);
    std::vector<uint8_t> data(64, 0x11);
    EXPECT_EQ(engine.DownloadCell("Block", data.data(), 64), 0) << engine.ErrorText();
    // The download replaces the object: 64 bytes remain, with none of the earlier 300 behind them.
    EXPECT_EQ(server.ObjectData(kNetwork, kNode, 0x2010, 0), data);
}

// The upload and firmware threads start the library's transfer queued and poll it to its end.
TEST_F(LinkoraEngineTest, QueuedUploadAndFirmwareDownload) {
    const std::filesystem::path file = tree.Root() / "tree" / "3_2_1_0.xml";
    std::stringstream s;
    // The temporary stream closes at the end of this statement, so the file can be rewritten
    // below.
    s << std::ifstream(file).rdbuf();
    std::string xml = s.str();
    // Adds a writable firmware item to the node's description just before the closing tag. This
    // must be on disk before Connect, which picks the description. If the tag were absent, insert
    // would throw on npos.
    xml.insert(xml.find("</DICTIONARY>"),
               "\t\t<ITEM id=\"40\" name=\"download_firmware\" size=\"0\" canaddress=\"0x1F50.1\" read=\"0\" "
               "write=\"1\"/>\n");
    std::ofstream(file, std::ios::trunc) << xml;
    drivesim::CanObject target;
    target.domain = true;
    server.SetObject(kNetwork, kNode, 0x1F50, 1, target);
    ASSERT_EQ(Connect(), 0) << engine.ErrorText();
    // The transfer calls below take no node argument; they work on the node selected here.
    ASSERT_EQ(engine.SelectNode(kNode, channel), 0);

    std::vector<uint8_t> buffer(300, 0);
    // The call returns while a thread is still filling the buffer, so the buffer must stay alive
    // and keep its size until the transfer has ended.
    ASSERT_EQ(engine.StartDomainUpload("Block", buffer.data(), sink.Handle(), 0, 300), 0)
        << engine.ErrorText();
    // Collects the wParam codes of one message in order of arrival, until the given last code has
    // come and the threads have ended. After 30 seconds it returns what it has, so a stalled
    // transfer fails in the checks instead of hanging.
    auto codes = [&](unsigned message, uintptr_t last) {
        std::vector<uintptr_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            platform::PumpMessages();
            // The sink keeps all messages since its last Clear, so the list is rebuilt in each
            // round; without this the codes would be counted again.
            got.clear();
            for (const platform::Message& m : sink.Messages())
                if (m.msg == message) got.push_back(m.wParam);
            // The final code alone is not enough: it can arrive while its thread is still
            // finishing, and the next step needs that thread gone.
            if (!got.empty() && got.back() == last && !engine.UploadRunning() &&
                !engine.FirmwareThreadsRunning())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    };
    auto got = codes(foundation::kDomainUploadMessage, 22);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 24u);
    EXPECT_EQ(got.back(), 22u) << engine.ErrorText();
    EXPECT_EQ(buffer, std::vector<uint8_t>(300, 0x5A));

    std::vector<uint8_t> image(2000);
    // Neighbouring bytes differ by 3 modulo 256, for example index 86 gives 258, stored as 2, so a
    // lost or misplaced byte shows up in the final comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3);
    const std::string firmware = (tree.Root() / "temp" / "drive.fw").string();
    std::ofstream(firmware, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Without clearing, codes would also see messages from before this step.
    sink.Clear();
    ASSERT_EQ(engine.StartFirmwarePrepare(firmware, sink.Handle(), 0, false), 0) << engine.ErrorText();
    codes(foundation::kFirmwareDownloadMessage, 38);
    // Changed between the two firmware threads, after the wait above has seen the first one end.
    // Zero drops the pause after the transfer.
    engine.DownloadDescriptor().waitAfterMs = 0;
    sink.Clear();
    ASSERT_EQ(engine.StartFirmwareDownload(), 0) << engine.ErrorText();
    got = codes(foundation::kFirmwareDownloadMessage, 35);
    // Guards the access to the last but one element: the sequence runs from 32 at the start to 34
    // and then 35 at the end.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), 32u);
    EXPECT_EQ(got[got.size() - 2], 34u);
    EXPECT_EQ(got.back(), 35u) << engine.ErrorText();
    EXPECT_EQ(server.ObjectData(kNetwork, kNode, 0x1F50, 1), image);
}

TEST_F(LinkoraEngineTest, GroupsOnceAndCyclicWithTheCallback) {
    ASSERT_EQ(Connect(), 0) << engine.ErrorText();
    uint32_t word = 0;
    int32_t result = -1;
    int group = -1;
    EXPECT_GE(engine.VariableAdd(0, 0, &group, "Word16u", 0, &word, 4, &result, nullptr), 0);
    EXPECT_GE(group, 0);
    EXPECT_EQ(engine.GroupExecuteOnce(0, 0, group), 0);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(engine.GroupClear(&group), 0);

    // Binds the group to the sink: its reports arrive as kChanged with the address of the holder
    // in wParam.
    const int g = engine.GroupCreate(0, 0, sink.Handle(), kChanged);
    ASSERT_GE(g, 0) << engine.ErrorText();
    CCellHolder holder;
    // A status other than 0 is set beforehand, so the 0 checked at the end must have been written
    // by the cyclic run.
    holder.SetStatus(9);
    ASSERT_GE(engine.GroupAddReadCell(g, "Word16u", &holder), 0) << engine.ErrorText();
    ASSERT_EQ(engine.GroupExecute(g, 1, 20), 0);
    // The first run reports the holder, a changed value reports it again.
    const auto wait = [&](size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            platform::PumpMessages();
            // Counts from the first message in each round, so wait(2) means two reports in total,
            // not two more.
            size_t got = 0;
            for (const platform::Message& m : sink.Messages())
                if (m.msg == kChanged && m.wParam == reinterpret_cast<uintptr_t>(&holder)) ++got;
            if (got >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    EXPECT_TRUE(wait(1));
    // Changed only after the first report was seen, so that the second report belongs to the new
    // value.
    server.SetValue(kNetwork, kNode, 0x2002, 0, 0x4321, 2);
    EXPECT_TRUE(wait(2));
    // The group is stopped before the holder is read and removed before the holder goes out of
    // scope, because the group keeps its address.
    EXPECT_EQ(engine.GroupStop(g), 0);
    EXPECT_EQ(holder.Value(), 0x4321u);
    EXPECT_EQ(holder.Status(), 0);
    EXPECT_EQ(engine.GroupRemove(g), 0);
    EXPECT_EQ(engine.GroupRemoveAll(), 0);
    // Checked after this thread has connected, read and run groups, and before TearDown closes the
    // channel, so the library is still loaded.
    EXPECT_FALSE(CallerHoldsThreadLocalsOf("/libLinkora.so"));
}

TEST_F(LinkoraEngineTest, GuardSeesTheChannel) {
    ASSERT_EQ(Connect(), 0) << engine.ErrorText();
    CNodo& node = *engine.Node(engine.FindNode(kNode, channel));
    auto& driver = *static_cast<CLibraryChannelDriver*>(engine.Channel(channel)->driver.get());
    ASSERT_TRUE(node.Lock());
    EXPECT_EQ(engine.ArmNodeGuard(*engine.Channel(channel), node), 0);
    EXPECT_TRUE(driver.GuardAlive(node));
    EXPECT_FALSE(driver.GuardBroken());
    driver.GuardClose();
    EXPECT_FALSE(driver.GuardAlive(node));
    EXPECT_TRUE(driver.GuardBroken());
    // GuardPrepare revives the guard after GuardClose without another NodeConnect.
    EXPECT_EQ(driver.GuardPrepare(node), 0);
    EXPECT_TRUE(driver.GuardAlive(node));
    node.Unlock();
}

}  // namespace

// A library lacking its last function is unloaded again and named in the error.
TEST(LinkoraBindingTest, MissingFunctionUnloadsAndEveryForwarderGivesMinus10) {
    DescriptionTree tree;
    CMainApi api{0};
    CMain& engine = *api.Engine();
    // The path leads to no file, so Connect fails with -11 and Probe gives 0. The calls after that
    // answer -10 without reaching a library.
    CLinkora binding(engine, TUNOVA_FIXTURES "/engine/fieldbus/no-such-library.so");
    EXPECT_FALSE(binding.Connect());
    EXPECT_EQ(engine.ErrorCode(), -11);
    EXPECT_EQ(binding.Probe(), 0);
    uint32_t status = 0;
    EXPECT_EQ(binding.ChannelStatus(&status), -10);
    EXPECT_EQ(binding.Read("2002.0", &status, 2, 1, nullptr), -10);
    EXPECT_EQ(binding.GroupCreate(nullptr, nullptr), -10);
}

// A library that loads but lacks the functions is unloaded again: listed, not available.
TEST(LinkoraBindingTest, LibraryWithoutTheFunctionsIsNamedAndUnloaded) {
    DescriptionTree tree;
    CMainApi api{0};
    CMain& engine = *api.Engine();
    CLinkora binding(engine, TUNOVA_ADS_LIBRARY);
    // Probe only asks whether the library can be loaded; Connect also needs its functions and
    // fails on the first one missing.
    EXPECT_EQ(binding.Probe(), 1);
    EXPECT_FALSE(binding.Connect());
    EXPECT_EQ(engine.ErrorCode(), -11);
    EXPECT_EQ(engine.ErrorText(),
              std::string("function missing in ") + TUNOVA_ADS_LIBRARY + ", please update Linkora library");
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_EQ(binding.ChannelStatus(nullptr), -10);

    // In the program folder under the library's name: listed, but not available.
    PutInProgramFolder(tree, TUNOVA_ADS_LIBRARY, "libLinkora.so");
    CChannelInfo info;
    engine.CreateChannels(info);
    const int channel = FindChannel(engine, "Linkora");
    ASSERT_GE(channel, 0);
    // The same difference shows in the table: present follows from a library that loads, available
    // also needs its functions.
    EXPECT_EQ(engine.Channel(channel)->present, 1);
    EXPECT_EQ(engine.Channel(channel)->available, 0);
}
