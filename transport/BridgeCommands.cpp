/*
 * Encodes the commands sent to the fieldbus bridge and decodes the records it answers with. A
 * command keeps its parameters and the caller's output pointers from construction; RequestSize and
 * WriteRequest then lay out the request, and ParseData later takes one answer record and returns
 * where the next begins, or null if the record is not whole. Offsets depend on Version() and
 * Can(), and multi-byte protocol fields go through Wire(). Data to be written is copied in, but
 * output buffers stay with the caller and must live until the answer is parsed. Node commands
 * other than the unlock take the bridge's current target at construction, so it has to be selected
 * beforehand. status_ must be set before ParseData runs, since many parsers decide by it.
 */
#include "transport/BridgeCommands.h"

#include <algorithm>
#include <cstring>

#include "transport/BridgeVkr.h"
#include "transport/ChannelTrace.h"

namespace transport {

using bridge_wire::kBridgeTarget;
namespace op = bridge_wire::op;

namespace {

// Separates plain codes from other non-zero statuses: 1 and 256 give true, 0 and 257 give false.
// The bus scan drops its payload only for the former.
bool StatusIsCode(uint32_t status) {
    return status >= 1 && status <= 256;
}

}  // namespace

// --- bridge-level commands

CCmdReset::CCmdReset(CBridgeVkr& bridge, uint8_t bus, uint32_t* statusOut)
    : CCmd(bridge, bus, op::kReset, statusOut) {}

// The four bytes are the head that starts each answer record; the parsers below therefore find
// their payload from offset 4 on.
const uint8_t* CCmdReset::ParseData(const uint8_t* record, const uint8_t* end) {
    return RecordEnd(record, end, 4);
}

CCmdGetInfo::CCmdGetInfo(CBridgeVkr& bridge, uint32_t* statusOut)
    : CCmd(bridge, kBridgeTarget, op::kGetInfo, statusOut) {}

// The record is four head bytes plus five 32-bit words, hence 24. The words are taken on status 0
// and also on a status above 256; with 1 to 256 the fields keep their former values and parsed is
// left alone, so check parsed before using them.
const uint8_t* CCmdGetInfo::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 24);
    if (!next) return nullptr;
    if (status_ == 0 || status_ > 256) {
        const uint8_t* p = record + 4;
        protocolVersion = Wire().Get32(p);
        cycleUs = Wire().Get32(p + 4);
        receiveSize = Wire().Get32(p + 8);
        sendSize = Wire().Get32(p + 12);
        largestMessage = Wire().Get32(p + 16);
        parsed = true;
    }
    return next;
}

CCmdBusList::CCmdBusList(CBridgeVkr& bridge, uint32_t* statusOut)
    : CCmd(bridge, kBridgeTarget, op::kBusList, statusOut) {}

// The record length depends on a count inside it, so five bytes must be there before record[4] may
// be read. With a count of 2 the record needs 5 + 2 * 5 = 15 bytes. A short record returns null
// before the bridge's list is touched.
const uint8_t* CCmdBusList::ParseData(const uint8_t* record, const uint8_t* end) {
    if (end - record < 5) return nullptr;
    const uint8_t count = record[4];
    const uint8_t* next = RecordEnd(record, end, 5 + size_t{count} * 5);
    if (!next) return nullptr;
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t* e = record + 5 + size_t{i} * 5;
        CBusInfo bus;
        bus.id = e[0];
        bus.kind = e[1];
        bus.number = e[2];
        bus.parameter = Wire().Get16(e + 3);
        // Entries are appended and the list is not emptied here, so a repeated command adds the
        // buses again unless the list was cleared first.
        bridge_.BusList().push_back(bus);
    }
    return next;
}

CCmdLog::CCmdLog(CBridgeVkr& bridge, uint32_t* statusOut, uint16_t* portOut)
    : CCmd(bridge, kBridgeTarget, op::kLog, statusOut), portOut_(portOut) {}

// The port is stored whenever the record is whole, without looking at the status; a caller has to
// check the status before relying on it. portOut_ may be null.
const uint8_t* CCmdLog::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 6);
    if (next && portOut_) *portOut_ = Wire().Get16(record + 4);
    return next;
}

CCmdCommands::CCmdCommands(CBridgeVkr& bridge, uint32_t* statusOut)
    : CCmd(bridge, kBridgeTarget, op::kCommands, statusOut) {}

