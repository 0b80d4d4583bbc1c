// Run to curves: the oscilloscope sheet with four channels sharing the drive's whole capture
// buffer, Run pressed in Auto (single), until the four curves are drawn; over Modbus TCP and over a
// pseudo-terminal. Each capture is split into its set-up (Run to the upload seen running), the
// upload, the conversion (upload end to the page's arrival handling done, samples into the graph
// included) and the first draw; after each capture the same four buffers are read raw through the
// engine, the upload alone, in the same run. Prints the medians and the share of the upload alone
// in the whole. Run it under xvfb-run.

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/timer.h>

#include "bench/EngineBenchSupport.h"
#include "drive/Qd.h"
#include "engine/Main.h"
#include "foundation/ProgramSwitches.h"
#include "platform/Registry.h"
#include "platform/ui/Gui.h"
#include "scope/OscCapture.h"
#include "scope/OscControls.h"
#include "scope/OscSheet.h"
#include "tools/drivesim/DriveSim.h"
#include "tools/drivesim/SimDriveModel.h"
#include "tools/drivesim/SimWiring.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kCaptures = 11;
constexpr int kBufferSamples = 16384;  // MaxBufferDimension
constexpr uint32_t kLoopback = 0x7F000001;

class NoDialog : public drive::CConnectDialog {
  public:
    int Run(const std::vector<drive::_CHANNELINFO>&, drive::CConnectionRecord&) override { return 2; }
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The four buffers read straight through the engine: the milliseconds, negative on a failure.
double RawRead(drive::CQd& qd, const char* wire) {
    const uint32_t bytes = kBufferSamples / 4 * 4;
    std::vector<uint8_t> buffer(bytes);
    qd.PauseCyclicReads();
    const auto begin = Clock::now();
    for (int slot = 1; slot <= 4; ++slot)
        if (qd.UploadCell("Buffer_" + std::to_string(slot), buffer.data(), bytes) !=
            static_cast<int>(bytes)) {
            std::fprintf(stderr, "%s: raw read failed: %s\n", wire, qd.LastErrorText().c_str());
            qd.ResumeCyclicReads();
            return -1;
        }
    const double ms = Ms(Clock::now() - begin);
    qd.ResumeCyclicReads();
    return ms;
}

// When the engine's upload was first seen running and seen ended, looked at every 20 µs from a
// thread of its own (the window thread may sit in the Run button's wait meanwhile).
class UploadWatch {
  public:
    explicit UploadWatch(engine::CMain& engine) : engine_(engine), thread_([this] { Body(); }) {}
    ~UploadWatch() {
        stop_ = true;
        thread_.join();
    }
    void Reset() {
        started_ = 0;
        ended_ = 0;
    }
    Clock::time_point Started() const { return Clock::time_point(Clock::duration(started_.load())); }
    Clock::time_point Ended() const { return Clock::time_point(Clock::duration(ended_.load())); }
    bool Done() const { return ended_.load() != 0; }

  private:
    void Body() {
        while (!stop_) {
            const bool running = engine_.UploadRunning();
            const auto now = Clock::now().time_since_epoch().count();
            if (running && started_.load() == 0) started_ = now;
            if (!running && started_.load() != 0 && ended_.load() == 0) ended_ = now;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    engine::CMain& engine_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> started_{0}, ended_{0};
    std::thread thread_;
};

bool Measure(drive::CQd& qd, drivesim::SimDriveModel& model, const char* wire) {
    scope::CPS_Osc sheet(qd, false);
    if (!sheet.Open(0, false) || !platform::ui::RunUntil([&] { return sheet.CompanionsShown(); }, 10000)) {
        std::fprintf(stderr, "%s: the oscilloscope did not open\n", wire);
        return false;
    }
    scope::CPP_OscPanes& page = sheet.Page();
    scope::CdlgOscTrigger& trigger = sheet.Trigger();
    scope::CScopeCtrl& graph = sheet.Screen().Scope();
    const char* titles[] = {"Analog input 0", "Analog input 1", "DC bus voltage", "Actual current"};
    for (int c = 0; c < 4; ++c) page.SelectChannelVariable(c, titles[c], true);
    scope::SelectListEntry(trigger, scope::CdlgOscTrigger::IDC_MODE, 0);
    qd.Scope().triggerMode = "Auto";
    scope::SelectListEntry(trigger, scope::CdlgOscTrigger::IDC_SAMPLING, 0);
    trigger.CheckItem(scope::CdlgOscTrigger::IDC_SINGLE, 1);

    UploadWatch upload(*qd.ConnectionWindow().Engine());
    // The page's arrival (the four curves back in the graph) and the first draw after it, looked
    // at from a timer: it fires inside the Run button's wait too.
    auto arrived = [&] {
        for (int c = 0; c < 4; ++c) {
            const scope::CGraphElement* e = graph.FindElement(c);
            if (e == nullptr || e->points.Size() == 0) return false;
        }
        return true;
    };
    Clock::time_point ready, drawn;
    int drawsAtReady = 0;
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = Clock::now();
        if (ready == Clock::time_point{} && arrived() && !page.ChannelControlsLocked()) {
            ready = now;
            drawsAtReady = graph.DrawCount();
        }
        if (ready != Clock::time_point{} && drawn == Clock::time_point{} && graph.DrawCount() > drawsAtReady)
            drawn = now;
    });
    look.Start(1);

