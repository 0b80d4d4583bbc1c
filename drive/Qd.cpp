#include "drive/Qd.h"
#include "drive/GroupRetirement.h"
#include "drive/QdTaggedCells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "drive/ConnectionKind.h"
#include "engine/AdsChannelDriver.h"
#include "engine/BridgeChannelDriver.h"
#include "engine/Channel.h"
#include "engine/CompressedBlock.h"
#include "engine/EngineCodes.h"
#include "engine/GroupRecords.h"
#include "engine/LibraryChannelDriver.h"
#include "engine/Main.h"
#include "engine/MainApi.h"
#include "engine/SilencedReads.h"
#include "engine/Vocabolario.h"
#include "foundation/BrandList.h"
#include "platform/CodePage.h"
#include "platform/LockCheck.h"

namespace drive {

using namespace foundation;

namespace {

constexpr size_t kMaxEngineText = 499;
constexpr uint32_t kUnsignedValue = 0x80000000u;
constexpr uint32_t kSignedValue = 0xC0000000u;

std::string Cut(const std::string& text, size_t bytes) {
    return text.substr(0, platform::Utf8SafeCut(text, bytes));
}

// A number typed by the user, in the C locale whatever the user's locale; false when the text is
// not a finite number.
bool ParseEditNumber(const std::string& text, double* out) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (begin < end && *begin == '+') ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Half away from zero, clamped into the 32-bit range before the cast.
int32_t RoundToCell(double value) {
    const double rounded = std::trunc(value + (value < 0 ? -0.5 : 0.5));
    const double low = std::numeric_limits<int32_t>::min();
    const double high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(rounded, low, high));
}

// "controlword" as the descriptions spell it, in either case.
bool IsControlword(const std::string& name) {
    static constexpr char kName[] = "controlword";
    return name.size() == sizeof kName - 1 && std::equal(name.begin(), name.end(), kName, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

CQd::CQd(platform::WindowHandle owner)
    : owner_(owner), wnd_(this, owner), parameters_(std::make_unique<CParametri>()) {
    hooks_.stopSystemManager = [this] { systemManager_->Stop(); };
    hooks_.updateMenuState = [this] { UpdateMenuState(); };
    hooks_.updateEsiEeprom = [this] { UpdateEsiEeprom(); };
    hooks_.readProgramSettings = [this] { ReadProgramSettings(); };
    hooks_.readDeviceSettings = [this] { ReadDeviceSettings(); };
    hooks_.writeDeviceSettings = [this] { WriteDeviceSettings(); };
    hooks_.loadMotorDatabase = [this] { LoadMotorDatabase(); };
    // The drive's own system manager asks its safety questions by the program's settings.
    systemManager_->SetSettings(&settings_);
    // The seam reaches the watch thread through watch_ at each call: SetWatchClock replaces it.
    watchSeam_.running = [this] { return watch_->IsRunning(); };
    watchSeam_.start = [this] { return watch_->Start(); };
    watchSeam_.stop = [this] { watch_->Stop(); };
    watchSeam_.readBasicCells = [this] { ReadWatchBasicCells(); };
    watchSeam_.state = [this](int activity) {
        return activity == 0 ? watch_->WatchState() : watch_->CaptureState();
    };
    watchSeam_.request = [this](int activity) {
        return activity == 0 ? watch_->WatchRequest() : watch_->CaptureRequest();
    };
    watchSeam_.setRequest = [this](int activity, int request) {
        if (activity == 0)
            watch_->RequestWatch(request);
        else
            watch_->RequestCapture(request);
    };
    // The folders the user lists for further configuration files are tested while the program
    // starts, each on its own thread: the choice of a drive's configuration file reads them.
    GetBrandList().LoadExtraPaths();
}

CQd::~CQd() {
    // The groups of windows gone before it are removed first: they write into cells of its own.
    WaitForGroupsRemoved(*this);
    // The system manager's command thread and the watch thread read and write the drive through
    // this object: they end first.
    systemManager_->Stop();
    StopWatchThread();
    watch_.reset();
    // Groups first: their cyclic reads write into cells that go with this object. A block still
    // waiting on a silent drive (a link time-out longer than the engine waits for a stop) ends
    // before the cells go.
    if (engine::CMain* engine = EngineOrNull()) {
        engine->GroupRemoveAll();
        engine->JoinBackgroundThreads();
    }
    {
        std::lock_guard<std::mutex> lock(TaggedCellsMutex());
        ForgetGroups(*this);
    }
    motors_.ClearMotorDatabase();
    ClearPendingMaps();
    FreeBufferMaps();
}

// ---- per-thread result -----------------------------------------------------------------------

CQd::CThreadError& CQd::Mine() {
    std::lock_guard guard(errorsMutex_);
    return errors_[std::this_thread::get_id()];
}

const CQd::CThreadError* CQd::MineIfAny() const {
    std::lock_guard guard(errorsMutex_);
    const auto it = errors_.find(std::this_thread::get_id());
    return it == errors_.end() ? nullptr : &it->second;
}

int32_t CQd::ResultCode() const {
    const CThreadError* e = MineIfAny();
    return e ? e->code : 0;
}

std::string CQd::LastErrorText() const {
    const CThreadError* e = MineIfAny();
    return e ? e->text : std::string();
}

void CQd::SetMessage(const std::string& text) {
    Mine().message = text;
}

// Keeps the code, the call's message and the engine's text for the calling thread.
int CQd::Finish(int code, const CQdsWnd::CCellOutcome& outcome) {
    CThreadError& e = Mine();
    e.code = code;
    e.text = outcome.message;
    if (code != 0) e.cellCode = code;
    e.engineText = code != 0 ? outcome.engineText : std::string();
    return code;
}

engine::CMain* CQd::EngineOrNull() {
    return wnd_.EngineApi() ? wnd_.EngineApi()->Engine() : nullptr;
}

// ---- named cells ---------------------------------------------------------------------------

// No lock of the drive object is held across the wire: what a call leaves is the calling thread's
// own (CQdsWnd::CCellOutcome, the engine's own text), and the node's lock orders the transfers.
int CQd::ReadCell(const std::string& name, uint32_t* value) {
    Mine().code = 0;
    CQdsWnd::CCellOutcome outcome;
    const int rc = wnd_.ReadCell(name.c_str(), value, &outcome);
    return Finish(rc, outcome);
}

int CQd::ReadCell(const std::string& name, uint32_t& value) {
    return ReadCell(name, &value);
}

bool CQd::StopWrite(const std::string& name, uint32_t value) const {
    // A stop (a write tried always) or a disable.
    return (IsControlword(name) && value == 0) || engine::CWritesAlwaysTried::Active();
}

std::vector<std::pair<std::string, uint32_t>> CQd::PendingStopOf(const std::string& name, uint32_t value) {
    // The disable follows every pending stop: a drive that answers again may still move.
    if (IsControlword(name)) return {{name, value}};
    return {{name, value}, {"controlword", 0}};
}

void CQd::EndMotionOnLoss() {
    const std::vector<std::shared_ptr<CMotionGate>> closed = gates_.CloseAllGates();
    if (closed.empty()) return;
    for (const std::shared_ptr<CMotionGate>& gate : closed)
        for (const auto& [name, value] : gate->StopWrites()) wnd_.AddPendingStop(name, value);
    wnd_.AddPendingStop("controlword", 0);
}

bool CQd::StopPending() {
    return wnd_.StopPending();
}

int CQd::WriteCell(const std::string& name, uint32_t value) {
    Mine().code = 0;
    // Whatever ends motion ends every run's writes first, before its own goes out (a run's own
    // stop worker leaves the others be: it is their closing side's).
    const bool stop = StopWrite(name, value);
    // A disable is counted before the gates close and before it goes out: a worker that finds its
    // gate closed already sees it, and a worker's write that looks under the node's lock after this
    // sends nothing (WriteCellUnlessDisabled).
    if (IsControlword(name) && value == 0) ++disables_;
    if (stop && !CMotionGate::Current()) {
        gates_.CloseAll();
        gates_.Fence();
    }
    // The controlword is the motion-safety word: it is tried on the wire even behind an unanswered
    // exchange or to a drive told lost (a stop's write too: WriteStop).
    std::optional<engine::CWritesAlwaysTried> tried;
    if (IsControlword(name)) tried.emplace();
    // A stop the drive did not get is not lost: it goes first when the drive answers again.
    std::optional<engine::CStopsKeptIfUnanswered> kept;
    if (stop) kept.emplace(PendingStopOf(name, value));
    CQdsWnd::CCellOutcome outcome;
    const int rc = Finish(wnd_.WriteCell(name.c_str(), value, &outcome), outcome);
    if (rc == 0 && IsOffline()) ops_.offlineModified = true;
    return rc;
}

int CQd::WriteStop(const std::string& name, uint32_t value) {
    // A stop must reach a drive that may still move, whatever became of the last exchange.
    const engine::CWritesAlwaysTried stop;
    return WriteCell(name, value);
}

std::optional<int> CQd::WriteCellUnlessDisabled(const std::string& name, uint32_t value, uint64_t mark) {
    if (disables_.load() != mark) return std::nullopt;
    // The look is made again under the node's lock, right before the write goes out: a disable
    // counted before that look finds the write gone, one counted after it goes out after the write
    // (it waits for the node's lock the write holds).
    bool withdrawn = false;
    const engine::CWritesOnlyWhile wanted([&] {
        withdrawn = disables_.load() != mark;
        return !withdrawn;
    });
    const int rc = WriteCell(name, value);
    if (withdrawn) return std::nullopt;
    return rc;
}

int CQd::WriteUnitValue(int quantity, const std::string& name, double value) {
    const int32_t raw = units_.FromUserUnits(quantity, value);
    return WriteCell(name, static_cast<uint32_t>(raw));
}

int CQd::EngineTransfer(const std::string& name, void* buffer, uint32_t size, bool upload, uint32_t* moved) {
    Mine().code = 0;
    engine::CMain* engine = EngineOrNull();
    if (!engine) return Finish(-1, {});
    engine->ClearError();
    uint32_t count = size;
    const int rc =
        upload ? engine->UploadCell(name, buffer, &count) : engine->DownloadCell(name, buffer, size);
    if (rc != 0) {
        const std::string engineText = engine->OwnErrorText();
        const std::string text = Cut(engineText, kMaxEngineText);
        return Finish(
            rc, {(upload ? "Upload error on '" : "Download error on '") + name + "': " + text, engineText});
    }
    // The engine reports what it moved; never more than the caller's buffer holds.
    *moved = upload ? std::min(count, size) : size;
    Finish(0, {});
    return 0;
}

// A count moved, or a failure's code made negative: a positive code (a silent drive's, handed on
// from the transfer that went unanswered) is never taken for a count.
static int MovedOrFailure(int rc, uint32_t moved) {
    if (rc == 0) return static_cast<int>(moved);
    return rc < 0 ? rc : -rc;
}

int CQd::UploadCell(const std::string& name, void* buffer, uint32_t size) {
    uint32_t moved = 0;
    const int rc = EngineTransfer(name, buffer, size, true, &moved);
    return MovedOrFailure(rc, moved);
}

int CQd::DownloadCell(const std::string& name, const void* buffer, uint32_t size) {
    uint32_t moved = 0;
    const int rc = EngineTransfer(name, const_cast<void*>(buffer), size, false, &moved);
    return MovedOrFailure(rc, moved);
}

int CQd::UploadString(const std::string& name, std::string& out) {
    char buffer[101] = {};
    const int rc = UploadCell(name, buffer, 100);
    if (rc < 0) return rc;
    const size_t n = std::min<size_t>(static_cast<size_t>(rc), 100);
    out.assign(buffer, strnlen(buffer, n));
    return 0;
}

std::vector<uint8_t> CQd::UserDriveNameBytes(const std::string& name, uint32_t itemSize) {
    // The terminator must fit in the item: a longer name is cut, never written past it.
    size_t length = name.size();
    if (itemSize > 0) length = platform::Utf8SafeCut(name, std::min<size_t>(length, itemSize - 1));
    std::vector<uint8_t> bytes(std::max<size_t>(length + 1, 5), 0);
    if (itemSize > 0) bytes.resize(std::min<size_t>(bytes.size(), std::max<uint32_t>(itemSize, 1)));
    std::memcpy(bytes.data(), name.data(), std::min(length, bytes.size()));
    return bytes;
}

int CQd::DownloadUserDriveName(const std::string& name) {
    uint8_t isSigned = 0, writable = 0;
    uint32_t itemSize = 0;
    if (GetCellInfo("UserDriveName", &isSigned, &itemSize, &writable) != 0) itemSize = 0;
    const std::vector<uint8_t> bytes = UserDriveNameBytes(name, itemSize);
    const int rc = DownloadCell("UserDriveName", bytes.data(), static_cast<uint32_t>(bytes.size()));
    return rc < 0 ? rc : 0;
}

int CQd::WriteEditValue(int quantity, const std::string& name, const std::string& text) {
    const int32_t raw = units_.TextToDrive(quantity, text);
    const int rc = WriteCell(name, static_cast<uint32_t>(raw));
    if (rc != 0) ReportError(name + " write error - WriteEditValue", kSeverityError, rc, "", "");
    return rc;
}

// The text scaled by the factor and rounded into a cell value; -1 when it cannot be converted.
int CQd::RoundEditValue(const std::string& text, const char* factorType, int32_t factor, int32_t* out,
                        std::string* refused) {
    double value = 0.0;
    bool ok = ParseEditNumber(text, &value);
    if (ok && factorType && *factorType) {
        if (factor == 0) {
            ok = false;
        } else if (std::strcmp(factorType, "M") == 0) {
            value /= factor;
        } else {
            value *= factor;
        }
    }
    if (!ok || !std::isfinite(value)) {
        const std::string message = "'" + text + "' cannot be converted into a drive value";
        if (refused != nullptr)
            *refused = message;
        else
            wnd_.SetLastMessage(message);
        return -1;
    }
    *out = RoundToCell(value);
    return 0;
}

int CQd::WriteEditValue(const std::string& name, const std::string& text, const char* factorType,
                        int32_t factor, CParamDw* cell) {
    int32_t raw = 0;
    std::string refused;
    int rc = RoundEditValue(text, factorType, factor, &raw, &refused);
    if (rc != 0) Finish(rc, {refused, {}});
    if (rc == 0) {
        if (cell) {
            cell->Set(static_cast<uint32_t>(raw), kCellValid);
        }
        rc = WriteCell(name, static_cast<uint32_t>(raw));
    }
    if (rc != 0) ReportError(name + " write error - WriteEditValue", kSeverityError, rc, "", "");
    return rc;
}

int CQd::AddCellToGroup(int group, const std::string& name, CParamDw& cell, uint32_t userTag) {
    cell.userTag = userTag;
    // Only tagged cells are dispatched when their change notice arrives.
    if (userTag != 0) {
        std::lock_guard<std::mutex> lock(TaggedCellsMutex());
        taggedCells_[&cell] = &cell;
        NoteTaggedCell(*this, group, &cell);
    }
    if (CQdsWnd::CCellPort* port = wnd_.CellPort()) {
        const int rc = port->AddCellToGroup(group, name, cell);
        if (rc == engine::engine_code::kCellNotFound) cell.SetStatus(kCellNonexistent);
        if (rc != CQdsWnd::CCellPort::kNotServed) return rc;
    }
    engine::CMainApi* api = wnd_.EngineApi();
    if (!api) return -1;
    engine::VocabularyItem item;
    if (api->GetCellInfo(name, item) != 0) {
        cell.SetStatus(kCellNonexistent);
        return engine::engine_code::kCellNotFound;
    }
    const bool isSigned = item.Sign() != 0;
    cell.sizeSign = CParamDw::MakeSizeSign(item.size, isSigned);
    engine::CMain& engine = *api->Engine();
    engine.ClearError();
    if (item.size > 4) return engine.GroupAddCell(group, name, 0, cell.data, static_cast<int32_t>(item.size));
    if (item.size == 4) return engine.GroupAddReadCell(group, name, &cell);
    const uint32_t flag = isSigned ? kSignedValue : kUnsignedValue;
    return engine.GroupAddCellValue(group, name, 0, &cell, 4 | flag, static_cast<int32_t>(item.size | flag));
}

int CQd::CreateCellGroup() {
    return CreateGroup();
}

int CQd::RemoveGroup(int group) {
    {
        std::lock_guard<std::mutex> lock(TaggedCellsMutex());
        for (const engine::CCellHolder* cell : ForgetGroup(*this, group)) taggedCells_.erase(cell);
    }
    if (CQdsWnd::CCellPort* port = wnd_.CellPort())
        if (const int rc = port->RemoveGroup(group); rc != CQdsWnd::CCellPort::kNotServed) return rc;
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    return engine->GroupRemove(group);
}

int CQd::RemoveGroupVariable(int group, int variable) {
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    return engine->VariableRemove(group, variable);
}

int CQd::ExecuteGroup(int group, int mode, int32_t cycleMs) {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort())
        if (const int rc = port->ExecuteGroup(group, mode, cycleMs); rc != CQdsWnd::CCellPort::kNotServed)
            return rc;
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    return engine->GroupExecute(group, mode, cycleMs);
}

void CQd::StopGroup(int group) {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort())
        if (port->StopGroup(group) != CQdsWnd::CCellPort::kNotServed) return;
    if (engine::CMain* engine = EngineOrNull()) {
        engine->ClearError();
        engine->GroupStop(group);
    }
}

int CQd::AddReadToEngineGroup(const std::string& name, void* buffer, int32_t size, void* result,
                              uint32_t* extra) {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort(); port != nullptr && size == 4 && extra == nullptr) {
        const int rc =
            port->AddToDefaultGroup(name, 0, static_cast<uint32_t*>(buffer), static_cast<int32_t*>(result));
        if (rc != CQdsWnd::CCellPort::kNotServed) return rc;
    }
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    return engine->VariableAddToDefaultGroup(name, 0, buffer, size, result, extra);
}

