// Linked into every test program: no test may reach a host outside this machine, so the
// cloud index defaults to a closed loopback port unless a test sets its own address; and a test
// that hangs shows where.
#include "tests/support/TestEnvironment.h"

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

const bool kCloudOnLoopback = [] {
    setenv("TUNOVA_CLOUD_URL", "http://127.0.0.1:1/", 0);
    return true;
}();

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

}  // namespace

namespace testsupport {

void SetWatchOutput(int fd) {
    g_output.store(fd);
}

}  // namespace testsupport
