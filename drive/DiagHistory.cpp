/*
 * Reads a drive's diagnosis messages from two stores, a ring of slots and a data logger block, and
 * turns them into one list, text lines or JSON. A caller first gets the checked layout and the
 * clock offset, then reads the whole history, and from there a poller fetches what the ring has
 * gained. Records of both stores go through the same decoder, and the stores are joined at a
 * message they share. Cells are reached through a source interface, with a thin adapter for the
 * drive object. Times are kept as nanoseconds since 2000 and become calendar text only when
 * formatted.
 */
#include "drive/DiagHistory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "drive/Qd.h"
#include "foundation/XmlNode.h"

namespace drive {

namespace {

// Built byte by byte with the low byte first, so host byte order and alignment do not matter: 34
// 12 gives 0x1234.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint64_t U64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Callers check the slot first: a number below 5 would wrap the unsigned subtraction.
std::string SlotCellName(uint32_t slot) {
    return "DiagHistoryMsg_" + std::to_string(slot - (kFirstDiagSlot - 1));
}

}  // namespace

// The record is little-endian: diagnosis code at byte 0, code at 2, flags at 4, text id at 6 and
// the 64-bit stamp at 8. Fields are assigned only once the class is known, so a false return
// leaves the message as it was.
bool CDiagHistoryMsg::Decode(const uint8_t* raw, size_t size, uint64_t offsetNs) {
    if (!raw || size < kDiagRecordBytes) return false;
    const uint16_t diag = U16(raw);
    // 0xE7FF gives class 0, 0xE800 class 1, 0xE801 class 3 and 0xEE00 class 2. A record of zeros
    // fits no range and is turned down.
    int cls = -1;
    if (diag >= 0xE000 && diag <= 0xE7FF)
        cls = 0;
    else if (diag == 0xE800)
        cls = 1;
    else if (diag >= 0xEE00 && diag <= 0xEFFF)
        cls = 2;
    else if (diag >= 0xE801 && diag <= 0xEDFF)
        cls = 3;
    if (cls < 0) return false;
    codeClass = cls;
    code = U16(raw + 2);
    const uint16_t flags = U16(raw + 4);
    // The low four bits are the type and the next one is the flag: 0x0012 is type 2 with the flag
    // set.
    type = flags & 0x0F;
    flag = (flags & 0x10) != 0;
    textId = U16(raw + 6);
    // The sum is meant to wrap: a negative offset arrives as a large unsigned number, and adding
    // it moves the stamp back.
    timeStamp = U64(raw + 8) + offsetNs;
    return true;
}

std::string CDiagHistoryMsg::FormatTime(bool iso, bool microseconds) const {
    return FormatDiagTimestamp(timeStamp, iso, microseconds);
}

const char* DiagCodeClassText(int codeClass) {
    switch (codeClass) {
        case 0:
            return "Manufacturer";
        case 1:
            return "Emergency";
        case 2:
            return "Profile";
        case 3:
            return "Reserved";
        default:
            return "Not used";
    }
}

const char* DiagMessageTypeText(uint16_t type) {
    switch (type) {
        case 0:
            return "Information";
        case 1:
            return "Warning";
        case 2:
            return "Error";
        default:
            return "";
    }
}

// The default is three blanks so that the bracketed type keeps its width in text lines.
const char* DiagMessageTypeShortText(uint16_t type) {
    switch (type) {
        case 0:
            return "Inf";
        case 1:
            return "Wrn";
        case 2:
            return "Err";
        default:
            return "   ";
    }
}

std::string FormatDiagTimestamp(uint64_t timeStampNs, bool iso, bool microseconds) {
    if (timeStampNs == 0) return std::string();
    const uint64_t seconds = timeStampNs / 1000000000ULL;
    // With 1,500,000,000 ns, seconds is 1 and rest is 500,000,000, which prints as 500 in
    // milliseconds.
    const uint64_t rest = timeStampNs - seconds * 1000000000ULL;
    // Moves the count from the drive's epoch to the Unix epoch that localtime_r expects; the
    // result is in the computer's time zone.
    const std::time_t when = static_cast<std::time_t>(seconds + kDiagEpochUnixSeconds);
    std::tm local{};
    if (!localtime_r(&when, &local)) return std::string();
    // The exact fraction, zero-padded: 5 ms is ".005", not ".6".
    const unsigned long fraction = static_cast<unsigned long>(microseconds ? rest / 1000 : rest / 1000000);
    const int digits = microseconds ? 6 : 3;
    char text[96];
    if (iso)
        std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d.%0*lu", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, digits,
                      fraction);
    else
        std::snprintf(text, sizeof text, "%d.%d.%d %02d:%02d:%02d %0*lu", local.tm_mon + 1, local.tm_mday,
                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, digits, fraction);
    return text;
}