// Works in two passes over a record of nested variable lists: the first measures it, the second
// fills the bridge's command sets. Example: 2 bridge opcodes and one target with 3 opcodes put the
// opcode count at 12, the target count at 15, the target's id and count at 16 and 17, and the end
// at 21. A failed command carries just the head.
const uint8_t* CCmdCommands::ParseData(const uint8_t* record, const uint8_t* end) {
    if (status_ != 0) return RecordEnd(record, end, 4);
    // Walk the variable part first; nothing is taken unless the whole record is there.
    size_t at = 4 + 8;
    // Captures at by reference, so each call tests the current position. The record <= end test
    // comes first because a negative difference would turn into a huge size_t.
    auto have = [&](size_t n) { return record <= end && static_cast<size_t>(end - record) >= at + n; };
    if (!have(1)) return nullptr;
    // The count byte may claim more opcodes than were received. Adding it to at reads nothing yet;
    // the next have() or the final RecordEnd rejects the overrun.
    const size_t bridgeOps = record[at];
    const size_t bridgeOpsAt = at + 1;
    at += 1 + bridgeOps;
    if (!have(1)) return nullptr;
    const size_t targets = record[at++];
    const size_t targetsAt = at;
    for (size_t i = 0; i < targets; ++i) {
        // Both the target id and its count must be present, as the next line reads the second byte
        // to learn how far to step.
        if (!have(2)) return nullptr;
        at += 2 + record[at + 1];
    }
    const uint8_t* next = RecordEnd(record, end, at);
    if (!next) return nullptr;

    const uint8_t* v = record + 4;
    // Each version is two 16-bit words with the high word first. They are read separately and
    // joined by shifting, so 1 followed by 2 becomes 0x00010002 in either byte order.
    bridge_.SetVersionWords(uint32_t{Wire().Get16(v)} << 16 | Wire().Get16(v + 2),
                            uint32_t{Wire().Get16(v + 4)} << 16 | Wire().Get16(v + 6));
    // The bridge's own opcodes are stored as a set like the others, under kBridgeTarget and ahead
    // of the bus targets.
    CBusCmds own;
    own.target = kBridgeTarget;
    own.opcodes.assign(record + bridgeOpsAt, record + bridgeOpsAt + bridgeOps);
    bridge_.CommandSets().push_back(std::move(own));
    // Repeats the walk of the first pass without length checks. That holds only while both passes
    // step alike by 2 + n, so a change of layout has to be made in both.
    size_t p = targetsAt;
    for (size_t i = 0; i < targets; ++i) {
        CBusCmds set;
        set.target = record[p];
        const size_t n = record[p + 1];
        set.opcodes.assign(record + p + 2, record + p + 2 + n);
        bridge_.CommandSets().push_back(std::move(set));
        p += 2 + n;
    }
    return next;
}

CCmdCreateBlock::CCmdCreateBlock(CBridgeVkr& bridge, const void* data, uint32_t length, uint32_t* statusOut,
                                 uint16_t* blockOut)
    : CCmd(bridge, kBridgeTarget, op::kCreateBlock, statusOut),
      data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data ? length : 0)),
      blockOut_(blockOut) {}

// Before version 3 the fixed part is 10 bytes and nothing is padded, so 5 data bytes give 15. From
// version 3 it is 12 bytes and the sum is padded. These sizes must agree with the offsets in
// WriteRequest, which writes without checking the buffer.
size_t CCmdCreateBlock::RequestSize() const {
    return Version() < 3 ? 10 + data_.size() : Wire().Pad(12 + data_.size());
}

void CCmdCreateBlock::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    // Version 3 starts the fields at 4 instead of 2; the four 0xFF bytes, the length and the data
    // all move with it. The data thus begins at 10 or at 12.
    const size_t head = Version() < 3 ? 2 : 4;
    std::memset(at + head, 0xFF, 4);
    Wire().Put32(at + head + 4, static_cast<uint32_t>(data_.size()));
    if (!data_.empty()) std::memcpy(at + head + 8, data_.data(), data_.size());
}

const uint8_t* CCmdCreateBlock::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 6);
    // The block number is passed on only on success, so after a failure the caller's variable
    // keeps what it held.
    if (next && blockOut_ && status_ == 0) *blockOut_ = Wire().Get16(record + 4);
    return next;
}

