#pragma once
// The drive object's cell port straight onto a simulated drive model in the same process: every
// read and write of the drive object reaches the model, as the engine would carry it. One port for
// every test that wants the drive object on a simulated drive without a wire. Serving the engine,
// it also answers the look-ups (GetCellInfo) and runs the groups (cyclic and the default group) on
// the model, so that windows built on groups run against it too.
//
// Without a model it is a scripted drive: a name in `cells` answers its code and value, any other
// name the next of `codes` (the last one repeats). Either way it counts the drive object's calls
// and notes when two of them were inside at once (the drive object must never let them meet).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/MotionGate.h"
#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/QdsWnd.h"
#include "engine/EngineCodes.h"
#include "engine/SilencedReads.h"
#include "tests/drive/SystemManagerTestSupport.h"
#include "tools/drivesim/SimDriveModel.h"

namespace windowtest {

class SimCellPort : public drive::CQdsWnd::CCellPort {
  public:
    // With a drive object, its status cells (statusword, mode display, alarms) follow the model
    // after every access, as the status groups would fill them.
    explicit SimCellPort(drivesim::SimDriveModel& model, drive::CQd* statusOf = nullptr,
                         bool servesEngine = false)
        : model_(&model), qd_(statusOf), servesEngine_(servesEngine) {}
    // A scripted drive: `cells` and `codes` answer.
    SimCellPort() = default;
    ~SimCellPort() override { StopCycling(); }
    SimCellPort(const SimCellPort&) = delete;
    SimCellPort& operator=(const SimCellPort&) = delete;

    int ReadCell(const std::string& name, uint32_t* value) override {
        Inside inside(*this);
        return Read(name, value);
    }
    int WriteCell(const std::string& name, uint32_t value) override {
        Inside inside(*this);
        {
            std::lock_guard lock(mutex_);
            writes.emplace_back(name, value);
        }
        int code = Scripted(name);
        if (code == 0 && afterWrite) afterWrite(name, value);
        if (code == 0) {
            if (auto it = extra.find(name); it != extra.end()) {
                it->second = value;
                return 0;
            }
            if (auto answer = Answer(name)) {
                code = answer->first;
            } else {
                code = drivetest::CodeOfRefusal(model_->WriteValue(name, static_cast<int32_t>(value)));
            }
        }
        Refresh();
        if (written) written(name, value, code);
        return code;
    }
    std::string ErrorText() override { return errorText; }
    bool Unanswered(int rc) override { return rc == drivetest::CodeOfRefusal(drivesim::Refusal::Silent); }

