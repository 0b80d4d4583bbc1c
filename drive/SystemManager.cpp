#include "drive/SystemManager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

#include "drive/ConnectionKind.h"
#include "drive/DriveSettings.h"
#include "drive/ErrorReport.h"
#include "drive/MotionGate.h"
#include "engine/SilencedReads.h"
#include "foundation/XmlDocument.h"
#include "platform/CodePage.h"
#include "platform/Prompt.h"
#include "platform/ThreadLog.h"

namespace drive {

namespace {

constexpr const char* kCommandCell = "SystemManagerCommand";
constexpr const char* kMoveEndCommand = "SYS_CV_TUNING_MOVE_END";
constexpr const char* kStatusCell = "SystemManagerStatus";
constexpr const char* kErrorCell = "SystemManagerError";
constexpr const char* kWatchdogCell = "ResetWatchDogTimeOut";
constexpr const char* kForcingCell = "SystemManagerEnableForcing";
constexpr const char* kThreadName = "SystemManager::ThreadSystemManager";
constexpr int64_t kPollingWaitMs = 737;
constexpr int64_t kWatchdogWaitMs = 1000;
constexpr int64_t kInfinite = -1;
constexpr size_t kMaxEngineText = 999;
constexpr const char* kNoResponseText = "Drive doesn't respond, [timeout]";

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

unsigned long Ul(uint32_t value) {
    return static_cast<unsigned long>(value);
}

// Decimal, or hexadecimal after "0x"; the default for anything else.
uint32_t ParseSeverity(const std::string& text, uint32_t fallback) {
    if (text.empty()) return fallback;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    uint32_t value = 0;
    const auto result = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (result.ec != std::errc() || result.ptr != end) return fallback;
    return value;
}

std::string ReplaceLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

CSystemManager::CSystemManager(platform::Clock& clock) : clock_(&clock) {}

CSystemManager::~CSystemManager() {
    Stop();
    Clear();
}

void CSystemManager::SetChannelKind(int kind) {
    // The Modbus channels name their refusals in the drive's Modbus error variable.
    modbusText_ = kind == connection_kind::kSerial || kind == connection_kind::kBox;
    engineText_ = kind == connection_kind::kBridge;
}

void CSystemManager::SetPolling(bool on) {
    polling_ = on;
    if (on) {
        // The thread takes the shorter wait at its next wake.
        std::lock_guard lock(mutex_);
        wake_ = true;
        wakeCv_.notify_all();
    }
}

// ---- tables ----------------------------------------------------------------------------------

void CSystemManager::Clear() {
    commands_.clear();
    byValue_.clear();
    errors_.clear();
    aliases_.clear();
    forcingMessage_ = "Would you like to force the command?";
}

void CSystemManager::Load(const foundation::CXmlNode* parent) {
    Clear();
    const foundation::CXmlNode* manager = parent ? parent->FindNode("SystemManager") : nullptr;
    if (!manager) return;
    bool anyWatchdog = false;
    std::vector<std::string> order;  // document order of the commands taken
    if (const foundation::CXmlNode* commands = manager->FindNode("Commands")) {
        forcingMessage_ = ReplaceLineBreaks(
            commands->GetAttribute("forcingmessage", "Would you like to force the command?"));
        for (const foundation::CXmlNode* node : commands->Children()) {
            if (node->Name() != "Cmd") continue;
            anyWatchdog |= node->FindAttribute("watchdog") != nullptr;
            SysMngCommand command;
            command.name = node->GetAttribute("name");
            if (commands_.count(command.name)) continue;
            command.description = node->GetAttribute("descr");
            command.value = static_cast<uint32_t>(node->GetAttributeInt("value", 0));
            command.forceable = node->GetAttributeBool("forceable", false);
            command.watchdog = node->GetAttributeBool("watchdog", false);
            command.waitStatus = static_cast<uint32_t>(node->GetAttributeInt("waitstatus", 0));
            byValue_.emplace(command.value, command.name);
            order.push_back(command.name);
            commands_.emplace(command.name, std::move(command));
        }
    }
    for (const std::string& name : order) {
        SysMngCommand& command = commands_[name];
        if (!anyWatchdog && command.value >= 1000 && command.value <= 1099) command.watchdog = true;
        if (name.find("SYS_CV_RSSP") == std::string::npos) continue;
        // The first word of the description that names a command.
        const std::string& d = command.description;
        for (size_t at = 0; at < d.size();) {
            const size_t blank = d.find(' ', at);
            const std::string word =
                d.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
            if (word.rfind("SYS_CV", 0) == 0) {
                aliases_.emplace(word, name);
                break;
            }
            if (blank == std::string::npos) break;
            at = blank + 1;
        }
    }
    if (const foundation::CXmlNode* errors = manager->FindNode("Errors")) {
        for (const foundation::CXmlNode* node : errors->Children()) {
            if (node->Name() != "Error") continue;
            SysMngError error;
            error.text = node->GetAttribute("descr");
            error.severity = ParseSeverity(node->GetAttribute("severity"), 2);
            error.safetyCondition = node->GetAttributeBool("safetycond", false);
            errors_[static_cast<uint32_t>(node->GetAttributeInt("value", 0))] = std::move(error);
        }
    }
}

uint32_t CSystemManager::LookupCommand(const std::string& name) const {
    const auto it = commands_.find(name);
    return it == commands_.end() ? 0 : it->second.value;
}

const SysMngCommand* CSystemManager::FindByValue(uint32_t value) const {
    const auto it = byValue_.find(value);
    if (it == byValue_.end()) return nullptr;
    const auto command = commands_.find(it->second);
    return command == commands_.end() ? nullptr : &command->second;
}

bool CSystemManager::LookupError(uint32_t number, SysMngError& out) const {
    const auto it = errors_.find(number);
    if (it == errors_.end()) return false;
    out = it->second;
    return true;
}

std::string CSystemManager::ErrorTableText(uint32_t error) const {
    const auto it = errors_.find(error);
    return it == errors_.end() ? std::string() : it->second.text;
}

std::string CSystemManager::GetCommandText(const SysMngCommand& command) {
    return Format("%s (%lu)", command.description.c_str(), Ul(command.value));
}

std::string CSystemManager::ResultText(uint32_t error) const {
    if (error == 0 || error == kCancelled) return {};
    std::string text;
    uint32_t severity = 0;
    GetErrorText(text, error, severity);
    return text;
}

void CSystemManager::GetErrorText(std::string& out, uint32_t error, uint32_t& severity) const {
    if (const auto it = errors_.find(error); it != errors_.end()) {
        out = it->second.text;
        severity = it->second.severity;
        return;
    }
    severity = 2;
    if (error == static_cast<uint32_t>(kUnknownCommand)) {
        out = "Command not terminated, [timeout]";
        return;
    }
    if (error == static_cast<uint32_t>(kTimeout)) {
        out = kNoResponseText;
        return;
    }
    std::lock_guard lock(mutex_);
    if (!lastResultText_.empty()) {
        out = lastResultText_;
    } else if (engineText_) {
        out = lastEngineText_.substr(0, platform::Utf8SafeCut(lastEngineText_, kMaxEngineText));
    } else {
        out = Format("Unknown error %lu(0x%x)", Ul(error), static_cast<unsigned>(error));
    }
}

// ---- hand-over ---------------------------------------------------------------------------------

bool CSystemManager::ThreadRunning() const {
    std::lock_guard lock(mutex_);
    return threadExists_;
}

void CSystemManager::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        run_ = false;
        wake_ = true;
        wakeCv_.notify_all();
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex_);
    threadExists_ = false;
    busy_ = false;
    current_.reset();
    doneCv_.notify_all();
}