std::string CCmdCreateBlock::Text() const {
    return Format("CreateBlock(%lu)", static_cast<unsigned long>(data_.size()));
}

CCmdDestroyBlock::CCmdDestroyBlock(CBridgeVkr& bridge, uint16_t block, uint32_t* statusOut)
    : CCmd(bridge, kBridgeTarget, op::kDestroyBlock, statusOut), block_(block) {}

// The number is the one CCmdCreateBlock delivered; the answer has no payload beyond the head.
void CCmdDestroyBlock::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    Wire().Put16(at + 2, block_);
}

const uint8_t* CCmdDestroyBlock::ParseData(const uint8_t* record, const uint8_t* end) {
    return RecordEnd(record, end, 4);
}

std::string CCmdDestroyBlock::Text() const {
    return Format("DestroyBlock(%u)", block_);
}

// --- reads

CCmdRead::CCmdRead(CBridgeVkr& bridge, uint16_t node, uint16_t index, uint8_t subIndex, void* buffer,
                   uint32_t length, uint32_t* sizeOut, uint32_t* statusOut)
    : CCmd(bridge, bridge.CurrentTarget(), length < 256 ? op::kRead : op::kReadLong, statusOut),
      node_(node),
      index_(index),
      subIndex_(subIndex),
      buffer_(buffer),
      length_(length),
      sizeOut_(sizeOut) {}

// Older requests are packed: two head bytes, a node of one byte on CAN or two otherwise, index,
// subindex and a length of one byte, or four when long. That gives 7 or 8 bytes short and 10 or 11
// long. Version 3 uses 8 and 12 for both kinds of bus.
size_t CCmdRead::RequestSize() const {
    if (Version() >= 3) return Long() ? 12 : 8;
    if (Can()) return Long() ? 10 : 7;
    return Long() ? 11 : 8;
}

// Counts the full requested length, since the answer reserves that much room even if the object is
// smaller. A short read of 4 bytes needs 4 + 1 + 4 = 9 before padding.
size_t CCmdRead::ResponseSize() const {
    return Wire().Pad(4 + (Long() ? 4 : 1) + size_t{length_});
}

void CCmdRead::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    const bool v3 = Version() >= 3;
    size_t lengthAt;
    if (Can()) {
        at[2] = static_cast<uint8_t>(node_);
        // On CAN the node takes one byte, which would leave the 16-bit index at the odd offset 3.
        // Version 3 skips that byte and puts it at 4.
        const size_t i = v3 ? 4 : 3;
        Wire().Put16(at + i, index_);
        at[i + 2] = subIndex_;
        lengthAt = i + 3;
    } else {
        Wire().Put16(at + 2, node_);
        Wire().Put16(at + 4, index_);
        at[6] = subIndex_;
        lengthAt = 7;
    }
    if (!Long()) {
        at[lengthAt] = static_cast<uint8_t>(length_);
    } else {
        // In version 3 both bus branches arrive here with lengthAt 7. The 32-bit length moves to
        // 8, a multiple of four, which makes the request 12 bytes long.
        if (v3) lengthAt = 8;
        Wire().Put32(at + lengthAt, length_);
    }
}

// The record is measured by the length asked for, not by the size it reports. TakeData is virtual
// territory for the four-byte reads and runs only on status 0, so after an error neither the
// buffer nor the size is written.
const uint8_t* CCmdRead::ParseData(const uint8_t* record, const uint8_t* end) {
    const size_t sizeField = Long() ? 4 : 1;
    const uint8_t* next = RecordEnd(record, end, 4 + sizeField + size_t{length_});
    if (!next) return nullptr;
    const uint32_t received = Long() ? Wire().Get32(record + 4) : record[4];
    if (status_ == 0) TakeData(record + 4 + sizeField, received);
    return next;
}

// Copies the requested length, which ParseData has already found inside the record. The buffer
// must therefore hold length_ bytes even for a smaller object: asking for 8 and receiving 4 still
// writes 8, and the reported size tells how many count.
void CCmdRead::TakeData(const uint8_t* data, uint32_t received) {
    if (buffer_ && length_ > 0) std::memcpy(buffer_, data, length_);
    if (sizeOut_) *sizeOut_ = received;
}

std::string CCmdRead::Text() const {
    return Format("ReadEth(%u,%04x.%02x,%lu)", node_, index_, subIndex_, static_cast<unsigned long>(length_));
}

