/*
 * Runs a body on a worker thread that is stopped by request, never by force: the body has to watch
 * its StopToken. Start puts the token, the flags and the done event into one shared state, held by
 * both the Thread object and the worker. RequestStop, Join and JoinFor act through that state, and
 * the destructor requests a stop and then joins.
 */
#include "platform/Thread.h"

#include <atomic>
#include <chrono>

#include "platform/CrashSignals.h"
#include "platform/Event.h"
#include "platform/LockCheck.h"
#include "platform/ThreadLog.h"
#include "platform/WireTell.h"

namespace platform {

bool StopToken::StopRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

// True means stop was requested, false that ms passed first. The predicate is tested before
// sleeping, so an earlier request returns at once, and spurious wake-ups do not end the wait.
bool StopToken::WaitForStop(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms == kInfinite) {
        cv_.wait(lock, [&] { return stop_; });
        return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_; });
}

void StopToken::RequestStop() {
    {
        // Setting the flag under the mutex prevents a waiter from missing the notification between
        // testing stop_ and falling asleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
}

struct Thread::State {
    StopToken token;
    Event done{true, false};
    std::atomic<bool> running{false};
    std::atomic<unsigned> tid{0};
    // The body has talked to a drive: a join while it runs waits on the wire.
    std::atomic<bool> onWire{false};
};

Thread::Thread() = default;

Thread::~Thread() {
    RequestStop();
    Join();
}

bool Thread::Start(const std::string& name, std::function<void(StopToken&)> body) {
    if (IsRunning()) return false;
    // A finished body leaves its thread joinable, and assigning over a joinable std::thread ends
    // the process.
    Join();
    name_ = name;
    auto state = std::make_shared<State>();
    // Set before the thread exists, so IsRunning cannot report false merely because the worker has
    // not been scheduled yet.
    state->running = true;
    try {
        thread_ = std::thread([state, name, body = std::move(body)]() mutable {
            state->tid = CurrentThreadId();
            EnsureCrashAltStack();  // a stack overflow in a worker still gets its crash report
            SetThisThreadWireFlag(&state->onWire);
            LogThreadStart(name);
            body(state->token);
            LogThreadStop(name);
            SetThisThreadWireFlag(nullptr);
            // Cleared before the event is set, so once JoinFor sees done, IsRunning is already
            // false.
            state->running = false;
            state->done.Set();
        });
    } catch (const std::system_error&) {
        return false;
    }
    state_ = std::move(state);
    return true;
}

void Thread::RequestStop() {
    if (state_) state_->token.RequestStop();
}

bool Thread::StopRequested() const {
    return state_ && state_->token.StopRequested();
}

namespace {

// A join begun on the window thread while the body, which has talked to a drive, still runs.
void TellJoin(const std::atomic<bool>& running, const std::atomic<bool>& onWire, const std::string& name) {
    if (running && onWire && IsWindowThread()) TellWaitOnWindowThread("join of the thread " + name);
}

}  // namespace

void Thread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        TellJoin(state_->running, state_->onWire, name_);
    // A thread joining itself would deadlock, so a call from the body returns without joining.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Thread::JoinFor(uint32_t ms) {
    if (!thread_.joinable()) return true;
    if (thread_.get_id() == std::this_thread::get_id()) return false;
    if (ms > 0) TellJoin(state_->running, state_->onWire, name_);
    // std::thread has no timed join, so the event carries the time limit; the join after it waits
    // only for the worker's last steps.
    if (!state_->done.Wait(ms)) return false;
    thread_.join();
    return true;
}

bool Thread::IsRunning() const {
    return state_ && state_->running;
}

unsigned Thread::ThreadId() const {
    return state_ ? state_->tid.load() : 0;
}

}  // namespace platform
