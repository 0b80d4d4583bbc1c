// The drive object's pause of the background reads on the channels that run their cyclic groups
// themselves (the fieldbus library and ADS): against their peers on loopback, no cyclic read goes
// out while paused, whatever group is started meanwhile, pauses nest, and the reads go on after
// the last resume.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "drive/Qd.h"
#include "drive/QdsWnd.h"
#include "engine/Main.h"
#include "engine/MainApi.h"
#include "foundation/CompatChecker.h"
#include "platform/Prompt.h"
#include "tests/engine/FieldbusTestSupport.h"
#include "tools/drivesim/AdsServer.h"
#include "tools/drivesim/CommServer.h"

using namespace drive;

namespace {

constexpr auto kLong = std::chrono::seconds(30);
constexpr int32_t kCycleMs = 10;

// One of the two channels with its peer: what went out on the wire so far, and the value of
// "Word16u" changed at the peer.
struct FieldbusPeer {
    virtual ~FieldbusPeer() = default;
    virtual uint64_t WireCount() const = 0;
    virtual void SetWord(uint16_t value) = 0;
};

class LibraryPeer : public FieldbusPeer {
  public:
    static constexpr uint16_t kNetwork = 1;
    static constexpr uint16_t kNode = 5;

    explicit LibraryPeer(const enginetest::DescriptionTree& tree) {
        enginetest::PutInProgramFolder(tree, TUNOVA_LINKORA_LIB, "libLinkora.so");
        setenv("TUNOVA_GVTCLI_TIMEOUT_MS", "5000", 1);
        std::string error;
        started = server.Start(0, &error) > 0;
        setenv("TUNOVA_GVTSVR_PORT", std::to_string(server.Port()).c_str(), 1);
        enginetest::ServeDescribedNode(server, kNetwork, kNode);
    }
    ~LibraryPeer() override {
        server.Stop();
        unsetenv("TUNOVA_GVTSVR_PORT");
        unsetenv("TUNOVA_GVTCLI_TIMEOUT_MS");
    }
    uint64_t WireCount() const override { return server.ElementCount(); }
    void SetWord(uint16_t value) override { server.SetValue(kNetwork, kNode, 0x2002, 0, value, 2); }

    drivesim::CommServer server;
    bool started = false;
};

class AdsPeer : public FieldbusPeer {
  public:
    static constexpr uint16_t kSlave = 1001;

    explicit AdsPeer(const enginetest::DescriptionTree& tree) {
        enginetest::PutInProgramFolder(tree, TUNOVA_ADS_LIBRARY, "libTcAdsDll.so");
        slave = &server.AddDriveSlave(kSlave, "Servo", "Hardware 7 v.1.0.0", "Firmware 3 v.2.1.0");
        slave->SetU16(0x5FF2, 0x01, 1);
        slave->SetU16(0x2002, 0, 0x1234);
        std::string error;
        const int port = server.Start(0, &error);
        started = port > 0;
        const auto routes = tree.Root() / "temp" / "ads-routes";
        std::ofstream(routes) << "local 10.9.8.7.1.1\n5.1.2.3.1.1 127.0.0.1 " << port << "\n";
        setenv("TUNOVA_ADS_ROUTES", routes.c_str(), 1);
    }
    ~AdsPeer() override {
        server.Stop();
        unsetenv("TUNOVA_ADS_ROUTES");
    }
    uint64_t WireCount() const override { return server.RequestCount(); }
    void SetWord(uint16_t value) override { slave->SetU16(0x2002, 0, value); }

    drivesim::AdsServer server;
    drivesim::EcatSlave* slave = nullptr;
    bool started = false;
};

class FieldbusPause : public ::testing::Test {
  protected:
    void TearDown() override {
        if (qd) qd->ConnectionWindow().EngineApi()->ChannelClose(-2);
    }

    // The drive object connected to the peer through the named channel of its engine.
    void ConnectThrough(const std::string& name, bool ads) {
        enginetest::UseFieldbusDescription(tree);
        qd = std::make_unique<CQd>(0);
        engine::CMainApi& api = *qd->ConnectionWindow().EngineApi();
        engine::CMain& engine = *api.Engine();
        engine::CChannelInfo info;
        engine.CreateChannels(info);
        const int channel = enginetest::FindChannel(engine, name);
        ASSERT_GE(channel, 0);
        ASSERT_EQ(engine.Channel(channel)->available, 1);
        ASSERT_EQ(api.SelectChannel(channel), 0);
        engine::CChannelSettings settings;
        uint8_t node = LibraryPeer::kNode;
        if (ads) {
            const uint8_t netId[6] = {5, 1, 2, 3, 1, 1};
            std::memcpy(settings.words.data(), netId, 6);
            ASSERT_EQ(api.ChannelConfigure(settings), 0);
            prompts.Prompts().PushAnswer(platform::IDOK, AdsPeer::kSlave);
            ASSERT_EQ(api.ChannelOpen(settings, 0), platform::IDOK);
            node = 0;
        } else {
            settings.words = {0x7F000001, 2, LibraryPeer::kNetwork, LibraryPeer::kNode, 0, 0, 0};
            ASSERT_EQ(api.ChannelConfigure(settings), 0);
        }
        foundation::CCompatChecker checker;
        BSTR text = nullptr;
        uint32_t address = 0;
        const int rc = engine.NodeConnect(checker, &text, &address, node, channel);
        SysFreeString(text);
        ASSERT_EQ(rc, 0) << engine.ErrorText();
    }

