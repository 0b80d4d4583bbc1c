/*
 * Runs the TCP client of a bridge: it connects, identifies the bridge, exchanges command lists
 * with it and keeps errors and traces. Connect settles byte order, protocol version and sizes;
 * from then on ThreadSendRecv does the receiving. A caller enters ExecuteList, which hands its
 * list to that thread under exchangeMutex_ and waits on done_, while free_ admits one exchange at
 * a time. sendMutex_ keeps frames whole on the socket and is taken after exchangeMutex_ when both
 * are needed. When linkUp_ turns false the thread ends and a waiting caller gets an error.
 */
#include "transport/BridgeVkr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Prompt.h"
#include "platform/SystemError.h"
#include "platform/ThreadLog.h"
#include "transport/BridgeStatusText.h"
#include "transport/ChannelTrace.h"

namespace transport {

namespace {

// Tells an orderly close from a real reset, as both carry ECONNRESET. The text is compared word
// for word, so it has to stay equal to the one the socket class sets.
bool PeerClosed(const platform::TcpSocket& socket) {
    return socket.LastError() == ECONNRESET && socket.LastErrorText() == "recv: connection closed by peer";
}

}  // namespace

CBridgeVkr::CBridgeVkr() = default;

CBridgeVkr::~CBridgeVkr() {
    Disconnect();
}

void CBridgeVkr::SetError(int code, const std::string& text) {
    std::lock_guard lock(errorMutex_);
    lastErrorCode_ = code;
    lastErrorText_ = text;
}

int CBridgeVkr::LastErrorCode() const {
    std::lock_guard lock(errorMutex_);
    return lastErrorCode_;
}

std::string CBridgeVkr::LastErrorText() const {
    std::lock_guard lock(errorMutex_);
    return lastErrorText_;
}

namespace {

constexpr platform::CodeText<int> kClientTexts[] = {
    {CBridgeVkr::kWrongData, "Wrong data received"},
    {CBridgeVkr::kTimeoutResponse, "Timeout waiting message response"},
    {CBridgeVkr::kTimeoutExecution, "Timeout waiting message execution"},
    {CBridgeVkr::kChannelBusy, "Channel busy"},
    {CBridgeVkr::kNotConnected, "Not connected"},
    {CBridgeVkr::kNoGroup, "Group does not exist"},
    {CBridgeVkr::kTooLong, "Request or response message is too long for the bridge"},
};

}  // namespace

std::span<const platform::CodeText<int>> CBridgeVkr::ClientCodeTexts() {
    return kClientTexts;
}

const char* CBridgeVkr::ClientCodeText(int code) {
    return platform::FindCodeText<int>(kClientTexts, code);
}

// Codes outside the client table, such as socket errors, have no text of their own here: the last
// recorded text is returned whatever code is passed, so ask before another call records a new
// error.
std::string CBridgeVkr::GetErrorText(int code) const {
    if (const char* text = ClientCodeText(code)) return text;
    return LastErrorText();
}

std::string CBridgeVkr::GetVersionText() const {
    std::string text = Format("%s %d.%d.%d.%d", name_.c_str(), static_cast<int>(versionHigh_ >> 16),
                              static_cast<int>(versionHigh_ & 0xFFFF), static_cast<int>(versionLow_ >> 16),
                              static_cast<int>(versionLow_ & 0xFFFF));
    if (build_ != 0) text += Format("%lu", static_cast<unsigned long>(build_));
    return text;
}

// Size over rate plus a fixed 1000: 55000 bytes at 5.5 give 10000 + 1000 = 11000. A rate of 0 or
// below counts as 1.0, which avoids a division by zero.
uint32_t CBridgeVkr::TransferEstimate(uint32_t bytes, double rate) {
    if (rate <= 0) rate = 1.0;
    return static_cast<uint32_t>(bytes / rate) + 1000;
}

// The pointer leads into buses_, which a new connection clears and refills, so it must not be kept
// across Connect. Null means there is no such bus.
const CBusInfo* CBridgeVkr::FindBus(uint8_t kind, uint8_t number) const {
    for (const CBusInfo& bus : buses_)
        if (bus.kind == kind && bus.number == number) return &bus;
    return nullptr;
}

void CBridgeVkr::ClearCommandSets() {
    std::lock_guard lock(commandSetsMutex_);
    commandSets_.clear();
}

// A target may occur in several sets, so the search goes on past a set without the opcode. Until
// sets have arrived the answer is false.
bool CBridgeVkr::AcceptsOpcode(uint8_t target, uint8_t opcode) const {
    std::lock_guard lock(commandSetsMutex_);
    for (const CBusCmds& set : commandSets_)
        if (set.target == target &&
            std::find(set.opcodes.begin(), set.opcodes.end(), opcode) != set.opcodes.end())
            return true;
    return false;
}

void CBridgeVkr::NoteCommandStatus(const CCmd& command) {
    if (command.Status() == 0) {
        consecutiveErrors_ = 0;
        return;
    }
    ++consecutiveErrors_;
    if (reportErrors_ || traceFile_)
        Trace(Format("%u, %s error %x '%s'", command.Target(), command.Text().c_str(), command.Status(),
                     GetSdoAbortText(command.Status()).c_str()));
}

// --- traces

void CBridgeVkr::Trace(const std::string& text) {
    std::lock_guard lock(traceMutex_);
    const int64_t now = clock_->NowMs();
    if (reportErrors_) {
        if (traceText_.empty() && !traceNew_) traceTextStartMs_ = now;
        traceText_ += Format("%11.3f: ", (now - traceTextStartMs_) / 1000.0) + text + "\r\n";
        traceNew_ = true;
    }
    if (traceFile_) {
        std::fprintf(traceFile_, "%11.3f: ", (now - traceFileStartMs_) / 1000.0);
        std::fwrite(text.data(), 1, text.size(), traceFile_);
        std::fputs("\r\n", traceFile_);
        std::fflush(traceFile_);
    }
}

std::string CBridgeVkr::TakeTraceText() {
    std::lock_guard lock(traceMutex_);
    traceNew_ = false;
    return std::move(traceText_);
}

// The client takes the file over: Disconnect writes a closing date line and closes it, so the
// caller must not close it while it is set. Null turns the file trace off.
void CBridgeVkr::SetTraceFile(std::FILE* file) {
    std::lock_guard lock(traceMutex_);
    traceFile_ = file;
    traceFileStartMs_ = clock_->NowMs();
}

void CBridgeVkr::TraceSocketError(const char* operation, int error, const std::string& systemText) {
    const std::string text =
        Format("%s: socket error %lu :\r\n", operation, static_cast<unsigned long>(error)) + systemText;
    SetError(error, text);
    if (showSocketErrors_) platform::Prompts().MessageBox(text, "Bridge", platform::MB_ICONINFORMATION);
    Trace(text);
}

// --- connection

bool CBridgeVkr::Connect(const std::string& address) {
    Disconnect();
    if (ConnectInner(address)) return true;
    if (!sendRecv_.IsRunning()) {
        socket_.Close();
        linkUp_ = false;
    }
    return false;
}

// The order matters: the identification goes over the bare socket, because the send and receive
// thread needs the byte order and sizes it yields; Handshake in turn runs through ExecuteList and
// needs that thread. The bus rates come last, once the bus list and cycle time are known.
bool CBridgeVkr::ConnectInner(const std::string& address) {
    SetError(0, "");
    identified_ = false;
    // Resolve: a dotted address, else the first IPv4 address of the name.
    uint32_t ip = 0;
    if (platform::ResolveIpv4(address, ip) != 0) {
        TraceSocketError("Invalid IP dotted-decimal string", EINVAL, platform::SystemErrorText(EINVAL));
        return false;
    }
    address_ = ip;
    addressText_ = platform::Ipv4Text(ip);
    if (socket_.Connect(addressText_, port_, timings_.connectWaitMs) < 0) {
        TraceSocketError("Error connecting to the bridge", socket_.LastError(), socket_.LastErrorText());
        socket_.Close();
        return false;
    }
    // Sends small frames at once instead of letting TCP hold them back to merge them with later
    // data.
    socket_.SetNoDelay(true);

    ClearCommandSets();
    buses_.clear();
    versionHigh_ = versionLow_ = 0;
    wire_ = bridge_wire::Format{};

    // The identification request: always little-endian with a version-1 header.
    uint8_t request[20] = {};
    const bridge_wire::Format le;
    le.Put16(request, bridge_wire::kMagic);
    le.Put16(request + 2, 1);
    le.Put32(request + 4, 20);
    le.Put16(request + 8, 50);
    request[10] = bridge_wire::kBridgeTarget;
    request[11] = bridge_wire::op::kIdentify;
    le.Put16(request + 12, 1);
    le.Put16(request + 14, 3);
    le.Put16(request + 16, 1);
    le.Put16(request + 18, bridge_wire::kBrandCode);
    if (socket_.Send(request, sizeof request, timings_.connectWaitMs) != static_cast<int>(sizeof request)) {
        SetError(kTooManyClients, "Too many clients connected to the bridge");
        socket_.Close();
        return false;
    }

    const int ready = socket_.WaitReadable(timings_.identifyWaitMs);
    if (ready == 0) {
        SetError(kConnectionLost, "Bridge do not respond: timeout error");
        socket_.Close();
        return false;
    }
    if (ready < 0) {
        TraceSocketError("Error selecting in the socket", socket_.LastError(), socket_.LastErrorText());
        socket_.Close();
        return false;
    }
    // TCP may split the reply: gather until the peer pauses or 1000 bytes are in.
    std::vector<uint8_t> reply(1000);
    size_t got = 0;
    for (;;) {
        // The first read finds data waiting, as WaitReadable has said; later ones allow 50 ms for
        // the next piece.
        const int n = socket_.RecvSome(reply.data() + got, reply.size() - got, got == 0 ? 0 : 50);
        if (n < 0) {
            if (got > 0) break;
            if (PeerClosed(socket_))
                TraceSocketError("Connection closed", socket_.LastError(), socket_.LastErrorText());
            else
                SetError(kTooManyClients, "Too many clients connected to the bridge");
            socket_.Close();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got >= reply.size()) break;
    }
    if (got < 8 || (bridge_wire::Format{}.Get16(reply.data()) != bridge_wire::kMagic &&
                    bridge_wire::Format{}.Get16(reply.data()) != bridge_wire::kMagicSwapped)) {
        SetError(kConnectionLost, "Unknown Bridge protocol");
        return false;
    }
    // The status is the 32-bit word in bytes 4 to 7: 102 sits in byte 4 when sent little-endian
    // and in byte 7 when sent big-endian.
    if (got == 8) {
        // An older bridge's status message: 102 in either byte order means it could not
        // read our byte order.
        if (reply[4] == kWrongData || reply[7] == kWrongData) wire_.bigEndian = !wire_.bigEndian;
    } else if (got > 30) {
        if (!ReadIdentification(reply.data(), got)) return false;
        if (applicationId_ != bridge_wire::kApplicationId) {
            SetError(kConnectionLost, Format("Not a recognized bridge application running on target: %s (%s)",
                                             GetVersionText().c_str(), description_.c_str()));
            return false;
        }
    } else {
        SetError(kWrongData, GetErrorText(kWrongData));
        return false;
    }

    // Set before the thread starts, because its loop ends at once when it finds the link down.
    linkUp_ = true;
    if (!StartSendRecv()) {
        linkUp_ = false;
        SetError(kConnectionLost, "Error starting the bridge thread");
        return false;
    }
    if (wire_.version < 3 && !Handshake()) return false;
    // Checked after Handshake, which may replace wire_.version with the one the bridge reports.
    if (wire_.version > bridge_wire::kMaxProtocolVersion) {
        SetError(kConnectionLost,
                 Format("Bridge protocol version %lu not supported: %s",
                        static_cast<unsigned long>(wire_.version), GetVersionText().c_str()));
        return false;
    }
    TakeBusRates();
    return true;
}

// The reply is a fixed part of 36 bytes, then the name and description, the bridge's own opcodes,
// the opcode sets of further targets and the bus list, with count bytes in front. The position
// never passes size: each count is compared with size - at before it is used, so the subtraction
// cannot wrap.
bool CBridgeVkr::ReadIdentification(const uint8_t* data, size_t size) {
    // Every field is checked against the received length: a short reply is wrong data.
    auto wrong = [this] {
        SetError(kWrongData, GetErrorText(kWrongData));
        return false;
    };
    bridge_wire::Format w;
    w.bigEndian = bridge_wire::Format{}.Get16(data) == bridge_wire::kMagicSwapped;
    // 37 is the 36 fixed bytes and the length byte of the name, so the fixed fields below need no
    // further check.
    if (size < 37) return wrong();
    wire_.bigEndian = w.bigEndian;
    wire_.version = w.Get16(data + 2);
    applicationId_ = w.Get16(data + 4);
    brandCode_ = w.Get16(data + 6);
    cycleUs_ = w.Get32(data + 8);
    const uint32_t rx = w.Get32(data + 12), tx = w.Get32(data + 16), largest = w.Get32(data + 20);
    // A size out of range keeps the value in place instead of failing the reply. sendSize_ is
    // settled first, since the largest message is measured against it.
    if (rx >= 11 && rx <= 65535) receiveSize_ = rx;
    if (tx >= 11 && tx <= 65535) sendSize_ = tx;
    if (largest > sendSize_ && largest < 0x1000000) largestMessage_ = largest;
    versionHigh_ = uint32_t{w.Get16(data + 24)} << 16 | w.Get16(data + 26);
    versionLow_ = uint32_t{w.Get16(data + 28)} << 16 | w.Get16(data + 30);
    build_ = w.Get32(data + 32);
    size_t at = 36;
    auto text = [&](std::string& out) {
        if (at >= size) return false;
        // The length counts bytes, two per UTF-16 unit: 6 gives 3 units. An odd last byte gives no
        // unit but is still stepped over, so the next field starts in the right place.
        const size_t n = data[at++];
        if (size - at < n) return false;
        std::u16string units;
        for (size_t i = 0; i + 1 < n; i += 2) units.push_back(static_cast<char16_t>(w.Get16(data + at + i)));
        out = platform::Utf16ToUtf8(units);
        at += n;
        return true;
    };
    if (!text(name_) || !text(description_)) return wrong();
    if (at >= size) return wrong();
    CBusCmds own;
    own.target = bridge_wire::kBridgeTarget;
    const size_t ownCount = data[at++];
    if (size - at < ownCount) return wrong();
    own.opcodes.assign(data + at, data + at + ownCount);
    at += ownCount;
    std::vector<CBusCmds> sets{own};
    if (at >= size) return wrong();
    const size_t targets = data[at++];
    for (size_t i = 0; i < targets; ++i) {
        if (size - at < 2) return wrong();
        CBusCmds set;
        set.target = data[at];
        const size_t n = data[at + 1];
        at += 2;
        if (size - at < n) return wrong();
        set.opcodes.assign(data + at, data + at + n);
        at += n;
        sets.push_back(std::move(set));
    }
    if (at >= size) return wrong();
    const size_t busCount = data[at++];
    if (size - at < busCount * 4) return wrong();
    std::vector<CBusInfo> buses;
    for (size_t i = 0; i < busCount; ++i, at += 4) {
        CBusInfo bus;
        bus.id = data[at];
        bus.kind = data[at + 1];
        bus.number = data[at + 2];
        bus.parameter = data[at + 3];
        buses.push_back(bus);
    }
    {
        // Command sets and buses are stored only once the whole reply has passed; a reply cut
        // short leaves both empty, as ConnectInner cleared them. The lock is for AcceptsOpcode,
        // which the send and receive thread calls.
        std::lock_guard lock(commandSetsMutex_);
        commandSets_ = std::move(sets);
    }
    buses_ = std::move(buses);
    identified_ = true;
    return true;
}

// Asks an older bridge for what a newer one puts in its identification. The list goes out up to
// three times: in the present byte order, as big-endian after wrong data, and at last without the
// command query, so that a bridge which fails on that query can still connect.
bool CBridgeVkr::Handshake() {
    CCmdList list;
    list.RaiseTimeout(500);
    uint32_t infoStatus = 0, busStatus = 0;
    CCmdGetInfo* info = nullptr;
    // Each try starts from an empty list: ExecuteList reuses a frame already built, which would
    // keep the old byte order, and entries from a failed try must not stay in buses_.
    auto build = [&](bool withCommands) {
        list.Clear();
        list.RaiseTimeout(500);
        ClearCommandSets();
        buses_.clear();
        if (withCommands) list.Add(std::make_unique<CCmdCommands>(*this, nullptr));
        auto getInfo = std::make_unique<CCmdGetInfo>(*this, &infoStatus);
        // Borrowed: the list owns the command, so info is valid only until the next build.
        info = getInfo.get();
        list.Add(std::move(getInfo));
        list.Add(std::make_unique<CCmdBusList>(*this, &busStatus));
    };
    build(true);
    int rc = ExecuteList(list);
    if (!linkUp_ && rc != kWrongData) {
        SetError(kTooManyClients, "Too many clients connected to the bridge");
        return false;
    }
    if (rc == kWrongData) {
        wire_.bigEndian = true;
        build(true);
        rc = ExecuteList(list);
    }
    if (rc != 0 && linkUp_) {
        build(false);
        rc = ExecuteList(list);
    }
    if (rc != 0) {
        SetError(kConnectionLost, Format("Error GetInfo(): %lu", static_cast<unsigned long>(rc)));
        return false;
    }
    if (infoStatus != 0) {
        SetError(kConnectionLost, Format("Error GetInfo(): %lu", static_cast<unsigned long>(infoStatus)));
        return false;
    }
    if (busStatus != 0) {
        SetError(kConnectionLost, Format("Error BusList(): %lu", static_cast<unsigned long>(busStatus)));
        return false;
    }
    wire_.version = static_cast<uint16_t>(std::min<uint32_t>(info->protocolVersion, 0xFFFF));
    if (info->cycleUs != 0) cycleUs_ = info->cycleUs;
    const uint32_t oldReceive = receiveSize_;
    if (info->receiveSize >= 10 && info->receiveSize <= 65536) receiveSize_ = info->receiveSize;
    if (info->sendSize >= 10 && info->sendSize <= 65536) sendSize_ = info->sendSize;
    // A largest message too small for any frame would make every exchange fail.
    if (info->largestMessage >= 16 && info->largestMessage <= 0x1000000)
        largestMessage_ = info->largestMessage;
    // ThreadSendRecv reserves its receive buffer once, at its start, so a changed receive size
    // takes a new thread. Handshake's own exchange has ended by now.
    if (receiveSize_ != oldReceive) {
        StopSendRecv(200);
        if (!StartSendRecv()) {
            linkUp_ = false;
            SetError(kConnectionLost, "Error starting the bridge thread");
            return false;
        }
    }
    return true;
}

void CBridgeVkr::TakeBusRates() {
    for (CBusInfo& bus : buses_) {
        if (bus.kind == kBusKindCanOpen) {
            // A cycle time of 1000 us gives 6300000 / 1000 = 6300 and a rate of 6.3; an unknown
            // cycle time (0) gives figure 0, and the rate falls back to 1.0.
            bus.rateFigure = cycleUs_ ? 6300000 / cycleUs_ : 0;
            canRate_ = bus.rateFigure / 1000.0;
            if (canRate_ <= 0) canRate_ = 1.0;
        } else if (bus.kind == kBusKindEtherCat) {
            bus.rateFigure = 5500;
            ethRate_ = 5.5;
            foeRate_ = 7.8;
        }
    }
}

// Also run by Connect, the destructor and ExecuteList after a lost link, so it must cope with a
// client that is already down. The cyclic work stops before its groups are deleted, and the thread
// stops before the socket is closed.
void CBridgeVkr::Disconnect() {
    CmdLogDisconnect();
    StopCyclic();
    {
        std::lock_guard lock(groupsMutex_);
        cyclicHandles_.clear();
        groups_.DeleteAll();
    }
    direct_.Clear();
    ClearCommandSets();
    StopSendRecv(1000);
    {
        std::lock_guard lock(traceMutex_);
        if (traceFile_) {
            const platform::LocalTime t = platform::LocalNow();
            std::fprintf(traceFile_, "%04d-%02d-%02d %02d:%02d:%02d\r\n", t.year, t.month, t.day, t.hour,
                         t.minute, t.second);
            std::fclose(traceFile_);
            traceFile_ = nullptr;
        }
    }
    linkUp_ = false;
    {
        std::lock_guard send(sendMutex_);
        socket_.Close();
    }
    // Wakes a caller waiting in ExecuteList for the channel; it looks at linkUp_ again and returns
    // kNotConnected, which is why linkUp_ is cleared first.
    free_.Set();
}

bool CBridgeVkr::StartSendRecv() {
    return sendRecv_.Start("CBridgeVkr::ThreadSendRecv",
                           [this](platform::StopToken& stop) { ThreadSendRecv(stop); });
}

void CBridgeVkr::StopSendRecv(uint32_t ms) {
    if (!sendRecv_.IsRunning()) {
        // A thread that ended by itself after a lost link still has to be joined before it can be
        // started again.
        sendRecv_.Join();
        return;
    }
    sendRecv_.RequestStop();
    wake_.Set();
    // The thread waits at most 20 ms per pass; a join that takes longer still waits,
    // since nothing it uses may be freed before it has stopped.
    if (!sendRecv_.JoinFor(ms)) sendRecv_.Join();
}

// --- exchange, caller side

int CBridgeVkr::ExecuteList(CCmdList& list) {
    if (!linkUp_) {
        SetError(kNotConnected, GetErrorText(kNotConnected));
        return kNotConnected;
    }
    // Taking free_ makes this caller the only one with an exchange under way; from here on each
    // way out has to set it again, or later callers get kChannelBusy.
    if (!free_.Wait(timings_.channelFreeWaitMs)) {
        SetError(kChannelBusy, GetErrorText(kChannelBusy));
        return kChannelBusy;
    }
    if (!linkUp_) {
        free_.Set();
        SetError(kNotConnected, GetErrorText(kNotConnected));
        return kNotConnected;
    }
    if (list.Count() == 0) {
        free_.Set();
        return 0;
    }
    // A list executed again keeps its built frame and only gets a new sequence number, so an
    // unchanged list is encoded once.
    if (!list.HasFrame()) {
        const std::string error = list.BuildRequest(wire_.version, largestMessage_);
        if (!error.empty()) {
            SetError(kTooLong, error);
            free_.Set();
            return kTooLong;
        }
    }
    ++sequence_;
    list.SetSequence(sequence_);
    // The time grows with the number of commands but does not fall below the list's own limit plus
    // 100: a list timeout of 500 gives at least 600.
    uint32_t timeout = cellTime_ * static_cast<uint32_t>(list.Count()) + baseTimeout_;
    if (timeout < list.Timeout() + 100) timeout = list.Timeout() + 100;
    // Reset before the hand-over: a signal left from an earlier exchange would end the wait below
    // at once with the wrong result, and a reset after it could wipe out this exchange's own
    // signal.
    done_.Reset();
    {
        std::lock_guard lock(exchangeMutex_);
        pendingList_ = &list;
        pending_ = true;
        abandon_ = false;
        ++exchangeNumber_;
        result_ = 0;
        exchangeTimeout_ = timeout;
    }
    wake_.Set();
    int rc;
    // The thread's own limit is 100 shorter, so normally it ends the exchange first, sends the
    // abort and reports kTimeoutResponse.
    bool done = done_.Wait(timeout + 100);
    if (!done) {
        // The thread took the list late (a loaded machine): its own wait for the answer ends it,
        // with the cause the caller should hear. Given up on only when the thread seems stuck.
        bool taken = false;
        {
            std::lock_guard lock(exchangeMutex_);
            taken = !pending_;
        }
        if (taken) done = done_.Wait(timeout + 1000);
    }
    if (done) {
        std::lock_guard lock(exchangeMutex_);
        rc = result_;
    } else {
        std::lock_guard lock(exchangeMutex_);
        // The answer may have come between the end of the wait and taking the lock; it counts, and
        // the list is then not abandoned.
        if (done_.IsSet()) {
            rc = result_;
        } else {
            // From here on the thread never touches this list again.
            abandon_ = true;
            if (pending_) {
                pending_ = false;
                pendingList_ = nullptr;
            }
            rc = kTimeoutExecution;
            SetError(kTimeoutExecution, GetErrorText(kTimeoutExecution));
        }
    }
    free_.Set();
    if (rc != 0) {
        ++consecutiveErrors_;
        if (reportErrors_)
            Trace(Format("0x%x (%lu) %s", static_cast<unsigned>(rc), static_cast<unsigned long>(rc),
                         LastErrorText().c_str()));
    }
    // A lost connection ends the client; the cyclic thread cannot stop itself from inside,
    // it ends its walk once it sees the link down.
    if (rc == kConnectionLost && !OnCyclicThread()) {
        // Kept across Disconnect and set again, so the caller still reads why the link was lost.
        const int code = LastErrorCode();
        const std::string text = LastErrorText();
        Disconnect();
        SetError(code, text);
    }
    return rc;
}

bool CBridgeVkr::ExchangeWaiting() {
    std::lock_guard lock(exchangeMutex_);
    return pending_;
}

int CBridgeVkr::ExecuteCmds(uint32_t timeoutMs) {
    direct_.RaiseTimeout(timeoutMs);
    return ExecuteList(direct_);
}

// --- exchange, thread side

bool CBridgeVkr::SendBytes(const uint8_t* data, size_t size) {
    // Held for the whole frame: SendAbort may come from another thread, and its bytes must not
    // land between two chunks.
    std::lock_guard send(sendMutex_);
    // With a send size of 1000 a frame of 2500 bytes goes out as 1000, 1000 and 500. A size of 0
    // counts as 1, or the loop would never advance.
    const size_t chunk = std::max<uint32_t>(sendSize_, 1);
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(chunk, size - at);
        if (socket_.Send(data + at, n, 5000) != static_cast<int>(n)) return false;
        at += n;
    }
    return true;
}