// Narrows the node id to 8 bits and leaves the exchange to CCmdRead, whose request code picks the
// CAN layout by asking Can().
CCmdReadCan::CCmdReadCan(CBridgeVkr& bridge, uint8_t node, uint16_t index, uint8_t subIndex, void* buffer,
                         uint32_t length, uint32_t* sizeOut, uint32_t* statusOut)
    : CCmdRead(bridge, node, index, subIndex, buffer, length, sizeOut, statusOut) {}

std::string CCmdReadCan::Text() const {
    return Format("ReadCan(%u,%04x.%02x,%lu)", node_, index_, subIndex_, static_cast<unsigned long>(length_));
}

// The base is given raw_ and a length of 4, which fixes the short read opcode. Only the address of
// raw_ is taken at this point, because members are constructed after the base.
CCmdRead4::CCmdRead4(CBridgeVkr& bridge, uint16_t node, uint16_t index, uint8_t subIndex, uint32_t* valueOut,
                     uint32_t* statusOut, uint32_t* sizeOut, bool isSigned, const CBridgeNotify& notify)
    : CCmdRead(bridge, node, index, subIndex, raw_, 4, sizeOut, statusOut),
      valueOut_(valueOut),
      signed_(isSigned),
      notify_(notify) {}

// Replaces the plain copy: the value is assembled straight from the record according to the size
// received. A signed one-byte 0xFF becomes 0xFFFFFFFF, an unsigned one 0x000000FF; two bytes are
// widened likewise, and any other size takes all four bytes.
void CCmdRead4::TakeData(const uint8_t* data, uint32_t received) {
    // Object data is little-endian whatever the bridge's own byte order.
    uint32_t value;
    if (received == 1) {
        value = signed_ ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[0]))) : data[0];
    } else if (received == 2) {
        const uint16_t v16 = static_cast<uint16_t>(data[0] | data[1] << 8);
        value = signed_ ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v16))) : v16;
    } else {
        value =
            uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    }
    // Must precede the update of value_, as it compares with the previous reading. The first
    // reading counts as changed whatever its value, even 0.
    changed_ = !hasValue_ || value != value_;
    hasValue_ = true;
    value_ = value;
    if (valueOut_) *valueOut_ = value;
    // The cell gets every successful reading, changed or not.
    if (notify_.cell) notify_.cell->StoreReading(value, CCellSink::kValid);
    if (sizeOut_) *sizeOut_ = received;
}

std::string CCmdRead4::Text() const {
    return Format("Read4Eth(%u,%04x.%02x)", node_, index_, subIndex_);
}

CCmdReadCan4::CCmdReadCan4(CBridgeVkr& bridge, uint8_t node, uint16_t index, uint8_t subIndex,
                           uint32_t* valueOut, uint32_t* statusOut, uint32_t* sizeOut, bool isSigned,
                           const CBridgeNotify& notify)
    : CCmdRead4(bridge, node, index, subIndex, valueOut, statusOut, sizeOut, isSigned, notify) {}

std::string CCmdReadCan4::Text() const {
    return Format("Read4Can(%u,%04x.%02x)", node_, index_, subIndex_);
}

CCmdEthReadMemory::CCmdEthReadMemory(CBridgeVkr& bridge, uint16_t node, uint16_t address, uint16_t length,
                                     void* buffer, uint32_t* statusOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kReadMemory, statusOut),
      node_(node),
      address_(address),
      length_(length),
      buffer_(buffer) {}

// One layout serves all versions: node, address and length are 16-bit fields at even offsets.
void CCmdEthReadMemory::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    Wire().Put16(at + 2, node_);
    Wire().Put16(at + 4, address_);
    Wire().Put16(at + 6, length_);
}

// The answer must contain all length_ bytes for the record to be accepted; they are copied only on
// status 0, and a null buffer is allowed.
const uint8_t* CCmdEthReadMemory::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 4 + size_t{length_});
    if (next && status_ == 0 && buffer_ && length_) std::memcpy(buffer_, record + 4, length_);
    return next;
}

std::string CCmdEthReadMemory::Text() const {
    return Format("EthReadMemory(%u,%u,%u)", node_, address_, length_);
}

// --- writes

