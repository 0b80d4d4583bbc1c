/*
 * Runs domain uploads and firmware downloads in the background. The caller's thread checks an
 * upload request and hands it over in pendingUpload_ under endMutex_; one lasting worker carries
 * it out, and waiters read its results under the same mutex. Firmware takes two steps on the
 * shared downloadFw_: one thread loads the image, a second one sends it, and neither starts while
 * the other runs. Both directions choose the protocol by channel type, hold the node's lock during
 * the transfer and tell a window how it goes. mutex_ orders starts and joins, so the worker
 * threads themselves must not take it.
 */
#include "engine/TransferThreads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/BridgeChannelDriver.h"
#include "engine/EngineCodes.h"
#include "engine/EngineLog.h"
#include "engine/LibraryChannelDriver.h"
#include "engine/Main.h"
#include "engine/ModbusChannelDriver.h"
#include "engine/NodeLock.h"
#include "engine/VocabularyItem.h"
#include "platform/AtomicFile.h"
#include "platform/Prompt.h"
#include "transport/ChannelTrace.h"

namespace engine {

using namespace engine_code;
using transport::Format;

namespace {

// Upload notices, posted as the message's code. A start carries the size (0 when the drive does
// not tell it) or a number of ticker steps, progress carries an amount or a tick count, and an
// error carries its code.
constexpr uintptr_t kStart = 24;
constexpr uintptr_t kProgress = 21;
constexpr uintptr_t kDone = 22;
constexpr uintptr_t kError = 23;
// Five ticks a second: the step estimates multiply the expected seconds by 5 for this reason, so
// the two must change together.
constexpr uint32_t kTickerStepMs = 200;
// Library reads of this range are asked whole: the drive's block is 2924 bytes.
constexpr uint32_t kLibraryShortLow = 2853, kLibraryShortHigh = 2923, kLibraryWhole = 2924;
// Library transfers that return a handle at once and are polled for their end.
constexpr int kLibraryQueued = 0;
// Pause between two looks at a queued library transfer; its end is noticed up to this much late.
constexpr uint32_t kLibraryPollMs = 100;
// A part of an upload of several without room for its domain (the code of a buffer too small).
constexpr int kNoBuffer = 15;
constexpr const char* kNoBufferText = "domain upload without a buffer";

// A null window drops the notice. Callers rely on that to mute a transfer by handing it window 0.
void Post(platform::WindowHandle window, unsigned message, uintptr_t code, intptr_t value) {
    if (window) platform::PostMessage(window, message, code, value);
}

// Firmware.
constexpr uintptr_t kSteps = 10, kTick = 11, kTransferBegins = 14;
// Firmware notices. kProgressBytes counts down: its value is what is still to be sent, unlike the
// upload's progress, which counts up.
constexpr uintptr_t kLoading = 30, kInitiating = 31, kStarted = 32, kProgressBytes = 33, kWritten = 34,
                    kEndedOk = 35, kEndedError = 36, kCreatingBlock = 37, kPrepared = 38,
                    kGuardingRunsOut = 39;
constexpr uint32_t kUnlockValue = 0x1D4E7A93;
constexpr uint32_t kFirmwareCommand = 5100;
// Time-out in ms for sending a whole image from a bridge block, a little under 11 minutes.
constexpr uint32_t kLongTransferMs = 655000;
// What a guarded node needs of the image to restart into its loader.
constexpr uint32_t kShortImage = 100;
// Reads of the device type tried after a good download before the wait for the device is given up.
constexpr int kDeviceComebackReads = 15;
constexpr int kUserAbort = 12;
constexpr const char* kUserAbortText = "operation aborted by the user";
constexpr const char* kFirmwareItem = "download_firmware";
constexpr const char* kEnablingItem = "enabling_key";
constexpr const char* kDeviceTypeItem = "device_type";
constexpr const char* kProductCodeItem = "rd_sw_product_code";
constexpr const char* kGuardTimeItem = "GuardTime";
constexpr const char* kLifeTimeFactorItem = "LifeTimeFactor";
constexpr const char* kSystemManagerItem = "SystemManagerCommand";
constexpr const char* kEmcyResetItem = "CanEmcyRetentReset";

void Post(const CDownloadFw& fw, uintptr_t code, intptr_t value) {
    if (fw.window) platform::PostMessage(fw.window, fw.message, code, value);
}

}  // namespace

// One domain of an upload. The item is a copy, while the buffer stays the caller's and must live
// until the part has ended, because the worker writes into it.
struct CTransferThreads::CUploadPart {
    VocabularyItem item;
    void* buffer = nullptr;  // null in file mode
    uint32_t size = 0;
};

// Everything the worker needs for one upload, gathered on the caller's thread. A part with a null
// buffer goes to fileName, which is why file mode exists for a single domain only.
struct CTransferThreads::CUploadRequest {
    CNodo* node = nullptr;  // resolved by the caller: the thread never reads the node table
    int slot = -1;
    int channel = -1;
    std::vector<CUploadPart> parts;
    std::string fileName;
    platform::WindowHandle window = 0;
    unsigned message = foundation::kDomainUploadMessage;
    // Several parts: each posts its start and end, without the transfer's block progress.
    bool partNotices = false;
    // The node's unanswered transfers when the upload was asked for.
    uint64_t unansweredBefore = 0;
};

CTransferThreads::CTransferThreads(CMain& engine) : engine_(engine) {}

// The delayed abort goes first, since it reaches into the engine's channels. The ticker goes last,
// because a transfer still running could start it again.
CTransferThreads::~CTransferThreads() {
    StopAbortDownUpload();
    EndUploadThread();
    AbortDownload();
    StopProgressTicker();
}

// Waits for the upload's work to end, not for the thread, which lives on for the next request.
// There is no time limit.
void CTransferThreads::JoinUpload() {
    std::unique_lock end(endMutex_);
    endCv_.wait(end, [this] { return !uploadRunning_.load(); });
}

// Aborts the upload in hand, waits for it and ends the worker. With forGood the end flag stays up
// and StartUpload refuses from then on; without it the flag is cleared after the join, and the
// next upload starts a new worker.
void CTransferThreads::EndUploadThread(bool forGood) {
    // Held to the end, so that no StartUpload slips a request in between the wait and the join.
    std::lock_guard lock(mutex_);
    uploadAbort_.store(true);
    uploadAbortWord_.store(1);
    {
        std::unique_lock end(endMutex_);
        // The flag may go up only once nothing is running or pending. The worker looks at it
        // before the request, so a request still pending would be dropped with uploadRunning_ set,
        // and its waiters would never wake.
        endCv_.wait(end, [this] { return !uploadRunning_.load(); });
        uploadThreadEnd_ = true;
    }
    uploadCv_.notify_all();
    uploadThread_.Join();
    if (!forGood) {
        std::lock_guard end(endMutex_);
        uploadThreadEnd_ = false;
    }
}

// The uploads run one after the other on one thread that lives as long as the engine: a capture
// uploads several times a second, and a thread started for each costs its start and a cold wake.
void CTransferThreads::UploadThread() {
    // endMutex_ is held except while an upload runs. A request or an end flag set under it
    // therefore cannot fall between the worker's look and its sleep.
    std::unique_lock end(endMutex_);
    for (;;) {
        uploadCv_.wait(end, [this] { return pendingUpload_ || uploadThreadEnd_; });
        if (uploadThreadEnd_) return;
        // The move empties pendingUpload_, otherwise the next look at the condition would run the
        // same request again. The local pointer keeps the request alive for the transfer.
        const std::shared_ptr<CUploadRequest> request = std::move(pendingUpload_);
        // Released for the transfer: NotePartEnd and the waiters take this mutex while it runs.
        end.unlock();
        const int result = ThreadUpload(*request);
        end.lock();
        // The result is stored before the flag drops, in one hold of the mutex, so a waiter that
        // sees the upload ended also reads its own result.
        uploadResult_ = result;
        uploadRunning_ = false;
        endCv_.notify_all();
    }
}

// A request for the current node of the current channel; null with the code when there is none.
std::shared_ptr<CTransferThreads::CUploadRequest> CTransferThreads::NewUploadRequest(
    platform::WindowHandle window, int* error) {
    const int ch = engine_.CurrentChannel();
    if (ch < 0 || ch >= engine_.ChannelCount()) {
        *error = engine_.SetError(kWrongChannel, engine_text::kWrongChannel);
        return nullptr;
    }
    // A negative slot is itself the error code and is passed on unchanged.
    const int slot = engine_.FindNode(engine_.CurrentNodeId(), ch);
    if (slot < 0) {
        *error = slot;
        return nullptr;
    }
    auto request = std::make_shared<CUploadRequest>();
    request->slot = slot;
    // Resolved here and not in the worker, together with the channel index, so a later change of
    // the current node does not redirect the upload.
    request->node = engine_.Node(slot);
    request->channel = ch;
    request->window = window;
    return request;
}

// Starts the upload of one domain. A size of 0 means that bufferOrFile is a file name, otherwise
// it is a buffer of that many bytes. A return of 0 means the upload was started, or for a
// simulated node finished; its outcome comes by message or through the Wait methods.
int CTransferThreads::StartDomainUpload(const std::string& name, void* bufferOrFile,
                                        platform::WindowHandle window, uint32_t size) {
    int error = 0;
    std::shared_ptr<CUploadRequest> request = NewUploadRequest(window, &error);
    if (!request) return error;
    CChannel* channel = engine_.Channel(request->channel);
    CNodo& node = *request->node;
    const VocabularyItem* found =
        engine_.FindItem(node, name, channel ? channel->type : channel_type::kOffline);
    if (!found) return engine_.SetError(kCellNotFound, engine_text::kCellNotFound);
    // Copied so that the request does not depend on the looked-up entry staying where it is.
    const VocabularyItem item = *found;

    // A simulated node is answered right here on the caller's thread, from its stored value and
    // without the worker. There is no file mode for it.
    if (node.simulated) {
        if (size == 0) return engine_.SetError(kNotOnSimulated, engine_text::kNotOnSimulated);
        if (!item.IsReadable()) return engine_.SetError(kNotReadable, engine_text::kNotReadable);
        if (item.size != 0)
            return engine_.SetError(kDomainSizeMustBeZero, engine_text::kDomainSizeMustBeZero);
        const CNodeLock held = engine_.LockNodeForUse(node);
        if (!held) return held.Error();
        const uint32_t n = node.GetValueBytes(item.name, size, bufferOrFile);
        // What the stored value does not fill is zeroed, so the caller finds no old bytes: with a
        // size of 100 and 40 bytes stored, bytes 40 to 99 become 0.
        std::memset(static_cast<uint8_t*>(bufferOrFile) + n, 0, size - n);
        {
            // Leaves the state a finished one-part upload would leave, so that WaitUploadPart and
            // LastUploadUnanswered answer for this upload and not for the one before.
            std::lock_guard end(endMutex_);
            uploadResult_ = 0;
            partResults_.assign(1, 0);
            partsEnded_ = 1;
            partUnanswered_ = false;
        }
        Post(window, foundation::kDomainUploadMessage, kDone, static_cast<intptr_t>(size));
        return 0;
    }

    CUploadPart part;
    part.item = item;
    if (size == 0) {
        request->fileName = bufferOrFile ? static_cast<const char*>(bufferOrFile) : "";
    } else {
        part.buffer = bufferOrFile;
        part.size = size;
    }
    request->parts.push_back(std::move(part));
    return StartUpload(std::move(request));
}

// Uploads several domains in the order given, each into its own buffer. Each part posts its own
// start and end, and each result can be waited for by its index.
int CTransferThreads::StartDomainUploads(const std::vector<DomainUploadPart>& parts,
                                         platform::WindowHandle window) {
    int error = 0;
    std::shared_ptr<CUploadRequest> request = NewUploadRequest(window, &error);
    if (!request) return error;
    CChannel* channel = engine_.Channel(request->channel);
    CNodo& node = *request->node;
    request->partNotices = true;
    request->parts.reserve(parts.size());
    // Every part is checked before anything moves: a bad name refuses the whole upload.
    for (const DomainUploadPart& p : parts) {
        const VocabularyItem* found =
            engine_.FindItem(node, p.name, channel ? channel->type : channel_type::kOffline);
        if (!found) return engine_.SetError(kCellNotFound, engine_text::kCellNotFound);
        if (!found->IsReadable()) return engine_.SetError(kNotReadable, engine_text::kNotReadable);
        if (!p.buffer || p.size == 0) return engine_.SetError(kNoBuffer, kNoBufferText);
        if (node.simulated && found->size != 0)
            return engine_.SetError(kDomainSizeMustBeZero, engine_text::kDomainSizeMustBeZero);
        request->parts.push_back(CUploadPart{*found, p.buffer, p.size});
    }
    // An empty list is refused: with no part there would be no notice of an end at all.
    if (request->parts.empty()) return engine_.SetError(kNoBuffer, kNoBufferText);

    if (node.simulated) {
        const CNodeLock held = engine_.LockNodeForUse(node);
        if (!held) return held.Error();
        {
            std::lock_guard end(endMutex_);
            uploadResult_ = 0;
            partResults_.assign(request->parts.size(), 0);
            partsEnded_ = request->parts.size();
            partUnanswered_ = false;
        }
        for (const CUploadPart& p : request->parts) {
            const uint32_t n = node.GetValueBytes(p.item.name, p.size, p.buffer);
            std::memset(static_cast<uint8_t*>(p.buffer) + n, 0, p.size - n);
            // The same pair of notices per part that the worker posts, so the window needs no
            // special case for a simulated node.
            Post(window, request->message, kStart, static_cast<intptr_t>(p.size));
            Post(window, request->message, kDone, 0);
        }
        return 0;
    }
    return StartUpload(std::move(request));
}

// Hands a checked request to the worker. Each refusal comes before uploadRunning_ is set, so a
// caller that gets an error has nothing to wait for and no notice will follow.
int CTransferThreads::StartUpload(std::shared_ptr<CUploadRequest> request) {
    CNodo& node = *request->node;
    // Taken before the request can wait for anything. ThreadUpload compares it with the count at
    // its turn, and a difference means another transfer with this node went unanswered meanwhile.
    request->unansweredBefore = node.UnansweredCount();
    // A silent serial node would hold the upload for a time-out of its own.
    if (const int silent = engine_.SilentUploadError(node); silent != 0) return silent;
    std::lock_guard lock(mutex_);
    // uploadRunning_ drops when the upload's work is done: a thread that has only its return
    // left is joined at once.
    if (uploadRunning_.load()) {
        // A finishing upload gets a moment; one that holds the node does not.
        std::unique_lock end(endMutex_);
        // Ends after 200 ms at the latest, sooner when the running upload finishes or this node is
        // in a transfer. In the second case the caller is told at once that it is busy.
        endCv_.wait_for(end, std::chrono::milliseconds(200),
                        [&] { return !uploadRunning_.load() || node.IsTransferBusy(); });
        if (uploadRunning_.load()) return engine_.SetError(kTransferBusy, engine_text::kTransferBusy);
    }
    for (const CUploadPart& part : request->parts)
        if (!part.item.IsReadable()) return engine_.SetError(kNotReadable, engine_text::kNotReadable);
    if (request->parts.size() == 1 && request->parts[0].buffer == nullptr) {
        // The file is created now, so that a name that cannot be written fails at once.
        platform::AtomicFileWriter probe;
        if (request->fileName.empty() || !probe.Open(request->fileName))
            return engine_.SetError(kOpenFile, "error opening file " + request->fileName);
        probe.Abort();
    }
    // The worker is started with the first upload, or again after EndUploadThread ended it for a
    // while.
    if (!uploadThread_.IsRunning()) {
        {
            std::lock_guard end(endMutex_);
            if (uploadThreadEnd_) return engine_.SetError(kThreadStart, engine_text::kThreadStart);
        }
        if (!uploadThread_.Start("Main::ThreadUpload", [this](platform::StopToken&) { UploadThread(); }))
            return engine_.SetError(kThreadStart, engine_text::kThreadStart);
    }
    // Cleared only here, once no upload is running and with mutex_ held. Clearing them earlier
    // would take back an abort meant for the upload before.
    uploadAbort_ = false;
    uploadAbortWord_ = 0;
    {
        // Results, running flag and request change in one step. Otherwise a waiter could take the
        // last upload's part count for this one, or see no upload running although one is pending.
        std::lock_guard end(endMutex_);
        partResults_.assign(request->parts.size(), 0);
        partsEnded_ = 0;
        partUnanswered_ = false;
        uploadRunning_ = true;
        pendingUpload_ = std::move(request);
    }
    uploadCv_.notify_one();
    return 0;
}

// Records the end of one part and wakes those waiting for it. The count index + 1 is right only
// because the parts end in order. The unanswered mark stays set until the next upload starts.
void CTransferThreads::NotePartEnd(size_t index, int result, bool unanswered) {
    {
        std::lock_guard end(endMutex_);
        if (index < partResults_.size()) partResults_[index] = result;
        partsEnded_ = index + 1;
        partUnanswered_ = partUnanswered_ || unanswered;
    }
    endCv_.notify_all();
}

// One whole upload on the worker: pause the cyclic reads, lock the node, move the parts in order,
// then undo all of it. It returns the first failure but goes on with later parts, unless the drive
// stopped answering or the upload was aborted. The early returns note no part; WaitUploadPart then
// falls back on the result returned here.
int CTransferThreads::ThreadUpload(CUploadRequest& r) {
    if (engine_.PauseCyclicThread() != 0) {
        platform::Prompts().MessageBox("Cyclic reads not stopped.", "error", platform::MB_OK);
        Post(r.window, r.message, kError, 1);
        return 1;
    }
    CChannel* channel = engine_.Channel(r.channel);
    if (!r.node || !channel || !channel->driver) {
        // From here on each way out must resume the cyclic reads, since they were paused above.
        engine_.ResumeCyclicThread();
        const int code = engine_.SetError(kNodeNotFound, engine_text::kNodeNotFound);
        Post(r.window, r.message, kError, code);
        return code;
    }
    CNodeLock node(*r.node);
    if (!node) {
        EngineDebugLog(engine_text::kLockFailedLog);
        engine_.ResumeCyclicThread();
        const int code = engine_.SetError(kNodeBusy, engine_text::kNodeBusy);
        Post(r.window, r.message, kError, code);
        return code;
    }
    // Seen without the node's lock by StartUpload, which then stops waiting for this upload.
    node->SetTransferBusy(true);
    int result = 0;
    int unanswered = 0;  // the failure of a part that nothing answered
    // On a serial line or behind the box, a transfer of another thread that went unanswered while
    // the upload waited (for the cyclic reads' pause, for the node) is its failure too: nothing is
    // sent.
    if ((channel->type == channel_type::kSerial || channel->type == channel_type::kBox) && !node->simulated &&
        node->UnansweredCount() != r.unansweredBefore) {
        // A stored code of 0 becomes -1, so that the failure cannot be read as success.
        const int code = node->LastUnansweredCode();
        unanswered = result = engine_.SetError(code != 0 ? code : -1, node->LastUnansweredText());
        // A single domain gets its error notice here and the loop below only records it. With
        // several parts the loop posts one for each, so no end is told twice.
        if (!r.partNotices) Post(r.window, r.message, kError, unanswered);
    }
    for (size_t i = 0; i < r.parts.size(); ++i) {
        // An abort between two parts leaves the rest.
        if (i > 0 && uploadAbort_.load()) {
            // The parts left over are not noted. With three parts aborted after a good first one,
            // partsEnded_ stays 1 and waiters for the other two get kUserAbort from
            // WaitUploadPart.
            if (result == 0) result = engine_.SetError(kUserAbort, kUserAbortText);
            break;
        }
        // A drive that left a part unanswered answers none of the rest: they carry its failure
        // at once instead of waiting out a time-out each.
        if (unanswered != 0) {
            if (r.partNotices) Post(r.window, r.message, kError, unanswered);
            NotePartEnd(i, unanswered, true);
            continue;
        }
        const int rc = UploadPart(r, r.parts[i], *node, *channel);
        // The driver decides which codes mean silence. Other failures came from a drive that
        // answers, so the next part is still tried.
        if (rc != 0 && channel->driver->Unanswered(rc)) {
            // Known on the node at once: the guard tells the loss without waiting for its lock,
            // which this upload holds. A serial line waited out every attempt of the part: the
            // reads queued behind it fail at once, as they do once the guard told the loss.
            node->NoteUnanswered(rc, engine_.ErrorText());
            if (channel->type == channel_type::kSerial) node->SetSilent(true);
            unanswered = rc;
        } else if (rc == 0) {
            node->NoteAnswered();
        }
        NotePartEnd(i, rc, unanswered != 0);
        // Keeps the first failure: codes 0, 15, 7 for three parts give 15 for the upload, while
        // each part keeps its own code.
        if (rc != 0 && result == 0) result = rc;
    }
    // The busy mark is dropped while the node is still held, so it cannot wipe the mark of the
    // next holder. The cyclic reads resume once the node is free.
    node->SetTransferBusy(false);
    node.Unlock();
    engine_.ResumeCyclicThread();
    return result;
}

// One domain with the node held; its end is posted here unless the channel posts it itself.
int CTransferThreads::UploadPart(CUploadRequest& r, const CUploadPart& part, CNodo& node, CChannel& channel) {
    int result = 0;
    // Each part ends with one notice. This is cleared when the channel driver has posted the end
    // to the window itself.
    bool postEnd = true;
    // The transfer's own notices go to the window only for a single domain.
    const platform::WindowHandle window = r.partNotices ? 0 : r.window;
    if (r.partNotices) Post(r.window, r.message, kStart, static_cast<intptr_t>(part.size));
    CChannelDriver& driver = *channel.driver;
    const bool fileMode = part.buffer == nullptr;

    switch (channel.type) {
        case channel_type::kSerial:
        case channel_type::kBox: {
            const auto* modbus = dynamic_cast<const CModbusChannelDriver*>(&driver);
            // Mode 0 tries the domain protocol and turns to SDO segments when that returns 136,
            // mode 1 stays with the domain protocol whatever it returns, and from 2 on SDO is used
            // at once.
            const int mode = modbus ? modbus->transferMode : 0;
            if (mode < 2) {
                // The channel posts the start, progress and end itself.
                uint32_t size = fileMode ? 0 : part.size;
                // In file mode the driver gets the name in place of a buffer, and a size of 0. The
                // name lives in the request, which outlasts the call.
                void* target = fileMode ? static_cast<void*>(r.fileName.data()) : part.buffer;
                result = driver.DomainUpload(part.item, target, &size, fileMode, &uploadAbortWord_, window,
                                             r.message, node.nodeId);
                // The engine's error code names the user's abort, while the value returned stays
                // 306.
                if (result == 306) engine_.SetErrorCode(kUserAbort);
                if (result != 136 || mode != 0) {
                    // With several parts the driver was given window 0 and posted nothing, so the
                    // end has to come from here.
                    postEnd = r.partNotices;
                    break;
                }
            }
            result = SdoUpload(r, part, window, node, channel);
            break;
        }
        case channel_type::kLibrary: {
            // These channels upload into a buffer only; a file name is refused with 100 before
            // anything is sent.
            if (fileMode) {
                result = 100;
                break;
            }
            auto* library = dynamic_cast<CLibraryChannelDriver*>(&driver);
            if (!library || !library->Library().IsConnected()) {
                result = engine_.SetError(kNodeNotFound, engine_text::kNodeNotFound);
                break;
            }
            Post(window, r.message, kStart, static_cast<intptr_t>(part.size));
            const std::string name = library->Library().GetItemAddress(part.item);
            if (name.empty()) {
                result = engine_.ErrorCode();
                break;
            }
            uint32_t asked = part.size;
            // A request of 2900 bytes asks for 2924, while 2852 stays as it is.
            if (asked >= kLibraryShortLow && asked <= kLibraryShortHigh) asked = kLibraryWhole;
            // The longer request goes to a buffer of its own: the caller's holds only its size.
            std::vector<uint8_t> local(asked);
            // The call returns before the data is there, so local has to outlive the transfer.
            // PollLibrary below therefore runs until the library reports the end.
            const int32_t handle =
                library->Library().Read(name, local.data(), static_cast<int>(asked), kLibraryQueued, nullptr);
            if (handle < 0) {
                result = engine_.SetError(
                    handle, Format("Error %d(0x%x) starting read '%s':%s", handle, handle, name.c_str(),
                                   library->Library().GetLastErrorText().c_str()));
                break;
            }
            result = PollLibrary(library->Library(), handle, [&](uint32_t progress) {
                Post(window, r.message, kProgress, static_cast<intptr_t>(progress));
            });
            // Copies the caller's size only, 2900 of 2924 in the example of a raised request.
            // After a failure the caller's buffer is left untouched.
            if (result == 0) std::memcpy(part.buffer, local.data(), part.size);
            break;
        }
        case channel_type::kBridge:
        case channel_type::kAds: {
            if (fileMode) {
                result = 100;
                break;
            }
            // UploadCell reports no progress, so the window gets an estimated number of ticks
            // instead, worked out as in TickerSteps but from the upload rate.
            const uint32_t steps = part.size * 5 / std::max<uint32_t>(uploadRate_.load(), 1) + 1;
            Post(window, r.message, kStart, static_cast<intptr_t>(steps));
            if (window) StartProgressTicker(window, r.message, kProgress, steps);
            const auto begin = std::chrono::steady_clock::now();
            uint32_t count = part.size;
            result = driver.UploadCell(part.item, part.buffer, &count, node.nodeId);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - begin)
                                .count();
            // The rate learned here sizes the next estimate: 5000 bytes in 250 ms give 20000 bytes
            // a second. Up to 100 bytes the time says little about the rate, and 0 ms would divide
            // by zero.
            if (result == 0 && count > 100 && ms > 0)
                uploadRate_ = static_cast<uint32_t>(static_cast<uint64_t>(count) * 1000 / ms);
            // Stopped and joined before the end is posted, so that no tick reaches the window
            // after it.
            if (window) StopProgressTicker();
            break;
        }
        default:
            result = 1;
            break;
    }
    if (postEnd) Post(r.window, r.message, result == 0 ? kDone : kError, result == 0 ? 0 : result);
    return result;
}