void CBridgeVkr::SendShortMessage(uint8_t opcode, uint16_t sequence) {
    const bool v3 = wire_.version >= 3;
    uint8_t message[16] = {};
    const size_t length = v3 ? 16 : 12;
    wire_.Put16(message, bridge_wire::kMagic);
    wire_.Put16(message + 2, sequence);
    wire_.Put32(message + 4, static_cast<uint32_t>(length));
    const size_t at = bridge_wire::RequestHeaderSize(wire_.version);
    message[at] = bridge_wire::kBridgeTarget;
    message[at + 1] = opcode;
    SendBytes(message, length);
}

// The abort goes out beside a running exchange, which the bridge then ends with its status.
int CBridgeVkr::SendAbort() {
    if (!linkUp_.load()) return -1;
    uint8_t message[16] = {};
    wire_.Put16(message, bridge_wire::kMagic);
    wire_.Put16(message + 2, 0);
    size_t length = 12;
    // The last word is always least significant byte first, whatever the bridge's order.
    auto putLe32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    if (wire_.version < 3) {
        wire_.Put32(message + 4, 12);
        // The bytes become 00 00 FF 03, so bytes 10 and 11 hold target 0xFF, the bridge itself,
        // and opcode 3.
        putLe32(message + 8, 0x03FF0000);
    } else {
        length = 16;
        wire_.Put32(message + 4, 16);
        // 1023 is 0x3FF, so bytes 12 and 13 hold the same FF 03 behind the longer header.
        putLe32(message + 12, 1023);
    }
    std::lock_guard send(sendMutex_);
    return socket_.Send(message, length, 1000);
}