int CQd::AddWriteToEngineGroup(const std::string& name, void* buffer, int32_t size, void* result,
                               uint32_t* extra) {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort(); port != nullptr && size == 4 && extra == nullptr) {
        const int rc =
            port->AddToDefaultGroup(name, 1, static_cast<uint32_t*>(buffer), static_cast<int32_t*>(result));
        if (rc != CQdsWnd::CCellPort::kNotServed) return rc;
    }
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    return engine->VariableAddToDefaultGroup(name, 1, buffer, size, result, extra);
}

void CQd::AddEditValueToEngineGroup(int quantity, const std::string& name, const std::string& text,
                                    CParamDw& cell) {
    const auto value = static_cast<uint32_t>(units_.TextToDrive(quantity, text));
    cell.Set(value, kCellValid);
    AddWriteToEngineGroup(name, &engineGroupWords_.emplace_back(value), 4);
}

void CQd::AddScaledEditValueToEngineGroup(const std::string& name, const std::string& text,
                                          const char* factorType, int32_t factor, CParamDw& cell) {
    int32_t raw = 0;
    if (RoundEditValue(text, factorType, factor, &raw) != 0) {
        cell.SetStatus(kCellReadError);
        return;
    }
    cell.Set(static_cast<uint32_t>(raw), kCellValid);
    AddWriteToEngineGroup(name, &engineGroupWords_.emplace_back(static_cast<uint32_t>(raw)), 4);
}