// The SDO transfer over registers into the buffer or the file, with progress about every
// hundredth of the domain.
int CTransferThreads::SdoUpload(CUploadRequest& r, const CUploadPart& part, platform::WindowHandle window,
                                CNodo& node, CChannel& channel) {
    // Opens the transfer, takes a short value from the first answer or fetches segments until the
    // drive marks the last one, and hands the bytes to store. The node must be held by the caller
    // for the whole exchange, as the segments belong together.
    const bool fileMode = part.buffer == nullptr;
    platform::AtomicFileWriter file;
    if (fileMode && !file.Open(r.fileName))
        return engine_.SetError(kOpenFile, "error opening file " + r.fileName);
    uint8_t head[8] = {};
    // A short value comes in the initiate answer: room for it is the head buffer.
    uint32_t size = part.item.size >= 1 && part.item.size <= 4 ? part.item.size : sizeof head;
    int rc = engine_.SdoInitiateUpload(&channel, node.nodeId, part.item, head, &size);
    if (rc != 0) return engine_.SetError(rc, Format("InitiateUpload():%d 0x%X", rc, rc));
    // All ones means that the drive did not tell the size. The start notice then carries 0, and
    // the check in store is what protects the buffer.
    const bool known = size != 0xFFFFFFFFu;
    if (!fileMode && known && size > part.size)
        return engine_.SetError(
            15, Format("InitiateUpload(%lu): buffer too small %lu", static_cast<unsigned long>(size),
                       static_cast<unsigned long>(part.size)));
    Post(window, r.message, kStart, static_cast<intptr_t>(known ? size : 0));
    // Takes the bytes to the buffer or the file and returns 0 or the error already set. The
    // position counts for a buffer only; a file is written in the order of the calls.
    const auto store = [&](const uint8_t* data, uint32_t n, uint32_t at) {
        if (!fileMode) {
            // Never past the caller's buffer, whatever the drive sends.
            if (at + n > part.size) return engine_.SetError(15, "UploadSegment(): buffer too small");
            std::memcpy(static_cast<uint8_t*>(part.buffer) + at, data, n);
            return 0;
        }
        return file.Write(data, n) ? 0 : engine_.SetError(kWriteFile, "error writing file");
    };
    uint32_t received = 0;
    // Up to 4 bytes came with the initiate answer, so there is no segment to ask for.
    if (known && size < 5) {
        rc = store(head, size, 0);
        received = rc == 0 ? size : 0;
    } else {
        // Bytes between two notices, at least 100 and at most 500: a domain of 20000 gives 200,
        // one of 3000 is raised from 30 to 100. With 7 bytes a segment, a step of 200 is first
        // passed at 203. For an unknown size the buffer's size stands in.
        const uint32_t step = std::clamp<uint32_t>(((known ? size : part.size) + 50) / 100, 100, 500);
        uint32_t noticed = 0;
        bool last = false;
        // The abort is seen between segments, so it takes effect after the one in hand.
        while (!last && !uploadAbort_.load()) {
            uint8_t segment[8] = {};
            uint32_t n = 0;
            rc = engine_.SdoUploadSegment(&channel, node.nodeId, segment, &n, &last);
            if (rc != 0) {
                engine_.SetError(rc, Format("UploadSegment():%d 0x%X", rc, rc));
                break;
            }
            // A segment carries at most 7 bytes. The limit also keeps store from reading past the
            // 8 bytes of the local array.
            n = std::min<uint32_t>(n, 7);
            if ((rc = store(segment, n, received)) != 0) {
                // The failure is on this side while the drive still has the transfer open, so the
                // drive is told to drop it.
                engine_.SdoAbort(&channel, node.nodeId, part.item, 0);
                break;
            }
            received += n;
            if (received - noticed > step) {
                Post(window, r.message, kProgress, static_cast<intptr_t>(received));
                noticed = received;
            }
        }
        // No error and no last segment leaves the abort flag as the reason the loop ended. An
        // abort raised during the last segment changes nothing: the domain is complete.
        if (rc == 0 && !last) {
            engine_.SdoAbort(&channel, node.nodeId, part.item, 0);
            rc = engine_.SetError(kUserAbort, kUserAbortText);
        }
    }
    // The file is committed only when all of the domain has been written; an error on the way or
    // in the commit itself aborts it.
    if (fileMode) {
        if (rc == 0 && !file.Commit()) rc = engine_.SetError(kWriteFile, "error writing file");
        if (rc != 0) file.Abort();
    }
    return rc;
}