    // ---- the engine's look-ups and groups ----
    int GetCellInfo(const std::string& name, uint32_t* size, bool* isSigned, bool* writable) override {
        if (!servesEngine_) return kNotServed;
        const drivesim::SimVariable* item = model_->Description().Find(name);
        if (item == nullptr || hidden.count(name)) return -303;
        *size = item->size;
        *isSigned = item->isSigned;
        *writable = item->writable;
        return 0;
    }
    int CreateGroup() override {
        if (!servesEngine_) return kNotServed;
        std::lock_guard lock(groupMutex_);
        groups_[nextGroup_] = {};
        return nextGroup_++;
    }
    int AddCellToGroup(int group, const std::string& name, engine::CCellHolder& cell) override {
        if (!servesEngine_) return kNotServed;
        uint32_t size = 0;
        bool isSigned = false, writable = false;
        if (GetCellInfo(name, &size, &isSigned, &writable) != 0) return -303;
        std::lock_guard lock(groupMutex_);
        auto it = groups_.find(group);
        if (it == groups_.end()) return -303;
        it->second.cells.emplace_back(name, &cell);
        return static_cast<int>(it->second.cells.size());
    }
    int ExecuteGroup(int group, int mode, int32_t cycleMs) override {
        if (!servesEngine_) return kNotServed;
        {
            std::lock_guard lock(groupMutex_);
            auto it = groups_.find(group);
            if (it == groups_.end()) return -303;
            it->second.cyclic = mode != 0;
            it->second.cycleMs = cycleMs > 0 ? cycleMs : 100;
            RefreshLocked(it->second);
        }
        if (mode != 0) StartCycling();
        return 0;
    }
    int StopGroup(int group) override {
        if (!servesEngine_) return kNotServed;
        std::lock_guard lock(groupMutex_);
        if (auto it = groups_.find(group); it != groups_.end()) it->second.cyclic = false;
        return 0;
    }
    int RemoveGroup(int group) override {
        if (!servesEngine_) return kNotServed;
        std::lock_guard lock(groupMutex_);
        return groups_.erase(group) != 0 ? 0 : -303;
    }
    int AddToDefaultGroup(const std::string& name, int direction, uint32_t* value, int32_t* result) override {
        if (!servesEngine_) return kNotServed;
        uint32_t size = 0;
        bool isSigned = false, writable = false;
        const int rc = GetCellInfo(name, &size, &isSigned, &writable);
        if (rc != 0) {
            if (result) *result = rc;
            return rc;
        }
        defaultGroup_.push_back({name, direction, value, result});
        return 0;
    }
    int ExecuteDefaultGroup() override {
        if (!servesEngine_) return kNotServed;
        for (const DefaultItem& item : defaultGroup_) {
            const int rc =
                item.direction == 1 ? GroupWrite(item.name, *item.value) : ReadCell(item.name, item.value);
            if (item.result) *item.result = rc;
        }
        defaultGroup_.clear();
        return 0;
    }
    int ClearDefaultGroup() override {
        if (!servesEngine_) return kNotServed;
        defaultGroup_.clear();
        return 0;
    }
    int AddToGroup(int group, const std::string& name, int direction, uint32_t* value,
                   int32_t* result) override {
        if (!servesEngine_) return kNotServed;
        uint32_t size = 0;
        bool isSigned = false, writable = false;
        if (const int rc = GetCellInfo(name, &size, &isSigned, &writable); rc != 0) return rc;
        std::lock_guard lock(groupMutex_);
        auto it = groups_.find(group);
        if (it == groups_.end()) return -303;
        it->second.items.push_back({name, direction, value, result});
        return static_cast<int>(it->second.items.size());
    }
    int ExecuteGroupOnce(int group) override {
        if (!servesEngine_) return kNotServed;
        std::vector<DefaultItem> items;
        {
            std::lock_guard lock(groupMutex_);
            auto it = groups_.find(group);
            if (it == groups_.end()) return -303;
            RefreshLocked(it->second);
            items = it->second.items;
        }
        for (const DefaultItem& item : items) {
            const int rc =
                item.direction == 1 ? GroupWrite(item.name, *item.value) : ReadCell(item.name, item.value);
            if (item.result) *item.result = rc;
        }
        return 0;
    }
    // A group's write, as the drive object's own port writes go: the caller's motion gate looked
    // at right before it and counted while it is out (a gate closed between the look and the write
    // would else let it land after the closing side's own stop).
    int GroupWrite(const std::string& name, uint32_t value) {
        return drive::CMotionGate::WriteOffTheNodeLock([&] { return WriteCell(name, value); });
    }
    // The groups the drive object holds on the port now.
    size_t GroupCount() const {
        std::lock_guard lock(groupMutex_);
        return groups_.size();
    }

    // The statusword, mode display and alarm cells of the drive object from the model.
    void Refresh() {
        if (qd_ == nullptr || model_ == nullptr || !refreshStatus) return;
        if (const auto v = model_->ReadValue("statusword"))
            qd_->StatuswordCell().SetRead(static_cast<uint32_t>(*v));
        if (const auto v = model_->ReadValue("ModeOfOperationDisplay"))
            qd_->ModeDisplayCell().SetRead(static_cast<uint32_t>(*v));
        if (const auto v = model_->ReadValue("DriveAlarm"))
            qd_->AlarmCell().SetRead(static_cast<uint32_t>(*v));
    }