int CQd::ExecuteEngineGroup() {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort())
        if (const int rc = port->ExecuteDefaultGroup(); rc != CQdsWnd::CCellPort::kNotServed) {
            engineGroupWords_.clear();
            return rc;
        }
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    const int rc = engine->ExecuteDefaultGroup();
    engineGroupWords_.clear();
    return rc;
}

int CQd::ReadCells(const std::vector<std::string>& names, std::vector<uint32_t>& values,
                   std::vector<int32_t>& results) {
    std::lock_guard hold(readCellsMutex_);
    values.resize(names.size(), 0);
    results.resize(names.size(), -1);
    const size_t batch = std::max<size_t>(ReadBatchSize(), 1);
    int code = 0;
    for (size_t first = 0; first < names.size(); first += batch) {
        const size_t end = std::min(names.size(), first + batch);
        ClearEngineGroup();
        for (size_t i = first; i < end; ++i) AddReadToEngineGroup(names[i], &values[i], 4, &results[i]);
        const int rc = ExecuteEngineGroup();
        if (code == 0) code = rc;
        // The group itself succeeds when only its items failed: their failure is the batch's.
        const auto from = results.begin() + static_cast<std::ptrdiff_t>(first);
        const int failed =
            rc != 0
                ? rc
                : ReadFailure(0, std::vector<int32_t>(from, from + static_cast<std::ptrdiff_t>(end - first)));
        if (failed == 0) continue;
        // A drive that did not answer will not answer the next batch either: one time-out per read.
        if (LastAccessUnanswered()) {
            for (size_t i = end; i < names.size(); ++i) results[i] = failed;
            break;
        }
    }
    return code;
}