// Acts on the engine's current channel. Serial and box channels get the download flags raised,
// which the transfer sees by itself; a bridge is sent an abort whose result is returned. On other
// channels nothing happens and 0 comes back.
int CTransferThreads::AbortDownUpload() {
    const int ch = engine_.CurrentChannel();
    CChannel* channel = ch >= 0 && ch < engine_.ChannelCount() ? engine_.Channel(ch) : nullptr;
    if (!channel) return 0;
    if (channel->type == channel_type::kSerial || channel->type == channel_type::kBox) {
        downloadAbort_ = true;
        downloadAbortWord_ = 1;
    } else if (channel->type == channel_type::kBridge) {
        if (auto* bridge = dynamic_cast<CBridgeChannelDriver*>(channel->driver.get()))
            return bridge->SendAbort();
    }
    return 0;
}

// The transfer sees the flag between its segments; its owner then waits for its end, however
// long the segment in hand takes.
bool CTransferThreads::WaitUploadEnd(uint32_t limitMs, int* result) {
    std::unique_lock end(endMutex_);
    // On a time-out false is returned and *result is left alone. With no upload running the wait
    // ends at once with the result of the last one.
    if (!endCv_.wait_for(end, std::chrono::milliseconds(limitMs), [this] { return !uploadRunning_.load(); }))
        return false;
    if (result) *result = uploadResult_;
    return true;
}