    // Waits until the wire has carried `more` exchanges beyond `from`; false after kLong.
    bool WireGrows(const FieldbusPeer& peer, uint64_t from, uint64_t more) {
        const auto end = std::chrono::steady_clock::now() + kLong;
        while (peer.WireCount() < from + more) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Reads of the caller's own for at least five group cycles: the wire carries those reads and
    // nothing else while the cyclic groups stand.
    void OnlyOwnReadsGoOut(const FieldbusPeer& peer, const char* when) {
        SCOPED_TRACE(when);
        const uint64_t before = peer.WireCount();
        const auto start = std::chrono::steady_clock::now();
        int reads = 0;
        while (reads < 5 ||
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(5 * kCycleMs)) {
            uint32_t value = 0;
            ASSERT_EQ(qd->ReadCell("Word16u", &value), 0) << qd->LastErrorText();
            ++reads;
        }
        EXPECT_EQ(peer.WireCount(), before + static_cast<uint64_t>(reads))
            << "a cyclic read went out while paused";
    }

    void PausesStopTheCyclicReads(FieldbusPeer& peer) {
        CParamDw cell, late;
        const int group = qd->CreateCellGroup();
        ASSERT_GE(group, 0);
        ASSERT_GE(qd->AddCellToGroup(group, "Word16u", cell, 0), 0);
        ASSERT_EQ(qd->ExecuteGroup(group, 1, kCycleMs), 0);
        ASSERT_TRUE(WireGrows(peer, peer.WireCount(), 3)) << "the group reads";

        ASSERT_EQ(qd->PauseCyclicReads(), 0);
        EXPECT_TRUE(qd->CyclicReadsPaused());
        peer.SetWord(0x4321);
        OnlyOwnReadsGoOut(peer, "paused");
        // A group started during the pause waits for the resume too.
        const int second = qd->CreateCellGroup();
        ASSERT_GE(second, 0);
        ASSERT_GE(qd->AddCellToGroup(second, "Word16u", late, 0), 0);
        ASSERT_EQ(qd->ExecuteGroup(second, 1, kCycleMs), 0);
        OnlyOwnReadsGoOut(peer, "a group started while paused");
        // So do the groups left when another one is removed during the pause.
        CParamDw gone;
        const int third = qd->CreateCellGroup();
        ASSERT_GE(third, 0);
        ASSERT_GE(qd->AddCellToGroup(third, "Word16u", gone, 0), 0);
        ASSERT_EQ(qd->ExecuteGroup(third, 1, kCycleMs), 0);
        EXPECT_EQ(qd->RemoveGroup(third), 0);
        OnlyOwnReadsGoOut(peer, "a group removed while paused");
        // A pause inside the pause: its resume leaves the groups standing.
        ASSERT_EQ(qd->PauseCyclicReads(), 0);
        ASSERT_EQ(qd->ResumeCyclicReads(), 0);
        OnlyOwnReadsGoOut(peer, "after the inner resume");
        EXPECT_NE(cell.Value(), 0x4321u);

        ASSERT_EQ(qd->ResumeCyclicReads(), 0);
        EXPECT_FALSE(qd->CyclicReadsPaused());
        ASSERT_TRUE(WireGrows(peer, peer.WireCount(), 4)) << "the reads go on after the resume";
        const auto end = std::chrono::steady_clock::now() + kLong;
        while ((cell.Value() != 0x4321u || late.Value() != 0x4321u) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(cell.Value(), 0x4321u);
        EXPECT_EQ(late.Value(), 0x4321u);
        EXPECT_EQ(qd->RemoveGroup(second), 0);
        EXPECT_EQ(qd->RemoveGroup(group), 0);
    }

    enginetest::DescriptionTree tree;
    enginetest::PromptScope prompts;
    // The peer outlives the drive object's channel, closed in TearDown.
    std::unique_ptr<FieldbusPeer> peer;
    std::unique_ptr<CQd> qd;
};

TEST_F(FieldbusPause, TheLibraryChannelsGroupsStandWhilePaused) {
    auto library = std::make_unique<LibraryPeer>(tree);
    ASSERT_TRUE(library->started);
    peer = std::move(library);
    ConnectThrough("Linkora", false);
    PausesStopTheCyclicReads(*peer);
}

TEST_F(FieldbusPause, TheAdsChannelsGroupThreadStandsWhilePaused) {
    auto ads = std::make_unique<AdsPeer>(tree);
    ASSERT_TRUE(ads->started);
    peer = std::move(ads);
    ConnectThrough("TwinCAT", true);
    PausesStopTheCyclicReads(*peer);
}

}  // namespace
