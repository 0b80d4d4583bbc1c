/*
 * Finds the moments when the window thread stays away from its loop too long, and logs where it
 * was. WindowBeat stamps a time, WindowRest clears it, and a second thread compares the stamp with
 * the clock about every 2 ms. Once a stamp is older than the threshold, that thread signals the
 * window thread, whose handler records its own stack for the second thread to write out.
 * StartWindowWatch has to run on the window thread itself, since it takes the calling thread as
 * the one to follow. Without a running watch, beats, notes and the stop do nothing.
 */
#include "tests/support/WindowWatch.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace windowtest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxFrames = 160;

struct Watch {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Nanoseconds since `started`; 0 means there is no beat to measure from, so no pause is
    // counted.
    std::atomic<int64_t> lastBeatNs{0};
    pthread_t window{};
    std::string schedStat;  // the window thread's time on a CPU and waiting for one
    Clock::time_point started{};
    std::FILE* log = nullptr;
    int thresholdMs = 100;
    int pauses = 0;
};

Watch& TheWatch() {
    static Watch watch;
    return watch;
}

// Written by the window thread's signal handler, read by the watch once `depth` is set.
void* g_frames[kMaxFrames];
// -1 until the handler has answered; the frames may be read only after that.
std::atomic<int> g_depth{-1};

int StackSignal() {
    return SIGRTMIN + 6;
}

// The interrupted code may be about to read errno, so it is put back. The release store makes the
// frames visible to the thread that sees the depth.
void OnStackSignal(int) {
    const int saved = errno;
    g_depth.store(backtrace(g_frames, kMaxFrames), std::memory_order_release);
    errno = saved;
}

int64_t NowNs(const Watch& w) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - w.started).count();
}

struct CpuTimes {
    int64_t runNs = 0;
    int64_t waitNs = 0;
};

// Both times stay 0 when the file cannot be opened or parsed.
CpuTimes ReadCpuTimes(const Watch& w) {
    CpuTimes times;
    if (std::FILE* f = std::fopen(w.schedStat.c_str(), "r")) {
        long long run = 0, wait = 0;
        if (std::fscanf(f, "%lld %lld", &run, &wait) == 2) times = {run, wait};
        std::fclose(f);
    }
    return times;
}

// The window thread's stack now, written under the pause's heading with the time it spent on a
// CPU and waiting for one since the pause began (the rest it slept); false when it did not stop
// to give it.
bool WriteStack(Watch& w, int64_t pauseMs, int64_t beatMs, const CpuTimes& atBeat) {
    const CpuTimes now = ReadCpuTimes(w);
    // Cleared before the signal goes out, or the depth of an earlier stack would pass for this
    // one's answer.
    g_depth.store(-1, std::memory_order_relaxed);
    if (pthread_kill(w.window, StackSignal()) != 0) return false;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(500);
    int depth = -1;
    while ((depth = g_depth.load(std::memory_order_acquire)) < 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (depth < 0) return false;
    std::fprintf(w.log,
                 "pause %lld ms, since the beat at %lld ms; on a CPU %lld ms, waiting for one %lld ms\n",
                 static_cast<long long>(pauseMs), static_cast<long long>(beatMs),
                 static_cast<long long>((now.runNs - atBeat.runNs) / 1000000),
                 static_cast<long long>((now.waitNs - atBeat.waitNs) / 1000000));
    // The first two frames are the handler's own and the signal's return.
    for (int i = 2; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(g_frames[i], &info) != 0 && info.dli_fname != nullptr) {
            // An offset from the module's load address stays the same wherever the module is
            // loaded.
            const auto offset =
                reinterpret_cast<uintptr_t>(g_frames[i]) - reinterpret_cast<uintptr_t>(info.dli_fbase);
            std::error_code error;
            const std::filesystem::path module = std::filesystem::absolute(info.dli_fname, error);
            std::fprintf(w.log, "  #%d 0x%zx %s\n", i - 2, static_cast<size_t>(offset), module.c_str());
        } else {
            std::fprintf(w.log, "  #%d %p ?\n", i - 2, g_frames[i]);
        }
    }
    std::fflush(w.log);
    return true;
}