CCmdWrite::CCmdWrite(CBridgeVkr& bridge, uint16_t node, uint16_t index, uint8_t subIndex, const void* data,
                     uint32_t length, uint32_t* statusOut, uint32_t* writtenOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kWrite, statusOut),
      node_(node),
      index_(index),
      subIndex_(subIndex),
      data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data ? length : 0)),
      writtenOut_(writtenOut) {
    // The initializer list starts with the short opcode. It is corrected here, once data_ has been
    // filled; null data gives an empty write whatever length was passed.
    if (Long()) opcode_ = op::kWriteLong;
}

// The version plays no part in the fixed size: version 3 reorders the fields of a write but keeps
// their total, so data begins at 7 or 8 for short writes and at 10 or 11 for long ones.
size_t CCmdWrite::RequestSize() const {
    size_t head;
    if (!Long())
        head = Can() ? 7 : 8;
    else
        head = Can() ? 10 : 11;
    return Wire().Pad(head + data_.size());
}

// Chooses among the layouts by bus, length and version. Each branch must set dataAt to the head
// size RequestSize uses for the same case, or the data would run past the request or leave a gap.
void CCmdWrite::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    const bool v3 = Version() >= 3;
    const uint32_t length = static_cast<uint32_t>(data_.size());
    size_t dataAt;
    if (!Can()) {
        Wire().Put16(at + 2, node_);
        if (!Long()) {
            Wire().Put16(at + 4, index_);
            at[6] = subIndex_;
            at[7] = static_cast<uint8_t>(length);
            dataAt = 8;
        } else if (!v3) {
            Wire().Put16(at + 4, index_);
            at[6] = subIndex_;
            Wire().Put32(at + 7, length);
            dataAt = 11;
        } else {
            // Version 3 brings the 32-bit length forward to offset 4 and the index to 8. In the
            // older order the length sits at the odd offset 7.
            Wire().Put32(at + 4, length);
            Wire().Put16(at + 8, index_);
            at[10] = subIndex_;
            dataAt = 11;
        }
    } else if (!Long()) {
        if (!v3) {
            at[2] = static_cast<uint8_t>(node_);
            Wire().Put16(at + 3, index_);
            at[5] = subIndex_;
        } else {
            // On CAN, version 3 puts the index first, at the even offset 2, and moves the node
            // behind the subindex. The length byte stays at 6, so both versions share the lines
            // after this branch.
            Wire().Put16(at + 2, index_);
            at[4] = subIndex_;
            at[5] = static_cast<uint8_t>(node_);
        }
        at[6] = static_cast<uint8_t>(length);
        dataAt = 7;
    } else {
        if (!v3) {
            at[2] = static_cast<uint8_t>(node_);
            Wire().Put16(at + 3, index_);
            at[5] = subIndex_;
            Wire().Put32(at + 6, length);
        } else {
            Wire().Put16(at + 2, index_);
            Wire().Put32(at + 4, length);
            at[8] = subIndex_;
            at[9] = static_cast<uint8_t>(node_);
        }
        dataAt = 10;
    }
    if (!data_.empty()) std::memcpy(at + dataAt, data_.data(), data_.size());
}

// The answer repeats the width of the request's length field: a count of one byte after a short
// write, four after a long one. Without success the caller's count is left untouched.
const uint8_t* CCmdWrite::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, Long() ? 8 : 5);
    if (next && writtenOut_ && status_ == 0) *writtenOut_ = Long() ? Wire().Get32(record + 4) : record[4];
    return next;
}

std::string CCmdWrite::Text() const {
    return Format("WriteEth(%u,%04x.%02x,%lu)", node_, index_, subIndex_,
                  static_cast<unsigned long>(data_.size()));
}

CCmdWriteCan::CCmdWriteCan(CBridgeVkr& bridge, uint8_t node, uint16_t index, uint8_t subIndex,
                           const void* data, uint32_t length, uint32_t* statusOut, uint32_t* writtenOut)
    : CCmdWrite(bridge, node, index, subIndex, data, length, statusOut, writtenOut) {}

std::string CCmdWriteCan::Text() const {
    return Format("WriteCan(%u,%04x.%02x,%lu)", node_, index_, subIndex_,
                  static_cast<unsigned long>(data_.size()));
}

CCmdWrite4::CCmdWrite4(CBridgeVkr& bridge, uint16_t node, uint16_t index, uint8_t subIndex, uint32_t value,
                       uint32_t* statusOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kWrite, statusOut),
      node_(node),
      index_(index),
      subIndex_(subIndex),
      value_(value) {}

