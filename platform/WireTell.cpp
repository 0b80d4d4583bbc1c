/*
 * Notices when the window thread starts to wait on the wire and reports it to a handler, or to the
 * thread log if none is set. WireCall and TellWaitOnWindowThread decide from thread-local state
 * whether to report, and Tell collects the call, the allowance and the stack. The handler and the
 * list of past tells are shared by all threads under one mutex, while depth, event and allowance
 * belong to each thread.
 */
#include "platform/WireTell.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/LockCheck.h"
#include "platform/ThreadLog.h"

namespace platform {

namespace {

constexpr int kFrames = 48;

// The calling thread's open wire calls, whether it serves an event, and whether what it does
// outside events is a test's own.
thread_local int t_depth = 0;
thread_local bool t_inEvent = false;
thread_local bool t_testHands = false;
thread_local bool t_onWire = false;
thread_local std::atomic<bool>* t_threadWire = nullptr;
thread_local const char* t_allowance = nullptr;

std::mutex& TellMutex() {
    static std::mutex mutex;
    return mutex;
}

WireTellHandler& Handler() {
    static WireTellHandler handler;
    return handler;
}

std::vector<std::string>& Told() {
    static std::vector<std::string> told;
    return told;
}

void LogLine(const WireTellReport& report) {
    std::string line = "the window thread waits on the wire: " + report.call;
    if (!report.allowedAs.empty()) line += " (" + report.allowedAs + ")";
    LogThreadLine(line);
}

// With test hands on, the window thread is reported only inside a WindowEventScope; with them off,
// it is reported everywhere.
bool TellsHere() {
    if (!IsWindowThread()) return false;
    return !t_testHands || t_inEvent;
}

void Tell(const std::string& call) {
    WireTellReport report;
    report.call = call;
    if (t_allowance != nullptr) report.allowedAs = t_allowance;
    void* frames[kFrames];
    const int depth = backtrace(frames, kFrames);
    // The first frame is this function's own.
    for (int i = 1; i < depth; ++i) report.frames.push_back(frames[i]);
    WireTellHandler handler;
    {
        std::lock_guard lock(TellMutex());
        Told().push_back(report.allowedAs.empty() ? call : call + " (allowed as " + report.allowedAs + ")");
        handler = Handler();
    }
    // Runs after the mutex is released, so a handler may call WireTells or SetWireTellHandler
    // without deadlock.
    if (handler)
        handler(report);
    else
        LogLine(report);
}

}  // namespace

WireTellHandler SetWireTellHandler(WireTellHandler handler) {
    std::lock_guard lock(TellMutex());
    std::swap(Handler(), handler);
    return handler;
}

WireCall::WireCall(const char* call, bool onWire, const std::string& detail) {
    if (!onWire) return;
    if (!IsWindowThread()) {
        NoteThisThreadOnWire();
        return;
    }
    counted_ = true;
    // The depth rises even when nothing is told, to match the destructor. An outer call moves it
    // from 0 to 1 and may tell; one nested in it moves it from 1 to 2 and stays silent.
    if (t_depth++ > 0 || !TellsHere()) return;
    Tell(detail.empty() ? std::string(call) : std::string(call) + " " + detail);
}

WireCall::~WireCall() {
    if (counted_) --t_depth;
}

void TellWaitOnWindowThread(const std::string& what) {
    if (t_depth > 0 || !TellsHere()) return;
    Tell(what);
}

bool ThisThreadOnWire() {
    return t_onWire;
}

void NoteThisThreadOnWire() {
    t_onWire = true;
    if (t_threadWire != nullptr) t_threadWire->store(true);
}

// The flag is not owned and must outlive its use by this thread. A note made before it was set is
// not passed on to it.
void SetThisThreadWireFlag(std::atomic<bool>* flag) {
    t_threadWire = flag;
}

WindowEventScope::WindowEventScope() : was_(t_inEvent) {
    t_inEvent = true;
}

WindowEventScope::~WindowEventScope() {
    t_inEvent = was_;
}

void TestHandsOnWindowThread(bool on) {
    t_testHands = on;
}

// Only the pointer is kept, so the text must live as long as the scope. The previous one is
// restored at the end, which lets allowances nest.
TellAllowance::TellAllowance(const char* path) : previous_(t_allowance) {
    t_allowance = path;
}

TellAllowance::~TellAllowance() {
    t_allowance = previous_;
}

std::vector<std::string> WireTells() {
    std::lock_guard lock(TellMutex());
    return Told();
}

void ClearWireTells() {
    std::lock_guard lock(TellMutex());
    Told().clear();
}

std::string DescribeFrames(const std::vector<void*>& frames) {
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) {
        char line[600];
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr) {
            // Subtracting the module's load address makes the offset independent of where it was
            // loaded: 0x7f0000001234 in a module at 0x7f0000000000 gives 0x1234.
            const auto offset =
                reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(info.dli_fbase);
            std::snprintf(line, sizeof line, "  #%zu 0x%zx %s\n", i, static_cast<size_t>(offset),
                          info.dli_fname);
        } else {
            std::snprintf(line, sizeof line, "  #%zu %p ?\n", i, frames[i]);
        }
        text += line;
    }
    return text;
}

}  // namespace platform
