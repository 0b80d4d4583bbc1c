#pragma once
// The fixture of window tests that show a drive: the simulated drive in process, reached on
// loopback over Modbus TCP (the box route) or over its pseudo-terminal (a serial port), scripted
// prompts, and a frame to hold the windows. Window pictures go under artifacts/<folder>.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/ProgramSwitches.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/support/PromptScope.h"

namespace windowtest {

enum class Route { Tcp, Pty };

inline const char* RouteName(Route route) {
    return route == Route::Tcp ? "tcp" : "pty";
}

class DriveWindowFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kLoopback = 0x7F000001;

    // The simulated drive is built by `description` (the classic servo drive's by default).
    explicit DriveWindowFixture(std::string artifactsFolder,
                                const std::filesystem::path& description = drivetest::SimDescription())
        : folder_(std::move(artifactsFolder)), tree_(description), drive_(description) {}

    void SetUp() override {
        prompts_.Prompts().SetDefaultAnswer(platform::IDOK);
        // The program's data folder: the built-in error list and pictures.
        setenv("TUNOVA_DATA_DIR",
               (std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app").c_str(), 1);
        qd_ = std::make_unique<drive::CQd>(0);
        qd_->ConnectionWindow().SetConnectDialog(&connectDialog_);
        // As the program has it: the connection's own exchanges (a reconnect after a loss among
        // them) wait on a worker beside a busy window.
        drive::ui::RunConnectionOffWindow(*qd_);
        frame_ = new wxFrame(nullptr, wxID_ANY, "Tunova", wxDefaultPosition, wxSize(1100, 700));
    }
    void TearDown() override {
        frame_->Destroy();
        platform::ui::ProcessPending();
        qd_.reset();
        if (!portName_.empty()) enginetest::UnregisterPort(portName_);
        foundation::g_MirelBox = false;
        unsetenv("TUNOVA_DATA_DIR");
    }

    // Connects the drive object the way the connect dialog's answer would; false with a failure.
    bool Connect(Route route, int timeoutMs = 1000) {
        std::string error;
        if (route == Route::Tcp) {
            const int port = drive_.sim.StartTcp(0, &error);
            if (port <= 0) {
                ADD_FAILURE() << error;
                return false;
            }
            foundation::g_MirelBox = true;
            drive::CConnectionRecord& r = qd_->ConnectionWindow().Record();
            r.bcAddress = kLoopback;
            r.boxPort = static_cast<uint16_t>(port);
            qd_->ConnectionWindow().SetConnectionString("MIREL:timeout " + std::to_string(timeoutMs));
        } else {
            const std::string pty = drive_.sim.StartPty(&error);
            if (pty.empty()) {
                ADD_FAILURE() << error;
                return false;
            }
            portName_ = "windowtest" + std::to_string(::getpid());
            enginetest::RegisterPort(portName_, pty);
            qd_->ConnectionWindow().SetConnectionString(pty + ":timeout " + std::to_string(timeoutMs));
        }
        const int rc = qd_->Connect();
        if (rc != 0) {
            // What the program told the user on the way.
            std::string told;
            for (const auto& asked : Prompts().Asked()) told += "\n  " + asked.caption + ": " + asked.text;
            ADD_FAILURE() << "connect over " << RouteName(route) << " (" << rc
                          << "): " << qd_->ConnectionWindow().LastMessage() << told;
        }
        return rc == 0;
    }

    std::filesystem::path Picture(const std::string& name) const {
        return std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / folder_ / name;
    }

    platform::ScriptedPrompts& Prompts() { return prompts_.Prompts(); }
    drivesim::SimDriveModel& Model() { return *drive_.model; }
    drivesim::DriveSim& Sim() { return drive_.sim; }
    drive::CQd& Qd() { return *qd_; }
    wxFrame* Frame() { return frame_; }
    // The node guard takes a drive that stopped answering offline, with its own prompt: a test of
    // what a window tells or shows of the silence stops the guard first, or on a loaded machine the
    // guard may get there before the window does.
    void KeepASilentDriveOnline() { Qd().ConnectionWindow().Engine()->StopNodeguard(); }

  private:
    std::string folder_;
    std::string portName_;
    platformtest::PromptScope prompts_;
    drivetest::DriveTree tree_;
    drivetest::SimulatedDrive drive_;
    drivetest::FakeConnectDialog connectDialog_;
    std::unique_ptr<drive::CQd> qd_;
    wxFrame* frame_ = nullptr;
};

}  // namespace windowtest
