/*
 * Runs work through the installed runner on the window thread and directly elsewhere.
 */
#include "platform/BusyWork.h"

#include <mutex>

#include "platform/LockCheck.h"

namespace platform {

namespace {

std::mutex g_mutex;
BusyWorkRunner g_runner;

}  // namespace

void SetBusyWorkRunner(BusyWorkRunner runner) {
    std::lock_guard lock(g_mutex);
    g_runner = std::move(runner);
}

void RunBusyWork(const std::string& text, const std::function<void()>& work) {
    BusyWorkRunner runner;
    if (IsWindowThread()) {
        std::lock_guard lock(g_mutex);
        // Copied so that the mutex is free again while the work runs.
        runner = g_runner;
    }
    if (runner)
        runner(text, work);
    else
        work();
}

}  // namespace platform
