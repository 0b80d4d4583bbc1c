/*
 * Runs register exchanges over a serial Modbus RTU line, from opening the port to checking each
 * reply. A register call passes through Locked, which takes portMutex_, clears the result fields
 * and fills in the default node, then through a frame builder into Transact, which sends, receives
 * and retries. The builders share sendBuffer_ and recvBuffer_, so the mutex must stay held until
 * the reply is used. settings_ holds the wanted line values, the live fields those applied, and
 * SetupPort brings them together. After a failed reply, lateReplyPossible_ makes a later request
 * wait for silence, so that an old answer is not taken for its own.
 */
#include "transport/ModbusRtu.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/ProgramSwitches.h"
#include "platform/Prompt.h"
#include "transport/ModbusCodes.h"
#include "transport/ModbusCrc.h"
#include "transport/ModbusTexts.h"
#include "transport/ModbusWire.h"

using namespace foundation;

namespace transport {

namespace {

// The CRC goes out low byte first, so 0x1234 is stored as 0x34, 0x12. frame needs room for two
// bytes beyond length.
void PutCrc(uint8_t* frame, size_t length) {
    const uint16_t crc = ModbusCrc16(frame, length);
    frame[length] = static_cast<uint8_t>(crc);
    frame[length + 1] = static_cast<uint8_t>(crc >> 8);
}

bool CrcMatches(const uint8_t* frame, size_t length) {
    const uint16_t crc = ModbusCrc16(frame, length);
    return frame[length] == static_cast<uint8_t>(crc) && frame[length + 1] == static_cast<uint8_t>(crc >> 8);
}

char ParityLetter(uint8_t parity) {
    static const char kLetters[] = {'N', 'O', 'E', 'M', 'S'};
    return parity < 5 ? kLetters[parity] : 'N';
}

// Errors with which the system refuses a write because the device is gone (adapter unplugged).
bool IsDeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

}  // namespace

CModbusRtu::CModbusRtu(CErrorPair* owner, int channelIndex) : CModbusChannel(owner, channelIndex) {}

CModbusRtu::~CModbusRtu() {
    ClosePort();
}

void CModbusRtu::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------------------------------
// Port set-up

int CModbusRtu::ApplyLineSettings() {
    // The setting is a code, not a count: 0 means one stop bit, any other value two.
    const int stopBits = liveStopBits_ == 0 ? 1 : 2;
    if (port_.Configure(liveBaud_, ParityLetter(liveParity_), liveDataBits_, stopBits) != 0) {
        detailText_ = port_.LastErrorText();
        return rtu_code::kSetParametersFailed;
    }
    return 0;
}

// Opens the port and applies the live values; a failure in a later step closes it again, so that
// open_ and the port's own state agree. open_ is set only after all steps succeed, and without it
// Locked refuses an exchange.
int CModbusRtu::OpenPort(bool silent) {
    resultCode_ = 0;
    detailText_.clear();
    if (open_) return 0;
    if (port_.IsOpen()) return resultCode_ = rtu_code::kPortNotClosed;
    if (port_.Open(livePortName_) != 0) {
        detailText_ = port_.LastErrorText();
        // "busy" only when another user holds it: a port that is gone or refused says why.
        if (!silent)
            platform::Prompts().MessageBox(
                port_.LastError() == EBUSY ? std::string("Serial port busy")
                                           : "Serial port not available:\r\n" + detailText_,
                platform::SerialPort::DevicePath(livePortName_), platform::MB_OK | platform::MB_ICONERROR);
        return resultCode_ = rtu_code::kOpenFailed;
    }
    port_.Purge(true, true);
    int rc = ApplyLineSettings();
    if (rc == 0 && !SetCommTimeouts(configuredTimeout_)) rc = rtu_code::kSetTimeoutsFailed;
    if (rc == 0 && liveRtsControl_ == 3 && port_.SetRs485(true) != 0) {
        // Direction control the port cannot give would make every exchange fail unseen.
        detailText_ = port_.LastErrorText();
        rc = rtu_code::kSetEventsFailed;
    }
    if (rc != 0) {
        port_.Close();
        return resultCode_ = static_cast<uint32_t>(rc);
    }
    open_ = true;
    lateReplyPossible_ = false;
    state_ = 0;
    errorCounter_ = 0;
    if (g_LogErrors.load()) errorLog_.Create(livePortName_);
    return 0;
}

void CModbusRtu::ClosePort() {
    if (port_.IsOpen()) {
        port_.Purge(true, true);
        port_.Close();
    }
    errorLog_.Close();
    open_ = false;
    lateReplyPossible_ = false;
}

// Also called from SetupPort, which already holds portMutex_, so the mutex must let the thread
// that owns it lock it again.
int CModbusRtu::ClosePortLocked() {
    platform::TimedLock lock(portMutex_, 3000);
    if (!lock) return rtu_code::kPortBusy;
    ClosePort();
    return 0;
}

bool CModbusRtu::SetCommTimeouts(uint32_t ms) {
    currentTimeout_ = ms;
    // Writes may take the line time of the frame on top of the time-out.
    const uint32_t perByte = liveBaud_ ? 11000 / liveBaud_ : 0;
    // At 11 bits per byte, 11000 / baud is the milliseconds per byte, rounded down: 9 at 1200
    // baud, 1 at 9600 and 0 above 11000, where only the time-out itself remains. Reads do not use
    // this sum: Receive waits for currentTimeout_ alone.
    port_.SetWriteTimeout(ms + perByte * static_cast<uint32_t>(kFrameBufferSize));
    return true;
}

// Compares the arguments with the live values and touches the port only for what differs. A new
// port name closes the old port first and opens the new one at the end, once all live values are
// stored, because OpenPort works from them.
int CModbusRtu::SetupPort(const std::string& portName, uint32_t baud, uint8_t parity, uint8_t dataBits,
                          uint8_t stopBits, uint8_t rtsControl, uint32_t receiveTimeoutMs, bool silent) {
    // A time-out change comes from the window thread while the cyclic or guard thread may be
    // mid-exchange on the same port.
    platform::TimedLock lock(portMutex_, 3000);
    if (!lock) return rtu_code::kPortBusy;
    resultCode_ = 0;
    detailText_.clear();
    bool reopen = false;
    if (portName != livePortName_) {
        if (open_ && ClosePortLocked() != 0) return rtu_code::kPortBusy;
        // Linux device paths are longer than COM names; keep them whole up to a sane bound.
        livePortName_ = portName.substr(0, 255);
        reopen = true;
    }
    if (baud != liveBaud_ || dataBits != liveDataBits_ || parity != liveParity_ ||
        stopBits != liveStopBits_ || rtsControl != liveRtsControl_) {
        const bool rtsChanged = rtsControl != liveRtsControl_;
        liveBaud_ = baud;
        liveDataBits_ = dataBits;
        liveParity_ = parity;
        liveStopBits_ = stopBits;
        liveRtsControl_ = rtsControl;
        // With the port closed or about to be reopened, storing the values is enough, because
        // OpenPort applies them.
        if (open_ && !reopen) {
            const int rc = ApplyLineSettings();
            if (rc != 0) return resultCode_ = static_cast<uint32_t>(rc);
            // Only a failure to switch RS-485 control on counts as an error; one while switching
            // it off does not stop the set-up.
            if (rtsChanged && port_.SetRs485(rtsControl == 3) != 0 && rtsControl == 3) {
                detailText_ = port_.LastErrorText();
                return resultCode_ = rtu_code::kSetEventsFailed;
            }
            SetCommTimeouts(currentTimeout_);
        }
    }
    if (receiveTimeoutMs != configuredTimeout_) {
        // 0 selects 2000 ms and 1 is raised to 2, so the stored time-out is at least 2.
        configuredTimeout_ = receiveTimeoutMs == 0 ? 2000 : (receiveTimeoutMs < 2 ? 2 : receiveTimeoutMs);
        if (open_ && !SetCommTimeouts(configuredTimeout_)) return resultCode_ = rtu_code::kSetTimeoutsFailed;
    }
    // A failed open is not returned from here: it stays in resultCode_ with open_ false, which is
    // what Connect looks at.
    if (reopen) OpenPort(silent);
    return 0;
}

int CModbusRtu::SetupFromSettings(uint32_t receiveTimeoutMs, bool silent) {
    return SetupPort(settings_.portName, settings_.baud, settings_.parity, settings_.dataBits,
                     settings_.stopBits, settings_.rtsControl, receiveTimeoutMs, silent);
}

int CModbusRtu::Connect(bool silent) {
    if (connected_) return 0;
    const int rc = SetupFromSettings(settings_.receiveTimeout, silent);
    if (rc != 0) return rc;
    if (!open_) {
        // A reopen that the set-up tried has already failed (and told the user).
        if (resultCode_ != 0) return static_cast<int>(resultCode_);
        const int opened = OpenPort(silent);
        if (opened != 0) return opened;
    }
    connected_ = true;
    return 0;
}

int CModbusRtu::Disconnect() {
    // Cleared before the wait for the port and set again if the lock is not obtained, since the
    // port then stays open.
    connected_ = false;
    platform::TimedLock lock(portMutex_, 3000);
    if (!lock) {
        connected_ = true;
        return rtu_code::kPortBusy;
    }
    ClosePort();
    return 0;
}

int CModbusRtu::SetTimeout(uint32_t ms, uint16_t* outTimeout, uint8_t* outFlag) {
    int rc = 0;
    {
        OwnerErrorGuard keep(owner_);
        rc = SetupFromSettings(ms, false);
    }
    settings_.receiveTimeout = ms;
    if (outTimeout && outFlag) {
        *outTimeout = static_cast<uint16_t>(ms);
        *outFlag = 1;
    }
    return rc;
}

// ---------------------------------------------------------------------------------------
// Frame exchanges

int CModbusRtu::Send(const uint8_t* frame, size_t length) {
    // Input left from earlier traffic is discarded so that it cannot be read as the start of this
    // request's reply.
    port_.Purge(true, true);
    ChannelTraceBytes("Send ", frame, length);
    int written = port_.Write(frame, length);
    if (written < 0) {
        if (IsDeviceGone(port_.LastError())) {
            detailText_ = port_.LastErrorText();
            return rtu_code::kDeviceGone;
        }
        ChannelTrace(" " + port_.LastErrorText());
        port_.Purge(true, true);
        Sleep(15);
        ChannelTraceBytes("Send ", frame, length);
        written = port_.Write(frame, length);
        if (written < 0) {
            detailText_ = port_.LastErrorText();
            ChannelTrace(port_.LastErrorText());
            Sleep(15);
            port_.Purge(true, true);
            return rtu_code::kWriteFailed;
        }
    }
    if (static_cast<size_t>(written) < length) {
        port_.Purge(true, true);
        detailText_ = Format("%s (%lu written : %lu to write)", kModbusWriteFailureText,
                             static_cast<unsigned long>(written), static_cast<unsigned long>(length));
        return rtu_code::kShortWrite;
    }
    return 0;
}

// Too few bytes, including none, give kReceiveShort; got tells the cases apart, 0 for silence and
// for example 2 of 3 for a broken reply. Only a port error gives kReceiveFailed.
int CModbusRtu::Receive(uint8_t* into, size_t count, size_t* got) {
    const int n = port_.Read(into, count, currentTimeout_);
    if (got) *got = n > 0 ? static_cast<size_t>(n) : 0;
    if (n < 0) {
        detailText_ = port_.LastErrorText();
        return rtu_code::kReceiveFailed;
    }
    return static_cast<size_t>(n) < count ? rtu_code::kReceiveShort : 0;
}

std::chrono::milliseconds CModbusRtu::QuietWindow() const {
    // The time for a full frame buffer at 11 bits per byte, rounded up. It is added to the
    // time-out but capped at it: with a time-out of 500, a frame time of 300 gives a window of 800
    // and one of 2000 gives 1000.
    const uint32_t frameMs =
        liveBaud_ ? static_cast<uint32_t>((kFrameBufferSize * 11000 + liveBaud_ - 1) / liveBaud_) : 0;
    return std::chrono::milliseconds(currentTimeout_ + std::min(frameMs, currentTimeout_));
}

void CModbusRtu::ExpectLateReply(std::chrono::steady_clock::time_point sentAt) {
    // The answer to that request may arrive up to one time-out after its own time-out.
    const auto from =
        std::max(std::chrono::steady_clock::now(), sentAt + std::chrono::milliseconds(currentTimeout_));
    // While a late reply is already expected, the start of the quiet period is never moved
    // earlier. With a time-out of 500 ms, a bad reply 200 ms after sending puts it at 500 ms after
    // sending; a call 700 ms after sending puts it at that moment.
    quietFrom_ = lateReplyPossible_ ? std::max(quietFrom_, from) : from;
    lateReplyPossible_ = true;
}

// Reads and drops input until the line has been silent for a whole window counted from quietFrom_.
// It must run before a different request is sent, with the port held; otherwise an old answer from
// the same slave to the same function could pass for the new one.
bool CModbusRtu::AwaitQuietLine() {
    using std::chrono::steady_clock;
    const auto window = QuietWindow();
    // A line that keeps talking (a second master, a babbling adapter) fails the call
    // rather than hold the port for ever.
    const auto giveUp = steady_clock::now() + 4 * window;
    auto quietUntil = quietFrom_ + window;
    size_t dropped = 0;
    uint8_t scratch[kFrameBufferSize];
    bool quiet = true;
    for (;;) {
        const auto now = steady_clock::now();
        const auto left =
            quietUntil > now ? std::chrono::ceil<std::chrono::milliseconds>(quietUntil - now).count() : 0;
        // Bytes already waiting came at an unknown time: they count as heard now.
        int n = port_.Read(scratch, 1, static_cast<uint32_t>(left));
        if (n <= 0) break;  // silent to the end of the window (a failed port shows in the send)
        const int more = port_.Read(scratch + 1, sizeof scratch - 1, 0);
        if (more > 0) n += more;
        ChannelTraceBytes("Recv ", scratch, static_cast<size_t>(n));
        dropped += static_cast<size_t>(n);
        // Each byte heard starts the window anew. With a window of 800 ms the call gives up after
        // about 3200 ms of continued traffic.
        quietUntil = steady_clock::now() + window;
        if (steady_clock::now() >= giveUp) {
            quiet = false;
            break;
        }
    }
    if (dropped != 0) ChannelTrace(Format("Recv %zu late byte(s) dropped", dropped));
    if (!quiet) {
        detailText_ = Format("the line did not fall silent for %lld ms: request not sent",
                             static_cast<long long>(window.count()));
        // lateReplyPossible_ stays set on this path, so the next request waits for silence again.
        return false;
    }
    lateReplyPossible_ = false;
    return true;
}

// The text comes from detailText_, or from resultCode_ when that is empty. Transact calls this
// before Locked stores the new result, so detailText_ must be filled first.
void CModbusRtu::SetOwnerFromDetail(int code) {
    if (owner_) owner_->Set(code, GetErrorText(0));
}

namespace {

// What tells the functions apart when an exchange fails.
struct FunctionCodes {
    int exception;  // the drive answered with an exception
    int crc;        // the reply's CRC is wrong
    int echo;       // a write reply does not echo the request's address and word
    const char* logText;
};

FunctionCodes CodesOf(uint8_t function) {
    switch (function) {
        case modbus_function::kReadHoldingRegisters:
            return {rtu_code::kReadException, rtu_code::kReadCrc, 0, "Errore lettura word(s)"};
        case modbus_function::kWriteMultipleRegisters:
            return {rtu_code::kWriteException, rtu_code::kWriteCrc, rtu_code::kWriteEcho,
                    "Errore scrittura word(s)"};
        default:
            return {rtu_code::kWriteSingleException, rtu_code::kWriteSingleCrc, rtu_code::kWriteSingleEcho,
                    "Errore scrittura word"};
    }
}

}  // namespace

// Sends the finished frame in sendBuffer_, whose length includes the CRC, and leaves the reply in
// recvBuffer_. count serves the error text only. The caller must hold the port and have
// retryCount_ above 0: without an attempt, code stays 0 and recvBuffer_ holds no reply to this
// request.
int CModbusRtu::Transact(size_t length, uint8_t slave, uint16_t address, uint16_t count) {
    const uint8_t* request = sendBuffer_;
    const uint8_t function = request[1];
    const FunctionCodes codes = CodesOf(function);
    uint8_t* reply = recvBuffer_;
    int code = 0;
    // A retry after a plain time-out sends the same request, whose late answer is as good as
    // the retry's own: it need not wait for the line to fall silent.
    bool sameRequestMayAnswer = false;
    bool lateReplyInCall = false;
    std::chrono::steady_clock::time_point sentAt;
    for (uint32_t attempt = 0; attempt < retryCount_; ++attempt) {
        if (attempt > 0) Sleep(pause_);
        if (lateReplyPossible_ && !sameRequestMayAnswer && !AwaitQuietLine()) {
            state_ = 3;
            return rtu_code::kReceiveFailed;
        }
        code = Send(request, length);
        if (code != 0) {
            state_ = 3;
            return code;
        }
        sentAt = std::chrono::steady_clock::now();
        size_t heard = 0;
        // Slave, function and one more byte begin each kind of reply. The third byte is the byte
        // count, the exception code or the high byte of the echoed address, depending on the
        // second.
        code = Receive(reply, 3, &heard);
        // Only complete silence qualifies. After a partial or wrong reply more bytes may still be
        // arriving, so the retry first waits for a quiet line.
        sameRequestMayAnswer = code == rtu_code::kReceiveShort && heard == 0;
        if (code == 0) {
            if (reply[0] != slave) {
                ChannelTraceBytes("Recv ", reply, 3);
                detailText_ =
                    Format("(dati.BuffRecv)[0]='%d'!=NumeroSlave='%d' in reading data", reply[0], slave);
                code = rtu_code::kWrongSlave;
            } else if ((reply[1] & 0x7F) != function) {
                ChannelTraceBytes("Recv ", reply, 3);
                detailText_ =
                    Format("(dati.BuffRecv)[1]!='%d'!=func='%d' in reading data", reply[1] & 0x7F, function);
                code = rtu_code::kWrongFunction;
            } else if (reply[1] & modbus_function::kExceptionFlag) {
                Receive(reply + 3, 2);
                ChannelTraceBytes("Recv ", reply, 5);
                const char* text = GetFileTransferErrorText(reply[2]);
                detailText_ =
                    function == modbus_function::kWriteSingleRegister
                        ? Format("Modbus func. 6 register %d: error 0x%02X (%s)", address, reply[2], text)
                        : Format("Modbus func. %d register %d words %d: error 0x%02X (%s)", function, address,
                                 count, reply[2], text);
                // An exception is an answer, so the request is not repeated: the call ends here
                // even with attempts left.
                LogError(detailText_, static_cast<uint32_t>(codes.exception));
                SetOwnerFromDetail(codes.exception);
                if (lateReplyInCall) ExpectLateReply(sentAt);
                state_ = 3;
                return codes.exception;
            } else {
                // A read reply announces its byte count (at most 255, so the whole reply fits
                // the receive buffer); a write reply echoes address and word.
                const size_t rest = function == modbus_function::kReadHoldingRegisters
                                        ? static_cast<size_t>(reply[2]) + 2
                                        : 5;
                code = Receive(reply + 3, rest);
                ChannelTraceBytes("Recv ", reply, 3 + rest);
                // The CRC covers all but the last two of the 3 + rest bytes, hence 1 + rest. For
                // two registers reply[2] is 4, rest is 6 and the reply has 9 bytes, 7 of them
                // covered; a write reply has 8 with 6 covered.
                if (code == 0 && !CrcMatches(reply, 1 + rest)) {
                    ChannelTrace("Recv  Wrong crc");
                    code = codes.crc;
                }
            }
        }
        if (code == 0) break;
        ++errorCounter_;
        LogError(codes.logText, static_cast<uint32_t>(code));
        if (code != rtu_code::kReceiveFailed) {
            lateReplyInCall = true;
            ExpectLateReply(sentAt);
        }
    }
    // Even when a retry was answered, one of the answers may still be on its way.
    if (lateReplyInCall) ExpectLateReply(sentAt);
    // Bytes 2 to 5 hold the address and the value or register count, which a write reply must
    // repeat. The check follows the loop, so a wrong echo is reported without a retry.
    if (code == 0 && function != modbus_function::kReadHoldingRegisters &&
        std::memcmp(reply + 2, request + 2, 4) != 0)
        code = codes.echo;
    if (code != 0) state_ = 3;
    return code;
}

int CModbusRtu::ExchangeRead(uint16_t address, uint16_t count, void* buffer, uint8_t slave) {
    if (count == 0 || count > kMaxReadRegisters) {
        detailText_ = Format("Modbus func. 3 register %d words %d: count outside 1..%d", address, count,
                             kMaxReadRegisters);
        state_ = 3;
        return rtu_code::kReadCountInvalid;
    }
    if (retryCount_ == 0) return 0;  // no attempt: nothing sent, nothing to check
    PutRequestHead(sendBuffer_, slave, modbus_function::kReadHoldingRegisters, address, count);
    PutCrc(sendBuffer_, 6);
    const int code = Transact(8, slave, address, count);
    if (code != 0) return code;
    const uint8_t* reply = recvBuffer_;
    const unsigned byteCount = reply[2];
    // A matching CRC shows that the reply arrived intact, not that it fits the question. For count
    // 2, a byte count of 3 is missing data and 6 is too much; nothing is copied to the caller in
    // either case.
    if (byteCount < 2u * count) {
        ChannelTrace("Recv Missing data");
        state_ = 3;
        return rtu_code::kReadMissingData;
    }
    if (byteCount > 2u * count) {
        ChannelTrace("Recv Too much data");
        state_ = 3;
        return rtu_code::kReadTooMuchData;
    }
    CopyRegisterWords(reply + 3, static_cast<uint8_t*>(buffer), count, rawWordOrder_);
    state_ = 0;
    return 0;
}

int CModbusRtu::ExchangeWrite(uint16_t address, uint16_t count, const void* data, uint8_t slave) {
    if (count == 0 || count > kMaxWriteRegisters) {
        detailText_ = Format("Modbus func. 16 register %d words %d: count outside 1..%d", address, count,
                             kMaxWriteRegisters);
        state_ = 3;
        return rtu_code::kWriteEcho;
    }
    if (retryCount_ == 0) return 0;
    uint8_t* request = sendBuffer_;
    PutRequestHead(request, slave, modbus_function::kWriteMultipleRegisters, address, count);
    request[6] = static_cast<uint8_t>(2 * count);
    CopyRegisterWords(static_cast<const uint8_t*>(data), request + 7, count, rawWordOrder_);
    // For two registers the byte count is 4 and length is 11, so 13 bytes are sent with the CRC.
    const size_t length = 7 + 2u * count;
    PutCrc(request, length);
    const int code = Transact(length + 2, slave, address, count);
    if (code == 0) state_ = 0;
    return code;
}

int CModbusRtu::ExchangeWriteSingle(uint16_t address, uint16_t value, uint8_t slave) {
    if (retryCount_ == 0) return 0;
    // In raw word order the value goes out low byte first.
    const uint16_t word = rawWordOrder_ ? static_cast<uint16_t>(value << 8 | value >> 8) : value;
    // In raw order 0x1234 becomes the word 0x3412. Transact compares the echo with the request as
    // sent, so the swap does not upset that check.
    PutRequestHead(sendBuffer_, slave, modbus_function::kWriteSingleRegister, address, word);
    PutCrc(sendBuffer_, 6);
    const int code = Transact(8, slave, address, 1);
    if (code == 0) state_ = 0;
    return code;
}

// Obtains the port, checks that it is open and replaces slave 0 by node_ before the exchange runs.
// kPortBusy is returned without being stored, as the result fields then belong to the thread that
// holds the port.
template <class Exchange>
int CModbusRtu::Locked(uint8_t slave, Exchange exchange) {
    // The result fields belong to whoever holds the port: another thread's exchange may be
    // writing them (the node guard beside a window's read).
    platform::TimedLock lock(portMutex_, 2000);
    if (!lock) return rtu_code::kPortBusy;
    detailText_.clear();
    resultCode_ = 0;
    if (!open_) {
        state_ = 255;
        return resultCode_ = rtu_code::kPortClosed;
    }
    if (slave == 0) slave = node_;
    resultCode_ = static_cast<uint32_t>(exchange(slave));
    return static_cast<int>(resultCode_);
}

int CModbusRtu::ReadRegisters(uint16_t address, uint16_t count, void* buffer, uint8_t slave) {
    return Locked(slave, [&](uint8_t s) { return ExchangeRead(address, count, buffer, s); });
}

int CModbusRtu::WriteRegisters(uint16_t address, uint16_t count, const void* data, uint8_t slave) {
    return Locked(slave, [&](uint8_t s) { return ExchangeWrite(address, count, data, s); });
}

int CModbusRtu::WriteRegisterFrame(uint16_t address, uint16_t value, uint8_t slave) {
    return Locked(slave, [&](uint8_t s) { return ExchangeWriteSingle(address, value, s); });
}

int CModbusRtu::ReadBytes(uint8_t slave, uint16_t address, uint8_t byteCount, void* buffer) {
    // An odd count reads a whole register: pad locally, never past the caller's buffer.
    uint8_t local[256];
    // 5 bytes need 3 registers, of which 6 bytes land in local and 5 are copied. The largest
    // count, 255, gives 128 registers, which is exactly the 256 bytes of local.
    const uint16_t registers = static_cast<uint16_t>((byteCount + 1) / 2);
    const int rc = ReadRegisters(address, registers, local, slave);
    if (rc == 0) std::memcpy(buffer, local, byteCount);
    return rc;
}

// ---------------------------------------------------------------------------------------
// Texts and logs

std::string CModbusRtu::GetErrorText(int code) const {
    std::string text = "Modbus:";
    if (code == 0)
        text += detailText_.empty() ? ModbusRtuCodeText(static_cast<int>(resultCode_)) : detailText_;
    else
        text += ModbusRtuCodeText(code);
    return CutUtf8(text, 254);
}

int CModbusRtu::GetErrorText(char* buffer, int code) const {
    if (!buffer) return 500;
    const std::string text = GetErrorText(code);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<int>(text.size());
}

void CModbusRtu::LogError(const std::string& text, uint32_t code) {
    errorLog_.Append(state_, text, code);
}

// ---------------------------------------------------------------------------------------
// Register access for the SDO, domain and identification layers

int CModbusRtu::RegRead(uint8_t slave, uint16_t address, uint16_t count, void* buffer) {
    return ReadRegisters(address, count, buffer, slave);
}

int CModbusRtu::RegWrite(uint8_t slave, uint16_t address, uint16_t count, const void* data) {
    return WriteRegisters(address, count, data, slave);
}

int CModbusRtu::RegWriteSingle(uint8_t slave, uint16_t address, uint16_t value) {
    return WriteRegisterFrame(address, value, slave);
}

void CModbusRtu::SdoBeginInitiateDownload() {
    // The time-out is only ever raised: 2000 is saved and becomes 6000, while 8000 is left alone
    // and the matching end call then changes nothing.
    if (settings_.receiveTimeout < 6000) {
        sdoSavedTimeout_ = settings_.receiveTimeout;
        sdoTimeoutRaised_ = true;
        SetTimeout(6000, nullptr, nullptr);
    }
}

void CModbusRtu::SdoEndInitiateDownload() {
    // The longer time-out is for the initiate exchange only.
    if (sdoTimeoutRaised_) {
        sdoTimeoutRaised_ = false;
        SetTimeout(sdoSavedTimeout_, nullptr, nullptr);
    }
}

void CModbusRtu::SdoBeginUpload() {
    // A second begin without an end must not save the 1 set here in place of the real count.
    if (!sdoUploadActive_) savedRetryCount_ = retryCount_;
    sdoUploadActive_ = true;
    retryCount_ = 1;
}

void CModbusRtu::SdoEndUpload() {
    if (!sdoUploadActive_) return;
    sdoUploadActive_ = false;
    // A saved count of 0 comes back as 1, so exchanges after an upload make at least one attempt.
    retryCount_ = savedRetryCount_ ? savedRetryCount_ : 1;
}

// ---------------------------------------------------------------------------------------
// Domain transfers

bool CModbusRtu::IsStartRefused(int code) const {
    // Transact gives this code for an exception reply to a multiple-register write; exceptions to
    // reads and single writes carry codes of their own.
    return code == rtu_code::kWriteException;
}

int CModbusRtu::DomainBegin() {
    if (!open_) {
        state_ = 255;
        return rtu_code::kPortClosed;
    }
    // Held until DomainEnd, so that no other thread's exchange comes between the blocks; register
    // calls made meanwhile lock it again from the same thread. On a non-zero return nothing is
    // held, and DomainEnd must not be called.
    if (!portMutex_.LockFor(2000)) return rtu_code::kPortBusy;
    resultCode_ = 0;
    return 0;
}

void CModbusRtu::DomainEnd() {
    portMutex_.Unlock();
}

int CModbusRtu::SendTerminate(uint8_t slave, uint16_t address) {
    // WriteRegisters clears both fields on entry. They are put back so that the transfer's own
    // result stays the reported one, while the outcome of the terminate message is only returned.
    const uint32_t kept = resultCode_;
    const std::string keptDetail = detailText_;
    const uint8_t message[2] = {0x80, 0x00};
    const int rc = WriteRegisters(address, 1, message, slave);
    resultCode_ = kept;
    detailText_ = keptDetail;
    return rc;
}

int CModbusRtu::WriteEmptyBlock(uint8_t slave, uint16_t address) {
    // The two bytes reach the line in this order only while raw word order is set; otherwise they
    // count as one little-endian register value.
    const uint8_t block[2] = {0x30, 0x00};
    return WriteRegisters(address, 1, block, slave);
}

}  // namespace transport