// Waits for one part, so that its buffer can be used while later parts still move. It also wakes
// when the upload ends without having reached the part.
bool CTransferThreads::WaitUploadPart(size_t index, uint32_t limitMs, int* result) {
    std::unique_lock end(endMutex_);
    if (!endCv_.wait_for(end, std::chrono::milliseconds(limitMs),
                         [&] { return partsEnded_ > index || !uploadRunning_.load(); }))
        return false;
    if (result) {
        // A part that ended gives its own code. One that was not reached gives the upload's
        // failure, or kUserAbort when there is none, so a part that was not read is never reported
        // as 0.
        if (partsEnded_ > index && index < partResults_.size())
            *result = partResults_[index];
        else
            *result = uploadResult_ != 0 ? uploadResult_ : kUserAbort;
    }
    return true;
}

// Tells whether a part of the latest upload got no answer. It is reset when the next upload starts
// and can already be true while the present one runs.
bool CTransferThreads::LastUploadUnanswered() {
    std::lock_guard end(endMutex_);
    return partUnanswered_;
}

// Raises both forms of the flag, the one read between parts and SDO segments and the word handed
// to the channel driver, and then waits without a limit. False means that another upload was
// started in the meantime.
bool CTransferThreads::AbortUpload() {
    uploadAbort_.store(true);
    uploadAbortWord_.store(1);
    JoinUpload();
    return !uploadRunning_.load();
}

