#pragma once
// One read of the drive at a time on a worker, for a window that shows what it reads: the window
// starts it, takes the result on a later turn of its timer, and never waits on the drive. The owner
// stops it (request, then join) before anything the reader uses goes.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/Thread.h"

namespace drive {

template <class Result>
class CRefreshWorker {
  public:
    using Reader = std::function<Result(const platform::StopToken& stop)>;

    CRefreshWorker(std::string threadName, Reader reader)
        : threadName_(std::move(threadName)), reader_(std::move(reader)) {}
    ~CRefreshWorker() { Stop(); }
    CRefreshWorker(const CRefreshWorker&) = delete;
    CRefreshWorker& operator=(const CRefreshWorker&) = delete;

    // False while one runs (it is not started twice) or when the thread cannot be made.
    bool Start() {
        if (thread_.IsRunning()) return false;
        {
            std::lock_guard lock(mutex_);
            result_.reset();
        }
        return thread_.Start(threadName_, [this](platform::StopToken& stop) {
            Result result = reader_(stop);
            if (stop.StopRequested()) return;
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
        });
    }
    bool IsRunning() const { return thread_.IsRunning(); }
    // The finished read's result (once); none while it runs or when none finished.
    std::optional<Result> TakeResult() {
        if (thread_.IsRunning()) return std::nullopt;
        thread_.Join();
        std::lock_guard lock(mutex_);
        std::optional<Result> result = std::move(result_);
        result_.reset();
        return result;
    }
    // Asks a running read to stop and waits for it; its result is dropped.
    void Stop() {
        thread_.RequestStop();
        thread_.Join();
        std::lock_guard lock(mutex_);
        result_.reset();
    }

  private:
    std::string threadName_;
    Reader reader_;
    std::mutex mutex_;
    std::optional<Result> result_;
    platform::Thread thread_;
};

}  // namespace drive
