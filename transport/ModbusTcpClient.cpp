/*
 * Builds Modbus TCP requests in a fixed buffer, sends them and checks the replies. Each public
 * operation validates its arguments, fills request_ through PutHeader, sets the two lengths and
 * hands over to Transact, which drains old input, sends, and collects frames until one carries the
 * current transaction id or the time-out passes. The reply stays in reply_, from which the
 * operation takes its data. The outcome is kept in result_ and lastException_, which
 * LastUnanswered reads afterwards. The buffers are shared by all operations, so calls must not
 * overlap.
 */
#include "transport/ModbusTcpClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "transport/ChannelTrace.h"
#include "transport/ModbusCodes.h"
#include "transport/ModbusTexts.h"
#include "transport/ModbusWire.h"

namespace transport {

void CModbusTcpClient::CopyRegisters(const uint8_t* from, uint8_t* to, uint16_t count) const {
    CopyRegisterWords(from, to, count, raw_);
}

// Writes six bytes of transaction id, protocol and length, then unit, function, address and one
// word, 12 in all. The length argument counts only what follows the length field, so a read passes
// 6. The id may wrap at 65535, since it is compared only with the current request.
size_t CModbusTcpClient::PutHeader(uint8_t function, uint16_t address, uint16_t word, uint16_t length) {
    ++transactionId_;
    PutBe16(request_, transactionId_);
    PutBe16(request_ + 2, 0);  // protocol identifier
    PutBe16(request_ + 4, length);
    PutRequestHead(request_ + 6, unitId, function, address, word);
    return 12;
}

void CModbusTcpClient::DrainReceive() {
    // Leftovers of a transaction that timed out must not be taken for the next reply.
    if (socket_.IsOpen() && socket_.WaitReadable(0) == 1) socket_.DiscardPending();
}

uint32_t CModbusTcpClient::MsLeft(std::chrono::steady_clock::time_point deadline) {
    // Rounded up: a wait must never end before the time-out has passed.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already passed gives a negative count, which would turn into a huge unsigned
    // wait; it becomes 0 instead.
    return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

int CModbusTcpClient::ReceiveFrame(std::chrono::steady_clock::time_point deadline, size_t& received,
                                   size_t& surplus) {
    // TCP may split a reply: gather the header, then as much as its length field announces
    // (bounded by the buffer), until the time-out.
    received = 0;
    surplus = 0;
    int got = socket_.RecvAll(reply_, 7, MsLeft(deadline));
    if (got < 0) return got;
    received = static_cast<size_t>(got);
    if (received < 7) return 0;
    // The length field includes the unit id, which is already read as the seventh header byte. A
    // reply with two registers announces 7, so 6 more bytes are read, 13 in total. The zero check
    // keeps the subtraction from wrapping.
    const size_t announced = static_cast<size_t>(reply_[4] << 8 | reply_[5]);
    const size_t body = announced > 0 ? announced - 1 : 0;
    // At most 253 bytes fit behind the header: a frame announcing 300 has a body of 299, of which
    // 253 are stored and 46 reported as surplus.
    const size_t rest = std::min(body, kReplyBufferSize - 7);
    got = socket_.RecvAll(reply_ + 7, rest, MsLeft(deadline));
    if (got < 0) return got;
    received += static_cast<size_t>(got);
    if (static_cast<size_t>(got) == rest) surplus = body - rest;
    return 0;
}

// Reads in pieces of up to 256 bytes, so 600 go as 256, 256 and 88. When nothing more comes by the
// deadline it returns 0, not a failure, and Transact goes on to its next wait.
int CModbusTcpClient::DropBytes(size_t count, std::chrono::steady_clock::time_point deadline) {
    uint8_t scratch[256];
    while (count > 0) {
        const int got = socket_.RecvAll(scratch, std::min(count, sizeof scratch), MsLeft(deadline));
        if (got <= 0) return got;
        count -= static_cast<size_t>(got);
    }
    return 0;
}

int CModbusTcpClient::Transact(int function, uint16_t address, size_t expected) {
    lastException_ = 0;
    // A success leaves no text of an earlier failure behind.
    errorText_.clear();
    ChannelTraceBytes("Send ", request_, requestLength_);
    DrainReceive();
    const int sent = socket_.Send(request_, requestLength_, timeout_);
    if (sent < 0) {
        errorText_ = std::string(ModbusTcpCodeText(kSendError)) + ":" + socket_.LastErrorText();
        return kSendError;
    }
    if (static_cast<size_t>(sent) < requestLength_) {
        errorText_ = ModbusTcpCodeText(kShortSend);
        return kShortSend;
    }
    // Frames of earlier transactions (late replies) are skipped until this one's reply or
    // the time-out: a client one reply behind would otherwise stay behind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_);
    bool skipped = false;
    size_t received = 0;
    size_t surplus = 0;
    for (;;) {
        // Each wait gets only what is left of the single deadline: if a late frame takes 1500 of
        // 2000 ms, at most 500 remain. Late replies therefore cannot prolong the exchange.
        const int ready = socket_.WaitReadable(MsLeft(deadline));
        if (ready < 0) {
            errorText_ = std::string(ModbusTcpCodeText(kWaitError)) + ":" + socket_.LastErrorText();
            return kWaitError;
        }
        if (ready == 0) {
            // Once a foreign frame was skipped, running out of time is reported as a wrong
            // transaction rather than as the plain time-out 0.
            if (skipped) {
                errorText_ = ModbusTcpCodeText(kWrongTransaction);
                return kWrongTransaction;
            }
            errorText_ = function == modbus_function::kWriteMultipleRegisters
                             ? Format("select(%lu): timeout waiting slave response",
                                      static_cast<unsigned long>(timeout_))
                             : "select(): timeout waiting slave response";
            return 0;
        }
        int got = ReceiveFrame(deadline, received, surplus);
        if (got < 0) {
            errorText_ = std::string(ModbusTcpCodeText(kRecvError)) + ":" + socket_.LastErrorText();
            return kRecvError;
        }
        ChannelTraceBytes("Recv ", reply_, received);
        // With fewer than two bytes there is no id to compare; the loop ends and the length check
        // below reports a short reply.
        if (received < 2 || (reply_[0] == request_[0] && reply_[1] == request_[1])) break;
        skipped = true;
        // The part of a skipped frame that did not fit goes too, so the next frame starts at its header.
        got = DropBytes(surplus, deadline);
        if (got < 0) {
            errorText_ = std::string(ModbusTcpCodeText(kRecvError)) + ":" + socket_.LastErrorText();
            return kRecvError;
        }
    }
    // An exception reply has 9 bytes, less than the 11 of the smallest read reply and the 12 of a
    // write reply, so it is looked for only among the short ones. Exception 2 is returned as -2.
    if (received < expected) {
        if (received > 8 && (reply_[7] & modbus_function::kExceptionFlag)) {
            lastException_ = reply_[8];
            errorText_ = Format("Modbus func. %d register %d: error 0x%02x (%s)", function, address,
                                reply_[8], GetModbusExceptionText(reply_[8]));
            ChannelTrace(errorText_);
            return -reply_[8];
        }
        errorText_ = ModbusTcpCodeText(kShortReply);
        return kShortReply;
    }
    // A length field that disagrees with the request means a damaged or foreign reply.
    if (static_cast<size_t>(reply_[4] << 8 | reply_[5]) + 6 != expected) {
        errorText_ = "received a wrong byte count";
        return kShortReply;
    }
    return static_cast<int>(received);
}

int CModbusTcpClient::ReadRegisters(uint16_t address, uint16_t count, void* buffer, size_t bufferSize) {
    if (bufferSize < 2u * count) {
        errorText_ = ModbusTcpCodeText(kBufferTooSmall);
        return result_ = kBufferTooSmall;
    }
    // 125 registers make a reply of 9 + 250 = 259 bytes, which still fits the 260-byte reply
    // buffer.
    if (count == 0 || count > 125) {
        errorText_ = Format("Modbus func. 3 register %d: count %d outside 1..125", address, count);
        return result_ = kBufferTooSmall;
    }
    requestLength_ = PutHeader(modbus_function::kReadHoldingRegisters, address, count, 6);
    expectedLength_ = 9 + 2u * count;
    const int rc = Transact(modbus_function::kReadHoldingRegisters, address, expectedLength_);
    if (rc <= 0) return result_ = rc;
    // The byte count must be what was asked before any data is copied.
    if (reply_[7] != modbus_function::kReadHoldingRegisters || reply_[8] != 2 * count) {
        errorText_ = "received a wrong byte count";
        return result_ = kShortReply;
    }
    CopyRegisters(reply_ + 9, static_cast<uint8_t*>(buffer), count);
    return result_ = 2 * count;
}

int CModbusTcpClient::WriteRegisters(uint16_t address, uint16_t count, const void* data, size_t dataSize) {
    if (dataSize < 2u * count) {
        errorText_ = ModbusTcpCodeText(kBufferTooSmall);
        return result_ = -1;
    }
    // Must be checked before the request is built: 123 registers fill request_ exactly, 13 + 246 =
    // 259 bytes, and one more would write past its end.
    if (count == 0 || count > 123) {
        errorText_ = Format("Modbus func. 16 register %d: count %d outside 1..123", address, count);
        return result_ = -1;
    }
    // The length covers unit, function, address, count and the byte count, 7 bytes, plus the data.
    // Two registers give 11, and the whole request is 6 longer, 17.
    PutHeader(modbus_function::kWriteMultipleRegisters, address, count, static_cast<uint16_t>(7 + 2 * count));
    request_[12] = static_cast<uint8_t>(2 * count);
    CopyRegisters(static_cast<const uint8_t*>(data), request_ + 13, count);
    requestLength_ = 13 + 2u * count;
    expectedLength_ = 12;
    const int rc = Transact(modbus_function::kWriteMultipleRegisters, address, expectedLength_);
    if (rc == 0) return result_ = 0;
    if (rc < 0) return result_ = -1;
    // The result comes from the register count the reply echoes, so an echo of 4 gives 8.
    // Comparing it with the count asked for is left to the caller.
    return result_ = 2 * (reply_[10] << 8 | reply_[11]);
}

// The value travels in the header's second word, where the other functions put the count. It does
// not pass through CopyRegisters, so the raw word order setting has no part in it.
int CModbusTcpClient::WriteRegister(uint16_t address, uint16_t value) {
    requestLength_ = PutHeader(modbus_function::kWriteSingleRegister, address, value, 6);
    expectedLength_ = 12;
    const int rc = Transact(modbus_function::kWriteSingleRegister, address, expectedLength_);
    if (rc == 0) return result_ = 0;
    if (rc < 0) return result_ = -1;
    return result_ = 2;
}

bool CModbusTcpClient::LastUnanswered() const {
    constexpr int kGatewayPathUnavailable = 10;
    constexpr int kGatewayNoResponse = 11;
    // The exception is tested first because the write operations reduce every failure to -1, so
    // result_ alone cannot tell a refusal from silence. Exceptions other than these two count as
    // an answer.
    if (lastException_ != 0)
        return lastException_ == kGatewayPathUnavailable || lastException_ == kGatewayNoResponse;
    // A buffer too small code is set before anything is sent, so it says nothing about the drive.
    return result_ <= 0 && result_ != kBufferTooSmall;
}

}  // namespace transport
