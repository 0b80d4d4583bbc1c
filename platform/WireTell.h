#pragma once
// The window thread never waits on the wire: a drive's answer, a group started or stopped (which
// waits for the cyclic pass under way), the end of a thread that talks to a drive. Against a silent
// drive each such wait freezes the windows for a time-out or more. The calls that wait so tell when
// the window thread begins them (MarkWindowThread names it): the tell's handler decides what
// follows. The program's default writes one line naming the call to its log, and the call still
// runs; the test programs install one that fails the test with the call's stack.
//
// Work handed to a worker (a drive call with its busy window) is off the window thread; so is a
// wait that serves the window's events meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// What a tell hands its handler: the call and, when the call lies in a path still to be moved off
// the window thread, that path's name (TellAllowance). The stack is the calling thread's.
struct WireTellReport {
    std::string call;
    std::string allowedAs;
    std::vector<void*> frames;
};
using WireTellHandler = std::function<void(const WireTellReport&)>;
// An empty handler restores the program's default (one log line); the one it replaces.
WireTellHandler SetWireTellHandler(WireTellHandler handler);

// For its scope the calling thread waits on the wire (named `call`, `detail` adding what it
// reaches, such as a variable's name): told once when it is the window thread and `onWire` holds
// (a call that reaches no wire, as on an offline drive, is not told). A call inside another one
// is told with the outer one only. On any other thread the thread is noted as one that talks to a
// drive (a Thread joined later waits on the wire).
class WireCall {
  public:
    explicit WireCall(const char* call, bool onWire = true, const std::string& detail = {});
    ~WireCall();
    WireCall(const WireCall&) = delete;
    WireCall& operator=(const WireCall&) = delete;

  private:
    bool counted_ = false;
};

// Tells a wait begun on the window thread outside any wire call: the join of a thread that talks
// to a drive (Thread does), a wait for a peer's answer (WireWait does).
void TellWaitOnWindowThread(const std::string& what);
// The calling thread has talked to a drive (set by WireCall and WireWait off the window thread);
// a Thread hands the flag it keeps for its joiner.
bool ThisThreadOnWire();
void NoteThisThreadOnWire();
void SetThisThreadWireFlag(std::atomic<bool>* flag);

// For its scope the window thread serves events (test programs mark the code their test bodies
// run outside events as theirs, not the window's: see TestHandsOnWindowThread).
class WindowEventScope {
  public:
    WindowEventScope();
    ~WindowEventScope();
    WindowEventScope(const WindowEventScope&) = delete;
    WindowEventScope& operator=(const WindowEventScope&) = delete;

  private:
    bool was_;
};
// Test programs that run windows on their main thread: what the test body does there outside an
// event (its set-up and checks of the drive) is the test's own, and only what the windows do
// while they serve an event is told.
void TestHandsOnWindowThread(bool on);

// For its scope a call on the window thread is told as part of a named path that is still to be
// moved off the window thread (a temporary allowance: the report names it, a test does not fail).
class TellAllowance {
  public:
    explicit TellAllowance(const char* path);
    ~TellAllowance();
    TellAllowance(const TellAllowance&) = delete;
    TellAllowance& operator=(const TellAllowance&) = delete;

  private:
    const char* previous_;
};

// Every tell so far, as "call" or "call (allowed as PATH)", and their clearing (tests).
std::vector<std::string> WireTells();
void ClearWireTells();

// The frames of a report as "  #N 0xOFFSET MODULE" lines (tests/support/symbolize-stacks names
// them).
std::string DescribeFrames(const std::vector<void*>& frames);

}  // namespace platform