size_t CQd::ReadBatchSize() {
    return wnd_.Record().channelType == connection_kind::kLibrary
               ? kLibraryGroupItems
               : static_cast<size_t>(engine::CGroup::kMaxVariables);
}

std::string CQd::VariableTitle(const std::string& name) {
    engine::CVocabolario* vocabulary = nullptr;
    if (GetNodeVocabulary(&vocabulary) != 0 || vocabulary == nullptr) return {};
    const engine::VocabularyItem* item = vocabulary->FindItemByName(name);
    return item != nullptr ? item->title : std::string();
}

std::string CQd::VariableDescription(const std::string& name) {
    engine::CMainApi* api = wnd_.EngineApi();
    engine::VocabularyItem item;
    if (api == nullptr || api->GetCellInfo(name, item) != 0 || item.descr.empty()) return name;
    return item.descr;
}

bool CQd::AbortUpload() {
    engine::CMain* engine = EngineOrNull();
    if (engine == nullptr) return false;
    engine->ClearError();
    return engine->AbortUpload();
}

int CQd::ReadFailure(int groupCode, const std::vector<int32_t>& results) {
    if (groupCode != 0) return groupCode;
    for (int32_t result : results)
        if (result != 0) return result;
    return 0;
}

int CQd::RunOwnGroup(std::vector<GroupItem>& items, std::string* refused) {
    for (GroupItem& item : items) item.result = 0;
    if (CQdsWnd::CCellPort* port = wnd_.CellPort()) {
        const int group = port->CreateGroup();
        if (group != CQdsWnd::CCellPort::kNotServed) {
            if (group < 0) return group;
            for (GroupItem& item : items)
                if (const int rc =
                        port->AddToGroup(group, item.name, item.direction, &item.value, &item.result);
                    rc < 0) {
                    if (refused != nullptr) *refused = item.name;
                    port->RemoveGroup(group);
                    return rc;
                }
            const int rc = port->ExecuteGroupOnce(group);
            port->RemoveGroup(group);
            return rc;
        }
    }
    engine::CMain* engine = EngineOrNull();
    if (engine == nullptr) return -1;
    engine->ClearError();
    int group = engine->GroupCreate(0, 0, 0, 0);
    if (group < 0) return group;
    for (GroupItem& item : items) {
        engine->ClearError();
        const int rc = engine->VariableAdd(0, 0, &group, item.name, item.direction, &item.value, 4,
                                           &item.result, nullptr);
        if (rc < 0) {
            if (refused != nullptr) *refused = item.name;
            engine->GroupRemove(group);
            return rc;
        }
    }
    engine->ClearError();
    const int rc = engine->GroupExecuteOnce(0, 0, group);
    engine->ClearError();
    engine->GroupRemove(group);
    return rc;
}

