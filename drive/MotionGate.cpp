/*
 * Holds the gates that bind a run's drive writes and can shut them together. A run gets its gate
 * from the registry, and a scope makes it the calling thread's current gate and adds a condition
 * that it is still open. Closing stops further admissions without waiting; the fence then waits
 * for writes already admitted. Where both locks are held, the registry's is taken before a gate's,
 * and that order must hold.
 */
#include "drive/MotionGate.h"

#include <algorithm>
#include <utility>

namespace drive {

namespace {
thread_local std::shared_ptr<CMotionGate> t_gate;
}  // namespace

void CMotionGate::Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

void CMotionGate::SetStopWrites(std::vector<std::pair<std::string, uint32_t>> writes) {
    std::lock_guard lock(mutex_);
    stopWrites_ = std::move(writes);
}

std::vector<std::pair<std::string, uint32_t>> CMotionGate::StopWrites() {
    std::lock_guard lock(mutex_);
    return stopWrites_;
}

bool CMotionGate::Enter() {
    // Checking open_ and counting the write under the lock Close takes means that once Close
    // returns, onWire_ can only fall, so a later WaitIdle cannot miss a newly admitted write.
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    ++onWire_;
    return true;
}

void CMotionGate::Leave() {
    std::lock_guard lock(mutex_);
    if (--onWire_ == 0) idle_.notify_all();
}

void CMotionGate::WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return onWire_ == 0; });
}

bool CMotionGate::Idle() {
    std::lock_guard lock(mutex_);
    return onWire_ == 0;
}

std::shared_ptr<CMotionGate> CMotionGate::Current() {
    return t_gate;
}

CMotionGate::Scope::Scope(std::shared_ptr<CMotionGate> gate) : previous_(t_gate) {
    // With a null gate the thread keeps its present binding, and the destructor puts the same one
    // back.
    if (!gate) return;
    t_gate = gate;
    only_.emplace([gate] { return gate->IsOpen(); });
}

CMotionGate::Scope::~Scope() {
    only_.reset();
    t_gate = previous_;
}

CMotionGate::Unbound::Unbound() : previous_(std::move(t_gate)) {
    t_gate.reset();
}

CMotionGate::Unbound::~Unbound() {
    t_gate = std::move(previous_);
}

std::shared_ptr<CMotionGate> CMotionGates::Open(const std::string& name) {
    auto gate = std::make_shared<CMotionGate>(name);
    std::lock_guard lock(mutex_);
    std::erase_if(gates_, [](const std::weak_ptr<CMotionGate>& g) {
        const auto held = g.lock();
        // A closed gate with writes still out stays listed, because Fence finds the gates it must
        // wait for in this list.
        return !held || (!held->IsOpen() && held->Idle());
    });
    gates_.push_back(gate);
    return gate;
}

int CMotionGates::CloseAll() {
    return static_cast<int>(CloseAllGates().size());
}

std::vector<std::shared_ptr<CMotionGate>> CMotionGates::CloseAllGates() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<CMotionGate>> closed;
    for (const std::weak_ptr<CMotionGate>& g : gates_)
        if (auto held = g.lock(); held && held->IsOpen()) {
            held->Close();
            closed.push_back(std::move(held));
        }
    return closed;
}

void CMotionGates::Fence() {
    std::vector<std::shared_ptr<CMotionGate>> held;
    {
        std::lock_guard lock(mutex_);
        for (const std::weak_ptr<CMotionGate>& g : gates_)
            if (auto gate = g.lock(); gate && !gate->IsOpen()) held.push_back(std::move(gate));
    }
    // The wait runs on copied pointers after the registry lock is released, so Open and CloseAll
    // are not held up by a slow write.
    for (const auto& gate : held) gate->WaitIdle();
}

bool CMotionGates::AnyOpen() {
    return !OpenNames().empty();
}

std::vector<std::string> CMotionGates::OpenNames() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const std::weak_ptr<CMotionGate>& g : gates_)
        if (const auto held = g.lock(); held && held->IsOpen()) names.push_back(held->Name());
    return names;
}

}  // namespace drive
