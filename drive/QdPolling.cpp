// Cyclic read groups that keep the drive's status, I/O and loop settings fresh in the current
// parameter set, and the pause and resume of all background activity around long operations.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "drive/Qd.h"
#include "drive/QdTaggedCells.h"
#include "engine/Channel.h"
#include "engine/ChannelTypes.h"
#include "engine/EngineCodes.h"
#include "engine/Main.h"
#include "foundation/MessageIds.h"
#include "platform/BusyWork.h"
#include "platform/NextPump.h"

namespace drive {

using foundation::kGroupChangeMessage;
using foundation::kStatusGroupsRecreateMessage;

namespace {

constexpr int32_t kStateCycleMs = 997;
constexpr int32_t kMotionCycleMs = 639;
constexpr int32_t kUnitsCycleMs = 5260;
constexpr int32_t kIoCycleMs = 997;
constexpr int32_t kTuning1CycleMs = 749;
constexpr int32_t kTuning2CycleMs = 743;
constexpr int kCyclicMode = 4;
constexpr int kWatchWaitMs = 4000;
constexpr int kWatchStepMs = 10;
// The longest the window thread waits for the cyclic thread to stand still for a cell's notice.
constexpr uint32_t kNoticePauseMs = 50;
// The watch thread's requests and states (see CQd::CWatchSeam).
constexpr int kWatchPause = 2, kWatchOff = 3;

constexpr const char* kTuning1Cells[] = {"KP_IQ",
                                         "KI_IQ",
                                         "KP_ID",
                                         "KI_ID",
                                         "KP_High_Speed",
                                         "KI_High_Speed",
                                         "KP_High_Position",
                                         "KP_Low_Position",
                                         "LowSpeedGain",
                                         "KFF_Velocity",
                                         "SpeedTypeFilter",
                                         "SpeedFreqFilter",
                                         "Enable_Switch_KPP",
                                         "Enable_KPP",
                                         "SpeedTypeFilter2",
                                         "SpeedFreqFilter2",
                                         "SpeedTypeFilter3",
                                         "SpeedFreqFilter3",
                                         "PositionErrorDeadBand",
                                         "KFF_Acceleration",
                                         "Enable_Switch_KV"};
constexpr const char* kTuning2Common[] = {"Estimated_Inertia_Reduction", "KC_FreqFilter", "KC_TypeFilter",
                                          "KCq_Reduction"};
constexpr const char* kTuning2Tail[] = {"ATONaturalFrequency", "SensorFreqFilter", "SensorTypeFilter",
                                        "FilterFactorSpeedD",  "SpeedGainKD",      "DegaussTypeFilter"};

}  // namespace

void CQd::SleepMs(int ms) {
    if (sleep_) {
        sleep_(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int CQd::CreateGroup() {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort())
        if (const int rc = port->CreateGroup(); rc != CQdsWnd::CCellPort::kNotServed) return rc;
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    const int group = engine->GroupCreate(0, 0, wnd_.Handle(), kGroupChangeMessage);
    if (group >= 0) {
        // A group removed without RemoveGroup may have left its number's cells on record.
        std::lock_guard<std::mutex> lock(TaggedCellsMutex());
        ForgetGroup(*this, group);
    }
    return group;
}

// ---- status groups ---------------------------------------------------------------------------

// A cyclic group gives its first reading only after one cycle: the operations that check the
// alarm or the state (Drive enable, the disable's wait) must not take a cell never read for a drive
// without alarm, so the status groups read their cells once as they are made.
void CQd::ReadGroupNow(int group) {
    if (engine::CMain* engine = EngineOrNull()) {
        engine->ClearError();
        engine->GroupExecuteOnce(0, 0, group);
    }
}

std::vector<int> CQd::StatusCellGroups() const {
    std::vector<int> groups;
    for (int group : {polling_.stateGroup, polling_.motionGroup})
        if (group >= 0) groups.push_back(group);
    return groups;
}

void CQd::ReadGroupsNow(const std::vector<int>& groups) {
    for (int group : groups) ReadGroupNow(group);
}

void CQd::CreateStatusGroups() {
    if (!parameters_ || !parameters_->data) return;
    CParamData& set = CurrentSet();
    // Supply units and family 10 drives have no program, loop type or motion cells of their own.
    const bool reduced = state_.group == 10 || IsSupplyUnit();
    // The state group's cyclic reads start after the motion group's first read: a cyclic read on
    // the wire would hold the node while the caller (the connect, on the window thread) waits.
    std::function<void()> startState;

    if (polling_.stateGroup < 0) {
        const int group = CreateGroup();
        if (group >= 0) {
            polling_.stateGroup = group;
            const std::string& alarm = state_.errorWordCells[3];
            AddCellToGroup(group, alarm, set.Named(alarm), 0);
            if (!reduced) {
                AddCellToGroup(group, "vm_StatusRunStop", set.Named("vm_StatusRunStop"), 0);
                AddCellToGroup(group, "CurrentLoopType", set.Named("CurrentLoopType"), 0);
            }
            AddCellToGroup(group, state_.modeCell, set.Named(state_.modeCell), kTagModeDisplay);
            polling_.firstModeSeen = false;
            ReadGroupNow(group);
            // The first mode seen is the one just read.
            if (CParamDw& mode = set.Named(state_.modeCell); mode.IsValid()) OnGroupCellUpdate(mode);
            startState = [this, group] {
                ExecuteGroup(group, kCyclicMode, kStateCycleMs);
                // The time base the oscilloscope pages read: bridge and ADS channels run their
                // groups at 100 ms; the others at the period the engine (or the library) keeps
                // for the group, when it knows one.
                const int kind = ChannelType();
                if (kind == connection_kind::kBridge || kind == connection_kind::kTwinCat) {
                    polling_.groupTimeBase = 100;
                } else if (engine::CMain* engine = EngineOrNull()) {
                    engine->ClearError();
                    const int32_t period = engine->GroupPeriod(group);
                    if (period > 0) polling_.groupTimeBase = period;
                }
            };
        }
    }
    if (polling_.motionGroup < 0) {
        const int group = CreateGroup();
        if (group >= 0) {
            polling_.motionGroup = group;
            AddCellToGroup(group, state_.statusWordCell, set.Named(state_.statusWordCell), kTagStatusword);
            if (!reduced) {
                AddCellToGroup(group, "ActualPosition", set.Named("ActualPosition"), 0);
                std::string velocity = "ActualVelocity";
                if (state_.newNaming)
                    velocity = GetCellInfo("Axis.FilteredActualVelocity", nullptr, nullptr, nullptr) == 0
                                   ? "Axis.FilteredActualVelocity"
                                   : "Axis.ActualVelocity";
                AddCellToGroup(group, velocity, set.Named(velocity), 0);
            }
            ReadGroupNow(group);
            if (CParamDw& word = set.Named(state_.statusWordCell); word.IsValid()) OnGroupCellUpdate(word);
            ExecuteGroup(group, kCyclicMode, kMotionCycleMs);
        }
    }
    if (startState) startState();
    if (polling_.unitsGroup < 0) {
        const int group = CreateGroup();
        if (group >= 0) {
            polling_.unitsGroup = group;
            auto add = [&](const char* name, uint32_t tag, bool skipMissing) {
                CParamDw& cell = set.Named(name);
                if (skipMissing && cell.Status() == kCellNonexistent) return;
                AddCellToGroup(group, name, cell, tag);
            };
            add("VelocityUnit", kTagUnits, true);
            add("PositionResolution", kTagUnits, false);
            add("HoldCurrent", 0, true);
            add("Polarity", 0, false);
            add("MotorType", kTagMotorType, false);
            add("PolePitch", kTagUnits, false);
            ExecuteGroup(group, kCyclicMode, kUnitsCycleMs);
        }
    }
}

void CQd::RemoveStatusGroups() {
    engine::CMain* engine = EngineOrNull();
    for (int* id : {&polling_.stateGroup, &polling_.motionGroup, &polling_.unitsGroup}) {
        if (*id >= 0 && engine) {
            engine->ClearError();
            engine->GroupRemove(*id);
        }
        *id = -1;
    }
}

void CQd::RecreateStatusGroups() {
    recreatePending_ = false;
    if (!connected_) return;
    // Group stops, one-shot reads and starts: beside a busy window when asked on the window thread.
    platform::RunBusyWork("Please wait...", [this] {
        RemoveStatusGroups();
        CreateStatusGroups();
    });
}

// ---- I/O and tuning groups -------------------------------------------------------------------

void CQd::AcquireIoGroup(uint32_t userBit) {
    polling_.ioUsers |= userBit;
    if (!parameters_ || !parameters_->data || polling_.ioGroup >= 0) return;
    const int group = CreateGroup();
    if (group < 0) return;
    polling_.ioGroup = group;
    for (const auto& list : parameters_->ioLists)
        if (list && !list->vocabularyName.empty())
            AddCellToGroup(group, list->vocabularyName, list->state, 0);
    ExecuteGroup(group, kCyclicMode, kIoCycleMs);
}

void CQd::ReleaseIoGroup(uint32_t userBit) {
    polling_.ioUsers &= ~userBit;
    if (polling_.ioUsers != 0 || polling_.ioGroup < 0) return;
    if (engine::CMain* engine = EngineOrNull()) {
        engine->ClearError();
        engine->GroupRemove(polling_.ioGroup);
    }
    polling_.ioGroup = -1;
}

bool CQd::IsCellPresent(const std::string& name, CParamDw& cell) {
    if (cell.Status() == kCellNotRead) {
        const int rc = GetCellInfo(name, nullptr, nullptr, nullptr);
        // Present: the group's first read gives the value; absent or unknown: by the one mapping.
        cell.Set(0, rc == 0 ? uint8_t{kCellValid} : ReadStatus(rc));
    }
    return cell.Status() != kCellNonexistent;
}

void CQd::CreateTuningGroup(uint32_t userBit) {
    polling_.tuningUsers |= userBit;
    if (!parameters_ || !parameters_->data) return;
    CParamData& set = CurrentSet();
    if (polling_.tuningGroup1 < 0) {
        const int group = CreateGroup();
        if (group >= 0) {
            polling_.tuningGroup1 = group;
            for (const char* name : kTuning1Cells) AddCellToGroup(group, name, set.Named(name), 0);
            if (IsCellPresent("EnableAccelerationLimit", set.Named("EnableAccelerationLimit")))
                AddCellToGroup(group, "EnableAccelerationLimit", set.Named("EnableAccelerationLimit"), 0);
            AddCellToGroup(group, "Estimated_Inertia", set.Named("Estimated_Inertia"), 0);
            if (identity_.currentLoopPeriod)
                AddCellToGroup(group, "CurrentLoopPeriod", set.Named("CurrentLoopPeriod"), 0);
            ExecuteGroup(group, kCyclicMode, kTuning1CycleMs);
        }
    }
    if (polling_.tuningGroup2 < 0) {
        const int group = CreateGroup();
        if (group >= 0) {
            polling_.tuningGroup2 = group;
            auto add = [&](const char* name) { AddCellToGroup(group, name, set.Named(name), 0); };
            if (GetCellInfo("PositionLoopBWEstimated", nullptr, nullptr, nullptr) ==
                engine::engine_code::kCellNotFound) {
                polling_.estimateKind = 1;
                for (const char* name :
                     {"Estimated_Inertia_IU", "EncoderIncrements", "Inductance", "Resistance"})
                    add(name);
            } else {
                polling_.estimateKind = 3;
                for (const char* name :
                     {"PositionLoopBWEstimated", "SpeedLoopBWEstimated", "CurrentLoopBWEstimated"})
                    add(name);
            }
            for (const char* name : kTuning2Common) add(name);
            if (IsCellPresent("EnableCrossDecoupling", set.Named("EnableCrossDecoupling")))
                add("EnableCrossDecoupling");
            for (const char* name : kTuning2Tail) add(name);
            ExecuteGroup(group, kCyclicMode, kTuning2CycleMs);
        }
    }
}

int CQd::ReleaseGroups(uint32_t userMask) {
    polling_.tuningUsers &= ~userMask;
    if (polling_.tuningUsers != 0) return static_cast<int>(~userMask);
    int rc = 0;
    engine::CMain* engine = EngineOrNull();
    for (int* id : {&polling_.tuningGroup1, &polling_.tuningGroup2}) {
        if (*id >= 0 && engine) {
            engine->ClearError();
            rc = engine->GroupRemove(*id);
        }
        *id = -1;
    }
    return rc;
}

// ---- change notices ----------------------------------------------------------------------------

std::mutex& TaggedCellsMutex() {
    static std::mutex mutex;
    return mutex;
}

namespace {

std::map<const CQd*, std::map<int, std::vector<const engine::CCellHolder*>>>& TaggedGroups() {
    static std::map<const CQd*, std::map<int, std::vector<const engine::CCellHolder*>>> groups;
    return groups;
}

}  // namespace

void NoteTaggedCell(const CQd& qd, int group, const engine::CCellHolder* cell) {
    TaggedGroups()[&qd][group].push_back(cell);
}

std::vector<const engine::CCellHolder*> ForgetGroup(const CQd& qd, int group) {
    std::vector<const engine::CCellHolder*> only;
    const auto drive = TaggedGroups().find(&qd);
    if (drive == TaggedGroups().end()) return only;
    const auto it = drive->second.find(group);
    if (it == drive->second.end()) return only;
    for (const engine::CCellHolder* cell : it->second) {
        bool elsewhere = false;
        for (const auto& [other, cells] : drive->second)
            if (other != group && std::find(cells.begin(), cells.end(), cell) != cells.end())
                elsewhere = true;
        if (!elsewhere) only.push_back(cell);
    }
    drive->second.erase(it);
    return only;
}

void ForgetGroups(const CQd& qd) {
    TaggedGroups().erase(&qd);
}

void CQd::OnEngineCellNotice(const engine::CCellHolder* holder) {
    CParamDw* cell = nullptr;
    {
        std::lock_guard<std::mutex> lock(TaggedCellsMutex());
        const auto it = taggedCells_.find(holder);
        if (it == taggedCells_.end()) return;
        cell = it->second;
    }
    // The cyclic thread goes on writing the cell after its notice: the window thread reads and
    // changes it only while that thread stands paused (unless the reads are paused already). It
    // never waits out a wire call of that thread (a silent drive's time-out) for it.
    engine::CMain* engine = cyclicPaused_ ? nullptr : EngineOrNull();
    // The other notices of the same pump do not wait again for a thread just found on the wire:
    // one wait per pump, whatever the number of cells that changed.
    const auto now = std::chrono::steady_clock::now();
    const bool justFailed = now - noticePauseFailed_ < std::chrono::milliseconds(kNoticePauseMs / 2);
    if (engine != nullptr && (justFailed || engine->PauseCyclicThreadWithin(kNoticePauseMs) != 0)) {
        // Read again: the failed wait took its whole time, and the window starts at its end.
        if (!justFailed) noticePauseFailed_ = std::chrono::steady_clock::now();
        // The thread did not stand still in time (on the wire): the notice is served again later.
        // Notices come only when a value changes, and a lost one would leave the menus behind the
        // drive (Drive disable unavailable while the motor turns).
        // Not by the pump that runs now: it would deliver it again at once, and the window thread
        // would wait out the thread's wire call in 50 ms steps without going back to its events.
        platform::PostMessageToNextPump(wnd_.Handle(), kGroupChangeMessage,
                                        reinterpret_cast<uintptr_t>(holder), 0);
        return;
    }
    OnGroupCellUpdate(*cell);
    if (engine != nullptr) engine->ResumeCyclicThread();
}

void CQd::SetInputPolarity(bool on, uint32_t mask) {
    polling_.maskValues = on;
    polling_.maskValue = on ? mask : 0;
}

uint32_t CQd::ApplyInputPolarity(uint32_t inputs) const {
    if (!polling_.maskValues) return inputs;
    return inputs ^ ((polling_.maskValue & 0xFFFFu) << 16);
}

void CQd::OnGroupCellUpdate(CParamDw& cell) {
    cell.SetStatus(kCellValid);
    switch (cell.userTag) {
        case kTagUnits:
            ApplyDriveUnits();
            break;
        case kTagMaskedValue:
            cell.SetValue(ApplyInputPolarity(cell.Value()));
            break;
        case kTagModeDisplay:
            if (!polling_.firstModeSeen) {
                polling_.currentMode = static_cast<int8_t>(cell.Value() & 0xFF);
                polling_.firstModeSeen = true;
            } else {
                polling_.modeChanged = true;
            }
            break;
        case kTagMotorType: {
            const uint32_t type = cell.Value() & 0xFFFF;
            const bool linear = state_.newNaming ? type == 2 : type == 1;
            if (linear == identity_.linearMotor) break;
            identity_.linearMotor = linear;
            units_.SetLinear(linear);
            // This notice comes from one of the groups to be replaced: the re-creation waits for
            // the window's queue, after the notice has been handled.
            if (!recreatePending_) {
                recreatePending_ = true;
                platform::PostMessage(wnd_.Handle(), kStatusGroupsRecreateMessage, 0, 0);
            }
            break;
        }
        case kTagStatusword:
            // The menu rules take the drive state from the statusword the status group read.
            menuInputs_.statusword = static_cast<int32_t>(cell.Value());
            // A family-10 device's state word is its state value: its commands follow it.
            menuInputs_.notOperational = IsNotOperational();
            if (!IsOffline() && hooks_.updateMenuState) hooks_.updateMenuState();
            break;
        default:
            break;
    }
}

// ---- background activity ----------------------------------------------------------------------

int CQd::PauseBackgroundReads() {
    Host().PauseBackgroundPolls();
    PauseWatchThread();
    if (engine::CMain* engine = EngineOrNull()) {
        // The guard's own transfers write the error fields: it stops before they are cleared.
        engine->StopNodeguard();
        engine->ClearError();
    }
    return PauseCyclicReads();
}

int CQd::ResumeBackgroundReads() {
    ResumeWatchThread();
    if (connected_ && !IsOffline()) wnd_.StartNodeguardThread();
    Host().ResumeBackgroundPolls();
    return ResumeCyclicReads();
}

bool CQd::WaitWatchState(int activity, int wanted, int ms, int endEarly) {
    for (int waited = 0;; waited += kWatchStepMs) {
        const int state = watchSeam_.state ? watchSeam_.state(activity) : wanted;
        if (state == wanted) return true;
        if (endEarly != 0 && state == endEarly) return false;
        if (waited >= ms) return false;
        SleepMs(kWatchStepMs);
    }
}

bool CQd::PauseWatchThread() {
    if (!watchSeam_.running || !watchSeam_.running()) return true;
    // A pause asked earlier is waited for by whoever asked it (the reconnect waits on a worker).
    return !AskWatchThreadToPause() || WaitWatchThreadPaused(kWatchWaitMs);
}

bool CQd::AskWatchThreadToPause() {
    if (!watchSeam_.running || !watchSeam_.running()) return false;
    bool asked = false;
    for (int activity = 0; activity < 2; ++activity) {
        const int request = watchSeam_.request ? watchSeam_.request(activity) : 0;
        // Paused already and not resumed yet: the request to resume with is the first pause's.
        if (request != kWatchPause || polling_.savedWatch[activity].load() == 0)
            polling_.savedWatch[activity].store(request);
        if (request == kWatchPause) continue;
        // The thread takes a request only between its exchanges: its state lags the request for
        // as long as it is on the wire (seconds with a silent drive). Only an activity off and
        // asked to stay off has no step left to take; any other is paused now, or the pause that
        // follows on the window thread would have to ask it and wait there for the wire.
        const int state = watchSeam_.state ? watchSeam_.state(activity) : kWatchPause;
        if (request == kWatchOff && state == kWatchOff) continue;
        if (watchSeam_.setRequest) watchSeam_.setRequest(activity, kWatchPause);
        asked = true;
    }
    return asked;
}

bool CQd::WaitWatchThreadPaused(int ms) {
    bool paused = true;
    for (int activity = 0; activity < 2; ++activity) {
        if (watchSeam_.request && watchSeam_.request(activity) != kWatchPause) continue;
        for (int waited = 0;; waited += kWatchStepMs) {
            const int state = watchSeam_.state ? watchSeam_.state(activity) : kWatchPause;
            // A capture that stopped by itself meanwhile stands as still as a paused one.
            if (state == kWatchPause || state == kWatchOff) break;
            if (waited >= ms) {
                paused = false;
                break;
            }
            SleepMs(kWatchStepMs);
        }
    }
    return paused;
}

bool CQd::ResumeWatchThread() {
    for (int activity = 0; activity < 2; ++activity) {
        const int saved = polling_.savedWatch[activity].exchange(0);
        // A request made while paused stands (the capture stopped itself, or was stopped).
        const bool stillPaused = !watchSeam_.request || watchSeam_.request(activity) == kWatchPause;
        if (saved != 0 && stillPaused && watchSeam_.setRequest) watchSeam_.setRequest(activity, saved);
    }
    return true;
}

bool CQd::PauseWatchCapture(int ms) {
    if (watchSeam_.setRequest) watchSeam_.setRequest(1, 2);
    return WaitWatchState(1, 2, ms, 0);
}

bool CQd::WaitWatchThreadReady(int ms) {
    // Ready: the thread took up the watch (state 1, active). A watch that settled in the off or
    // paused state it was asked for will not get there: no use waiting on.
    for (int waited = 0;; waited += kWatchStepMs) {
        const int state = watchSeam_.state ? watchSeam_.state(0) : 1;
        if (state == 1) return true;
        const int request = watchSeam_.request ? watchSeam_.request(0) : 1;
        if (request != 1 && state == request) return false;
        if (waited >= ms) return false;
        SleepMs(kWatchStepMs);
    }
}

bool CQd::StopWatchThread() {
    if (!watchSeam_.running || !watchSeam_.running()) return true;
    // The owner's stop clears the run flag and joins: nothing of the thread outlives it.
    if (watchSeam_.stop) watchSeam_.stop();
    return !watchSeam_.running();
}

}  // namespace drive