int32_t CSystemManager::StartCommand(const std::string& name, int startOnly, uint32_t& errorNumber,
                                     std::string& text, std::string& details, uint32_t& severity,
                                     SysMngCommand* out) {
    severity = 2;
    const auto found = commands_.find(name);
    if (found == commands_.end()) {
        text = Format(
            "Internal error: unknown system manager command '%s'\r\n\r\nThe configuration file is not "
            "updated "
            "or corrupted.",
            name.c_str());
        details.clear();
        return kUnknownCommand;
    }
    const SysMngCommand command = found->second;
    if (out) *out = command;
    if (!enabled_) return 0;

    auto request = std::make_shared<Request>();
    request->command = command;
    request->startOnly = startOnly != 0;
    // A move's end is a stop, and so is any command its caller writes as one.
    request->stop = engine::CWritesAlwaysTried::Active() || name == kMoveEndCommand;
    request->gate = CMotionGate::Current();
    std::unique_lock lock(mutex_);
    if (threadExists_ && busy_) {
        if (request->stop) {
            // A stop waits for the run's command, which a closed gate ends within a pause or its
            // exchange: for that end itself, as a count of looks passes in no time on a simulated
            // clock while the command thread has not yet looked at its gate.
            doneCv_.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return !busy_; });
        } else {
            for (int i = 0; i < 10 && busy_; ++i) {
                lock.unlock();
                clock_->SleepMs(10);
                lock.lock();
            }
        }
        if (busy_) return kBusy;
    }
    current_ = request;
    busy_ = true;
    lastResultText_.clear();
    lastEngineText_.clear();
    lastUnanswered_ = false;
    lastLost_ = false;
    if (!threadExists_) {
        run_ = true;
        try {
            thread_ = std::thread([this] { ThreadMain(); });
            threadExists_ = true;
        } catch (const std::system_error&) {
            current_.reset();
            busy_ = false;
            return kNoThread;
        }
    }
    wake_ = true;
    wakeCv_.notify_all();

    // The manager owns the request: a caller that gives up leaves it to the thread, which
    // drops its result. The wait follows the thread's own limit once it polls.
    const int64_t handedOver = clock_->NowMs();
    int32_t result = 0;
    while (true) {
        if (request->done) {
            result = request->result;
            lastResultText_ = request->resultText;
            lastEngineText_ = request->engineText;
            lastUnanswered_ = request->unanswered;
            lastLost_ = request->lost;
            break;
        }
        int64_t deadline = handedOver + kHandOverTimeoutMs;
        if (request->pollStartMs >= 0)
            deadline = std::max(deadline, request->pollStartMs + request->pollLimitMs + 1000);
        if (clock_->NowMs() >= deadline || !threadExists_) {
            request->abandoned = true;
            result = kTimeout;
            break;
        }
        doneCv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();

    const uint32_t r = static_cast<uint32_t>(result);
    if (r == 0) return 0;
    const std::string commandText = Format("%lu : %s", Ul(command.value), command.description.c_str());
    if (r == kAbortBusy || r == kAbortReadOnly) {
        if (r == kAbortBusy) {
            result = static_cast<int32_t>(kAbortReadOnly);
            errorNumber = kAbortBusy;
        }
        uint32_t running = 0;
        const bool read = access_ && access_->ReadCell(kCommandCell, &running) == 0;
        if (read && running != 0) {
            std::string runningText;
            if (const SysMngCommand* other = FindByValue(running)) {
                text = "The drive is busy in executing the command:\r\n" + other->description;
                runningText = Format("%lu : %s", Ul(running), other->description.c_str());
            } else {
                text = Format("The drive is busy in executing the command %lu", Ul(running));
                runningText = Format("0x%x", static_cast<unsigned>(running));
            }
            details = "Command: " + commandText + "\r\nRunning command: " + runningText;
        } else {
            text = "Drive busy";
            details = "Command: " + commandText;
        }
        return result;
    }
    if (r == kAbortRefused) {
        uint32_t error = 0;
        if (access_ && access_->ReadCell(kErrorCell, &error) == 0) {
            errorNumber = error;
            errorValue_ = error;
        }
    } else {
        errorNumber = r;
    }
    GetErrorText(text, errorNumber, severity);
    details = "SysMngCommand: " + commandText + Format("\r\nSysMngError: %lu : ", Ul(errorNumber)) + text;
    return result;
}