// The map is cleared before anything can return, so a missing description or list leaves it empty
// and the texts fall back to the generic form.
void LoadDiagMessageTexts(const foundation::CXmlNode* driveData, DiagTextMap& map) {
    map.clear();
    const foundation::CXmlNode* list = driveData ? driveData->FindNode("Extra\\DiagMessages") : nullptr;
    if (!list) return;
    for (const foundation::CXmlNode* message : list->Children()) {
        if (message->Name() != "DiagMessage") continue;
        const foundation::CXmlNode* id = nullptr;
        const foundation::CXmlNode* text = nullptr;
        for (const foundation::CXmlNode* child : message->Children()) {
            // The first child of each name wins; later ones with the same name are ignored.
            if (child->Name() == "TextId" && !id) id = child;
            if (child->Name() == "MessageText" && !text) text = child;
        }
        // The id has a two-character prefix and four hex digits. The length test keeps substr
        // within the string, and anything after the sixth character is ignored.
        if (!id || id->Value().size() < 6) continue;
        const std::string digits = id->Value().substr(2, 4);
        // stoul throws when it finds no number, so entries with other characters are skipped
        // before the conversion. The digits 1A2B give 6699.
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            continue;
        const uint32_t value = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        // Id 0 is not stored, and a repeated id takes the text of the last entry.
        if (value > 0 && text) map[value] = text->Value();
    }
}

std::string DiagMessageText(const DiagTextMap& map, uint16_t textId) {
    const auto it = map.find(textId);
    if (it != map.end()) return it->second;
    char text[48];
    // Id 4097 becomes "Logger event 4097 (0x1001)"; the longest result, for 65535, fits the buffer
    // easily.
    std::snprintf(text, sizeof text, "Logger event %u (0x%X)", textId, textId);
    return text;
}

std::string JsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char ch : text) {
        // The unsigned copy matters for the default case: where char is signed, bytes from 0x80 up
        // would be negative and be taken for control characters. They are passed through
        // unchanged.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

// Only the message text and the time are escaped; the type and class names come from fixed tables,
// and the code and text id are formatted numbers.
std::string DiagMessageJson(const CDiagHistoryMsg& msg, const std::string& text, bool iso,
                            bool microseconds) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", msg.code);
    std::string out = "{\"Type\":\"";
    out += DiagMessageTypeText(msg.type);
    out += "\",\"Code\":{\"Type\":\"";
    out += DiagCodeClassText(msg.codeClass);
    out += "\",\"Code\":\"";
    out += code;
    out += "\"},\"TextID\":" + std::to_string(msg.textId);
    out += ",\"Text\":\"" + JsonEscape(text);
    out += "\",\"TimeStamp\":\"" + JsonEscape(msg.FormatTime(iso, microseconds)) + "\"}";
    return out;
}

std::string DiagMessagesJsonArray(const std::vector<std::string>& objects) {
    if (objects.empty()) return "[]";
    std::string out = "[\r\n";
    for (size_t i = 0; i < objects.size(); ++i) {
        out += objects[i];
        // The comma goes between objects only, as JSON allows none after the last.
        out += i + 1 < objects.size() ? ",\r\n" : "\r\n";
    }
    return out + "]";
}

int CQdDiagHistorySource::ReadCell(const std::string& name, uint32_t* value) {
    return drive_.ReadCell(name, value);
}