// The flags go up before mutex_ is taken for the join, so that a running transfer can end. Only
// serial and box transfers are given them; transfers on other channels are waited out, and so is a
// prepare still loading its image.
bool CTransferThreads::AbortDownload() {
    downloadAbort_.store(true);
    downloadAbortWord_.store(1);
    JoinFirmwareThreads();
    return !downloadRunning_.load();
}

// Posts a running count to the window for transfers that report no progress of their own. A ticker
// already running is kept with its window and bound, and the call returns true.
bool CTransferThreads::StartProgressTicker(platform::WindowHandle window, unsigned message, uintptr_t code,
                                           uint32_t bound) {
    std::lock_guard lock(tickerMutex_);
    if (tickerThread_.IsRunning()) return true;
    // Joins a ticker thread that has ended by itself, so that it can be started again.
    tickerThread_.Join();
    bound = std::max<uint32_t>(bound, 1);
    tickerRun_ = true;
    return tickerThread_.Start("Main::ProgressTicker",
                               [this, window, message, code, bound](platform::StopToken& token) {
                                   uint32_t counter = 0;
                                   while (tickerRun_.load() && !token.StopRequested()) {
                                       // Starts over after the bound, for a transfer slower than
                                       // estimated: with a bound of 3 the window gets 1, 2, 3, 0,
                                       // 1.
                                       counter = counter >= bound ? 0 : counter + 1;
                                       Post(window, message, code, static_cast<intptr_t>(counter));
                                       // Also wakes on a stop request, so stopping does not have
                                       // to sit out the step.
                                       token.WaitForStop(kTickerStepMs);
                                   }
                               });
}

// When this returns, no further tick is posted. The join under tickerMutex_ cannot block itself,
// as the ticker does not take that mutex.
void CTransferThreads::StopProgressTicker() {
    std::lock_guard lock(tickerMutex_);
    tickerRun_ = false;
    tickerThread_.RequestStop();
    tickerThread_.Join();
}

// ---- firmware ------------------------------------------------------------------------------------

int CTransferThreads::CheckFirmwareTarget(CDownloadFw& fw, CNodo** node, const VocabularyItem** item) {
    // Resolves the current node and its firmware item, and writes the target into fw only after
    // every check has passed. Whatever the user selects later, the download keeps to the slot and
    // channel stored here.
    const int ch = engine_.CurrentChannel();
    if (ch < 0 || ch >= engine_.ChannelCount())
        return engine_.SetError(kWrongChannel, engine_text::kWrongChannel);
    const int slot = engine_.FindNode(engine_.CurrentNodeId(), ch);
    if (slot < 0) return slot;
    *node = engine_.Node(slot);
    CChannel* channel = engine_.Channel(ch);
    *item = engine_.FindItem(**node, kFirmwareItem, channel ? channel->type : channel_type::kOffline);
    if (!*item) return engine_.SetError(kCellNotFound, engine_text::kCellNotFound);
    if (!(*item)->IsWritable()) return engine_.SetError(kNotWritable, engine_text::kNotWritable);
    fw.slot = slot;
    fw.channel = ch;
    fw.engine = &engine_;
    fw.item = **item;
    return 0;
}

bool CTransferThreads::FirmwareThreadsRunning() const {
    return prepareThread_.IsRunning() || downloadThread_.IsRunning();
}

// Checks the target and loads the image on a thread of its own; kPrepared tells the window when
// that is over. It is refused while a prepare or a download runs, as both work on downloadFw_.
int CTransferThreads::StartFirmwarePrepare(const std::string& fileName, platform::WindowHandle window,
                                           bool enable) {
    std::lock_guard lock(mutex_);
    if (FirmwareThreadsRunning()) return engine_.SetError(kTransferBusy, engine_text::kTransferBusy);
    // Threads that have ended still have to be joined before they can be started again.
    JoinFirmwareThreadsLocked();
    CNodo* node = nullptr;
    const VocabularyItem* item = nullptr;
    if (const int rc = CheckFirmwareTarget(downloadFw_, &node, &item); rc != 0) return rc;
    downloadFw_.enable = enable;
    downloadFw_.window = window;
    downloadFw_.message = foundation::kFirmwareDownloadMessage;
    // The image at hand is used again when the file name is the same. Only the name is compared,
    // so a file changed on disk is not read anew while its old image is still loaded.
    if (downloadFw_.container.HasImage() && downloadFw_.fileName == fileName) {
        Post(downloadFw_, kPrepared, 0);
        return 0;
    }
    FreeDownloadData(downloadFw_);
    downloadFw_.fileName = fileName;
    if (!prepareThread_.Start("Main::FirmwarePrepareThread",
                              [this](platform::StopToken&) { FirmwarePrepareThread(); }))
        return engine_.SetError(kPrepareThread, engine_text::kPrepareThread);
    return 0;
}

// Null when the target is not on a bridge. Callers then skip everything that has to do with the
// data block.
CBridgeChannelDriver* CTransferThreads::BridgeOf(const CDownloadFw& fw) {
    CChannel* channel = fw.channel >= 0 ? engine_.Channel(fw.channel) : nullptr;
    if (!channel || channel->type != channel_type::kBridge) return nullptr;
    return dynamic_cast<CBridgeChannelDriver*>(channel->driver.get());
}

// Loads the image; on a bridge it is staged in a data block there, so that the download moves
// no data over the connection.
void CTransferThreads::LoadFirmware(CDownloadFw& fw) {
    // Gives no result: an error is recorded in the engine, and callers must ask the container
    // whether it has an image.
    Post(fw, kLoading, 0);
    const std::string error = fw.container.ReadFirmwareInfo(fw.fileName, 0, 0);
    if (!error.empty()) engine_.SetError(-1, error);
    if (CBridgeChannelDriver* bridge = BridgeOf(fw); bridge && fw.container.HasImage()) {
        Post(fw, kCreatingBlock, static_cast<intptr_t>(fw.container.Size()));
        uint16_t block = 0;
        // Block 0 stands for none. When staging fails the image stays loaded, and the download
        // sends it as a plain bridge write.
        if (bridge->Manager().CreateDataBlock(fw.container.Data(), fw.container.Size(), &block) != 0)
            block = 0;
        fw.blockId = block;
    }
}

// kPrepared is posted after a failed load too. The missing image comes to light in
// StartFirmwareDownload, which refuses with 3.
void CTransferThreads::FirmwarePrepareThread() {
    LoadFirmware(downloadFw_);
    Post(downloadFw_, kPrepared, 0);
}

// Sends the image that StartFirmwarePrepare loaded to the target stored with it. A return of 0
// only says that the thread runs; the outcome comes as kEndedOk or kEndedError.
int CTransferThreads::StartFirmwareDownload() {
    std::lock_guard lock(mutex_);
    if (FirmwareThreadsRunning()) return engine_.SetError(kTransferBusy, engine_text::kTransferBusy);
    JoinFirmwareThreadsLocked();
    if (!downloadFw_.container.HasImage()) return engine_.SetError(3, "firmware missing");
    downloadAbort_ = false;
    downloadAbortWord_ = 0;
    // Set before the thread starts. Set afterwards, it could overwrite the false of a thread that
    // had already finished.
    downloadRunning_ = true;
    if (!downloadThread_.Start("Main::FirmwareDownloadThread", [this](platform::StopToken& token) {
            FirmwareDownloadThread(token);
            downloadRunning_ = false;
        })) {
        downloadRunning_ = false;
        return engine_.SetError(kPrepareThread, "starting Download firmware thread");
    }
    return 0;
}

