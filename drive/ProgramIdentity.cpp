/*
 * Reads which program the drive runs, by the richest way its virtual machine offers.
 * ProgramRecordOf picks the source first; then either one command is sent and its answer decoded,
 * or two named cells are read in turn. Every path ends in a ProgramIdentity, and failures go
 * through Failed, so a caller need only test result before using the texts. The CQd overload
 * merely supplies the cell reads.
 */
#include "drive/ProgramIdentity.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "engine/VMComm.h"

namespace drive {

namespace {

constexpr const char* kThreadName = "Thread_ProgramIdentity";
// A stopped read: nothing to show, and nobody takes it.
constexpr int kStopped = -1;
// The answer's largest message when the machine names none that big.
constexpr uint32_t kAnswerRoom = 256;

// The bytes are widened before shifting: as plain int, a top byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t Value32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                           static_cast<uint32_t>(p[2]) << 8 | p[3]
                     : static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Bytes 0x12 0x34 give 0x1234 in big-endian order and 0x3412 in little-endian order.
uint16_t Value16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// Up to the first zero byte, never past the field: the drive need not terminate a full field.
std::string BoundedText(const uint8_t* p, size_t size) {
    const uint8_t* end = std::find(p, p + size, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
}

bool Stopped(const platform::StopToken* stop) {
    return stop != nullptr && stop->StopRequested();
}

}  // namespace

// Starts from a fresh object, so a name read before the failure is not carried along.
ProgramIdentity ProgramIdentity::Failed(int code) {
    ProgramIdentity identity;
    identity.result = code;
    identity.first = kUnknownProgramValue;
    identity.second = kUnknownProgramValue;
    return identity;
}

ProgramRecord ProgramRecordOf(const engine::CVMComm& vm) {
    // This test comes first because 0 means there is no machine to send a command to; a version
    // check alone would not catch that.
    if (vm.MaxMessageSize() == 0) return ProgramRecord::Cells;
    // The message carries a 4-byte header before the answer.
    const bool roomy = vm.MaxMessageSize() >= kLongIdentityBytes + 4;
    // Both conditions are needed for the long record: 72 answer bytes plus the header make 76, so
    // a limit of 75 falls back to the short one, as does a version known only by its major number.
    const bool fullVersion = !vm.Version().majorOnly && vm.Version().major >= 0;
    return roomy && fullVersion ? ProgramRecord::Long : ProgramRecord::Short;
}

// Bytes 0 to 3 and 4 to 7 are the two values, 8 and 9 the number, and the rest is the name. An
// answer of exactly 10 bytes is valid and gives an empty name.
ProgramIdentity DecodeShortIdentity(const uint8_t* data, uint32_t length, bool bigEndian) {
    if (data == nullptr || length < kShortIdentityBytes)
        return ProgramIdentity::Failed(kProgramIdentityShort);
    ProgramIdentity identity;
    identity.first = Value32(data, bigEndian);
    identity.second = Value32(data + 4, bigEndian);
    char number[24];
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(Value16(data + 8, bigEndian)));
    identity.detail = number;
    identity.name = BoundedText(data + kShortIdentityBytes, length - kShortIdentityBytes);
    return identity;
}

// The name fills bytes 8 to 39 and the second text bytes 40 to 71; anything after that is ignored.
ProgramIdentity DecodeLongIdentity(const uint8_t* data, uint32_t length, bool bigEndian) {
    if (data == nullptr || length < kLongIdentityBytes) return ProgramIdentity::Failed(kProgramIdentityShort);
    ProgramIdentity identity;
    identity.first = Value32(data, bigEndian);
    identity.second = Value32(data + 4, bigEndian);
    identity.name = BoundedText(data + 8, kLongIdentityText);
    identity.detail = BoundedText(data + 8 + kLongIdentityText, kLongIdentityText);
    return identity;
}

ProgramIdentity ReadProgramIdentity(engine::CVMComm& vm, const ProgramIdentityCells& cells,
                                    const platform::StopToken* stop) {
    if (Stopped(stop)) return ProgramIdentity::Failed(kStopped);
    const ProgramRecord record = ProgramRecordOf(vm);
    if (record == ProgramRecord::Cells) {
        // Both readers are required before the first drive access, so a half-filled set never
        // causes a lone read.
        if (!cells.readText || !cells.readValue) return ProgramIdentity::Failed(kStopped);
        ProgramIdentity identity;
        if (const int rc = cells.readText(kProgramNameCell, identity.name); rc != 0)
            return ProgramIdentity::Failed(rc);
        // The two cell reads are separate drive accesses, so a stop that arrives during the first
        // spares the second.
        if (Stopped(stop)) return ProgramIdentity::Failed(kStopped);
        uint32_t key = 0;
        if (const int rc = cells.readValue(kProgramDataKeyCell, &key); rc != 0)
            return ProgramIdentity::Failed(rc);
        // The same key serves as value and, formatted, as the date shown; second stays 0 on this
        // path.
        identity.first = key;
        identity.detail = FormatPackedDateTime(key);
        return identity;
    }
    const bool isLong = record == ProgramRecord::Long;
    // The buffer holds at least 256 bytes: a limit of 128 still gives 256, a limit of 1024 gives
    // 1024.
    std::vector<uint8_t> answer(std::max<uint32_t>(vm.MaxMessageSize(), kAnswerRoom), 0);
    const uint8_t which = 0;  // the program in the drive's working memory
    uint32_t length = 0;
    const int rc = vm.SendCommand(isLong ? kVmLongIdentity : kVmShortIdentity, &which, 1, answer.data(),
                                  &length, static_cast<uint32_t>(answer.size()));
    if (rc != 0) return ProgramIdentity::Failed(rc);
    // The decoders trust length as the number of readable bytes, so it must not exceed the buffer.
    length = std::min<uint32_t>(length, static_cast<uint32_t>(answer.size()));
    return isLong ? DecodeLongIdentity(answer.data(), length, vm.BigEndian())
                  : DecodeShortIdentity(answer.data(), length, vm.BigEndian());
}

ProgramIdentity ReadProgramIdentity(CQd& qd, const platform::StopToken* stop) {
    ProgramIdentityCells cells;
    // Capturing qd by reference is enough because the readers are used only within this call.
    // UploadString returns 0 or a negative code, which fits the nonzero test for failure.
    cells.readText = [&qd](const std::string& name, std::string& text) {
        return qd.UploadString(name, text);
    };
    cells.readValue = [&qd](const std::string& name, uint32_t* value) { return qd.ReadCell(name, value); };
    return ReadProgramIdentity(qd.VmComm(), cells, stop);
}

// The reader is moved into the base, so whatever it captures by reference must outlive the
// refresh.
CProgramInfoRefresh::CProgramInfoRefresh(Reader reader)
    : CRefreshWorker<ProgramIdentity>(kThreadName, std::move(reader)) {}

}  // namespace drive
