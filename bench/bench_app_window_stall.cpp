// The window thread against a drive that stops answering (the simulated drive's no-answer switch),
// over Modbus RTU (its pseudo-terminal) and Modbus TCP (the box route), for the main dialog's first
// read, a 30-variable page's first display (a small stand-in page) and one output click: the
// longest time the window thread handled no event, and the time until the user saw the error. The
// main dialog meets the silence while the drive object's cyclic reads are on the wire.
// "before" makes the same drive calls on the window thread, as the landed windows made them;
// "after" goes through the windows themselves and the window kit's DriveCall.
// Goals: longest stall <= 100 ms in every case; the page reports a silent drive once, within one
// read's time-out (and its retries); healthy drive: the page's first display within 50 ms over TCP
// loopback, and no slower than before.
//   xvfb-run -a build/release/bench/bench_app_window_stall
// With TUNOVA_WINDOW_WATCH=1 (tests/support/WindowWatch.h) the window thread's stack is written to
// bench_app_window_stall-window-watch.txt in the working folder whenever it stands still 100 ms.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "app/MainDlg.h"
#include "bench/EngineBenchSupport.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/ProgramSwitches.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/ui/Gui.h"
#include "tests/support/WindowWatch.h"
#include "tools/drivesim/DriveSim.h"
#include "tools/drivesim/SimDriveModel.h"
#include "tools/drivesim/SimWiring.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kPageVariables = 30;
constexpr const char* kPageFailure = "Page read error";

// Answers every question at once and notes when the first drive error report came.
class RecordingPrompts : public platform::PromptService {
  public:
    int MessageBox(const std::string&, const std::string&, unsigned) override { return platform::IDOK; }
    int Custom(const std::string& kind, const std::vector<std::string>&, int*) override {
        if (kind == drive::kMessageDetailsPrompt) {
            ++reports;
            Clock::time_point none{};
            firstReport.compare_exchange_strong(none, Clock::now());
        }
        return platform::IDOK;
    }
    void Reset() {
        reports = 0;
        firstReport = Clock::time_point{};
    }
    std::atomic<int> reports{0};
    std::atomic<Clock::time_point> firstReport{Clock::time_point{}};
};
RecordingPrompts g_prompts;

// The window thread's pulse: a 2 ms timer notes the longest gap between its ticks (and how much of
// it the thread waited for a CPU), and the first tick at which the user can see the error.
class Pulse {
  public:
    Pulse() {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    }
    void Start(std::function<bool()> errorShown) {
        shown_ = std::move(errorShown);
        longest_ = {};
        longestWait_ = {};
        start_ = last_ = Clock::now();
        lastWait_ = windowtest::ThisThreadTimes().waitingForCpu;
        seen_ = {};
        timer_.Start(2);
    }
    void Tick() {
        windowtest::WindowBeat();
        const auto now = Clock::now();
        const auto wait = windowtest::ThisThreadTimes().waitingForCpu;
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestWait_ = wait - lastWait_;
        }
        last_ = now;
        lastWait_ = wait;
        if (seen_ == Clock::time_point{} && shown_ && shown_()) seen_ = now;
    }
    void Stop() {
        timer_.Stop();
        windowtest::WindowRest();
    }
    double StallMs() const { return Ms(longest_).count(); }
    double StallCpuWaitMs() const { return Ms(longestWait_).count(); }
    double ErrorMs() const { return seen_ == Clock::time_point{} ? -1 : Ms(seen_ - start_).count(); }
    Clock::time_point StartTime() const { return start_; }

  private:
    wxTimer timer_;
    std::function<bool()> shown_;
    Clock::duration longest_{}, longestWait_{};
    Clock::duration lastWait_{};
    Clock::time_point start_{}, last_{}, seen_{};
};

struct Measure {
    double stallMs = 0;
    double stallCpuWaitMs = 0;  // of the stall, waiting for a CPU
    double errorMs = -1;
    int reports = 0;
};

// Runs the action from the window thread's loop (as a handler runs) and waits for it and for the
// error to show.
Measure Run(Pulse& pulse, const std::function<void()>& action, const std::function<bool()>& errorShown) {
    g_prompts.Reset();
    bool done = false;
    pulse.Start(errorShown);
    wxTheApp->CallAfter([&] {
        action();
        pulse.Tick();
        done = true;
    });
    platform::ui::RunUntil([&] { return done && (!errorShown || pulse.ErrorMs() >= 0); }, 60000);
    platform::ui::RunUntil([] { return false; }, 50);
    pulse.Stop();
    return {pulse.StallMs(), pulse.StallCpuWaitMs(), pulse.ErrorMs(), g_prompts.reports.load()};
}