// ---- command thread ----------------------------------------------------------------------------

bool CSystemManager::Pause(int64_t ms) {
    const int64_t end = clock_->NowMs() + ms;
    while (run_) {
        // The run that asked was ended: its command is not waited for any longer.
        if (runGate_ && !runGate_->IsOpen()) return false;
        const int64_t left = end - clock_->NowMs();
        if (left <= 0) return true;
        clock_->SleepMs(static_cast<uint32_t>(std::min<int64_t>(left, 50)));
    }
    return false;
}

bool CSystemManager::RunStatusGroup() {
    if (!access_) return false;
    uint32_t command = 0, status = 0, error = 0;
    if (access_->ReadCell(kCommandCell, &command) != 0 || access_->ReadCell(kStatusCell, &status) != 0 ||
        access_->ReadCell(kErrorCell, &error) != 0)
        return false;
    commandValue_ = command;
    statusValue_ = status;
    errorValue_ = error;
    return true;
}

bool CSystemManager::RunWatchdogGroup(uint32_t watchdog) {
    if (!access_) return false;
    KeepAliveSent();
    // The keep-alive is the run's write: never after the run was ended.
    if (watchdogGate_ && !watchdogGate_->IsOpen()) return false;
    const CMotionGate::Scope scope(watchdogGate_);
    if (access_->WriteCell(kWatchdogCell, watchdog) != 0) return false;
    return RunStatusGroup();
}