    std::vector<double> setUp, uploading, conversion, firstDraw, whole, raw;
    size_t unseen = 0;
    for (size_t n = 0; n < kCaptures; ++n) {
        upload.Reset();
        for (int c = 0; c < 4; ++c) graph.ClearElement(c);
        ready = drawn = Clock::time_point{};
        const auto run = Clock::now();
        if (!trigger.ClickItem(scope::CdlgOscTrigger::IDC_RUN) ||
            !platform::ui::RunUntil([&] { return drawn != Clock::time_point{}; }, 60000) ||
            !platform::ui::RunUntil(
                [&] { return qd.Watch().CaptureState() == drive::CWatchThread::kStopped; }, 10000)) {
            std::fprintf(stderr, "%s: capture %zu did not come: %s\n", wire, n + 1, trigger.Status().c_str());
            return false;
        }
        // A loaded machine may not run the watcher while a short upload runs: that capture's
        // split is not known, its whole is.
        if (upload.Done()) {
            setUp.push_back(Ms(upload.Started() - run));
            uploading.push_back(Ms(upload.Ended() - upload.Started()));
            conversion.push_back(Ms(ready - upload.Ended()));
        } else {
            ++unseen;
        }
        firstDraw.push_back(Ms(drawn - ready));
        whole.push_back(Ms(drawn - run));
        // The stopped capture let its memory go: the same set-up recorded once more in the drive,
        // then read straight.
        if (model.WriteValue("Trigger_Status", 2) != drivesim::Refusal::None) return false;
        const auto recorded = Clock::now() + std::chrono::seconds(30);
        while (model.ReadValue("Trigger_Status").value_or(0) != 3 && Clock::now() < recorded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double alone = RawRead(qd, wire);
        if (alone <= 0) return false;
        raw.push_back(alone);
    }
    look.Stop();
    scope::StopCapture(qd);
    std::printf("%-4s run to curves, 4 x %d samples (medians of %zu; the upload seen in %zu)\n", wire,
                kBufferSamples / 4, kCaptures, kCaptures - unseen);
    std::printf("%-4s   set-up        %9.1f ms\n", wire, Median(setUp));
    std::printf("%-4s   upload        %9.1f ms\n", wire, Median(uploading));
    std::printf("%-4s   conversion    %9.1f ms\n", wire, Median(conversion));
    std::printf("%-4s   first draw    %9.1f ms\n", wire, Median(firstDraw));
    std::printf("%-4s   run to curves %9.1f ms\n", wire, Median(whole));
    std::printf("%-4s upload alone (engine reads) %9.1f ms, %.0f%% of run to curves\n", wire, Median(raw),
                100.0 * Median(raw) / Median(whole));
    return true;
}

}  // namespace

int main() {
    prctl(PR_SET_TIMERSLACK, 1UL);
    if (!platform::ui::StartGui()) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("tunova_bench_curves_" + std::to_string(getpid()));
    const fs::path description = drivesim::DefaultDescriptionPath();
    bench_support::PrepareEngineFolders(root, "<DEVICE/>");
    fs::remove(root / "tree" / "2_1.xml");
    fs::copy_file(description, root / "tree" / "1234_2_3_1.xml");
    platform::Registry::Instance().SetTtyClassFolder(root / "tty");

    auto model = std::make_shared<drivesim::SimDriveModel>();
    std::string error;
    if (!model->Load(description, &error) || !model->Set("MaxBufferDimension", kBufferSamples)) {
        std::fprintf(stderr, "simulated drive: %s\n", error.c_str());
        return 1;
    }
    drivesim::DriveSim sim;
    drivesim::DescribeModbusDrive(sim.AddDrive(1), model);
    const int port = sim.StartTcp(0, &error);
    const std::string pty = sim.StartPty(&error);
    if (port <= 0 || pty.empty()) {
        std::fprintf(stderr, "simulated drive: %s\n", error.c_str());
        return 1;
    }
    platform::Registry::Instance().SetString(platform::Scope::User, "HARDWARE\\DEVICEMAP\\SERIALCOMM",
                                             "benchsim", pty);
    bool ok = true;
    NoDialog dialog;
    {
        foundation::g_MirelBox = true;
        drive::CQd qd(0);
        qd.ConnectionWindow().SetConnectDialog(&dialog);
        drive::CConnectionRecord& r = qd.ConnectionWindow().Record();
        r.bcAddress = kLoopback;
        r.boxPort = static_cast<uint16_t>(port);
        qd.ConnectionWindow().SetConnectionString("MIREL:timeout 1000");
        if (qd.Connect() != 0) {
            std::fprintf(stderr, "TCP connect failed: %s\n", qd.ConnectionWindow().LastMessage().c_str());
            ok = false;
        } else {
            ok = Measure(qd, *model, "TCP") && ok;
            qd.CloseConnection(true);
        }
        foundation::g_MirelBox = false;
    }
    {
        drive::CQd qd(0);
        qd.ConnectionWindow().SetConnectDialog(&dialog);
        qd.ConnectionWindow().SetConnectionString(pty + ":timeout 1000");
        if (qd.Connect() != 0) {
            std::fprintf(stderr, "serial connect failed: %s\n", qd.ConnectionWindow().LastMessage().c_str());
            ok = false;
        } else {
            ok = Measure(qd, *model, "PTY") && ok;
            qd.CloseConnection(true);
        }
    }
    sim.Stop();
    platform::ui::StopGui();
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