    // The values written to one variable, in order.
    std::vector<uint32_t> Written(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::vector<uint32_t> out;
        for (const auto& [n, v] : writes)
            if (n == name) out.push_back(v);
        return out;
    }
    // The reads of one name so far (any thread).
    int ReadCount(const std::string& name) const {
        std::lock_guard lock(mutex_);
        const auto it = reads.find(name);
        return it == reads.end() ? 0 : it->second;
    }
    std::vector<std::string> WrittenNames() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& w : writes) out.push_back(w.first);
        return out;
    }

    // Names the drive lacks (-303) and names whose access fails (143, a transient failure).
    std::set<std::string> hidden, failing;
    // Cells the model does not describe, kept here.
    std::map<std::string, uint32_t> extra;
    // A read answered before the model (a drive that restarts, say); nullopt goes on to the model.
    std::function<std::optional<int>(const std::string& name, uint32_t* value)> beforeRead;
    // A write that reached the drive (before the model takes it).
    std::function<void(const std::string& name, uint32_t value)> afterWrite;
    // Runs on the writing thread once the drive took (or refused) a write, before its caller
    // goes on: a test ends a run right after a given step there.
    std::function<void(const std::string& name, uint32_t value, int code)> written;
    bool refreshStatus = true;
    std::vector<std::pair<std::string, uint32_t>> writes;
    std::map<std::string, int> reads;
    // The scripted drive: name -> (code, value); the codes of the other names, one per call.
    std::map<std::string, std::pair<int, uint32_t>> cells;
    std::vector<int> codes{0};
    // The drive object's reads and writes.
    std::atomic<int> calls{0};
    // The engine's text of the last failure.
    std::string errorText = "simulated drive";

  private:
    struct DefaultItem {
        std::string name;
        int direction = 0;
        uint32_t* value = nullptr;
        int32_t* result = nullptr;
    };
    struct Group {
        std::vector<std::pair<std::string, engine::CCellHolder*>> cells;
        // The reads and writes of a group run once.
        std::vector<DefaultItem> items;
        bool cyclic = false;
        int32_t cycleMs = 100;
    };
    // One call of the drive object: counted.
    class Inside {
      public:
        explicit Inside(SimCellPort& port) {
            ++port.calls;
            // A second caller gets its chance to come in while this one is inside.
            std::this_thread::yield();
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
    };

    // The scripted answer of a name; nullopt: the model answers.
    std::optional<std::pair<int, uint32_t>> Answer(const std::string& name) {
        std::lock_guard lock(mutex_);
        if (auto it = cells.find(name); it != cells.end()) return it->second;
        if (model_ != nullptr) return std::nullopt;
        // The number of this call (a test that sets calls back to 0 starts the codes again).
        const size_t n = static_cast<size_t>(std::max(calls.load() - 1, 0));
        return std::make_pair(codes.empty() ? 0 : codes[std::min(n, codes.size() - 1)], uint32_t{0});
    }

    int Read(const std::string& name, uint32_t* value) {
        {
            std::lock_guard lock(mutex_);
            ++reads[name];
        }
        int code = Scripted(name);
        if (code == 0 && beforeRead)
            if (std::optional<int> own = beforeRead(name, value)) return *own;
        if (code == 0) {
            if (auto it = extra.find(name); it != extra.end()) {
                *value = it->second;
                return 0;
            }
            if (auto answer = Answer(name)) {
                code = answer->first;
                *value = answer->second;
            } else {
                // One access, its answer and its value together: a second look could meet a drive
                // gone silent meanwhile and read its silence as a 0.
                const drivesim::SimDriveModel::NumberAnswer read = model_->ReadNumber(name);
                code = drivetest::CodeOfRefusal(read.refusal);
                if (code == 0) *value = static_cast<uint32_t>(read.value);
            }
        }
        Refresh();
        return code;
    }

    void RefreshLocked(Group& group) {
        for (auto& [name, cell] : group.cells) {
            uint32_t value = 0;
            // The group's own thread, apart from the drive object's calls.
            const int rc = Read(name, &value);
            if (rc == 0)
                cell->Set(value, drive::kCellValid);
            else
                cell->SetStatus(drive::kCellReadError);  // as the engine's groups mark any failure
        }
    }
    void StartCycling() {
        std::lock_guard lock(groupMutex_);
        if (cycling_.joinable()) return;
        stop_ = false;
        cycling_ = std::thread([this] {
            std::unique_lock lock(groupMutex_);
            while (!stop_) {
                int32_t wait = 1000;
                for (auto& [id, group] : groups_)
                    if (group.cyclic) {
                        RefreshLocked(group);
                        wait = std::min(wait, group.cycleMs);
                    }
                wake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return stop_; });
            }
        });
    }
    void StopCycling() {
        {
            std::lock_guard lock(groupMutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (cycling_.joinable()) cycling_.join();
    }

    int Scripted(const std::string& name) const {
        if (failing.count(name)) return 143;
        if (hidden.count(name)) return -303;
        return 0;
    }
    drivesim::SimDriveModel* model_ = nullptr;
    drive::CQd* qd_ = nullptr;
    bool servesEngine_ = false;
    mutable std::mutex mutex_;
    // The groups and the thread that runs the cyclic ones (joined before the port goes).
    mutable std::mutex groupMutex_;
    std::condition_variable wake_;
    std::map<int, Group> groups_;
    int nextGroup_ = 1;
    bool stop_ = false;
    std::thread cycling_;
    std::vector<DefaultItem> defaultGroup_;
};

}  // namespace windowtest