void CTransferThreads::JoinFirmwareThreads() {
    std::lock_guard lock(mutex_);
    JoinFirmwareThreadsLocked();
}

// The caller holds mutex_. Waiting under it cannot lock up, because neither firmware thread takes
// it.
void CTransferThreads::JoinFirmwareThreadsLocked() {
    prepareThread_.Join();
    downloadThread_.Join();
}

void CTransferThreads::FreeDownloadData() {
    FreeDownloadData(downloadFw_);
}

// Frees the image and, on a bridge, the data block staged from it. With blockId back at 0 a second
// call does not destroy the block again.
void CTransferThreads::FreeDownloadData(CDownloadFw& fw) {
    fw.container.Free();
    if (fw.blockId != 0)
        if (CBridgeChannelDriver* bridge = BridgeOf(fw)) bridge->Manager().DestroyDataBlock(fw.blockId);
    fw.blockId = 0;
}

// ---- ThreadAbortDownUpload ----------------------------------------------------------------------

bool CTransferThreads::StartAbortDownUpload(uint32_t delayMs) {
    // Calls AbortDownUpload once after the delay, from a thread of its own, because the transfer
    // to be cut short keeps its caller blocked. An abort still waiting from an earlier call is
    // stopped first, so only the newest one counts.
    std::lock_guard lock(abortMutex_);
    abortThread_.RequestStop();
    abortThread_.Join();
    abortDelayMs_ = delayMs;
    return abortThread_.Start("Main::ThreadAbortDownUpload", [this](platform::StopToken& token) {
        // A stop while it sleeps ends it without an abort.
        if (!token.WaitForStop(abortDelayMs_.load())) AbortDownUpload();
    });
}

// Ends a delayed abort still waiting without sending it, or waits for one under way. After the
// return, none is left that could hit a later transfer.
void CTransferThreads::StopAbortDownUpload() {
    std::lock_guard lock(abortMutex_);
    abortThread_.RequestStop();
    abortThread_.Join();
}

// ---- the download --------------------------------------------------------------------------------

uint32_t CTransferThreads::TickerSteps(uint32_t size) const {
    // Expected seconds times five ticks, plus one: 100000 bytes at 20000 a second take 5 s and
    // give 26 steps. A rate of 0 counts as 1 to avoid dividing by zero.
    return size * 5 / std::max<uint32_t>(downloadRate_.load(), 1) + 1;
}

void CTransferThreads::NoteDownloadRate(uint32_t bytes, std::chrono::steady_clock::time_point begin) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
            .count();
    // Worked out in 64 bits, as bytes times 1000 passes 32 bits from about 4.3 MB on. A transfer
    // too quick to measure leaves the old rate.
    if (ms > 0) downloadRate_ = static_cast<uint32_t>(uint64_t{bytes} * 1000 / static_cast<uint64_t>(ms));
}

// Unlike WriteNodeWord it sets no engine error for a missing item: callers use it to find out what
// a node offers and fall back on a default.
int CTransferThreads::ReadNodeWord(CNodo& node, CChannel& channel, const char* name, uint32_t* value) {
    const VocabularyItem* item = engine_.FindItem(node, name, channel.type);
    if (!item) return kCellNotFound;
    return channel.driver->ReadItem(*item, value, node.nodeId, node.wordOrder != 0);
}

int CTransferThreads::WriteNodeWord(CNodo& node, CChannel& channel, const char* name, uint32_t value) {
    const VocabularyItem* item = engine_.FindItem(node, name, channel.type);
    if (!item) return engine_.SetError(kCellNotFound, engine_text::kCellNotFound);
    return channel.driver->WriteItem(*item, &value, node.nodeId, node.wordOrder != 0);
}

int CTransferThreads::WriteEnablingKey(CNodo& node, CChannel& channel, uint32_t value) {
    return WriteNodeWord(node, channel, kEnablingItem, value);
}

// The CANopen guarding figures of a bridge node; false when the node runs no guarding the
// download has to wait out (product code 0 or 1, or not on CANopen).
bool CTransferThreads::ReadBridgeGuarding(CNodo& node, CChannel& channel, CBridgeChannelDriver& bridge,
                                          BridgeGuarding& out) {
    if (!bridge.CurrentNodeIsCanOpen()) return false;
    uint32_t product = 0;
    // A product code that cannot be read counts as 2, so the node is treated as one whose guarding
    // must be waited out.
    if (ReadNodeWord(node, channel, kProductCodeItem, &product) != 0) product = 2;
    if (product < 2) return false;
    // Both figures are needed for the waiting time; with one missing, neither is used.
    out.readable = ReadNodeWord(node, channel, kGuardTimeItem, &out.guardTimeMs) == 0 &&
                   ReadNodeWord(node, channel, kLifeTimeFactorItem, &out.lifeTimeFactor) == 0;
    return true;
}

// The SDO transfer over registers: segments of 7 bytes, progress about every hundredth.
int CTransferThreads::SdoFirmwareDownload(CDownloadFw& fw, CNodo& node, CChannel& channel) {
    const uint32_t size = fw.container.Size();
    const uint8_t* data = fw.container.Data();
    Post(fw, kInitiating, static_cast<intptr_t>(size));
    // Up to 4 bytes travel inside the initiate request itself, which is why the method returns
    // right after it for such a size.
    int rc = engine_.SdoInitiateDownload(&channel, node.nodeId, fw.item, data, size);
    if (rc != 0) {
        engine_.SetError(rc, Format("InitiateDownload():%d 0x%X", rc, rc));
        return rc;
    }
    Post(fw, kStarted, static_cast<intptr_t>(size));
    if (size <= 4) return 0;
    const uint32_t step = std::clamp<uint32_t>((size + 50) / 100, 100, 500);
    uint32_t sent = 0, noticed = 0;
    while (sent < size && !downloadAbort_.load()) {
        const uint32_t n = std::min<uint32_t>(7, size - sent);
        // The last argument marks the final segment: 20 bytes go as 7, 7 and 6, and the third
        // carries the mark.
        rc = engine_.SdoDownloadSegment(&channel, node.nodeId, data + sent, n, sent + n == size);
        if (rc != 0) {
            engine_.SetError(rc, Format("DownloadSegment():%d 0x%X", rc, rc));
            return rc;
        }
        sent += n;
        if (sent - noticed > step) {
            Post(fw, kProgressBytes, static_cast<intptr_t>(size - sent));
            noticed = sent;
        }
    }
    // Errors have returned from inside the loop, so bytes left over mean an abort. One raised
    // after the final segment is too late and the image counts as sent.
    if (sent < size) {
        engine_.SdoAbort(&channel, node.nodeId, fw.item, 0);
        return engine_.SetError(kUserAbort, kUserAbortText);
    }
    return 0;
}