bool Reported() {
    return g_prompts.firstReport.load() != Clock::time_point{};
}

enum class Wire { Rtu, Tcp };

// The simulated drive and a drive object connected to it.
struct Link {
    explicit Link(Wire wire, const std::filesystem::path& description) {
        model = std::make_shared<drivesim::SimDriveModel>();
        std::string error;
        if (!model->Load(description, &error)) {
            std::fprintf(stderr, "simulated drive: %s\n", error.c_str());
            return;
        }
        drivesim::DescribeModbusDrive(sim.AddDrive(1), model);
        if (wire == Wire::Tcp) {
            const int port = sim.StartTcp(0, &error);
            if (port <= 0) return;
            foundation::g_MirelBox = true;
            qd.ConnectionWindow().Record().bcAddress = 0x7F000001;
            qd.ConnectionWindow().Record().boxPort = static_cast<uint16_t>(port);
            qd.ConnectionWindow().SetConnectionString("MIREL:timeout 1000");
        } else {
            const std::string port = sim.StartPty(&error);
            if (port.empty()) return;
            foundation::g_MirelBox = false;
            platform::Registry::Instance().SetString(platform::Scope::User, "HARDWARE\\DEVICEMAP\\SERIALCOMM",
                                                     "SIMBENCH", port);
            qd.ConnectionWindow().SetConnectionString(port + ":timeout 1000");
        }
        connected = qd.Connect() == 0;
        if (!connected) {
            std::fprintf(stderr, "connect failed: %s\n", qd.ConnectionWindow().LastMessage().c_str());
            return;
        }
        // Only the windows' own exchanges go over the wire.
        qd.ConnectionWindow().Engine()->StopNodeguard();
    }
    ~Link() {
        Answer();
        if (connected) qd.CloseConnection(true);
        sim.Stop();
    }
    void Silence() {
        std::string error;
        model->ApplySwitch("no-answer", &error);
    }
    void Answer() {
        std::string error;
        model->ApplySwitch("no-answer=0:1", &error);
    }
    // As the program runs: the drive object's own cyclic groups, started by the connect sequence,
    // read on. The drive goes silent while one of their passes is on the wire.
    void SilenceDuringCyclicReads() {
        qd.CreateStatusGroups();
        Silence();
        const uint64_t seen = sim.RequestCount();
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (sim.RequestCount() == seen && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::shared_ptr<drivesim::SimDriveModel> model;
    drivesim::DriveSim sim;
    drive::CQd qd{0};
    bool connected = false;
};

// Thirty variables of the drive's description.
std::vector<std::string> PageVariables(drive::CQd& qd) {
    std::vector<std::string> names;
    for (const auto& variable : qd.Parameters().variables) {
        if (static_cast<int>(names.size()) == kPageVariables) break;
        names.push_back(variable->name);
    }
    std::string item;
    for (int key = 0; static_cast<int>(names.size()) < kPageVariables; key = 1) {
        if (qd.GetVocabularyItemText(key, item) != 0 || item.empty()) break;
        names.push_back(item);
    }
    return names;
}

// A page that shows thirty drive variables: its first display reads them in one group.
class StandInPage {
  public:
    StandInPage(wxWindow* parent, drive::CQd& qd) : qd_(qd), names_(PageVariables(qd)) {
        panel_ = new wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(600, 400));
        for (size_t i = 0; i < names_.size(); ++i)
            fields_.push_back(new wxStaticText(
                panel_, wxID_ANY, "",
                wxPoint(10 + 200 * static_cast<int>(i % 3), 10 + 24 * static_cast<int>(i / 3))));
    }
    ~StandInPage() { panel_->Destroy(); }
    // The landed way: the group on the window thread, the report from there.
    void FirstDisplayBefore() {
        const int code = ReadAll();
        if (code != 0) qd_.ReportError(kPageFailure, 0, code, "", "ShowMessage");
        Show(code);
    }
    // Through the kit.
    void FirstDisplayAfter() {
        drive::ui::DriveCall call(qd_, panel_);
        const int code = call.Run([this] { return ReadAll(); });
        if (code != 0) drive::ui::ReportDriveError(call, kPageFailure, 0, "ShowMessage");
        Show(code);
    }
    bool Filled() const { return !fields_.empty() && !fields_.back()->GetLabel().empty(); }
    void Clear() {
        for (wxStaticText* field : fields_) field->SetLabel("");
    }
    size_t Count() const { return names_.size(); }

  private:
    int ReadAll() {
        values_.assign(names_.size(), 0);
        results_.assign(names_.size(), -1);
        return drive::CQd::ReadFailure(qd_.ReadCells(names_, values_, results_), results_);
    }
    void Show(int code) {
        for (size_t i = 0; i < fields_.size(); ++i)
            fields_[i]->SetLabel(code == 0 && results_[i] == 0 ? std::to_string(values_[i]) : "read error");
    }

    drive::CQd& qd_;
    wxPanel* panel_;
    std::vector<std::string> names_;
    std::vector<wxStaticText*> fields_;
    std::vector<uint32_t> values_;
    std::vector<int32_t> results_;
};

// The landed main dialog's first read: the History button's read and the panel's group, on the
// window thread.
void MainFirstReadBefore(drive::CQd& qd) {
    const auto& state = qd.State();
    std::vector<std::string> names = {state.statusWordCell, app::kInputsVariable, app::kOutputsVariable};
    for (const std::string& word : state.errorWordCells) names.push_back(word);
    names.insert(names.end(), {app::kBrakeTypeVariable, app::kPositionVariable, app::kVelocityVariable,
                               app::kPlcStateVariable});
    for (const auto& list : qd.Parameters().ioLists)
        if (!list->vocabularyName.empty()) names.push_back(list->vocabularyName);
    uint32_t size = 0;
    qd.ReadCell(app::kHistorySizeVariable, &size);
    std::vector<uint32_t> values(names.size(), 0);
    qd.ClearEngineGroup();
    for (size_t i = 0; i < names.size(); ++i) qd.AddReadToEngineGroup(names[i], &values[i], 4);
    qd.ExecuteEngineGroup();
}

struct Row {
    std::string name;
    Wire wire;
    Measure before, after;
};

// The case under way, in the window watch's log.
void Note(const std::string& name, Wire wire, bool after) {
    const std::string line = name + (wire == Wire::Rtu ? " RTU " : " TCP ") + (after ? "after" : "before");
    windowtest::WindowWatchNote(line.c_str());
}

void Print(const Row& row) {
    const auto text = [](const Measure& m) {
        char out[96];
        if (m.errorMs < 0)
            std::snprintf(out, sizeof out, "%8.0f ms %10s", m.stallMs, "-");
        else
            std::snprintf(out, sizeof out, "%8.0f ms %7.0f ms", m.stallMs, m.errorMs);
        return std::string(out);
    };
    std::printf("  %-30s %-4s %s %s   (reports %d/%d; the stall after waited %.0f ms for a CPU)\n",
                row.name.c_str(), row.wire == Wire::Rtu ? "RTU" : "TCP", text(row.before).c_str(),
                text(row.after).c_str(), row.before.reports, row.after.reports, row.after.stallCpuWaitMs);
}

}  // namespace