// Follows the short form of CCmdWrite with the length byte fixed at 4. The value thus lands at 8,
// or at 7 on CAN, and the two classes have to change together.
void CCmdWrite4::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    size_t valueAt;
    if (!Can()) {
        Wire().Put16(at + 2, node_);
        Wire().Put16(at + 4, index_);
        at[6] = subIndex_;
        at[7] = 4;
        valueAt = 8;
    } else if (Version() < 3) {
        at[2] = static_cast<uint8_t>(node_);
        Wire().Put16(at + 3, index_);
        at[5] = subIndex_;
        at[6] = 4;
        valueAt = 7;
    } else {
        Wire().Put16(at + 2, index_);
        at[4] = subIndex_;
        at[5] = static_cast<uint8_t>(node_);
        at[6] = 4;
        valueAt = 7;
    }
    // The value as it lies in memory: object data is never swapped.
    std::memcpy(at + valueAt, &value_, 4);
}

// The record has to include the count byte after the head, but the count is not passed on; the
// caller learns the outcome through the status.
const uint8_t* CCmdWrite4::ParseData(const uint8_t* record, const uint8_t* end) {
    return RecordEnd(record, end, 5);
}

std::string CCmdWrite4::Text() const {
    return Format("Write4Eth(%u,%04x.%02x,%lu)", node_, index_, subIndex_,
                  static_cast<unsigned long>(value_));
}

CCmdWriteCan4::CCmdWriteCan4(CBridgeVkr& bridge, uint8_t node, uint16_t index, uint8_t subIndex,
                             uint32_t value, uint32_t* statusOut)
    : CCmdWrite4(bridge, node, index, subIndex, value, statusOut) {}

std::string CCmdWriteCan4::Text() const {
    return Format("Write4Can(%u,%04x.%02x,%lu)", node_, index_, subIndex_,
                  static_cast<unsigned long>(value_));
}

CCmdEthWriteMemory::CCmdEthWriteMemory(CBridgeVkr& bridge, uint16_t node, uint16_t address, const void* data,
                                       uint16_t length, uint32_t* statusOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kWriteMemory, statusOut),
      node_(node),
      address_(address),
      data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data ? length : 0)) {}

// The cast loses nothing, because the constructor takes a 16-bit length and data_ can hold no more
// than that.
void CCmdEthWriteMemory::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    Wire().Put16(at + 2, node_);
    Wire().Put16(at + 4, address_);
    Wire().Put16(at + 6, static_cast<uint16_t>(data_.size()));
    if (!data_.empty()) std::memcpy(at + 8, data_.data(), data_.size());
}

const uint8_t* CCmdEthWriteMemory::ParseData(const uint8_t* record, const uint8_t* end) {
    return RecordEnd(record, end, 4);
}

std::string CCmdEthWriteMemory::Text() const {
    return Format("EthWriteMemory(%u,%u,%u,...)", node_, address_, static_cast<unsigned>(data_.size()));
}

CCmdWriteDB::CCmdWriteDB(CBridgeVkr& bridge, uint16_t node, uint16_t index, uint8_t subIndex, uint16_t block,
                         uint32_t* statusOut, uint32_t* writtenOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kWriteDB, statusOut),
      node_(node),
      index_(index),
      subIndex_(subIndex),
      block_(block),
      writtenOut_(writtenOut) {}

// Sends just the number of a data block, so the data itself must already lie in the bridge through
// CCmdCreateBlock.
void CCmdWriteDB::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    if (!Can()) {
        Wire().Put16(at + 2, node_);
        Wire().Put16(at + 4, index_);
        at[6] = subIndex_;
        // Offset 7 follows the subindex directly; version 3 skips one byte to put the 16-bit block
        // number at an even offset.
        Wire().Put16(at + (Version() < 3 ? 7 : 8), block_);
    } else if (Version() < 3) {
        at[2] = static_cast<uint8_t>(node_);
        Wire().Put16(at + 3, index_);
        at[5] = subIndex_;
        Wire().Put16(at + 6, block_);
    } else {
        Wire().Put16(at + 2, index_);
        at[4] = subIndex_;
        at[5] = static_cast<uint8_t>(node_);
        Wire().Put16(at + 6, block_);
    }
}

