/*
 * Explains a failed drive access in words and shows it to the user. The composed text joins the
 * last error text with the description found for an error value, which comes from the engine or,
 * on the Modbus channels, is read from the drive itself. Composing may therefore access the drive,
 * while showing only needs the finished report, so the two can run on different threads.
 */
#include "drive/ErrorReport.h"

#include <cstdio>

#include "drive/ConnectionKind.h"
#include "platform/CodePage.h"
#include "platform/Prompt.h"

namespace drive {

namespace {
// The last error text is taken into a buffer of 1000 bytes.
constexpr size_t kMaxLastErrorText = 999;

// The format must hold exactly one unsigned conversion such as %x; the result is cut at 47
// characters.
std::string Hex(const char* format, uint32_t value) {
    char text[48];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

// The pointer goes into the list itself, so it holds only until the descriptions are changed or
// cleared.
const std::string* Find(const std::map<uint32_t, size_t>& map, const std::vector<std::string>& list,
                        uint32_t value) {
    const auto it = map.find(value);
    if (it == map.end() || it->second >= list.size()) return nullptr;
    return &list[it->second];
}
}  // namespace

void CDriveErrorTable::Clear() {
    descriptions.clear();
    itemErrors.clear();
    modbusErrors.clear();
}

const std::string* CDriveErrorTable::FindItemError(uint32_t value) const {
    return Find(itemErrors, descriptions, value);
}

const std::string* CDriveErrorTable::FindModbusError(uint32_t value) const {
    return Find(modbusErrors, descriptions, value);
}

// Two values match when they share a list position, not when their texts are equal. If Modbus
// value 7 and item values 100 and 200 all map to position 5, then 7 gives 100, because the map is
// walked in ascending order.
uint32_t CDriveErrorTable::ItemErrorOfModbusError(uint32_t value) const {
    const auto modbus = modbusErrors.find(value);
    if (modbus == modbusErrors.end()) return 0;
    for (const auto& [item, index] : itemErrors)
        if (index == modbus->second) return item;
    return 0;
}

std::string ComposeLastErrorText(CErrorTextSource& source, const CDriveErrorTable& errors,
                                 const std::string& message, int32_t code) {
    // Taken before the early returns below, so that a message which taking clears is not left over
    // for a later failure.
    std::string last = source.TakeLastErrorText();
    last.resize(platform::Utf8SafeCut(last, kMaxLastErrorText));
    std::string text = last.empty() ? message : last;
    if (text.empty() && source.LastAccessUnanswered()) text = kNoAnswerText;

    // These codes settle the text alone, so neither the error table nor the drive is asked.
    if (code == -309) return "Item not writable";
    if (code == -308) return "Item not readable";
    if (code == -303) return "cell item not found";
    if (text == "cell item not found") return text;

    const uint32_t e = static_cast<uint32_t>(source.LastCellErrorCode());
    // Only the Modbus channels (serial and the box) name a refusal in the Modbus error variable.
    const int type = source.ChannelType();
    // Here the engine's code is enough and the drive is not read. Code 0x10 with description "D"
    // and text "T" gives "D [0x10]", a line break and "T".
    if (type != connection_kind::kSerial && type != connection_kind::kBox) {
        if (e == 0) return text;
        if (const std::string* description = errors.FindItemError(e)) {
            return *description + Hex(" [0x%x]", e) + "\r\n" + text;
        }
        return text + Hex(" [error 0x%x]", e);
    }

    // A drive that did not answer will not tell its error either: asking would cost another time-out.
    if (source.LastAccessUnanswered()) return text;
    uint32_t v = 0;
    if (source.ReadCell(source.ModbusErrorVariableName(), v) != 0) return text;
    // The drive names no refusal, so the engine's code is shown instead.
    if (v == 0) return text + Hex(" [error 0x%x]", e);
    const std::string* description = errors.FindModbusError(v);
    if (!description) return text + Hex(" [Modbus error 0x%x]", v);
    std::string composed = *description + Hex("  [modbus error 0x%x", v);
    uint32_t cell = 0;
    // The cell is an extra: if this read fails, the text goes out without it. With v 2 and cell 40
    // the first line ends in "[modbus error 0x2, cell 40]".
    if (source.ReadCell("ModbusStartAddressError", cell) == 0) composed += ", cell " + std::to_string(cell);
    return composed + "]\r\n" + text;
}

CDriveErrorReport ComposeDriveErrorReport(CErrorTextSource& source, const CDriveErrorTable& errors,
                                          const std::string& message, int severity, int32_t code,
                                          const std::string& fallbackMessage, const std::string& caption) {
    CDriveErrorReport report;
    report.caption = caption;
    report.details = ComposeLastErrorText(source, errors, fallbackMessage, code);
    // Without a message, text and details are the same. The fallback message goes only into the
    // details' composition, where a last error text takes its place.
    report.text = message.empty() ? report.details : message;
    report.severity = severity;
    return report;
}

int ShowDriveErrorReport(const CDriveErrorReport& report) {
    return platform::Prompts().Custom(
        kMessageDetailsPrompt, {report.caption, report.text, report.details, std::to_string(report.severity)},
        nullptr);
}

int ReportDriveError(CErrorTextSource& source, const CDriveErrorTable& errors, const std::string& message,
                     int severity, int32_t code, const std::string& fallbackMessage,
                     const std::string& caption) {
    // Composes and shows on the calling thread, so this form is for the window thread.
    return ShowDriveErrorReport(
        ComposeDriveErrorReport(source, errors, message, severity, code, fallbackMessage, caption));
}

}  // namespace drive