void CQd::ClearEngineGroup() {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort())
        if (port->ClearDefaultGroup() != CQdsWnd::CCellPort::kNotServed) {
            engineGroupWords_.clear();
            return;
        }
    if (engine::CMain* engine = EngineOrNull()) engine->ClearDefaultGroup();
    engineGroupWords_.clear();
}

int CQd::GetCellInfo(const std::string& name, uint8_t* isSigned, uint32_t* size, uint8_t* writable) {
    if (CQdsWnd::CCellPort* port = wnd_.CellPort()) {
        uint32_t itemSize = 0;
        bool itemSigned = false, itemWritable = false;
        const int rc = port->GetCellInfo(name, &itemSize, &itemSigned, &itemWritable);
        if (rc != CQdsWnd::CCellPort::kNotServed) {
            if (isSigned) *isSigned = rc == 0 && itemSigned ? 1 : 0;
            if (size) *size = rc == 0 ? itemSize : 0;
            if (writable) *writable = rc == 0 && itemWritable ? 1 : 0;
            return rc;
        }
    }
    engine::CMainApi* api = wnd_.EngineApi();
    if (!api) {
        if (isSigned) *isSigned = 0;
        if (size) *size = 0;
        if (writable) *writable = 0;
        return -1;
    }
    engine::VocabularyItem item;
    const int rc = api->GetCellInfo(name, item);
    if (rc != 0) return rc;
    if (isSigned) *isSigned = item.Sign() != 0 ? 1 : 0;
    if (size) *size = item.size;
    if (writable) *writable = item.IsWritable() ? 1 : 0;
    return 0;
}