void Run(Watch& w) {
    int64_t pauseOf = -1;  // the beat the pause being followed began at
    int64_t nextMs = 0;
    CpuTimes atBeat;
    while (!w.stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int64_t beat = w.lastBeatNs.load();
        if (beat == 0) continue;
        // A new stamp starts a new pause: the threshold applies afresh and the CPU times are
        // counted from here.
        if (beat != pauseOf) {
            pauseOf = beat;
            nextMs = w.thresholdMs;
            atBeat = ReadCpuTimes(w);
        }
        const int64_t pauseMs = (NowNs(w) - beat) / 1000000;
        if (pauseMs < nextMs) continue;
        // The handler takes no lock, so the window thread can still give its stack while it waits
        // for this mutex in WindowWatchNote.
        std::lock_guard lock(w.mutex);
        // True only for a pause's first stack, so a long pause counts once.
        if (nextMs == w.thresholdMs) ++w.pauses;
        WriteStack(w, pauseMs, beat / 1000000, atBeat);
        // With a threshold of 100 ms, one long pause is logged at about 100, 200, 400 and 800 ms.
        nextMs *= 2;
    }
}

}  // namespace

ThreadTimes ThisThreadTimes() {
    ThreadTimes times;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long run = 0, wait = 0;
        if (std::fscanf(f, "%lld %lld", &run, &wait) == 2)
            times = {std::chrono::nanoseconds(run), std::chrono::nanoseconds(wait)};
        std::fclose(f);
    }
    return times;
}

// Unset, empty or "0" gives an empty path, which StartWindowWatch cannot open, so no watch runs.
// "1" logs into `folder`; any other value is itself the folder, and the process id keeps the logs
// of parallel runs apart.
std::filesystem::path WindowWatchLog(const std::filesystem::path& folder, const std::string& run) {
    const char* wanted = std::getenv("TUNOVA_WINDOW_WATCH");
    if (wanted == nullptr || *wanted == '\0' || std::string(wanted) == "0") return {};
    if (std::string(wanted) == "1") return folder / (run + "-window-watch.txt");
    return std::filesystem::path(wanted) / (run + "-" + std::to_string(getpid()) + ".txt");
}

void StartWindowWatch(const std::filesystem::path& log, int thresholdMs) {
    Watch& w = TheWatch();
    if (w.thread.joinable()) return;
    w.log = std::fopen(log.c_str(), "w");
    if (w.log == nullptr) return;
    // The unwinder loads what it needs here, not in the signal handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action {};
    action.sa_handler = OnStackSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(StackSignal(), &action, nullptr);
    w.window = pthread_self();
    w.schedStat = "/proc/self/task/" + std::to_string(gettid()) + "/schedstat";
    w.thresholdMs = thresholdMs;
    w.pauses = 0;
    w.started = Clock::now();
    w.lastBeatNs.store(0);
    w.stop.store(false);
    std::fprintf(w.log, "window thread watch, pauses of %d ms and longer\n", thresholdMs);
    // Started last, so the thread finds all the fields above already set.
    w.thread = std::thread([&w] { Run(w); });
}

void WindowBeat() {
    Watch& w = TheWatch();
    if (!w.thread.joinable()) return;
    // At least 1, because 0 would read as rest.
    w.lastBeatNs.store(std::max<int64_t>(1, NowNs(w)));
}

void WindowRest() {
    TheWatch().lastBeatNs.store(0);
}

void WindowWatchNote(const char* what) {
    Watch& w = TheWatch();
    if (!w.thread.joinable()) return;
    std::lock_guard lock(w.mutex);
    std::fprintf(w.log, "at %lld ms: %s\n", static_cast<long long>(NowNs(w) / 1000000), what);
    std::fflush(w.log);
}

int StopWindowWatch() {
    Watch& w = TheWatch();
    if (!w.thread.joinable()) return 0;
    w.stop.store(true);
    // Joined before the mutex is taken: Run may need it to finish its last stack, and would never
    // end if it were held here.
    w.thread.join();
    std::lock_guard lock(w.mutex);
    std::fclose(w.log);
    w.log = nullptr;
    return w.pauses;
}

}  // namespace windowtest
