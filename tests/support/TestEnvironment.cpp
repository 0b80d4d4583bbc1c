// Linked into every test program: no test may reach a host outside this machine, so the
// cloud index defaults to a closed loopback port unless a test sets its own address; a test
// that hangs shows where; and the window thread's waits on the wire fail the test.
#include "tests/support/TestEnvironment.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cxxabi.h>

#include <gtest/gtest.h>

#include "platform/WireTell.h"

extern char** environ;

namespace {

const bool kCloudOnLoopback = [] {
    setenv("TUNOVA_CLOUD_URL", "http://127.0.0.1:1/", 0);
    return true;
}();

// Each test program has a temporary folder of its own (the test framework's TempDir()), removed
// at its end: two programs running side by side, a test's two routes among them, never write and
// read one file at once. The user's data, settings and cache folders are in it too, unless the
// environment names them: a test never writes into the user's own.
class OwnTempFolder {
  public:
    OwnTempFolder() : owner_(::getpid()) {
        if (const char* given = std::getenv("TEST_TMPDIR"); given != nullptr && *given != '\0') return;
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "tunova-test-XXXXXX").string();
        if (ec || ::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        setenv("TEST_TMPDIR", path_.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const char* set = std::getenv(name);
            if (set != nullptr && *set != '\0') continue;
            const std::filesystem::path folder = std::filesystem::path(path_) / name;
            std::filesystem::create_directories(folder, ec);
            setenv(name, folder.c_str(), 1);
        }
    }
    ~OwnTempFolder() {
        // A forked child that ends normally leaves its parent's folder alone.
        if (path_.empty() || ::getpid() != owner_) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

  private:
    pid_t owner_;
    std::string path_;
};

const OwnTempFolder g_ownTempFolder;

// Below the runner's time-out (300 s), so that the stacks come before the kill.
constexpr auto kTestLimit = std::chrono::seconds(270);
// From the last test's end to the process's: the program's own end (a journey closes the program
// it runs, for up to a minute) and the leak check.
constexpr auto kEndLimit = std::chrono::seconds(150);

std::atomic<int> g_output{2};

void Put(const std::string& text) {
    (void)!::write(g_output.load(), text.data(), text.size());
}

// Each thread's state and kernel wait, who traces the process (a tracer already there, the leak
// checker's at the end, keeps gdb out), then every thread's stack as gdb sees it.
[[noreturn]] void ShowThreadsAndEnd(const std::string& why) {
    const int fd = g_output.load();
    std::string tasks = why + "; its threads:\n";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream stat(task.path() / "stat"), wchan(task.path() / "wchan");
        std::string line, wait;
        std::getline(stat, line);
        std::getline(wchan, wait);
        tasks += line.substr(0, line.find(' ', line.find(')') + 2)) + " waits in " + wait + "\n";
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0) tasks += line + "\n";
    Put(tasks);
    const std::string pid = std::to_string(::getpid());
    std::vector<std::string> args = {"gdb", "-p", pid, "-batch", "-nx", "-ex", "thread apply all bt"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    pid_t gdb = -1;
    if (posix_spawnp(&gdb, "gdb", &actions, nullptr, argv.data(), environ) == 0)
        ::waitpid(gdb, nullptr, 0);
    else
        Put("(no gdb to show the stacks)\n");
    posix_spawn_file_actions_destroy(&actions);
    std::_Exit(1);
}

// Kept to the process's end (never destroyed): the watch outlives the last test and the test
// framework's own objects. Its thread starts before main and is in its loop before any test runs:
// a test that forks never copies it half-started (its locks held), and between looks it holds
// nothing (the deadline is read without a lock).
struct Watch {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;  // the text only
    std::string what;
    std::atomic<Clock::rep> deadline{Clock::time_point::max().time_since_epoch().count()};