int CQdDiagHistorySource::WriteCell(const std::string& name, uint32_t value) {
    return drive_.WriteCell(name, value);
}

int CQdDiagHistorySource::UploadCell(const std::string& name, void* buffer, uint32_t size) {
    return drive_.UploadCell(name, buffer, size);
}

bool CQdDiagHistorySource::HasCell(const std::string& name) {
    uint32_t size = 0;
    return drive_.GetCellInfo(name, nullptr, &size, nullptr) == 0;
}

std::string CQdDiagHistorySource::LastErrorText() {
    return drive_.LastErrorText();
}

CDriveSettings* CQdDiagHistorySource::Settings() {
    return &drive_.Settings();
}

bool CQdDiagHistorySource::SaveSettings(std::string* error) {
    return drive_.WriteProgramSettings(error);
}

// The layout is written only after the checks have passed. The slot count is required, while the
// two logger sizes have fallbacks, so a drive without those cells can still be read.
bool ReadDiagHistoryLayout(IDiagHistorySource& source, DiagHistoryLayout& layout, std::string& error) {
    uint32_t maxMsg = 0;
    if (source.ReadCell("DiagHistoryMaxMsg", &maxMsg) != 0) {
        error = "Cannot read DiagHistoryMaxMsg: " + source.LastErrorText();
        return false;
    }
    if (maxMsg < 1 || maxMsg > kMaxDiagSlots) {
        error = "The drive reports " + std::to_string(maxMsg) + " history slots (1.." +
                std::to_string(kMaxDiagSlots) + " expected)";
        return false;
    }
    uint32_t loggerSize = 0, msgSize = 0;
    if (source.ReadCell("DataLoggerBUfferSize", &loggerSize) != 0) loggerSize = 0;
    if (source.ReadCell("DataLoggerMsgSize", &msgSize) != 0) msgSize = kDiagRecordBytes;
    // The lower bound guarantees a whole record per message and a stride that is not zero; the
    // logger loop depends on both.
    if (msgSize < kDiagRecordBytes || msgSize > kMaxDiagMsgSize) {
        error = "The drive reports a message size of " + std::to_string(msgSize) + " bytes (" +
                std::to_string(kDiagRecordBytes) + ".." + std::to_string(kMaxDiagMsgSize) + " expected)";
        return false;
    }
    layout.maxMsg = maxMsg;
    layout.msgSize = msgSize;
    layout.loggerSize = loggerSize;
    return true;
}

// Both sides count seconds since 2000. With the computer at 100 and the drive at 60 the offset is
// 40 s in nanoseconds; with the drive ahead the difference is negative and wraps, which the
// addition in Decode undoes.
uint64_t ComputeDiagTimeOffset(IDiagHistorySource& source, int64_t nowUnixSeconds) {
    uint32_t driveSeconds = 0;
    if (source.ReadCell("TimeStampManufLocal", &driveSeconds) != 0) return 0;
    const int64_t diff = (nowUnixSeconds - kDiagEpochUnixSeconds) - static_cast<int64_t>(driveSeconds);
    return static_cast<uint64_t>(diff) * 1000000000ULL;
}

bool ReadDiagSlot(IDiagHistorySource& source, const DiagHistoryLayout& layout, uint32_t slot,
                  uint64_t offsetNs, CDiagHistoryMsg& msg) {
    if (!layout.ValidSlot(slot)) return false;
    std::vector<uint8_t> buffer(layout.msgSize, 0);
    const int rc = source.UploadCell(SlotCellName(slot), buffer.data(), layout.msgSize);
    // Only a complete message counts; error codes and short reads both fail this comparison.
    if (rc != static_cast<int>(layout.msgSize)) return false;
    return msg.Decode(buffer.data(), buffer.size(), offsetNs);
}