int CQd::GetNodeVocabulary(engine::CVocabolario** out) {
    *out = nullptr;
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    const int channel = engine->CurrentChannel();
    if (channel < 0 || channel >= engine->ChannelCount())
        return engine->SetError(engine::engine_code::kWrongChannel, engine::engine_text::kWrongChannel);
    const int slot = engine->FindNode(engine->CurrentNodeId(), channel);
    if (slot < 0 || !engine->Node(slot))
        return engine->SetError(engine::engine_code::kNodeNotFound, engine::engine_text::kNodeNotFound);
    engine::CVocabolario* vocabulary = engine->Vocabulary(engine->Node(slot)->vocabularyIndex);
    if (!vocabulary)
        return engine->SetError(engine::engine_code::kVocabularyMissing,
                                engine::engine_text::kVocabularyNotFound);
    *out = vocabulary;
    return 0;
}

int CQd::GetVocabularyItemText(int key, std::string& out) {
    engine::CVocabolario* vocabulary = nullptr;
    const int rc = GetNodeVocabulary(&vocabulary);
    if (rc != 0) return rc;
    if (vocabulary->GetNextItemXml(key != 0, out) != 0)
        return EngineOrNull()->SetError(engine::engine_code::kCellNotFound,
                                        engine::engine_text::kCellNotFound);
    return 0;
}