int main() {
    const std::filesystem::path description =
        std::filesystem::path(TUNOVA_SOURCE_DIR) / "app" / "data" / "Xml" / "1234_2_3_1.xml";
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tunova-bench-stall-" + std::to_string(getpid()));
    std::ifstream file(description);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bench_support::PrepareEngineFolders(root, text, description.filename().string());
    std::filesystem::create_directories(root / "tty");
    platform::Registry::Instance().SetTtyClassFolder(root / "tty");
    if (!platform::ui::StartGui()) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return 1;
    }
    platform::SetPromptService(&g_prompts);
    const std::filesystem::path watchLog =
        windowtest::WindowWatchLog(std::filesystem::current_path(), "bench_app_window_stall");
    if (!watchLog.empty()) windowtest::StartWindowWatch(watchLog, 100);
    int rc = 0;
    std::vector<Row> rows;
    double healthyBefore = -1, healthyAfter = -1;
    {
        Pulse pulse;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "window stall bench", wxPoint(0, 0), wxSize(1100, 640));
        frame->Show();
        for (Wire wire : {Wire::Rtu, Wire::Tcp}) {
            // The main dialog's first read.
            Row first{"main dialog first read", wire, {}, {}};
            {
                Link link(wire, description);
                if (!link.connected) return 1;
                link.SilenceDuringCyclicReads();
                Note(first.name, wire, false);
                first.before = Run(
                    pulse, [&] { MainFirstReadBefore(link.qd); }, [] { return true; });
            }
            {
                Link link(wire, description);
                if (!link.connected) return 1;
                app::CPelmoraDlg dialog(frame, link.qd);
                link.SilenceDuringCyclicReads();
                Note(first.name, wire, true);
                first.after = Run(
                    pulse, [&] { dialog.Start(); },
                    [&] { return dialog.GetItemText(app::IDC_MAIN_POSITION) == "error"; });
                dialog.Stop();
            }
            rows.push_back(first);

            // A 30-variable page's first display. Each way meets the drive's first silence on a
            // connection of its own: a node that already timed out costs the next access more.
            Row page{"30-variable page first display", wire, {}, {}};
            for (bool after : {false, true}) {
                Link link(wire, description);
                if (!link.connected) return 1;
                StandInPage stand(frame, link.qd);
                if (stand.Count() != kPageVariables)
                    std::fprintf(stderr, "the page has %zu variables\n", stand.Count());
                if (wire == Wire::Tcp) {
                    // Healthy: the best of a few first displays.
                    for (int round = 0; round < 5; ++round) {
                        stand.Clear();
                        const auto t0 = Clock::now();
                        double took = 0;
                        Run(
                            pulse,
                            [&] {
                                after ? stand.FirstDisplayAfter() : stand.FirstDisplayBefore();
                                took = Ms(Clock::now() - t0).count();
                            },
                            nullptr);
                        double& best = after ? healthyAfter : healthyBefore;
                        best = best < 0 ? took : std::min(best, took);
                    }
                }
                link.Silence();
                Note(page.name, wire, after);
                (after ? page.after : page.before) = Run(
                    pulse, [&] { after ? stand.FirstDisplayAfter() : stand.FirstDisplayBefore(); }, Reported);
            }
            rows.push_back(page);

            // One output click.
            Row click{"one output click", wire, {}, {}};
            for (bool after : {false, true}) {
                Link link(wire, description);
                if (!link.connected) return 1;
                app::CPelmoraDlg dialog(frame, link.qd);
                dialog.Start();
                link.Silence();
                Note(click.name, wire, after);
                (after ? click.after : click.before) = Run(
                    pulse,
                    [&] {
                        if (after) {
                            dialog.ToggleOutput(0);
                        } else if (link.qd.WriteCell(app::kOutputsVariable, 1) != 0) {
                            link.qd.ReportError("Set Output write error", 0, link.qd.ResultCode(), "",
                                                "ShowMessage");
                        }
                    },
                    Reported);
                dialog.Stop();
            }
            rows.push_back(click);
        }
        frame->Destroy();
        platform::ui::ProcessPending();
    }
    std::printf("window thread against a silent drive: longest stall / time until the error shows\n");
    std::printf("  %-30s %-4s %22s %22s\n", "case", "wire", "before", "after");
    // Whether the program kept the window thread waiting, once the time the machine gave it no CPU
    // is taken away (a loaded machine's share, not the program's).
    bool programStallsMet = true;
    for (const Row& row : rows) {
        Print(row);
        if (row.after.stallMs > 100) rc = 2;
        if (row.after.stallMs - row.after.stallCpuWaitMs > 100) programStallsMet = false;
    }
    for (const Row& row : rows)
        if (row.name.rfind("30-variable", 0) == 0 && row.after.reports != 1) rc = 2;
    std::printf(
        "healthy drive over TCP loopback, 30-variable page first display: before %.1f ms, after %.1f ms"
        " (goal <= 50 ms)\n",
        healthyBefore, healthyAfter);
    if (healthyAfter > 50) rc = 2;
    std::printf("stall after, less the time the window thread waited for a CPU, <= 100 ms: %s\n",
                programStallsMet ? "met" : "NOT met");
    std::printf("goals (stall <= 100 ms after, one report per page, healthy page <= 50 ms): %s\n",
                rc == 0 ? "met" : "NOT met");
    if (const int pauses = windowtest::StopWindowWatch(); pauses > 0)
        std::printf("the window thread stood still %d times; its stacks: %s\n", pauses, watchLog.c_str());
    platform::SetPromptService(nullptr);
    platform::ui::StopGui();
    std::filesystem::remove_all(root);
    return rc;
}