const uint8_t* CCmdWriteDB::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 8);
    // Unlike a short write, this answer has a 32-bit count whatever the amount written.
    if (next && writtenOut_ && status_ == 0) *writtenOut_ = Wire().Get32(record + 4);
    return next;
}

std::string CCmdWriteDB::Text() const {
    return Format("WriteEthDB(%u,%04x.%02x,%u)", node_, index_, subIndex_, block_);
}

CCmdWriteCanDB::CCmdWriteCanDB(CBridgeVkr& bridge, uint8_t node, uint16_t index, uint8_t subIndex,
                               uint16_t block, uint32_t* statusOut, uint32_t* writtenOut)
    : CCmdWriteDB(bridge, node, index, subIndex, block, statusOut, writtenOut) {}

std::string CCmdWriteCanDB::Text() const {
    return Format("WriteCanDB(%u,%04x.%02x,%u)", node_, index_, subIndex_, block_);
}

// The name is cut to 65535 characters so that its size fits the 16-bit length field written later.
CCmdFoEDownloadDB::CCmdFoEDownloadDB(CBridgeVkr& bridge, uint16_t node, uint32_t password,
                                     const std::string& name, uint16_t block, uint32_t* statusOut,
                                     uint8_t* errorInfo)
    : CCmd(bridge, bridge.CurrentTarget(), op::kFoEDownloadDB, statusOut),
      node_(node),
      password_(password),
      name_(name.substr(0, 0xFFFF)),
      block_(block),
      errorInfo_(errorInfo) {}

size_t CCmdFoEDownloadDB::RequestSize() const {
    return Version() < 3 ? 12 + name_.size() : Wire().Pad(12 + name_.size());
}

// Before version 3 the block number follows the name, so its offset varies: a name of 5 characters
// puts it at 15 and ends the request at 17. Version 3 puts it ahead of the name at the fixed
// offset 8. Both forms take 12 bytes plus the name.
void CCmdFoEDownloadDB::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    Wire().Put16(at + 2, node_);
    Wire().Put32(at + 4, password_);
    const uint16_t n = static_cast<uint16_t>(name_.size());
    if (Version() < 3) {
        Wire().Put16(at + 8, n);
        std::memcpy(at + 10, name_.data(), n);
        Wire().Put16(at + 10 + n, block_);
    } else {
        Wire().Put16(at + 8, block_);
        Wire().Put16(at + 10, n);
        std::memcpy(at + 12, name_.data(), n);
    }
}

const uint8_t* CCmdFoEDownloadDB::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 4 + kErrorInfoSize);
    // Copied whatever the status, so details of a failed download reach the caller. The buffer
    // must have room for kErrorInfoSize bytes.
    if (next && errorInfo_) std::memcpy(errorInfo_, record + 4, kErrorInfoSize);
    return next;
}

std::string CCmdFoEDownloadDB::Text() const {
    // Prints a star in place of the password, which keeps it out of the command's text.
    return Format("FoEDownloadDB(%u,*,%s,%u)", node_, name_.c_str(), block_);
}

// --- node and bus management

CCmdLockNode::CCmdLockNode(CBridgeVkr& bridge, uint16_t node, uint32_t* statusOut, uint32_t* holderOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kLockNode, statusOut), node_(node), holderOut_(holderOut) {}

void CCmdLockNode::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    Wire().Put16(at + 2, node_);
}

const uint8_t* CCmdLockNode::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 8);
    // The holder is passed on without regard to the status, so it is also available when the lock
    // is refused.
    if (next && holderOut_) *holderOut_ = Wire().Get32(record + 4);
    return next;
}

std::string CCmdLockNode::Text() const {
    return Format("LockNode(%u)", node_);
}

// Takes the target from the caller instead of the bridge's current one, so a node can be unlocked
// while another bus is selected.
CCmdUnlockNode::CCmdUnlockNode(CBridgeVkr& bridge, uint8_t target, uint16_t node, uint32_t* statusOut)
    : CCmd(bridge, target, op::kUnlockNode, statusOut), node_(node) {}

void CCmdUnlockNode::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    // Sent to the bridge itself, the request names no node, and node_ then appears only in the
    // text.
    if (target_ != kBridgeTarget) Wire().Put16(at + 2, node_);
}

const uint8_t* CCmdUnlockNode::ParseData(const uint8_t* record, const uint8_t* end) {
    return RecordEnd(record, end, 4);
}