bool UploadDataLogger(IDiagHistorySource& source, uint32_t msgSize, uint64_t offsetNs,
                      std::vector<CDiagHistoryMsg>& out, std::string& error) {
    out.clear();
    if (msgSize < kDiagRecordBytes || msgSize > kMaxDiagMsgSize) {
        error = "Bad message size " + std::to_string(msgSize);
        return false;
    }
    std::vector<uint8_t> buffer(kDataLoggerBufferBytes, 0);
    const int rc = source.UploadCell("DataLoggerUpload", buffer.data(), kDataLoggerBufferBytes);
    if (rc < 1) {
        error = source.LastErrorText();
        if (error.empty()) error = "Data logger upload failed (" + std::to_string(rc) + ")";
        return false;
    }
    // The reported length is capped at the buffer, so the loop cannot read past its end.
    const size_t bytes = std::min<size_t>(static_cast<size_t>(rc), buffer.size());
    // The drive's message size is the stride; a tail shorter than one message is ignored.
    for (size_t at = 0; at + msgSize <= bytes; at += msgSize) {
        CDiagHistoryMsg msg;
        // Decoded without the offset, because the search for a clock jump below must compare the
        // drive's own stamps. Records without a class are dropped.
        if (msg.Decode(buffer.data() + at, msgSize, 0)) out.push_back(msg);
    }
    // Stamps after the last backward jump of the drive's clock are on the current clock.
    uint64_t later = UINT64_MAX;
    // Walks back from the newest record while stamps do not rise. For 100, 200, 50, 60 the last
    // two are shifted, and 200 > 50 ends the loop with the first two unchanged. The last record is
    // shifted in any case, since nothing exceeds the starting limit.
    for (size_t i = out.size(); i-- > 0;) {
        if (out[i].timeStamp > later) break;
        later = out[i].timeStamp;
        out[i].timeStamp += offsetNs;
    }
    return true;
}

namespace {

bool ReadNewestSlots(IDiagHistorySource& source, const DiagHistoryLayout& layout, uint32_t* newest,
                     uint32_t* ack, std::string& error) {
    if (source.ReadCell("DiagHistoryNewestMsg", newest) != 0) {
        error = "Cannot read DiagHistoryNewestMsg: " + source.LastErrorText();
        return false;
    }
    if (!layout.ValidSlot(*newest)) {
        error = "The drive's newest message slot " + std::to_string(*newest) + " is outside " +
                std::to_string(kFirstDiagSlot) + ".." + std::to_string(layout.LastSlot());
        return false;
    }
    // The acknowledged slot is optional: when it cannot be read, 0 stands for none.
    if (source.ReadCell("DiagHistoryNewestAckMsg", ack) != 0) *ack = 0;
    return true;
}

}  // namespace

// Example with slots 6 to 10, newest 7 and an empty logger: newer collects 7, 6, older collects 8,
// 9, 10, and the result is 8, 9, 10, 6, 7. Logger records, if there are some, go in front.
bool ReadDiagHistory(IDiagHistorySource& source, const DiagHistoryLayout& layout, uint64_t offsetNs,
                     std::vector<CDiagHistoryMsg>& out, uint32_t* newestSlot, uint32_t* ackSlot,
                     std::string& error) {
    out.clear();
    uint32_t newest = 0, ack = 0;
    if (!ReadNewestSlots(source, layout, &newest, &ack, error)) return false;
    if (newestSlot) *newestSlot = newest;
    if (ackSlot) *ackSlot = ack;

    std::vector<CDiagHistoryMsg> logger;
    if (source.HasCell("DataLoggerUpload")) {
        std::string loggerError;
        // The result is ignored on purpose of the fallback: with a failed upload the logger list
        // stays empty and the history comes from the ring alone.
        UploadDataLogger(source, layout.msgSize, offsetNs, logger, loggerError);
    }
    const bool haveJoin = !logger.empty();
    // The logger's last record already carries the offset, as ring records do, so the stamps in
    // SameEvent can be equal. Both reads must use the same offsetNs.
    const CDiagHistoryMsg join = haveJoin ? logger.back() : CDiagHistoryMsg{};

    std::vector<CDiagHistoryMsg> newer;  // newest first
    bool joined = false;
    // Goes from the newest slot down to the first. An unreadable slot is skipped, and the shared
    // message ends the walk, since what lies before it is in the logger.
    for (uint32_t slot = newest; slot >= kFirstDiagSlot; --slot) {
        CDiagHistoryMsg msg;
        if (!ReadDiagSlot(source, layout, slot, offsetNs, msg)) continue;
        if (haveJoin && msg.SameEvent(join)) {
            joined = true;
            break;
        }
        newer.push_back(msg);
    }
    std::vector<CDiagHistoryMsg> older;  // oldest first, the part of the ring behind the wrap
    if (!joined) {
        // Slots above the newest hold the previous lap, so they are older than those just read.
        // The first unreadable one ends the loop, as in a ring that has not filled up yet.
        for (uint32_t slot = newest + 1; slot <= layout.LastSlot(); ++slot) {
            CDiagHistoryMsg msg;
            if (!ReadDiagSlot(source, layout, slot, offsetNs, msg)) break;
            // Whatever was collected up to the shared message is already in the logger, so it is
            // discarded and collecting starts again behind it.
            if (haveJoin && msg.SameEvent(join))
                older.clear();
            else
                older.push_back(msg);
        }
    }
    out = std::move(logger);
    out.insert(out.end(), older.begin(), older.end());
    out.insert(out.end(), newer.rbegin(), newer.rend());
    return true;
}