size_t CQd::CopyLastErrorText(char* buffer, size_t size) {
    CThreadError& e = Mine();
    std::string text;
    if (EngineOrNull() && !e.engineText.empty()) {
        text = e.engineText;
    } else {
        text.swap(e.message);
    }
    if (!buffer || size == 0) return 0;
    const size_t n = platform::Utf8SafeCut(text, size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

int CQd::CurrentChannelType(int* type) {
    engine::CMain* engine = EngineOrNull();
    if (!engine) return -1;
    engine->ClearError();
    const int index = engine->CurrentChannel();
    engine::CChannel* channel = nullptr;
    if (index < 0 || index >= engine->ChannelCount() || !(channel = engine->Channel(index)))
        return engine->SetError(engine::engine_code::kWrongChannel, engine::engine_text::kWrongChannel);
    *type = channel->type;
    return 0;
}

// Library, bridge and TwinCAT channels run their groups themselves; the engine's own cyclic
// thread serves the others.
int CQd::PauseOrResumeCyclicReads(bool pause, int32_t* unanswered) {
    if (unanswered) *unanswered = 0;
    cyclicPaused_ = pause;
    int type = 0;
    if (const int rc = CurrentChannelType(&type); rc != 0) return rc;
    engine::CMain& engine = *EngineOrNull();
    engine::CChannel* channel = engine.Channel(engine.CurrentChannel());
    switch (type) {
        case engine::channel_type::kLibrary: {
            auto* driver = dynamic_cast<engine::CLibraryChannelDriver*>(channel->driver.get());
            if (!driver || !driver->Library().IsConnected()) return -10;
            return pause ? driver->PauseGroups() : driver->ResumeGroups();
        }
        case engine::channel_type::kBridge: {
            auto* driver = dynamic_cast<engine::CBridgeChannelDriver*>(channel->driver.get());
            transport::CBridgeNode* node = driver ? driver->Manager().CurrentNodeRecord() : nullptr;
            if (!node || !node->bridge) return 0;
            if (!pause) {
                node->bridge->ResumeCyclicThread();
                return 0;
            }
            return node->bridge->StopCyclicThread(1000) ? 0 : -1;
        }
        case engine::channel_type::kAds: {
            auto* driver = dynamic_cast<engine::CAdsChannelDriver*>(channel->driver.get());
            if (!driver) return 0;
            return pause ? driver->PauseGroups() : driver->ResumeGroups();
        }
        default: {
            if (!pause) return engine.StartCyclicThread();
            // The pause waits for the pass under way: one time-out of a silent drive.
            engine::CNodo* node = engine.FindNodeQuiet(engine.CurrentNodeId(), engine.CurrentChannel());
            const uint64_t before = node ? node->UnansweredCount() : 0;
            const int rc = engine.PauseCyclicThread();
            if (unanswered && node && node->UnansweredCount() != before) {
                const auto [code, text] = node->LastUnanswered();
                *unanswered = engine.SetError(code, text);
            }
            return rc;
        }
    }
}

int CQd::PauseCyclicReads(int32_t* unanswered) {
    return PauseOrResumeCyclicReads(true, unanswered);
}

int CQd::ResumeCyclicReads() {
    return PauseOrResumeCyclicReads(false);
}

// ---- error text and report -------------------------------------------------------------------

std::string CQd::TakeLastErrorText() {
    char buffer[1001];
    const size_t n = CopyLastErrorText(buffer, sizeof buffer);
    return std::string(buffer, n);
}

int32_t CQd::LastCellErrorCode() const {
    const CThreadError* e = MineIfAny();
    return e ? e->cellCode : 0;
}

int CQd::ChannelType() const {
    return wnd_.Record().channelType;
}

std::string CQd::ModbusErrorVariableName() const {
    engine::CMainApi* api = const_cast<CQdsWnd&>(wnd_).EngineApi();
    return api ? api->Engine()->ModbusErrorName() : std::string("ModbusError");
}

bool CQd::LastAccessUnanswered() const {
    if (wnd_.CellPort() != nullptr) return CQdsWnd::LastPortAccessUnanswered();
    return engine::CMain::LastTransferUnanswered();
}

void CQd::GetLastErrorText(const std::string& message, std::string& out, int32_t code) {
    out = ComposeLastErrorText(*this, description_.errorTable, message, code);
}

int CQd::ReportError(const std::string& message, int severity, int32_t code, const std::string& fallback,
                     const std::string& caption) {
    return ShowErrorReport(ComposeErrorReport(message, severity, code, fallback, caption));
}

CDriveErrorReport CQd::ComposeErrorReport(const std::string& message, int severity, int32_t code,
                                          const std::string& fallback, const std::string& caption) {
    return ComposeDriveErrorReport(*this, description_.errorTable, message, severity, code, fallback,
                                   caption);
}

int CQd::ShowErrorReport(const CDriveErrorReport& report) {
    // One box at a time: a loss the failed command met is asked about once its report is answered
    // (the report says what was not done, the loss prompt what to do now).
    if (!platform::IsWindowThread()) return ShowDriveErrorReport(report);
    wnd_.FailureReportOpened();
    const int answer = ShowDriveErrorReport(report);
    wnd_.FailureReportClosed();
    return answer;
}

int DecodeFirmwareElement(const std::string& xml, std::vector<uint8_t>& data) {
    const int rc = engine::ExtractFirmwareElement(xml, data);
    if (rc != 0) data.clear();
    return rc;
}

}  // namespace drive