// Callers hold exchangeMutex_ here and sendMutex_ is taken inside it; code that holds sendMutex_
// must therefore not ask for exchangeMutex_, or two threads can block each other. The error is set
// before linkUp_ drops, so whoever sees the link down finds the reason.
void CBridgeVkr::LoseLink(const std::string& text, bool trace) {
    SetError(kConnectionLost, text);
    if (trace) Trace(text);
    linkUp_ = false;
    {
        std::lock_guard send(sendMutex_);
        socket_.Close();
    }
    logRun_ = false;
}

// One pass of the loop takes over a waiting list, sends it, checks the time limit, reads what has
// arrived and counts the watchdog. state goes from idle through sending to waiting; finish or a
// caller that gave up brings it back to idle. The list belongs to the caller, so active is touched
// only under exchangeMutex_ and while abandon_ is false.
void CBridgeVkr::ThreadSendRecv(platform::StopToken& stop) {
    const uint32_t keepAlive =
        std::clamp<uint32_t>(3 * baseTimeout_, timings_.keepAliveMinMs, timings_.keepAliveMaxMs);
    std::vector<uint8_t> frame, rx;
    rx.reserve(receiveSize_);
    int state = 0;  // 0 idle, 1 sending, 2 waiting for the reply
    CCmdList* active = nullptr;
    uint32_t timeout = 0;
    uint16_t expected = 0;
    int64_t sentAt = 0, idleSince = -1;
    int watchdog = timings_.watchdogPasses;
    bool watchdogOff = false;
    // Asked when needed: an older bridge's command sets arrive after this thread started.
    auto keepAliveAllowed = [this] {
        return wire_.version >= 3 || AcceptsOpcode(bridge_wire::kBridgeTarget, 4);
    };

    // If the caller gives up on exchange 7 and 8 is handed over, the late end of 7 finds
    // exchangeNumber_ at 8 and leaves result_ and done_ to the new one.
    uint64_t activeNumber = 0;
    auto finish = [&](int result) {
        // Called with exchangeMutex_ held. An exchange handed over after the active one is
        // still waiting to be sent: this end is not its end.
        if (!abandon_ && activeNumber == exchangeNumber_) {
            result_ = result;
            done_.Set();
        }
        state = 0;
        active = nullptr;
        idleSince = -1;
    };

    while (!stop.StopRequested() && linkUp_) {
        wake_.Wait(20);
        const int64_t now = clock_->NowMs();
        bool idleNow = false;
        {
            std::lock_guard lock(exchangeMutex_);
            if (state == 0 && pending_) {
                pending_ = false;
                abandon_ = false;
                result_ = 0;
                active = pendingList_;
                activeNumber = exchangeNumber_;
                // A copy, so the sending needs no lock and can go on even when the caller gives up
                // and frees its list.
                frame = active->Frame();
                timeout = exchangeTimeout_;
                expected = wire_.Get16(frame.data() + 2);
                state = 1;
                watchdog = timings_.watchdogPasses;
                ChannelTrace(Format("Send bus %u, %u requests", currentTarget_.load(),
                                    static_cast<unsigned>(active->Count())));
                ChannelTraceBytes("Send ", frame.data(), frame.size());
            } else if (state == 2 && abandon_ && now - sentAt <= timeout) {
                // The caller gave up: a late reply must not match.
                state = 0;
                active = nullptr;
                --expected;
                idleSince = -1;
            }
            idleNow = state == 0 && !pending_;
        }
        if (idleNow) {
            if (idleSince < 0) {
                idleSince = now;
            } else if (now - idleSince >= keepAlive) {
                // The keep-alive carries expected - 1, not the number of the last exchange, so an
                // answer to it is not taken for a reply.
                if (keepAliveAllowed())
                    SendShortMessage(bridge_wire::op::kKeepAlive, static_cast<uint16_t>(expected - 1));
                idleSince = now;
            }
        }
        if (state == 1) {
            if (!SendBytes(frame.data(), frame.size())) {
                const int error = socket_.LastError();
                const std::string text = socket_.LastErrorText();
                std::lock_guard lock(exchangeMutex_);
                SetError(kSendFailed, "Error sending message");
                TraceSocketError("send", error, text);
                // TraceSocketError has put the socket's own error in its place; the caller is to
                // read kSendFailed.
                SetError(kSendFailed, "Error sending message");
                finish(kSendFailed);
                linkUp_ = false;
                logRun_ = false;
                {
                    std::lock_guard send(sendMutex_);
                    socket_.Close();
                }
                break;
            }
            state = 2;
            sentAt = clock_->NowMs();
        }
        if (state == 2 && clock_->NowMs() - sentAt > timeout) {
            SendShortMessage(bridge_wire::op::kAbort, 0);
            std::string listText;
            {
                std::lock_guard lock(exchangeMutex_);
                // The list's text is fetched only while its caller still waits; afterwards the
                // list may be gone.
                if (!abandon_ && active) listText = active->GetText();
                SetError(kTimeoutResponse, GetErrorText(kTimeoutResponse));
                finish(kTimeoutResponse);
            }
            Trace(Format("Timeout waiting message execution:%lu ", static_cast<unsigned long>(timeout)) +
                  listText);
            --expected;
        }

        // Receive whatever is there, without waiting.
        while (linkUp_) {
            const int readable = socket_.WaitReadable(0);
            if (readable == 0) break;
            if (readable < 0) {
                TraceSocketError("Error selecting in the socket", socket_.LastError(),
                                 socket_.LastErrorText());
                std::lock_guard lock(exchangeMutex_);
                const std::string text = LastErrorText();
                LoseLink(text, false);
                finish(kConnectionLost);
                break;
            }
            watchdog = timings_.watchdogPasses;
            uint8_t header[8];
            int n = socket_.RecvAll(header, sizeof header, 1000);
            if (n != static_cast<int>(sizeof header)) {
                const bool closed = n < 0 && PeerClosed(socket_);
                std::lock_guard lock(exchangeMutex_);
                LoseLink(closed ? "socket gracefully closed" : "socket broken", !closed);
                finish(kConnectionLost);
                break;
            }
            const uint16_t magic = wire_.Get16(header);
            const uint16_t sequence = wire_.Get16(header + 2);
            const uint32_t word = wire_.Get32(header + 4);
            // Such a frame is read without a body: its word is a status that ends the exchange,
            // except for 1, after which the wait goes on.
            if (magic == bridge_wire::kMagicSwapped) {
                std::lock_guard lock(exchangeMutex_);
                if (sequence == expected && word != 1 && state == 2) {
                    SetError(static_cast<int>(word), GetSdoAbortText(word));
                    finish(static_cast<int>(word));
                }
                continue;
            }
            if (magic != bridge_wire::kMagic) {
                // Unknown data: drop what is waiting, the stream cannot be resynchronised
                // on anything else.
                socket_.DiscardPending();
                continue;
            }
            // The word is the whole length with its 8-byte header, so less than 8 is impossible,
            // and the upper bound keeps a bad length from sizing the buffer.
            if (word < 8 || word > largestMessage_ + 8u) {
                socket_.DiscardPending();
                std::lock_guard lock(exchangeMutex_);
                if (state == 2 && sequence == expected) {
                    SetError(kWrongData, GetErrorText(kWrongData));
                    finish(kWrongData);
                }
                continue;
            }
            rx.assign(header, header + 8);
            rx.resize(word);
            n = word > 8 ? socket_.RecvAll(rx.data() + 8, word - 8, 5000) : 0;
            if (n != static_cast<int>(word - 8)) {
                const bool closed = n < 0 && PeerClosed(socket_);
                std::lock_guard lock(exchangeMutex_);
                LoseLink(closed ? "socket gracefully closed" : "socket broken", !closed);
                finish(kConnectionLost);
                break;
            }
            if (rx.capacity() > receiveSize_ * 4u) rx.shrink_to_fit();
            std::lock_guard lock(exchangeMutex_);
            // A late reply has been read to its end all the same, so the stream stands at the next
            // header.
            if (state != 2 || sequence != expected || abandon_ || !active) continue;
            // Parsed with the lock held: the caller needs it to abandon the exchange, so the list
            // cannot go away while it is being filled.
            const bool whole = active->ParseReply(rx.data() + 8, rx.data() + rx.size(), ChannelTraceOn());
            if (whole) {
                finish(0);
            } else {
                SetError(kWrongData, GetErrorText(kWrongData));
                finish(kWrongData);
            }
        }
        if (!linkUp_) break;

        // Counts passes without data while a reply is due. With watchdogPasses at 50, the 50th
        // pass sends a keep-alive and the 100th gives the link up; data in between starts the
        // count again. Where the bridge does not accept the keep-alive the watchdog is turned off,
        // and only the exchange's time limit remains.
        if (state == 2 && !watchdogOff) {
            --watchdog;
            if (watchdog == 0) {
                if (keepAliveAllowed())
                    SendShortMessage(bridge_wire::op::kKeepAlive, static_cast<uint16_t>(expected - 1));
                else
                    watchdogOff = true;
            } else if (watchdog <= -timings_.watchdogPasses) {
                std::lock_guard lock(exchangeMutex_);
                LoseLink("bridge does not respond", true);
                finish(kConnectionLost);
                break;
            }
        }
    }
    // An exchange still waiting when the thread stops gets its answer now.
    std::lock_guard lock(exchangeMutex_);
    if (state != 0 || pending_) {
        pending_ = false;
        if (!abandon_) {
            // A stop with the link still up reads as kNotConnected, otherwise as kConnectionLost.
            // Without this answer the caller would sit out its full wait.
            result_ = linkUp_ ? kNotConnected : kConnectionLost;
            done_.Set();
        }
    }
}

}  // namespace transport