    Watch() {
        // gdb, a child of this process, may look at it where the kernel asks for leave.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        std::atomic<bool> looking{false};
        std::thread([this, &looking] {
            looking = true;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (Clock::now().time_since_epoch().count() < deadline.load()) continue;
                std::string said;
                {
                    std::lock_guard lock(mutex);
                    said = what;
                }
                ShowThreadsAndEnd(said);
            }
        }).detach();
        while (!looking) std::this_thread::yield();
    }
    void Arm(std::string said, Clock::duration limit) {
        {
            std::lock_guard lock(mutex);
            what = std::move(said);
        }
        deadline = (Clock::now() + limit).time_since_epoch().count();
    }
    void Disarm() { deadline = Clock::time_point::max().time_since_epoch().count(); }
};

Watch& TheWatch() {
    static Watch* watch = new Watch;
    return *watch;
}

class HangWatch : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo& test) override {
        TheWatch().Arm(
            std::string("the test ") + test.test_suite_name() + "." + test.name() + " ran past its time",
            kTestLimit);
    }
    void OnTestEnd(const testing::TestInfo&) override { TheWatch().Disarm(); }
    void OnTestProgramEnd(const testing::UnitTest& unit) override {
        if (unit.test_to_run_count() > 0)
            TheWatch().Arm("the program did not end after its last test", kEndLimit);
    }
};

const bool kHangWatch = [] {
    TheWatch();
    testing::UnitTest::GetInstance()->listeners().Append(new HangWatch);
    return true;
}();

// ---- the window thread's waits on the wire ----

std::atomic<int> g_expecting{0};
std::atomic<int> g_unexpected{0};

// Each frame by the name the dynamic symbol table gives it (the journeys' program exports its
// own), else as "0xOFFSET MODULE" for tests/support/symbolize-stacks: naming them costs nothing
// on the window thread, where reading a sanitizer build's line tables took many seconds.
std::string NamedStack(const std::vector<void*>& frames) {
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            text += "  #" + std::to_string(i) + " " +
                    (status == 0 && demangled ? demangled : info.dli_sname) + "\n";
            std::free(demangled);
        } else {
            const std::string raw = platform::DescribeFrames({frames[i]});
            text += "  #" + std::to_string(i) + raw.substr(raw.find(' ', 3));
        }
    }
    return text;
}

const bool kWireTell = [] {
    platform::SetWireTellHandler([](const platform::WireTellReport& report) {
        if (!report.allowedAs.empty()) {
            // A path still to be moved off the window thread, by name: said, not failed.
            const std::string line = "the window thread waits on the wire: " + report.call + " (allowed as " +
                                     report.allowedAs + ")\n";
            Put(line);
            return;
        }
        if (g_expecting.load() > 0) return;
        // A tell fails the test with its stack; TUNOVA_WIRE_TELL_FAILS=0 only prints it, for a
        // run that looks for every such path at once.
        static const bool fails = [] {
            const char* value = std::getenv("TUNOVA_WIRE_TELL_FAILS");
            return value == nullptr || std::string(value) != "0";
        }();
        if (!fails) {
            Put("the window thread waits on the wire: " + report.call + "\n" + NamedStack(report.frames) +
                "\n");
            return;
        }
        g_unexpected.fetch_add(1);
        ADD_FAILURE() << "the window thread waits on the wire: " << report.call << "\n"
                      << NamedStack(report.frames);
    });
    return true;
}();

}  // namespace

namespace testsupport {

void SetWatchOutput(int fd) {
    g_output.store(fd);
}

ExpectWireTells::ExpectWireTells() : first_(platform::WireTells().size()) {
    g_expecting.fetch_add(1);
}

ExpectWireTells::~ExpectWireTells() {
    g_expecting.fetch_sub(1);
}

std::vector<std::string> ExpectWireTells::Told() const {
    std::vector<std::string> told = platform::WireTells();
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(std::min(first_, told.size())));
    return told;
}

int UnexpectedWireTells() {
    return g_unexpected.load();
}

}  // namespace testsupport