// The image through a data block of the bridge, with the node's own guarding waited out first.
int CTransferThreads::BridgeBlockDownload(CDownloadFw& fw, CNodo& node, CChannel& channel,
                                          CBridgeChannelDriver& bridge) {
    transport::CBridgeCodesys& manager = bridge.Manager();
    transport::CBridgeDownloadContext context;
    context.window = fw.window;
    context.message = fw.message;
    context.block = fw.blockId;
    const transport::CBridgeItem item = CBridgeChannelDriver::ItemOf(fw.item);
    BridgeGuarding guarding;
    if (ReadBridgeGuarding(node, channel, bridge, guarding)) {
        // On a node that may be guarded the order is: a short try, the wait for the guarding to
        // run out, then the unlock or the system command, then the real download.
        auto noted = std::chrono::steady_clock::now();
        uint64_t waitMs = 0;
        if (guarding.readable && guarding.guardTimeMs != 0 && guarding.lifeTimeFactor != 0) {
            Post(fw, kGuardingRunsOut, 0);
            // Taken before the short try, so the time spent on it counts towards the wait.
            noted = std::chrono::steady_clock::now();
            // A short try first: a node without guarding takes the image at once.
            if (manager.FoEDownload(item, context, nullptr, bridge.CurrentNodeTimeoutMs() / 1000 * 5) == 0)
                return 0;
            // Life time plus one more guard time and 200 ms in reserve: 100 ms with a factor of 3
            // gives 600 ms. The 64-bit product cannot overflow.
            waitMs = uint64_t{guarding.guardTimeMs} * guarding.lifeTimeFactor + guarding.guardTimeMs + 200;
        }
        const auto until = noted + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
        // The key is written after the wait, besides the write FirmwareDownloadThread makes before
        // it locks the node. A refusal here ends the download before the image moves.
        if (fw.enable) {
            if (const int rc = WriteEnablingKey(node, channel, kUnlockValue); rc != 0) {
                engine_.SetError(engine_.ErrorCode(), engine_.ErrorText() + "\r\nenabling download");
                return engine_.ErrorCode();
            }
        } else {
            // The result is not looked at: the download is tried whether or not the node took the
            // command.
            WriteNodeWord(node, channel, kSystemManagerItem, kFirmwareCommand);
        }
    }
    const uint32_t size = fw.container.Size();
    const uint32_t steps = TickerSteps(size);
    Post(fw, kSteps, static_cast<intptr_t>(steps));
    StartProgressTicker(fw.window, fw.message, kTick, steps);
    const auto begin = std::chrono::steady_clock::now();
    const int rc = manager.FoEDownload(item, context, nullptr, kLongTransferMs);
    if (rc == 0) NoteDownloadRate(size, begin);
    // Reached after success and failure alike, so the ticker is gone before the caller posts the
    // end.
    StopProgressTicker();
    return rc;
}

// The image as a plain bridge write; on a guarded CANopen node the abort thread cuts the transfer
// short once the node has taken what it needs to restart into its loader.
int CTransferThreads::BridgePlainDownload(CDownloadFw& fw, CNodo& node, CChannel& channel,
                                          CBridgeChannelDriver& bridge, bool guardingReads) {
    if (!bridge.Manager().CurrentNodeRecord()) return 1;
    uint32_t size = fw.container.Size();
    const uint32_t steps = TickerSteps(size);
    Post(fw, kSteps, static_cast<intptr_t>(steps));
    StartProgressTicker(fw.window, fw.message, kTick, steps);
    BridgeGuarding guarding;
    bool aborting = false;
    // The dialog's download passes false and so sends the whole image without a timed abort.
    if (guardingReads && ReadBridgeGuarding(node, channel, bridge, guarding) && guarding.readable &&
        guarding.guardTimeMs != 0 && guarding.lifeTimeFactor != 0) {
        // Without the enabling key the node gets at most the first 100 bytes, and the abort
        // follows after 1 s. With the key the full image is started and cut off after 2 s.
        if (!fw.enable) size = std::min<uint32_t>(size, kShortImage);
        aborting = StartAbortDownUpload(fw.enable ? 2000 : 1000);
    }
    Post(fw, kTransferBegins, 0);
    const auto begin = std::chrono::steady_clock::now();
    const int rc = channel.driver->DownloadCell(fw.item, fw.container.Data(), size, node.nodeId);
    if (rc == 0) NoteDownloadRate(size, begin);
    // A transfer that ended before the delay leaves an abort waiting, which has to go before
    // anything else uses the bridge.
    if (aborting) StopAbortDownUpload();
    StopProgressTicker();
    return rc;
}

// One plain write of the whole image. DownloadCell reports nothing on the way, so the ticker
// stands in for the progress.
int CTransferThreads::AdsDownload(CDownloadFw& fw, CNodo& node, CChannel& channel) {
    const uint32_t size = fw.container.Size();
    const uint32_t steps = TickerSteps(size);
    Post(fw, kSteps, static_cast<intptr_t>(steps));
    StartProgressTicker(fw.window, fw.message, kTick, steps);
    Post(fw, kTransferBegins, 0);
    const auto begin = std::chrono::steady_clock::now();
    const int rc = channel.driver->DownloadCell(fw.item, fw.container.Data(), size, node.nodeId);
    if (rc == 0) NoteDownloadRate(size, begin);
    StopProgressTicker();
    return rc;
}

// Serial and box: the domain protocol, or SDO segments over registers where the transfer mode
// asks for them or the domain protocol is not offered.
int CTransferThreads::ModbusDownload(CDownloadFw& fw, CNodo& node, CChannel& channel) {
    const auto* modbus = dynamic_cast<const CModbusChannelDriver*>(channel.driver.get());
    const int mode = modbus ? modbus->transferMode : 0;
    if (mode >= 2) return SdoFirmwareDownload(fw, node, channel);
    uint32_t n = fw.container.Size();
    int rc = channel.driver->DomainDownload(fw.item, fw.container.Data(), &n, &downloadAbortWord_, fw.window,
                                            fw.message, node.nodeId);
    // As with 306 in an upload, the engine's error code becomes the user's abort while the caller
    // still gets 308.
    if (rc == 308) engine_.SetErrorCode(kUserAbort);
    if (rc == 302) {
        // A node that has the item named by ModbusErrorName() gets 312 in place of 302, and the
        // image is not sent a second time.
        if (engine_.FindItem(node, engine_.ModbusErrorName(), channel.type))
            rc = 312;
        else if (mode != 0)
            rc = SdoFirmwareDownload(fw, node, channel);
    }
    return rc;
}

// The library's transfer runs queued; the list holds the buffer until it has ended, so it is
// polled to its end whatever happens meanwhile.
int CTransferThreads::PollLibrary(CLinkora& library, int32_t handle,
                                  const std::function<void(uint32_t)>& progress) {
    // A positive answer means still running, with value as the progress. At 0 the transfer has
    // ended and value is its result; a negative answer is a failure of the query itself and is
    // returned as it is.
    for (;;) {
        uint32_t value = 0;
        const int32_t running = library.CheckReadWrite(handle, &value);
        if (running == 0) return static_cast<int>(value);
        if (running < 0) return running;
        progress(value);
        std::this_thread::sleep_for(std::chrono::milliseconds(kLibraryPollMs));
    }
}

int CTransferThreads::LibraryDownload(CDownloadFw& fw, CNodo&, CChannel& channel) {
    auto* driver = dynamic_cast<CLibraryChannelDriver*>(channel.driver.get());
    if (!driver || !driver->Library().IsConnected())
        return engine_.SetError(kNodeNotFound, engine_text::kNodeNotFound);
    CLinkora& library = driver->Library();
    const uint32_t size = fw.container.Size();
    Post(fw, kStarted, static_cast<intptr_t>(size));
    const std::string name = library.GetItemAddress(fw.item);
    if (name.empty()) return engine_.ErrorCode();
    uint32_t first = 0, segment = 0, last = 0, restart = 0;
    fw.container.GetTimeouts(&first, &segment, &last, &restart);
    // The call takes a single time-out, so the longest of the three has to cover all phases: 2000,
    // 500 and 10000 give 10000.
    const uint32_t timeout = std::max({first, segment, last});
    const int32_t handle = library.Write(name, fw.container.Data(), static_cast<int>(size),
                                         static_cast<int>(timeout), kLibraryQueued, nullptr);
    if (handle < 0)
        return engine_.SetError(handle, Format("Error %d(0x%x) starting download firmware:%s", handle, handle,
                                               library.GetLastErrorText().c_str()));
    return PollLibrary(library, handle, [&](uint32_t progress) {
        // Turned into the bytes still to go. The limit keeps a progress beyond the size from
        // wrapping below zero.
        Post(fw, kProgressBytes, static_cast<intptr_t>(size - std::min(progress, size)));
    });
}