std::string CCmdUnlockNode::Text() const {
    return Format("UnlockNode(%u)", node_);
}

CCmdBusScan::CCmdBusScan(CBridgeVkr& bridge, uint32_t* statusOut, std::vector<CSlaveInfo>* slavesOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kBusScan, statusOut), slavesOut_(slavesOut) {}

// The count field gives the size of the list in bytes, not entries, and version 3 moves it from 4
// to 6. A status of 1 to 256 skips the list but still returns the next record, so parsing can go
// on.
const uint8_t* CCmdBusScan::ParseData(const uint8_t* record, const uint8_t* end) {
    const bool v3 = Version() >= 3;
    const size_t countAt = v3 ? 6 : 4;
    if (record > end || static_cast<size_t>(end - record) < countAt + 2) return nullptr;
    const uint16_t bytes = Wire().Get16(record + countAt);
    const uint8_t* next = RecordEnd(record, end, countAt + 2 + size_t{bytes});
    if (!next || StatusIsCode(status_)) return next;
    const size_t entrySize = v3 ? 12 : 14;
    // Takes whole entries only: 30 bytes in version 3 yield two entries of 12, and the remaining 6
    // are ignored.
    for (size_t at = 0; at + entrySize <= bytes; at += entrySize) {
        const uint8_t* e = record + countAt + 2 + at;
        CSlaveInfo slave;
        slave.identity1 = Wire().Get32(e);
        slave.identity2 = Wire().Get32(e + 4);
        slave.address = Wire().Get16(e + 8);
        const uint16_t state = Wire().Get16(e + 10);
        // These are the EtherCAT states Init, Pre-Operational, Bootstrap, Safe-Operational and
        // Operational. Any other value, such as 0x12, leaves the entry's default state.
        if (state == 1 || state == 2 || state == 3 || state == 4 || state == 8) slave.state = state;
        if (!v3) slave.extra = Wire().Get16(e + 12);
        if (slavesOut_) slavesOut_->push_back(slave);
    }
    return next;
}

CCmdEthSetSlaveState::CCmdEthSetSlaveState(CBridgeVkr& bridge, uint16_t node, uint16_t state,
                                           uint32_t* statusOut, uint16_t* stateOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kSetSlaveState, statusOut),
      node_(node),
      state_(state),
      stateOut_(stateOut) {}

void CCmdEthSetSlaveState::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    Wire().Put16(at + 2, node_);
    Wire().Put16(at + 4, state_);
}

// The state in the answer is stored whatever the status, so the caller must check the status to
// know whether the change succeeded.
const uint8_t* CCmdEthSetSlaveState::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 6);
    if (next && stateOut_) *stateOut_ = Wire().Get16(record + 4);
    return next;
}

std::string CCmdEthSetSlaveState::Text() const {
    return Format("EthSetSlaveState(%u,%u)", node_, state_);
}

CCmdEthGetSlaveState::CCmdEthGetSlaveState(CBridgeVkr& bridge, uint16_t node, uint32_t* statusOut,
                                           uint16_t* stateOut)
    : CCmd(bridge, bridge.CurrentTarget(), op::kGetSlaveState, statusOut), node_(node), stateOut_(stateOut) {}

void CCmdEthGetSlaveState::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    Wire().Put16(at + 2, node_);
}

const uint8_t* CCmdEthGetSlaveState::ParseData(const uint8_t* record, const uint8_t* end) {
    const uint8_t* next = RecordEnd(record, end, 6);
    if (next && stateOut_) *stateOut_ = Wire().Get16(record + 4);
    return next;
}

std::string CCmdEthGetSlaveState::Text() const {
    return Format("EthGetSlaveState(%u)", node_);
}

CCmdCanGetSlaveState::CCmdCanGetSlaveState(CBridgeVkr& bridge, uint8_t node, uint32_t* statusOut,
                                           uint16_t* stateOut)
    : CCmdEthGetSlaveState(bridge, node, statusOut, stateOut) {}

// Differs from the base request in the node alone, which is a single byte on CAN; the answer is
// parsed by the base class.
void CCmdCanGetSlaveState::WriteRequest(uint8_t* at) const {
    WriteHead(at);
    at[2] = static_cast<uint8_t>(node_);
}

std::string CCmdCanGetSlaveState::Text() const {
    return Format("CanGetSlaveState(%u)", node_);
}

}  // namespace transport