void CSystemManager::ThreadMain() {
    platform::LogThreadStart(kThreadName);
    int64_t waitMs = kInfinite;
    uint32_t watchdog = 0;
    std::unique_lock lock(mutex_);
    while (run_) {
        const auto woken = [this] { return wake_ || !run_; };
        bool wasWoken = true;
        if (watchdog != 0) {
            // The keep-alive keeps its own time, counted from the last one sent: neither a wake
            // in between nor the status reads after it put it off (the drive stops the command
            // once a refresh is late).
            wasWoken = wakeCv_.wait_until(lock, keepAliveDue_, woken);
        } else if (waitMs < 0) {
            wakeCv_.wait(lock, woken);
        } else {
            wasWoken = wakeCv_.wait_for(lock, std::chrono::milliseconds(waitMs), woken);
        }
        if (!run_) break;
        wake_ = false;
        std::shared_ptr<Request> request = wasWoken ? current_ : nullptr;
        if (request && request->done) request.reset();
        lock.unlock();
        if (!wasWoken) {
            if (watchdog == 0) {
                RunStatusGroup();
                if (!polling_) waitMs = kInfinite;
            } else if ((watchdogGate_ && !watchdogGate_->IsOpen()) || endSeen_.exchange(false)) {
                // Its run was ended, or its end seen: the command is no longer kept alive.
                watchdog = 0;
                watchdogGate_.reset();
                RunStatusGroup();
                if (!polling_) waitMs = kInfinite;
            } else {
                bool ok = false;
                for (int i = 0; i < 3 && !ok && run_; ++i) ok = RunWatchdogGroup(watchdog);
                // The watchdog command has ended: one more status poll follows.
                if (ok && commandValue_ != watchdog) watchdog = 0;
                waitMs = polling_ ? kPollingWaitMs : kWatchdogWaitMs;
            }
        } else if (!request) {
            if (polling_) waitMs = kPollingWaitMs;
        } else {
            runGate_ = request->gate;
            {
                const CMotionGate::Scope scope(request->gate);
                Execute(*request, watchdog, waitMs);
            }
            runGate_.reset();
            Complete(request);
            if (polling_) waitMs = kPollingWaitMs;
        }
        lock.lock();
    }
    lock.unlock();
    platform::LogThreadStop(kThreadName);
}

void CSystemManager::Unanswered(Request& request) const {
    request.unanswered = true;
    // The link's code for the silence (a short reply, a closed port) tells the user nothing: the
    // drive is said not to respond, as when it never ends a command. A bridge names the silence
    // in its own words.
    if (!engineText_ || request.engineText.empty()) request.resultText = kNoResponseText;
}

void CSystemManager::KeepAliveSent() {
    keepAliveDue_ = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(polling_ ? kPollingWaitMs : kWatchdogWaitMs);
}