// The download from start to end: stop the guard, unlock the node if asked, lock it, send the
// image by the channel's way, see whether the device comes back, free the image, take the key
// back, release the node and post the outcome. A failure skips the remaining sending steps but
// still reaches the cleanup at the end.
void CTransferThreads::FirmwareDownloadThread(platform::StopToken& token) {
    CDownloadFw& fw = downloadFw_;
    int result = 0;
    // The guard must be gone before the node changes hands, however long its stop takes.
    engine_.PauseNodeguard();
    CNodo* node = fw.slot >= 0 ? engine_.Node(fw.slot) : nullptr;
    CChannel* channel = engine_.Channel(fw.channel);
    if (!node || !channel || !channel->driver) {
        FreeDownloadData(fw);
        Post(fw, kEndedError, engine_.SetError(kNodeNotFound, engine_text::kNodeNotFound));
        return;
    }
    CChannelDriver& driver = *channel->driver;
    CBridgeChannelDriver* bridge = BridgeOf(fw);
    const bool onBridge = channel->type == channel_type::kBridge;
    CNodeLock held;
    bool enabled = false;
    // Takes the node into held, which outlives the lambda, so the lock lasts until the cleanup.
    // The busy mark goes up with it.
    const auto lockNode = [&]() {
        held = CNodeLock(*node);
        if (!held) {
            EngineDebugLog(engine_text::kLockFailedLog);
            return engine_.SetError(kNodeBusy, engine_text::kNodeBusy);
        }
        node->SetTransferBusy(true);
        return 0;
    };

    // A staged block is sent from the bridge's own memory; everything else goes through the branch
    // below.
    if (fw.blockId != 0 && bridge) {
        if (fw.enable && WriteEnablingKey(*node, *channel, kUnlockValue) != 0) {
            engine_.SetError(engine_.ErrorCode(), engine_.ErrorText() + "\r\nenabling download");
            result = engine_.ErrorCode();
        } else if ((result = lockNode()) == 0) {
            result = BridgeBlockDownload(fw, *node, *channel, *bridge);
        }
    } else {
        // A channel type without a download is refused before the key is written, so nothing on
        // the node has changed.
        switch (channel->type) {
            case channel_type::kSerial:
            case channel_type::kBox:
            case channel_type::kLibrary:
            case channel_type::kBridge:
            case channel_type::kAds:
                break;
            default:
                result = engine_.SetError(4, "node is not switched to preoperational");
                break;
        }
        if (result == 0 && fw.enable) {
            if (WriteEnablingKey(*node, *channel, kUnlockValue) != 0)
                result = engine_.SetError(6, "enabling download");
            else
                enabled = true;
        }
        // The lock is taken only after the key was accepted; a refused key leaves held empty, and
        // the return check below is skipped.
        if (result == 0) result = lockNode();
        if (result == 0) {
            switch (channel->type) {
                case channel_type::kSerial:
                case channel_type::kBox:
                    result = ModbusDownload(fw, *node, *channel);
                    break;
                case channel_type::kLibrary:
                    result = LibraryDownload(fw, *node, *channel);
                    break;
                case channel_type::kBridge:
                    result = bridge ? BridgePlainDownload(fw, *node, *channel, *bridge, true) : 1;
                    break;
                default:
                    result = AdsDownload(fw, *node, *channel);
                    break;
            }
        }
    }
    // Remembered because the cleanup must undo just what was done: without the lock there is no
    // busy mark of this thread to clear.
    const bool locked = static_cast<bool>(held);
    if (locked && !onBridge) {
        if (result == 0) {
            Post(fw, kWritten, 0);
            // Gives the device time to restart before it is asked. A stop request cuts the wait
            // short.
            token.WaitForStop(fw.waitAfterMs);
        }
        // The device must come back: its type answers again.
        if (const VocabularyItem* type = engine_.FindItem(*node, kDeviceTypeItem, channel->type)) {
            // After a good download the device may still be restarting and gets up to 15 reads.
            // After a failure one read tells whether it is still there.
            const int tries = result == 0 ? kDeviceComebackReads : 1;
            bool back = false;
            for (int i = 0; i < tries && !back && !token.StopRequested(); ++i) {
                uint32_t value = 0;
                back = driver.ReadItem(*type, &value, node->nodeId, node->wordOrder != 0) == 0;
            }
            if (back) {
                // The device answers again, so the guard state starts afresh and reads are no
                // longer failed for its earlier silence.
                node->guardState = CNodo::kGuardFresh;
                node->guardArmed = 0;
                node->SetSilent(false);
            } else if (result != 0) {
                node->guardState = 1;
                node->guardArmed = 0;
                // The top bit marks a failure after which the device did not answer either: 5
                // becomes 0x80000005. A negative code has the bit already and stays as it is.
                result = static_cast<int>(static_cast<uint32_t>(result) | 0x80000000u);
            }
        }
    }
    // Comes before the node is released and for failures too; the next download needs a new
    // prepare.
    FreeDownloadData(fw);
    if (onBridge) {
        if (result == 0 && bridge && bridge->CurrentNodeIsCanOpen())
            WriteNodeWord(*node, *channel, kEmcyResetItem, 0);
    } else if (enabled || (locked && fw.enable)) {
        // The key goes back to 0 whenever it was set, also after a failure.
        WriteEnablingKey(*node, *channel, 0);
    }
    if (locked) {
        node->SetTransferBusy(false);
        held.Unlock();
    }
    // 306 is told as a good end with value 0, and other codes go out as they are.
    Post(fw, result == 0 || result == 306 ? kEndedOk : kEndedError,
         result == 0 || result == 306 ? 0 : result);
}

// The firmware dialog's download: the same transfers, on the caller's thread, without the
// guarding reads and the restart wait.
int CTransferThreads::DownloadFirmware(CDownloadFw& fw) {
    // Works on the caller's own fw rather than on downloadFw_, and blocks until the transfer has
    // ended. The result is returned as well, without a kEndedOk or kEndedError notice.
    CNodo* node = nullptr;
    const VocabularyItem* item = nullptr;
    if (const int rc = CheckFirmwareTarget(fw, &node, &item); rc != 0) return rc;
    downloadAbort_ = false;
    downloadAbortWord_ = 0;
    // An image already in fw is used again unless a reload is asked for. The request is cleared
    // here, so it counts once.
    if (fw.reload || !fw.container.HasImage()) {
        fw.reload = 0;
        FreeDownloadData(fw);
        LoadFirmware(fw);
    }
    // Nothing loaded is a failure, never an empty write.
    if (!fw.container.HasImage()) return engine_.SetError(3, "firmware missing");
    // The guard must be gone before the node changes hands, however long its stop takes.
    engine_.PauseNodeguard();
    CChannel* channel = engine_.Channel(fw.channel);
    if (!channel || !channel->driver) return engine_.SetError(kWrongChannel, engine_text::kWrongChannel);
    CNodeLock held(*node);
    if (!held) {
        // The image is given up here as well, so a new attempt loads it again.
        FreeDownloadData(fw);
        return engine_.SetError(kNodeBusy, engine_text::kNodeBusy);
    }
    node->SetTransferBusy(true);
    int result = 0;
    CBridgeChannelDriver* bridge = BridgeOf(fw);
    if (fw.blockId != 0 && bridge) {
        const uint32_t steps = TickerSteps(fw.container.Size());
        Post(fw, kSteps, static_cast<intptr_t>(steps));
        StartProgressTicker(fw.window, fw.message, kTick, steps);
        const auto begin = std::chrono::steady_clock::now();
        if (!bridge->Manager().CurrentNodeRecord()) {
            // Without a record of the current node nothing is sent, and the bridge's last code
            // becomes the result.
            result = bridge->Manager().LastCode();
        } else {
            result = bridge->WriteBlock(fw.item, fw.blockId, kLongTransferMs);
            if (result == 0) NoteDownloadRate(fw.container.Size(), begin);
        }
        StopProgressTicker();
    } else {
        switch (channel->type) {
            case channel_type::kSerial:
            case channel_type::kBox: {
                uint32_t n = fw.container.Size();
                result =
                    channel->driver->DomainDownload(fw.item, fw.container.Data(), &n, &downloadAbortWord_,
                                                    fw.window, fw.message, node->nodeId);
                if (result == 308) engine_.SetErrorCode(kUserAbort);
                break;
            }
            case channel_type::kLibrary:
                result = LibraryDownload(fw, *node, *channel);
                break;
            case channel_type::kBridge:
                result = bridge ? BridgePlainDownload(fw, *node, *channel, *bridge, false) : 1;
                break;
            case channel_type::kAds:
                result = AdsDownload(fw, *node, *channel);
                break;
            default:
                break;
        }
    }
    // Freed while the node is still held, after success and failure alike; calling again with the
    // same fw loads the file anew.
    FreeDownloadData(fw);
    node->SetTransferBusy(false);
    held.Unlock();
    return result;
}

}  // namespace engine