// Lines are appended to what the caller already has; when the layout or the history cannot be
// read, nothing is added.
void ReadDiagHistoryText(IDiagHistorySource& source, const foundation::CXmlNode* driveData,
                         std::vector<std::string>& lines, int64_t nowUnixSeconds) {
    DiagHistoryLayout layout;
    std::string error;
    if (!ReadDiagHistoryLayout(source, layout, error)) return;
    DiagTextMap texts;
    LoadDiagMessageTexts(driveData, texts);
    const uint64_t offset = ComputeDiagTimeOffset(source, nowUnixSeconds);
    std::vector<CDiagHistoryMsg> messages;
    if (!ReadDiagHistory(source, layout, offset, messages, nullptr, nullptr, error)) return;
    for (const CDiagHistoryMsg& msg : messages) {
        if (msg.textId == kHiddenDiagTextId) continue;
        lines.push_back(msg.FormatTime(true, true) + ":[" + DiagMessageTypeShortText(msg.type) + "] " +
                        DiagMessageText(texts, msg.textId));
    }
}

void ReadDiagHistoryText(CQd& drive, std::vector<std::string>& lines) {
    CQdDiagHistorySource source(drive);
    ReadDiagHistoryText(source, drive.DriveData(), lines, static_cast<int64_t>(std::time(nullptr)));
}

// A failed read of the slots returns before the last seen values change, so the next pass resumes
// from the same place.
bool CDiagHistoryPoller::Poll(IDiagHistorySource& source, const DiagHistoryLayout& layout, uint64_t offsetNs,
                              std::vector<CDiagHistoryMsg>& fresh, bool& ackChanged, std::string& error) {
    fresh.clear();
    ackChanged = false;
    uint32_t newest = 0, ack = 0;
    if (!ReadNewestSlots(source, layout, &newest, &ack, error)) return false;
    // With slots 6 to 10, last seen 9 and newest 7, the loop reads 10, 6 and 7. A last seen value
    // of 0 is no valid slot, so reading starts at 6.
    if (newest != lastNewest_) {
        // From the slot after the last seen one round to the newest; never more than one lap.
        uint32_t slot = layout.ValidSlot(lastNewest_) ? layout.NextSlot(lastNewest_) : kFirstDiagSlot;
        for (uint32_t n = 0; n < layout.maxMsg; ++n) {
            CDiagHistoryMsg msg;
            if (ReadDiagSlot(source, layout, slot, offsetNs, msg)) fresh.push_back(msg);
            if (slot == newest) break;
            slot = layout.NextSlot(slot);
        }
        lastNewest_ = newest;
    } else if (ack != lastAck_) {
        ackChanged = true;
    }
    lastAck_ = ack;
    return true;
}

}  // namespace drive
