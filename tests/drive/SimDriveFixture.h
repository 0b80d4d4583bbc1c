#pragma once
// A drive object on the simulated drive in the same process, in simulated time, with the system
// manager of the drive's description: for the drive work of windows tested without them (the
// function generator, the tuning workers, also under ThreadSanitizer), which the tests start as the
// pages do and end every way a user can, then look at what the drive received.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/Qd.h"
#include "foundation/XmlDocument.h"
#include "platform/Clock.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/support/SimCellPort.h"

namespace drivetest {

constexpr int kEnabled = 4;

class SimDrive {
  public:
    // Switches of the simulated drive (as its --inject takes them) applied before the drive object
    // looks at it.
    void Open(const std::filesystem::path& description, const std::vector<std::string>& switches = {}) {
        model = std::make_unique<drivesim::SimDriveModel>(clock);
        std::string error;
        ASSERT_TRUE(model->Load(description, &error)) << error;
        for (const std::string& s : switches) ASSERT_TRUE(model->ApplySwitch(s, &error)) << error;
        qd = std::make_unique<drive::CQd>(0);
        qd->SetOperationClock(clock);
        port = std::make_unique<windowtest::SimCellPort>(*model, qd.get(), true);
        qd->ConnectionWindow().SetCellPort(port.get());
        qd->ConnectionWindow().Record().channelType = drive::connection_kind::kBridge;
        ASSERT_EQ(document.Load(description), foundation::S_OK);
        qd->SystemManager().Load(document.Root().FindNode("ClientList\\Client\\Data"));
        qd->SystemManager().SetEnabled(true);
        qd->Identity().systemManager = true;
        port->Refresh();
    }
    void Close() {
        if (qd) qd->SystemManager().Stop();
        qd.reset();
        port.reset();
    }

    bool Enabled() { return model && static_cast<int>(model->State()) == kEnabled; }
    // Whether the axis turns over the next 200 ms of simulated time.
    bool Moving() {
        const std::optional<int64_t> before = model->ReadValue("ActualPositionClosed");
        clock.Advance(200);
        const std::optional<int64_t> after = model->ReadValue("ActualPositionClosed");
        return before != after;
    }
    // Lets simulated time run (50 ms a step) until done, for at most ms of it.
    bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
        for (int waited = 0; waited <= ms; waited += 50) {
            if (done()) return true;
            clock.Advance(50);
            port->Refresh();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Lets real time pass (at most a minute) until done, for workers that advance simulated time by
    // their own waits: time advanced here as well would run out their time limits while a loaded
    // machine keeps them waiting.
    bool WaitInRealTime(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            port->Refresh();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // The drive's writes since a count of them, the watchdog's left out.
    std::vector<std::pair<std::string, int64_t>> WritesSince(size_t from) {
        std::vector<std::pair<std::string, int64_t>> out;
        const auto all = model->Writes();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].name != "ResetWatchDogTimeOut")
                out.emplace_back(all[i].name, all[i].value.value_or(-1));
        return out;
    }
    size_t WriteCount() { return model->Writes().size(); }
    // No write reaches the drive over the next second of simulated time.
    void ExpectQuiet(const std::string& after) {
        const size_t from = WriteCount();
        WaitFor([] { return false; }, 1000);
        EXPECT_EQ(WritesSince(from), (std::vector<std::pair<std::string, int64_t>>{})) << "after " << after;
    }

    enginetest::PromptScope prompts;
    platform::FakeClock clock{1000};
    foundation::CXmlDocument document;
    std::unique_ptr<drivesim::SimDriveModel> model;
    std::unique_ptr<drive::CQd> qd;
    std::unique_ptr<windowtest::SimCellPort> port;
};

// The same as a test's fixture, on the simulated drive's own description.
class SimDriveTest : public ::testing::Test, public SimDrive {
  protected:
    void Start(const std::vector<std::string>& switches = {}) { Open(drivetest::SimDescription(), switches); }
    void TearDown() override { Close(); }
};

}  // namespace drivetest