void CSystemManager::Execute(Request& request, uint32_t& watchdog, int64_t& waitMs) {
    const SysMngCommand& command = request.command;
    if (command.waitStatus != 0 && statusValue_ == command.waitStatus) statusValue_ = 0;
    if (!access_) {
        request.result = kTimeout;
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    std::optional<engine::CWritesAlwaysTried> stop;
    if (request.stop) stop.emplace();
    const int rc = access_->WriteCell(kCommandCell, command.value);
    stop.reset();
    if (rc != 0) {
        request.result = rc;
        request.engineText = access_->LastErrorText();
        // A silent drive is asked nothing more: each question would wait out its own time-out.
        if (access_->LastAccessUnanswered()) {
            Unanswered(request);
            return;
        }
        if (modbusText_) {
            uint32_t code = 0;
            if (access_->ReadCell(access_->ModbusErrorVariableName(), &code) == 0 && code != 0) {
                if (const std::string* text = access_->FindModbusError(code))
                    request.resultText =
                        Format("%s (error=0x%x)", text->c_str(), static_cast<unsigned>(code));
                // A command the drive refuses with a reason of its own (no hardware enable, a
                // fault) is told by that reason, as a CANopen drive's refusal is.
                uint32_t reason = 0;
                SysMngError record;
                if (access_->ItemErrorOfModbusError(code) == kAbortRefused &&
                    access_->ReadCell(kErrorCell, &reason) == 0 && reason != 0 &&
                    LookupError(reason, record)) {
                    errorValue_ = reason;
                    request.resultText = record.text;
                }
            }
        }
        // A refused write keeps a running watchdog command alive (unless its run was ended).
        if (watchdog != 0 && (!watchdogGate_ || watchdogGate_->IsOpen())) {
            const CMotionGate::Scope scope(watchdogGate_);
            KeepAliveSent();
            access_->WriteCell(kWatchdogCell, watchdog);
        }
        return;
    }
    if (command.watchdog) {
        watchdog = command.value;
        endSeen_ = false;
        watchdogGate_ = request.gate;
        waitMs = kWatchdogWaitMs;
        // The drive counts its watchdog from the command's start.
        keepAliveDue_ = started + std::chrono::milliseconds(polling_ ? kPollingWaitMs : kWatchdogWaitMs);
    } else {
        watchdog = 0;
        waitMs = kInfinite;
    }
    if (!request.startOnly) {
        {
            std::lock_guard lock(mutex_);
            request.pollLimitMs = kCompletionTimeoutMs + 100;
            request.pollStartMs = clock_->NowMs();
        }
        if (!Pause(100)) {
            request.result = kTimeout;
            return;
        }
        const int64_t end = clock_->NowMs() + kCompletionTimeoutMs;
        // A watchdog command waited for here lives only as long as it is kept alive: the drive
        // stops it when the refresh lapses, so the wait refreshes it as the idle thread would.
        int64_t refreshed = clock_->NowMs();
        while (true) {
            if (runGate_ && !runGate_->IsOpen()) {
                request.result = static_cast<int32_t>(kCancelled);
                return;
            }
            if (watchdog != 0 && clock_->NowMs() - refreshed >= kWatchdogWaitMs) {
                KeepAliveSent();
                access_->WriteCell(kWatchdogCell, watchdog);
                refreshed = clock_->NowMs();
            }
            uint32_t value = 0;
            // A drive busy with its permanent memory may not answer for a while: the poll waits
            // out its own limit rather than give up at the first silence, unless the link's watch
            // has given the drive up meanwhile (the caller then tells the loss, not a time-out).
            const int read = access_->ReadCell(kCommandCell, &value);
            if (read != 0 && access_->LastAccessUnanswered() && access_->DriveLost()) {
                request.result = read;
                request.engineText = access_->LastErrorText();
                Unanswered(request);
                request.lost = true;
                return;
            }
            if (read == 0) {
                commandValue_ = value;
                if (value == 0) {
                    uint32_t error = 0;
                    access_->ReadCell(kErrorCell, &error);
                    errorValue_ = error;
                    request.result = static_cast<int32_t>(error);
                    // Ended: nothing is left to keep alive.
                    watchdog = 0;
                    waitMs = kInfinite;
                    return;
                }
            }
            if (clock_->NowMs() >= end || !Pause(200)) {
                request.result = kTimeout;
                return;
            }
        }
    }
    if (command.waitStatus != 0 && statusValue_ != command.waitStatus) {
        {
            std::lock_guard lock(mutex_);
            request.pollLimitMs = kWaitStatusTimeoutMs + 200;
            request.pollStartMs = clock_->NowMs();
        }
        if (!Pause(200)) return;
        const int64_t end = clock_->NowMs() + kWaitStatusTimeoutMs;
        while (run_) {
            if (watchdog != 0) {
                RunWatchdogGroup(watchdog);
            } else {
                RunStatusGroup();
            }
            if (errorValue_ != 0 || statusValue_ == command.waitStatus || clock_->NowMs() >= end) return;
            if (!Pause(500)) return;
        }
    }
}

// Busy and the current command are cleared under the lock before the caller is told, so that a
// caller woken by the result finds the thread free.
void CSystemManager::Complete(const std::shared_ptr<Request>& request) {
    std::lock_guard lock(mutex_);
    if (request->abandoned) {
        ++dropped_;
    } else {
        request->done = true;
    }
    if (current_ == request) current_.reset();
    busy_ = false;
    doneCv_.notify_all();
}

// ---- report ------------------------------------------------------------------------------------

uint32_t CSystemManager::ExecuteCommand(const std::string& name, int startOnly, uint32_t initialError,
                                        bool quiet, std::string* textOut) {
    if (!enabled_) return 0;
    uint32_t errorNumber = initialError > 100 ? initialError - 100 : initialError;
    std::string text, details;
    uint32_t severity = 2;
    SysMngCommand command;
    int32_t result = 0;
    bool retried = false;
    auto cancelled = [&] {
        std::string cancelText = ErrorTableText(kCancelled);
        if (textOut) *textOut = cancelText;
        return kCancelled;
    };
    auto force = [&] { return access_ && access_->WriteCell(kForcingCell, 1) == 0; };
    while (true) {
        result = StartCommand(name, startOnly, errorNumber, text, details, severity, &command);
        const bool refused = static_cast<uint32_t>(result) == kAbortRefused;
        // A safety refusal of the PLC: one forced retry at most, then the report.
        if (refused && (errorNumber == 8 || errorNumber == 14) && !quiet && !retried) {
            retried = true;
            int answer = static_cast<int>(kForceAnswer);
            const bool dontAsk = settings_ && settings_->DontAskSafety;
            const bool safePlc = !settings_ || settings_->SafetySafePlc;
            const bool skipDialog = dontAsk && !safePlc;
            const auto alias = aliases_.find(name);
            if (!skipDialog && alias != aliases_.end()) {
                answer = platform::Prompts().Custom(kSafePlcPrompt,
                                                    {alias->second, command.description, dontAsk ? "1" : "0",
                                                     safePlc ? "1" : "0", errorNumber == 14 ? "1" : "0"},
                                                    nullptr);
            }
            if (answer == platform::IDCANCEL) return cancelled();
            if (answer == static_cast<int>(kForceAnswer)) {
                if (command.forceable && name != "SYS_CV_STOP_PLC") {
                    const int ok = platform::Prompts().Custom(
                        kForcingPrompt, {GetCommandText(command), forcingMessage_}, nullptr);
                    if (ok != platform::IDOK) return cancelled();
                }
                force();
            }
            continue;
        }
        if (refused && !quiet && !retried && command.forceable) {
            SysMngError record;
            if (LookupError(errorNumber, record) && record.safetyCondition) {
                retried = true;
                const int ok = platform::Prompts().Custom(
                    kForcingPrompt, {GetCommandText(command), forcingMessage_}, nullptr);
                if (ok == platform::IDOK && force()) continue;
            }
        }
        break;
    }
    // A run whose gate closed meanwhile (its start cut by a disable or a stop) is told by whoever
    // closed it: its command adds no message of its own.
    if (result != 0 && CMotionGate::CurrentClosed()) {
        if (textOut) textOut->clear();
        return kCancelled;
    }
    // A drive given up while the command was waited for is told once, by its link's own prompt:
    // the command adds no message of its own.
    if (result != 0 && lastLost_) {
        if (textOut) *textOut = text;
        return static_cast<uint32_t>(result);
    }
    if (static_cast<uint32_t>(result) == kAbortRefused && quiet && textOut && text.empty())
        text = ErrorTableText(errorNumber);
    if (result == 0) {
        if (textOut) textOut->clear();
        return 0;
    }
    const uint32_t r = static_cast<uint32_t>(result);
    if (result == kUnknownCommand) {
        text = Format("System manager: unknown command '%s'", name.c_str());
        details =
            Format("Error: 0x%x (%lu)\r\nSysMngCommand: %s", static_cast<unsigned>(r), Ul(r), name.c_str());
        severity = 2;
    } else if (errorNumber == 0) {
        text = "System manager unexpected response.";
        details = Format("Error: 0x%x (%lu)\r\nSysMngCommand: %lu : %s\r\nSysMngError: %lu",
                         static_cast<unsigned>(r), Ul(r), Ul(command.value), command.description.c_str(),
                         Ul(errorNumber));
        severity = 2;
    }
    if (textOut) *textOut = text;
    uint32_t answer = r;
    if (!quiet) {
        if (access_) access_->ReportOnScreen(true);
        if (severity == 0) {
            platform::Prompts().MessageBox(text, "System message",
                                           platform::MB_OK | platform::MB_ICONINFORMATION);
            answer = 0;
        } else if (severity == 1) {
            platform::Prompts().Custom(kMessageDetailsPrompt, {"System warning", text, details, "1"},
                                       nullptr);
            answer = 0;
        } else {
            platform::Prompts().Custom(kMessageDetailsPrompt, {"System Error", text, details, "2"}, nullptr);
        }
        if (access_) access_->ReportOnScreen(false);
    } else if (severity == 0 || severity == 1) {
        answer = 0;
    }
    return answer;
}

}  // namespace drive
