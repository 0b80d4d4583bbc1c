/*
 * Answers Modbus requests for one simulated drive, turning each request PDU into a reply PDU while
 * one mutex guards the tables, the transfer state and the counters. Handle checks the frame and
 * passes it to a read or write routine, which tries the SDO table first, then the domain table,
 * then the model, then plain registers. Transfers that span several requests keep their progress
 * in one SDO state and one domain state per drive, so frames must arrive in protocol order. Model
 * variables run through the same protocol routines on temporary objects. Inside the write routines
 * an empty reply means that the request is echoed.
 */
#include "tools/drivesim/SimDrive.h"

#include "tools/drivesim/SimDriveModel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace drivesim {

namespace {

// Low byte first: 78 56 34 12 gives 0x12345678. Each byte is widened to unsigned before its shift,
// so a top byte of 0x80 or more cannot land in the sign bit of an int.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Initiate frames sit in the registers low byte first; the wire carries each register
// high byte first, so the wire shows every pair exchanged.
void SwapPairs(uint8_t* bytes, size_t count) {
    // Swapping twice restores the input, so the same helper serves both directions. With an odd
    // count the last byte stays where it is.
    for (size_t i = 0; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;
constexpr uint8_t kDeviceFailure = 4;
// The codes from 248 up are answered by the domain protocol routines alone; the SDO and register
// paths stay with the four above.
constexpr uint8_t kWrongUploadStep = 248;
constexpr uint8_t kWrongToggle = 249;
constexpr uint8_t kTooMuchData = 250;
constexpr uint8_t kEndFailed = 251;

}  // namespace

SimDrive::SimDrive(uint8_t slave) : slave_(slave) {
    // The registers a recovery read after a failed SDO upload touches.
    registers_[100] = 0;
    // Both registers must exist: ReadHolding resets the SDO transfer on a read that starts at 100,
    // but it still refuses the read if a register in the range is absent.
    registers_[101] = 0;
}

// A register exists once it has an entry in the map, so this also creates it. Writes from the bus
// to the plain table refuse addresses that have no entry.
void SimDrive::SetRegister(uint16_t address, uint16_t value) {
    std::lock_guard lock(mutex_);
    registers_[address] = value;
}

void SimDrive::SetRegisters(uint16_t first, const std::vector<uint16_t>& values) {
    std::lock_guard lock(mutex_);
    // Addresses wrap at 16 bits: a second value for first = 0xFFFF goes to register 0.
    // FillRegisters stops at the top instead.
    for (size_t i = 0; i < values.size(); ++i) registers_[static_cast<uint16_t>(first + i)] = values[i];
}

void SimDrive::SetU32(uint16_t address, uint32_t value, bool swapped) {
    const uint16_t high = static_cast<uint16_t>(value >> 16), low = static_cast<uint16_t>(value);
    // The lock is left to SetRegisters, because the mutex is not recursive. 0x00012345 at address
    // 10 puts 0x2345 in 10 and 0x0001 in 11, or the reverse when swapped.
    SetRegisters(address, swapped ? std::vector<uint16_t>{high, low} : std::vector<uint16_t>{low, high});
}

void SimDrive::FillRegisters(uint16_t first, uint32_t count, uint16_t value) {
    std::lock_guard lock(mutex_);
    // The sum is formed in 32 bits, so the fill ends at 65535: first = 65534 with count = 5 sets
    // two registers.
    for (uint32_t i = 0; i < count && first + i <= 0xFFFF; ++i)
        registers_[static_cast<uint16_t>(first + i)] = value;
}

void SimDrive::RemoveRegister(uint16_t address) {
    std::lock_guard lock(mutex_);
    registers_.erase(address);
}

// Looks in the drive's own table alone; a value that the model holds for this address does not
// show up here.
std::optional<uint16_t> SimDrive::Register(uint16_t address) const {
    std::lock_guard lock(mutex_);
    auto it = registers_.find(address);
    if (it == registers_.end()) return std::nullopt;
    return it->second;
}

void SimDrive::SetSdoObject(uint16_t address, SimSdoObject object) {
    std::lock_guard lock(mutex_);
    // An upload already under way is not disturbed, since SdoRead copied the bytes into its state
    // at the initiate.
    sdo_[address] = std::move(object);
}

std::optional<SimSdoObject> SimDrive::SdoObject(uint16_t address) const {
    std::lock_guard lock(mutex_);
    auto it = sdo_.find(address);
    if (it == sdo_.end()) return std::nullopt;
    return it->second;
}

void SimDrive::SetDomain(uint16_t address, SimDomain domain) {
    std::lock_guard lock(mutex_);
    // As with SDO objects, a running upload goes on with the bytes copied when its description was
    // read.
    domains_[address] = std::move(domain);
}

std::optional<SimDomain> SimDrive::Domain(uint16_t address) const {
    std::lock_guard lock(mutex_);
    auto it = domains_.find(address);
    if (it == domains_.end()) return std::nullopt;
    return it->second;
}

void SimDrive::AddComponent(SimComponent component) {
    std::lock_guard lock(mutex_);
    components_.push_back(std::move(component));
}

void SimDrive::ReplaceComponents(std::vector<SimComponent> components) {
    std::lock_guard lock(mutex_);
    // The browse cursor keeps its place, so code that indexes the list has to check the cursor
    // against the current size.
    components_ = std::move(components);
}

// Upload segments count from 0 after the initiate, so 2 makes the third segment answer the abort.
// The setting stays in force for later uploads; the initial -1 matches no segment.
void SimDrive::SetSdoAbortAtSegment(int segment, uint32_t code) {
    std::lock_guard lock(mutex_);
    abortAtSegment_ = segment;
    abortAtSegmentCode_ = code;
}

SimStats SimDrive::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void SimDrive::SetModel(std::shared_ptr<SimDriveModel> model) {
    std::lock_guard lock(mutex_);
    // A null pointer takes the model away, and the drive then answers from its own tables.
    model_ = std::move(model);
}

std::shared_ptr<SimDriveModel> SimDrive::Model() const {
    std::lock_guard lock(mutex_);
    return model_;
}

// Validates the length before any field is read, then runs the whole request under the mutex, so a
// setter called from another thread cannot change a table halfway through a reply.
std::vector<uint8_t> SimDrive::Handle(const uint8_t* pdu, size_t length) {
    if (length < 1) return {};
    // This must come before the lock below, because Model() takes the same non-recursive mutex.
    // The copied pointer keeps the model alive during the call even if SetModel replaces it
    // meanwhile.
    if (auto model = Model(); model && !model->Answers()) return {};
    std::lock_guard lock(mutex_);
    const uint8_t function = pdu[0];
    // PDU fields are high byte first: 01 F4 reads as 500. The caller must have checked the length.
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(pdu[at] << 8 | pdu[at + 1]); };
    switch (function) {
        case 3:
            if (length < 5) return Exception(function, kIllegalValue);
            return ReadHolding(u16(1), u16(3));
        case 6:
            if (length < 5) return Exception(function, kIllegalValue);
            return WriteSingle(u16(1), u16(3));
        case 16: {
            if (length < 6) return Exception(function, kIllegalValue);
            const uint16_t count = u16(3);
            // The byte count has to agree with the register count, and the data must really be
            // there: 4 registers need pdu[5] == 8 and at least 14 bytes.
            if (count < 1 || count > 123 || pdu[5] != 2 * count || length < 6u + 2u * count)
                return Exception(function, kIllegalValue);
            std::vector<uint8_t> reply = WriteMultiple(u16(1), count, pdu + 6);
            // ModelWrite cannot signal silence by returning empty, since WriteMultiple turns that
            // into an echo. The flag carries it here and is cleared at once, so it mutes this one
            // reply.
            if (muteReply_) {
                muteReply_ = false;
                return {};
            }
            return reply;
        }
        default:
            return Exception(function, kIllegalFunction);
    }
}

std::vector<uint8_t> SimDrive::ReadHolding(uint16_t address, uint16_t count) {
    if (count < 1 || count > 125) return Exception(3, kIllegalValue);
    std::vector<uint8_t> data;
    auto sdo = sdo_.find(address);
    // The register count selects the protocol: four registers carry an SDO frame, one or two read
    // the value directly. Other counts fall through to the lookups below.
    if (sdo != sdo_.end() && count == 4) {
        data = SdoRead(sdo->second, address);
    } else if (sdo != sdo_.end() && count <= 2) {
        // Bytes beyond the object's end read as zero. An object 78 56 34 12 read with count 2 goes
        // out as 56 78 12 34, which is register values 0x5678 and 0x1234, low word first.
        data.assign(2u * count, 0);
        for (size_t i = 0; i < data.size() && i < sdo->second.bytes.size(); ++i)
            data[i] = sdo->second.bytes[i];
        SwapPairs(data.data(), data.size());
    } else if (auto domain = domains_.find(address); domain != domains_.end()) {
        return DomainRead(domain->second, address, count);
    } else if (bool handled = false; model_ && (data = ModelRead(address, count, handled), handled)) {
        return data;
    } else {
        // Only a read that starts at 100 drops the SDO transfer; one that merely passes over the
        // register does not.
        if (address == 100) {
            sdoState_ = SdoState{};
            ++stats_.sdoRecoveries;
        }
        for (uint32_t a = address; a < static_cast<uint32_t>(address) + count; ++a) {
            uint16_t value = 0;
            // These addresses belong to the browse as soon as there is a component; with an empty
            // list they are ordinary registers.
            const bool browseRegister = !components_.empty() && (a == 253 || (a >= 260 && a <= 265));
            if (browseRegister && a == 253) {
                // A failed browse command shows up here, as a refused read of the response,
                // because the write of the command itself is echoed either way.
                if (browseFailed_) return Exception(3, kIllegalAddress);
                value = static_cast<uint16_t>(browseResponse_);
            } else if (browseRegister) {
                // The cursor is out of range before the enumeration starts, after its last
                // component and inside a nested one. The refusal is how a client notices the end
                // of the list.
                if (browseCursor_ < 0 || browseCursor_ >= static_cast<int>(components_.size()))
                    return Exception(3, kIllegalAddress);
                const SimComponent& c = components_[static_cast<size_t>(browseCursor_)];
                const uint32_t values[] = {c.code, c.major, c.minor, c.patch, c.preState, c.preNumber};
                // Registers 260 to 265 follow the order of the array, so 262 gives minor. Only the
                // low 16 bits of each field fit.
                value = static_cast<uint16_t>(values[a - 260]);
            } else {
                auto it = registers_.find(static_cast<uint16_t>(a));
                if (it == registers_.end()) return Exception(3, kIllegalAddress);
                value = it->second;
            }
            data.push_back(static_cast<uint8_t>(value >> 8));
            data.push_back(static_cast<uint8_t>(value));
        }
    }
    // The byte count fits its single byte, because count is at most 125 and so gives at most 250
    // bytes.
    std::vector<uint8_t> reply{3, static_cast<uint8_t>(data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

std::vector<uint8_t> SimDrive::WriteSingle(uint16_t address, uint16_t value) {
    const std::vector<uint8_t> echo{6, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    if (auto sdo = sdo_.find(address); sdo != sdo_.end()) {
        if (!sdo->second.writable) return Exception(6, kDeviceFailure);
        // Object bytes lie low byte first: 0x1234 stores 34 then 12. The object keeps its size, so
        // bytes past the second are untouched and a one-byte object takes just the low byte.
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        for (size_t i = 0; i < 2 && i < sdo->second.bytes.size(); ++i) sdo->second.bytes[i] = bytes[i];
        return echo;
    }
    if (auto domain = domains_.find(address); domain != domains_.end())
        return DomainMessage(domain->second, address, value, echo);
    if (model_) {
        const SimDriveModel::RegisterKind kind = model_->KindAt(address);
        // A long item takes one-register messages while a block transfer runs at its address. A
        // low byte of 0x80 is taken as terminate even when none is running.
        if (kind == SimDriveModel::RegisterKind::Domain ||
            (kind == SimDriveModel::RegisterKind::Long &&
             (LongInDomainTransfer(address) || static_cast<uint8_t>(value) == 0x80))) {
            SimDomain domain;
            ModelDomain(address, domain, false);
            // DomainMessage gives the same echo for a terminate and for the end of an empty
            // download. Comparing the counter tells them apart, and only the finished download
            // hands the model an empty value.
            const int done = stats_.domainDownloadsDone;
            std::vector<uint8_t> reply = DomainMessage(domain, address, value, echo);
            if (stats_.domainDownloadsDone != done) {
                const Refusal refusal = model_->WriteAt(address, {});
                if (refusal != Refusal::None) return Exception(6, ModbusExceptionOf(refusal));
            }
            return reply;
        }
        // ModelWrite expects wire order, so the value is split again with its high byte first.
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        bool handled = false;
        std::vector<uint8_t> reply = ModelWrite(6, address, 1, bytes, handled);
        if (handled) return reply.empty() ? echo : reply;
    }
    if (registers_.find(address) == registers_.end()) return Exception(6, kIllegalAddress);
    // The value is stored before the browse runs. A client using single writes must put the
    // parameter in 252 first, since writing 251 executes the command at once.
    registers_[address] = value;
    if (address == 1101) ++stats_.pauseWrites;
    if (address == 251) RunBrowse(value);
    return echo;
}

std::vector<uint8_t> SimDrive::WriteMultiple(uint16_t address, uint16_t count, const uint8_t* data) {
    const std::vector<uint8_t> echo{16, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                    static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    if (auto sdo = sdo_.find(address); sdo != sdo_.end()) {
        // Four registers are a frame of the SDO protocol and two are a direct write of the value.
        // Other counts are refused rather than passed on to the registers behind the address.
        if (count == 4) {
            auto reply = SdoWrite(sdo->second, address, data);
            return reply.empty() ? echo : reply;
        }
        if (count == 2) {
            if (!sdo->second.writable) return Exception(16, kDeviceFailure);
            // Undoes the byte order within each register: 56 78 12 34 on the wire becomes 78 56 34
            // 12 in the object.
            const uint8_t bytes[4] = {data[1], data[0], data[3], data[2]};
            for (size_t i = 0; i < 4 && i < sdo->second.bytes.size(); ++i) sdo->second.bytes[i] = bytes[i];
            return echo;
        }
        return Exception(16, kIllegalValue);
    }
    if (auto domain = domains_.find(address); domain != domains_.end()) {
        auto reply = DomainWrite(domain->second, address, count, data);
        return reply.empty() ? echo : reply;
    }
    if (model_) {
        bool handled = false;
        std::vector<uint8_t> reply = ModelWrite(16, address, count, data, handled);
        if (handled) return reply.empty() ? echo : reply;
    }
    if (!StoreRegisters(address, count, data)) return Exception(16, kIllegalAddress);
    // The whole range is stored by now, so a single request that writes 251 and 252 runs the
    // command with its new parameter.
    if (address <= 251 && address + count > 251) RunBrowse(registers_[251]);
    return echo;
}

bool SimDrive::StoreRegisters(uint16_t address, uint16_t count, const uint8_t* data) {
    // Checking the whole range before the first store makes the write all or nothing. The 32-bit
    // counter lets a range that runs past 65535 be recognised and refused.
    for (uint32_t a = address; a < static_cast<uint32_t>(address) + count; ++a)
        if (a > 0xFFFF || registers_.find(static_cast<uint16_t>(a)) == registers_.end()) return false;
    for (uint16_t k = 0; k < count; ++k)
        registers_[static_cast<uint16_t>(address + k)] =
            static_cast<uint16_t>(data[2 * k] << 8 | data[2 * k + 1]);
    if (address <= 1101 && address + count > 1101) ++stats_.pauseWrites;
    return true;
}

// ---------------------------------------------------------------------------------------
// SDO over four registers

std::vector<uint8_t> SimDrive::SdoRead(SimSdoObject& object, uint16_t address) {
    // Serves the next segment if an upload is running at this address; otherwise it starts a new
    // one. A reply of up to four data bytes is complete in the initiate frame, and larger or empty
    // objects go on in segments.
    uint8_t frame[8] = {};
    SdoState& s = sdoState_;
    if (s.phase == SdoState::Uploading && s.address == address) {
        // Each segment takes up to seven bytes. Ten bytes go out as 7 and then 3; an empty object
        // still gets one segment with no data that is marked last.
        const size_t left = s.data.size() - s.offset;
        const int n = static_cast<int>(std::min<size_t>(7, left));
        const bool last = s.offset + static_cast<size_t>(n) == s.data.size();
        if (s.segment == abortAtSegment_) {
            frame[0] = 0x80;
            frame[1] = static_cast<uint8_t>(address);
            frame[2] = static_cast<uint8_t>(address >> 8);
            PutU32(frame + 4, abortAtSegmentCode_);
            s = SdoState{};
            return std::vector<uint8_t>(frame, frame + 8);
        }
        // A repeated toggle stands for a segment the drive sent twice.
        const uint8_t toggle = s.segment == repeatToggleAt_ ? static_cast<uint8_t>(s.toggle ^ 1) : s.toggle;
        // The command byte holds the toggle in bit 4, the number of unused bytes in bits 1 to 3
        // and the last flag in bit 0. Three final bytes with toggle 1 give 0x10 | 4 << 1 | 1 =
        // 0x19.
        frame[0] = static_cast<uint8_t>(toggle << 4 | (7 - n) << 1 | (last ? 1 : 0));
        std::copy_n(s.data.begin() + static_cast<std::ptrdiff_t>(s.offset), n, frame + 1);
        s.offset += static_cast<size_t>(n);
        s.toggle ^= 1;
        ++s.segment;
        if (last) s = SdoState{};
        return std::vector<uint8_t>(frame, frame + 8);  // segment frames: wire order = frame order
    }
    // There is one SDO state for the drive, so an initiate here also drops a transfer that was
    // running at another address.
    s = SdoState{};
    frame[1] = static_cast<uint8_t>(address);
    frame[2] = static_cast<uint8_t>(address >> 8);
    if (object.abortCode != 0) {
        frame[0] = 0x80;
        PutU32(frame + 4, object.abortCode);
    } else if (!object.bytes.empty() && object.bytes.size() <= 4) {
        const size_t n = object.bytes.size();
        // The unused byte count sits in bits 2 and 3: two data bytes give 0x43 | 2 << 2 = 0x4B,
        // four give 0x43.
        frame[0] = static_cast<uint8_t>(0x43 | (4 - n) << 2);
        std::copy(object.bytes.begin(), object.bytes.end(), frame + 4);
    } else {
        frame[0] = 0x41;
        PutU32(frame + 4, static_cast<uint32_t>(object.bytes.size()));
        s.phase = SdoState::Uploading;
        s.address = address;
        // The copy lets later segments be served without the object. ModelRead depends on this and
        // passes an empty object while an upload runs.
        s.data = object.bytes;
    }
    SwapPairs(frame, 8);
    return std::vector<uint8_t>(frame, frame + 8);
}

std::vector<uint8_t> SimDrive::SdoWrite(SimSdoObject& object, uint16_t address, const uint8_t* wire) {
    SdoState& s = sdoState_;
    // Aborts are recognised in the raw wire bytes, before any swapping. The empty return makes the
    // caller echo the abort.
    if (wire[0] == 0x80) {
        ++stats_.sdoAborts;
        s = SdoState{};
        return {};
    }
    uint8_t init[8];
    std::copy_n(wire, 8, init);
    SwapPairs(init, 8);
    // An initiate is recognised after swapping and must name this very address: for 0x1234 the
    // frame 21 34 12 00 arrives as 34 21 00 12. Anything else is treated as a data segment.
    if (init[0] == 0x21 && init[1] == static_cast<uint8_t>(address) &&
        init[2] == static_cast<uint8_t>(address >> 8) && init[3] == 0) {
        s = SdoState{};
        if (!object.writable) return Exception(16, kDeviceFailure);
        s.phase = SdoState::Downloading;
        s.address = address;
        s.expected = GetU32(init + 4);
        return {};
    }
    // A segment needs an initiate at the same address first. This refusal leaves the state alone,
    // so a transfer running elsewhere can go on.
    if (s.phase != SdoState::Downloading || s.address != address) return Exception(16, kDeviceFailure);
    const uint8_t command = wire[0];
    // The top three bits must be zero for a data segment, and the toggle starts at 0 and
    // alternates. A mismatch ends the transfer, which then has to start over.
    if ((command >> 5) != 0 || ((command >> 4) & 1) != s.toggle) {
        s = SdoState{};
        return Exception(16, kDeviceFailure);
    }
    // The inverse of the upload header: command 0x19 has 4 unused bytes, so 3 are taken.
    const int n = 7 - ((command >> 1) & 7);
    s.data.insert(s.data.end(), wire + 1, wire + 1 + n);
    s.toggle ^= 1;
    if (s.data.size() > s.expected) {
        s = SdoState{};
        return Exception(16, kDeviceFailure);
    }
    if (command & 1) {
        if (s.data.size() != s.expected) {
            s = SdoState{};
            return Exception(16, kDeviceFailure);
        }
        // The object changes only here, after the announced size has been met exactly, so a broken
        // download leaves the old value in place. For a model variable the counter tells
        // ModelWrite that the bytes are complete.
        object.bytes = s.data;
        ++stats_.sdoDownloadsDone;
        s = SdoState{};
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Domain protocol

std::vector<uint8_t> SimDrive::DomainMessage(SimDomain& domain, uint16_t address, uint16_t value,
                                             const std::vector<uint8_t>& echo) {
    // The box sends its one-register messages as a value whose low byte is the header.
    const uint8_t header = static_cast<uint8_t>(value);
    // The comma expression runs the terminate for its effect and then returns the echo.
    if (header == 0x80) return DomainTerminate(), echo;
    // An empty download has no data block to carry the end flag, so this message ends it. It is
    // accepted right after the start block or after the description has been read, but only if the
    // announced total was 0.
    if (header == 0x30 && domainState_.address == address &&
        (domainState_.phase == DomainState::Downloading ||
         domainState_.phase == DomainState::DownloadStarted) &&
        domainState_.total == 0) {
        if (domain.writable) domain.bytes.clear();
        ++stats_.domainDownloadsDone;
        domainState_ = DomainState{};
        return echo;
    }
    return Exception(6, kWrongUploadStep);
}

std::vector<uint8_t> SimDrive::DomainTerminate() {
    ++stats_.domainTerminates;
    // Dropping the state is enough to cancel, because received blocks are collected there and not
    // in the domain.
    domainState_ = DomainState{};
    return {};
}

std::vector<uint8_t> SimDrive::DomainWrite(SimDomain& domain, uint16_t address, uint16_t count,
                                           const uint8_t* bytes) {
    DomainState& s = domainState_;
    if (count == 1 && bytes[0] == 0x80) return DomainTerminate();
    // The start block of an upload has ten bytes, with the announced time-out in the last four. It
    // replaces whatever domain transfer was running.
    if (count == 5 && bytes[0] == 0x50 && bytes[1] == 0x01) {
        if (!domain.offered) return Exception(16, kIllegalFunction);
        stats_.domainStartTimeouts.push_back(GetU32(bytes + 6));
        s = DomainState{};
        s.phase = DomainState::UploadStarted;
        s.address = address;
        return {};
    }
    // The start block of a download has fourteen bytes: the total size from byte 2 and the
    // time-out from byte 10.
    if (count == 7 && bytes[0] == 0x31 && bytes[1] == 0x01) {
        if (!domain.offered) return Exception(16, kIllegalFunction);
        stats_.domainStartTimeouts.push_back(GetU32(bytes + 10));
        s = DomainState{};
        s.phase = DomainState::DownloadStarted;
        s.address = address;
        s.total = GetU32(bytes + 2);
        return {};
    }
    // Data blocks are accepted only after the client has read the description, since it is
    // DomainRead that moves DownloadStarted on to Downloading.
    if (s.phase != DomainState::Downloading || s.address != address) return Exception(16, kWrongUploadStep);
    const uint8_t header = bytes[0];
    if (((header & 0x40) != 0) != s.toggle) {
        s = DomainState{};
        return Exception(16, kWrongToggle);
    }
    // One byte goes to the header, and flag 0x10 marks one padding byte at the end. Four registers
    // hold 7 data bytes, or 6 with the flag set.
    const size_t n = 2u * count - 1 - ((header & 0x10) ? 1 : 0);
    s.data.insert(s.data.end(), bytes + 1, bytes + 1 + n);
    s.toggle = !s.toggle;
    // The hook runs with the drive's mutex held, so it must not call methods of this drive that
    // lock. Blocks are numbered only while a hook is set.
    if (domainBlockHook_) domainBlockHook_(++s.blocks);
    if (s.data.size() > s.total) {
        s = DomainState{};
        return Exception(16, kTooMuchData);
    }
    // The end flag is accepted only when the collected size equals the announced total; a short
    // transfer is refused and discarded.
    if (header & 0x20) {
        if (s.data.size() != s.total) {
            s = DomainState{};
            return Exception(16, kEndFailed);
        }
        // For a domain that is not writable the content stays as it was, although the download
        // still counts as done.
        if (domain.writable) domain.bytes = s.data;
        ++stats_.domainDownloadsDone;
        s = DomainState{};
    }
    return {};
}

std::vector<uint8_t> SimDrive::DomainRead(SimDomain& domain, uint16_t address, uint16_t count) {
    DomainState& s = domainState_;
    std::vector<uint8_t> data;
    // The phase and the register count together decide what a read means: nine registers fetch the
    // upload description, seven the download description. A different count in those phases is
    // refused as a wrong step.
    if (s.address == address && s.phase == DomainState::UploadStarted && count == 9) {
        data.assign(18, 0);
        data[1] = domain.status;
        PutU32(&data[2], static_cast<uint32_t>(domain.bytes.size()));
        PutU32(&data[6], domain.uploadBlock);
        PutU32(&data[10], domain.timeoutA);
        PutU32(&data[14], domain.timeoutB);
        s.phase = DomainState::Uploading;
        // Blocks are served from this copy, so a change to the domain during the transfer cannot
        // mix old and new content.
        s.data = domain.bytes;
        s.total = static_cast<uint32_t>(domain.bytes.size());
    } else if (s.address == address && s.phase == DomainState::DownloadStarted && count == 7) {
        data.assign(14, 0);
        data[1] = domain.writable ? domain.status : 2;
        PutU32(&data[2], domain.downloadBlock);
        PutU32(&data[6], domain.timeoutA);
        PutU32(&data[10], domain.timeoutB);
        s.phase = DomainState::Downloading;
    } else if (s.address == address && s.phase == DomainState::Uploading) {
        // The client's register count sets the block size. With 4 registers there is room for 7
        // bytes; if 6 are left, the header gets 0x20 for the end and 0x10 for the one padding
        // byte.
        const size_t room = 2u * count - 1;
        const size_t n = std::min(room, s.data.size() - s.offset);
        uint8_t header = s.toggle ? 0x40 : 0x00;
        const bool last = s.offset + n == s.data.size();
        if (last) header |= 0x20;
        if (room - n == 1) header |= 0x10;
        data.assign(2u * count, 0);
        data[0] = header;
        std::copy_n(s.data.begin() + static_cast<std::ptrdiff_t>(s.offset), n, data.begin() + 1);
        s.offset += n;
        s.toggle = !s.toggle;
        if (domainBlockHook_) domainBlockHook_(++s.blocks);
        if (last) {
            ++stats_.domainUploadsDone;
            s = DomainState{};
        }
    } else {
        return Exception(3, kWrongUploadStep);
    }
    std::vector<uint8_t> reply{3, static_cast<uint8_t>(data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

// ---------------------------------------------------------------------------------------
// Variables of the model

bool SimDrive::ModelObject(uint16_t address, SimSdoObject& object) {
    const SimDriveModel::Answer answer = model_->ReadAt(address);
    object = SimSdoObject{};
    object.writable = model_->WritableAt(address);
    // A refusal is reported twice: as an abort code, which SdoRead answers in its frame, and as
    // the return value, which the direct read turns into an exception.
    object.abortCode = answer.refusal == Refusal::None ? 0 : SdoAbortOf(answer.refusal);
    object.bytes = answer.bytes;
    return answer.refusal == Refusal::None;
}

bool SimDrive::LongInDomainTransfer(uint16_t address) const {
    // True from the start block until the transfer ends or is dropped. Meanwhile reads and writes
    // of the item go to the domain protocol instead of SDO.
    return domainState_.address == address && domainState_.phase != DomainState::Idle;
}

bool SimDrive::ModelDomain(uint16_t address, SimDomain& domain, bool withContent) {
    domain = SimDomain{};
    domain.writable = model_->WritableAt(address);
    // Data blocks live in the transfer state, so the model is asked for its value only when an
    // upload description is due.
    if (!withContent) return true;
    SimDriveModel::Answer answer = model_->ReadAt(address);
    if (answer.refusal != Refusal::None) {
        domain.status = 2;  // the start block's status refuses the transfer
        return false;
    }
    domain.bytes = std::move(answer.bytes);
    return true;
}

std::vector<uint8_t> SimDrive::ModelRead(uint16_t address, uint16_t count, bool& handled) {
    // Callers go on to the plain registers when this stays false, so each branch that answers for
    // the model must set it, even for an exception.
    handled = false;
    const SimDriveModel::RegisterKind kind = model_->KindAt(address);
    std::vector<uint8_t> data;
    if (kind == SimDriveModel::RegisterKind::Long && LongInDomainTransfer(address)) {
        // An item longer than four bytes moved with the block protocol, as a drive answers it.
        handled = true;
        // Only this one read copies the content into the transfer state, so other reads skip
        // fetching it.
        const bool starting =
            domainState_.address == address && domainState_.phase == DomainState::UploadStarted;
        SimDomain domain;
        ModelDomain(address, domain, starting && count == 9);
        return DomainRead(domain, address, count);
    }
    // A long item read with any other count is left to ReadRegisters in the last branch.
    if (kind == SimDriveModel::RegisterKind::Long && (count == 4 || count <= 2)) {
        handled = true;
        SimSdoObject object;
        const bool uploading = sdoState_.phase == SdoState::Uploading && sdoState_.address == address;
        if (count == 4) {
            // While segments are being served the model is not read again, so the client gets one
            // consistent value even if the variable changes.
            if (!uploading) ModelObject(address, object);
            data = SdoRead(object, address);
        } else {
            if (!ModelObject(address, object)) return Exception(3, kIllegalAddress);
            data.assign(2u * count, 0);
            for (size_t i = 0; i < data.size() && i < object.bytes.size(); ++i) data[i] = object.bytes[i];
            SwapPairs(data.data(), data.size());
        }
    } else if (kind == SimDriveModel::RegisterKind::Domain) {
        handled = true;
        const bool starting =
            domainState_.address == address && domainState_.phase == DomainState::UploadStarted;
        SimDomain domain;
        ModelDomain(address, domain, starting && count == 9);
        return DomainRead(domain, address, count);
    } else {
        std::vector<std::optional<uint16_t>> values;
        // A range may mix registers of the model and of the drive. If the model gives 7, nothing,
        // 9, the middle value comes from the drive's table, and the whole read is refused if it is
        // not there either.
        const Refusal refusal = model_->ReadRegisters(address, count, values);
        handled = refusal != Refusal::None ||
                  std::any_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
        if (!handled) return {};
        if (refusal != Refusal::None) return Exception(3, ModbusExceptionOf(refusal));
        for (uint32_t k = 0; k < count; ++k) {
            uint16_t value = 0;
            if (values[k]) {
                value = *values[k];
            } else {
                auto it = registers_.find(static_cast<uint16_t>(address + k));
                if (it == registers_.end()) return Exception(3, kIllegalAddress);
                value = it->second;
            }
            data.push_back(static_cast<uint8_t>(value >> 8));
            data.push_back(static_cast<uint8_t>(value));
        }
    }
    std::vector<uint8_t> reply{3, static_cast<uint8_t>(data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

// The reply to a write that reaches the model (empty: echo the request), with handled false
// when none of the registers is the model's.
std::vector<uint8_t> SimDrive::ModelWrite(uint8_t function, uint16_t address, uint16_t count,
                                          const uint8_t* data, bool& handled) {
    handled = false;
    const SimDriveModel::RegisterKind kind = model_->KindAt(address);
    // A long item can be moved with SDO or with blocks, and the first frame decides which. These
    // are the frames that DomainWrite takes as start or terminate.
    const bool blockStart = function == 16 && ((count == 5 && data[0] == 0x50 && data[1] == 0x01) ||
                                               (count == 7 && data[0] == 0x31 && data[1] == 0x01) ||
                                               (count == 1 && data[0] == 0x80));
    const bool longBlock =
        kind == SimDriveModel::RegisterKind::Long && (blockStart || LongInDomainTransfer(address));
    if (kind == SimDriveModel::RegisterKind::Long && !longBlock) {
        handled = true;
        SimSdoObject object;
        object.writable = model_->WritableAt(address);
        if (function == 16 && count == 4) {
            // SdoWrite answers a middle segment and the last one alike, so the counter shows when
            // object.bytes holds the complete value. Only then is it written to the model, whose
            // refusal replaces the echo.
            const int done = stats_.sdoDownloadsDone;
            std::vector<uint8_t> reply = SdoWrite(object, address, data);
            if (stats_.sdoDownloadsDone != done) {
                const Refusal refusal = model_->WriteAt(address, object.bytes);
                if (refusal != Refusal::None) return Exception(function, ModbusExceptionOf(refusal));
            }
            return reply;
        }
        if (function == 16 && count == 2) {
            // Reorders the wire bytes to low byte first, the order in which SDO transfers deliver
            // a value.
            const Refusal refusal = model_->WriteAt(address, {data[1], data[0], data[3], data[2]});
            return refusal == Refusal::None ? std::vector<uint8_t>{}
                                            : Exception(function, ModbusExceptionOf(refusal));
        }
        return Exception(function, kIllegalValue);
    }
    if (kind == SimDriveModel::RegisterKind::Domain || longBlock) {
        handled = true;
        int64_t late = 0;
        // Asked before DomainWrite, so a silenced frame leaves the transfer state and the counters
        // unchanged.
        if (!model_->ImageFrame(address, &late)) {
            // The drive fell silent with this frame: it takes nothing and answers nothing.
            muteReply_ = true;
            return {};
        }
        // The mutex stays locked during the delay, so calls into this drive from other threads
        // wait as well.
        if (late > 0) std::this_thread::sleep_for(std::chrono::milliseconds(late));
        SimDomain domain;
        // The current content is not needed: a finished download fills domain.bytes, and the
        // counter check below passes it to the model.
        ModelDomain(address, domain, false);
        const int done = stats_.domainDownloadsDone;
        std::vector<uint8_t> reply = DomainWrite(domain, address, count, data);
        if (stats_.domainDownloadsDone != done) {
            const Refusal refusal = model_->WriteAt(address, domain.bytes);
            if (refusal != Refusal::None) return Exception(function, ModbusExceptionOf(refusal));
        }
        return reply;
    }
    // One word of the model anywhere in the range brings the whole write here; with none, the
    // caller stores it in the plain registers.
    bool any = false;
    for (uint32_t k = 0; k < count; ++k)
        any |= model_->KindAt(static_cast<uint16_t>(address + k)) == SimDriveModel::RegisterKind::Word;
    if (!any) return {};
    // Every register must exist before anything is written: a refused write changes nothing here.
    handled = true;
    for (uint32_t k = 0; k < count; ++k) {
        const uint16_t a = static_cast<uint16_t>(address + k);
        if (model_->KindAt(a) != SimDriveModel::RegisterKind::Word && registers_.find(a) == registers_.end())
            return Exception(function, kIllegalAddress);
    }
    std::vector<uint16_t> values(count);
    for (uint32_t k = 0; k < count; ++k)
        values[k] = static_cast<uint16_t>(data[2 * k] << 8 | data[2 * k + 1]);
    std::vector<bool> owned;
    // The model goes first because it can still refuse. The drive's own registers are written only
    // after it accepts, and just those that the model did not mark as owned.
    const Refusal refusal = model_->WriteRegisters(address, values, owned);
    if (refusal != Refusal::None) return Exception(function, ModbusExceptionOf(refusal));
    for (uint32_t k = 0; k < count; ++k)
        if (!owned[k]) registers_[static_cast<uint16_t>(address + k)] = values[k];
    return {};
}

// ---------------------------------------------------------------------------------------
// Version browse

void SimDrive::RunBrowse(uint16_t command) {
    // The cursor is -1 outside an enumeration, an index inside the component list, or kNoComponent
    // inside a nested enumeration, which is empty. browseOuter_ holds the places to return to, so
    // it is non-empty exactly while nested.
    browseFailed_ = false;
    if (components_.empty()) {
        browseFailed_ = true;
        return;
    }
    // The parameter is read as signed, so 0xFFFF becomes -1 and fails the index check below. A
    // missing register 252 counts as 0.
    const int parameter = static_cast<int16_t>(registers_.count(252) ? registers_[252] : 0);
    const bool valid = browseCursor_ >= 0 && browseCursor_ < static_cast<int>(components_.size());
    switch (command) {
        case 1001:
            browseCursor_ = -1;
            browseOuter_.clear();
            // The position is reset even when a non-zero parameter makes the command fail.
            browseFailed_ = parameter != 0;
            break;
        case 310:
            // Inside an enumeration this asks for the current component's own components: the
            // simulated ones have none, and the outer place is kept for the end of this one.
            if (browseCursor_ >= 0 || !browseOuter_.empty()) {
                browseOuter_.push_back(browseCursor_);
                browseCursor_ = kNoComponent;
            } else {
                browseCursor_ = 0;
            }
            break;
        case 320:
            // Moving past the last component is no failure here; reading 260 to 265 then gets the
            // refusal. In a nested enumeration the cursor stays on kNoComponent.
            if (browseOuter_.empty()) ++browseCursor_;
            break;
        case 330:
            if (browseOuter_.empty()) {
                browseCursor_ = -1;
            } else {
                // Returns to where the nested enumeration began: a start at component 2 pushes 2,
                // and this end restores it, so the next step goes on to component 3.
                browseCursor_ = browseOuter_.back();
                browseOuter_.pop_back();
            }
            break;
        case 4: {
            if (!valid) {
                browseFailed_ = true;
                break;
            }
            const auto& attributes = components_[static_cast<size_t>(browseCursor_)].attributes;
            // Here the parameter is a position in the attribute list and the response is the code
            // found there. Command 2 then takes such a code and returns its value.
            if (parameter < 0 || parameter >= static_cast<int>(attributes.size())) {
                browseFailed_ = true;
                break;
            }
            browseResponse_ = attributes[static_cast<size_t>(parameter)].first;
            break;
        }
        case 2: {
            // Failure is assumed until a matching code turns up. The loop runs to the end, so with
            // duplicate codes the last value wins.
            browseFailed_ = true;
            if (!valid) break;
            for (const auto& [code, value] : components_[static_cast<size_t>(browseCursor_)].attributes)
                if (code == parameter) {
                    browseResponse_ = value;
                    browseFailed_ = false;
                }
            break;
        }
        default:
            browseFailed_ = true;
            break;
    }
}

}  // namespace drivesim
