// The journeys' program: one journey per process, the program started in it exactly as
// app/main.cpp starts it, the journey's steps on a thread of their own.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/PelmoraApp.h"
#include "platform/LockCheck.h"
#include "tests/journeys/Journey.h"
#include "tests/journeys/JourneyProgram.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace {

// gtest's filter syntax: positive patterns, then after '-' negative ones, ':'-separated, with '*'
// and '?'.
bool Glob(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') return Glob(pattern + 1, text) || (*text != '\0' && Glob(pattern, text + 1));
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && Glob(pattern + 1, text + 1);
}

bool AnyMatches(const std::string& patterns, const std::string& name) {
    size_t begin = 0;
    for (;;) {
        const size_t end = patterns.find(':', begin);
        const std::string one =
            patterns.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!one.empty() && Glob(one.c_str(), name.c_str())) return true;
        if (end == std::string::npos) return false;
        begin = end + 1;
    }
}

std::vector<std::string> SelectedJourneys() {
    const std::string filter = GTEST_FLAG_GET(filter);
    const size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    std::vector<std::string> names;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            if (AnyMatches(positive.empty() ? "*" : positive, name) && !AnyMatches(negative, name))
                names.push_back(name);
        }
    }
    return names;
}

// Several journeys asked for at once: each in a process of its own, one after the other.
int RunEach(const char* self, const std::vector<std::string>& names) {
    int failed = 0;
    for (const std::string& name : names) {
        std::string filter = "--gtest_filter=" + name;
        std::string program = self;
        char* argv[] = {program.data(), filter.data(), nullptr};
        pid_t pid = -1;
        int status = 1;
        if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
            std::printf("[journeys] FAILED %s\n", name.c_str());
        }
    }
    std::printf("[journeys] %zu run, %d failed\n", names.size(), failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    journey::ReportCrashes();
    journey::WatchToolkitLog();
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    const std::vector<std::string> names = SelectedJourneys();
    if (names.empty()) return RUN_ALL_TESTS();
    if (names.size() > 1) return RunEach(argv[0], names);

    const auto options = journey::RegisteredOptions().find(names[0]);
    journey::World world(names[0], options != journey::RegisteredOptions().end() ? options->second
                                                                                 : journey::JourneyOptions{});
    if (!world.Ready()) {
        std::fprintf(stderr, "journey %s: %s\n", names[0].c_str(), world.Error().c_str());
        return 1;
    }
    journey::WatchStandardError();
    int result = 1;
    std::thread hands;
    // The window thread never takes a lock another thread holds across the wire (Journey::TearDown
    // fails the journey on one; below, one met while the program closes).
    platform::EnableLockCheck();
    int rc = 0;
    // A journey may close the program and start it again: the same start-up, the same home.
    do {
        // The program's own name, and the command line the journey gives it.
        std::vector<std::string> arguments = journey::ProgramArguments();
        arguments.insert(arguments.begin(), argv[0]);
        std::vector<char*> programArgv;
        for (std::string& argument : arguments) programArgv.push_back(argument.data());
        programArgv.push_back(nullptr);
        int programArgc = static_cast<int>(arguments.size());
        rc = app::RunProgram(programArgc, programArgv.data(), [&] {
            platform::MarkWindowThread();
            journey::ProgramStarted();
            if (hands.joinable()) return;
            hands = std::thread([&] {
                result = RUN_ALL_TESTS();
                // A program that does not close fails the journey now, not at the runner's time-out.
                if (!journey::CloseProgram()) {
                    std::fflush(nullptr);
                    std::_Exit(1);
                }
            });
        });
        journey::ProgramEnded();
    } while (rc == 0 && journey::RestartWanted());
    if (hands.joinable()) hands.join();
    if (rc != 0) std::fprintf(stderr, "the program ended with %d\n", rc);
    if (!journey::ToolkitQuietToTheEnd() && result == 0) result = 1;
    // A wait on the wire that the window thread began while the program closed, after the journey.
    if (testsupport::UnexpectedWireTells() > 0 && result == 0) {
        std::fprintf(stderr, "the window thread waited on the wire after the journey ended\n");
        result = 1;
    }
    if (!platform::LockFaults().empty() && result == 0) {
        std::fprintf(stderr, "the lock check found a fault after the journey ended\n");
        result = 1;
    }
    journey::StopWatchingStandardError();
    return result != 0 ? result : rc;
}
