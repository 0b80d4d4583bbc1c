/*
 * Writes graph traces as a semicolon-separated text file: a header with creator, time axis and
 * channel list, then one row per sample index. Trace 0 supplies the time axis and the later ones
 * the columns. The header goes out first, then the decimal symbol is settled, possibly by asking
 * the user, and the rows follow in chunks. Any failed step aborts the writer and returns a
 * message, and success is reported only after the commit.
 */
#include "drive/CsvExport.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "drive/NumberText.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Locale.h"
#include "platform/Prompt.h"

namespace drive {

namespace {

constexpr const char* kQuestionCaption = "CSV file export";
constexpr const char* kFailureCaption = "OscFileExport";
constexpr const char* kPcDefault = "PC_DEFAULT";
// Value rows go out in pieces of about this size.
constexpr size_t kChunkBytes = size_t{1} << 20;

// Any answer other than Yes counts as No.
bool AskYes(const std::string& question) {
    return platform::Prompts().MessageBox(question, kQuestionCaption, platform::MB_YESNO) == platform::IDYES;
}

// A title or unit that would split its row, or be taken for a quoted field, is quoted.
std::string Field(const std::string& text) {
    // Inner quotes are doubled: a"b becomes "a""b", while a text without separators, quotes or
    // line breaks passes unchanged.
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Line ends as a text-mode file writes them.
std::string CrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // An existing "\r\n" is kept; only a "\n" without a "\r" before it gets one.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Writes six decimals with a "." whatever the locale, which the later replacement of the symbol
// relies on: 1.5 gives "1.500000".
void AppendFixed(std::string& out, double value) {
    // "%f" of the largest double has 309 digits before the point.
    char buffer[330];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, r.ptr);
}

}  // namespace

CDecimalSymbolChooser::CDecimalSymbolChooser() : localeSymbol_(platform::LocaleDecimalSymbol) {}

// Returns the symbol to use and may rewrite the setting. "PC_DEFAULT" takes the locale's symbol
// without a question, "," and "." are returned as they are, and anything else leads to the
// questions below.
std::string CDecimalSymbolChooser::Choose(std::string& setting) {
    const auto askComma = [&setting] {
        const bool comma =
            AskYes("Press 'YES' for comma decimal symbol, otherwise press 'NO' for full-stop decimal symbol");
        setting.assign(1, comma ? ',' : '.');
        return setting;
    };
    if (setting == kPcDefault) {
        std::string symbol = localeSymbol_ ? localeSymbol_() : std::string();
        // Without a locale symbol the user's answer replaces "PC_DEFAULT" in the setting.
        return symbol.empty() ? askComma() : symbol;
    }
    if (setting == "," || setting == ".") return setting;
    std::string symbol = localeSymbol_ ? localeSymbol_() : std::string();
    if (!symbol.empty() && AskYes("User PC default decimal symbol is '" + symbol + "'; Confirm?")) {
        // The keyword is stored rather than the symbol, so later exports follow the locale of that
        // time.
        setting.assign(kPcDefault);
        return symbol;
    }
    return askComma();
}

bool ExportCsv(const std::filesystem::path& file, const CScopeFileHeader& header, const CGraphTraces& traces,
               std::string& decimalSetting, CDecimalSymbolChooser& chooser, CScopeFileMessage* failure) {
    platform::AtomicFileWriter out;
    const auto fail = [&](std::string text) {
        out.Abort();
        if (failure) *failure = {std::move(text), kFailureCaption, platform::MB_ICONERROR};
        return false;
    };
    if (!out.Open(file)) return fail("Errore apertura file");
    // The message is built before fail runs its Abort, so it carries the error of the step that
    // failed.
    const auto written = [&] { return fail("The file could not be written: " + out.Error()); };

    std::string text = "Creator: '" + header.application + "' version: '" + header.version + "' \n";
    if (!header.description.empty()) text += "Info: '" + header.description + "'\n";
    text += "Sampling time: " + header.samplingText + "\n";
    text += "X axis:\npoints;type;from;step\n";
    const CGraphTrace* time = traces[0];
    const size_t timeCount = time ? time->Values().Count() : 0;
    double from = 0.0, step = 0.0;
    // A linear axis states its start and step itself. For another kind they come from the first
    // two values: 0.5 and 0.75 give start 0.5 and step 0.25, and a single value gives step 0.
    if (const auto* linear = time ? dynamic_cast<const CGraphValuesLinear*>(&time->Values()) : nullptr) {
        from = linear->first;
        step = linear->step;
    } else if (timeCount > 0) {
        from = time->Values().At(0);
        step = timeCount > 1 ? time->Values().At(1) - from : 0.0;
    }
    // Separated as its header is, so a spreadsheet splits both alike.
    text += std::to_string(timeCount) + ";linear;";
    AppendFixed(text, from);
    text += ';';
    AppendFixed(text, step);
    text += "\nY axis:\n";

    // The channel list, the column headings and the rows all run over this list, which keeps their
    // order the same.
    std::vector<const CGraphTrace*> listed;
    for (size_t c = 1; c < traces.size(); ++c)
        if (traces[c] && traces[c]->HasValues()) listed.push_back(traces[c]);
    text += "Number of channel(s): " + std::to_string(listed.size()) + "\n";
    text += "id;points;title;unit;scale;offset\n";
    size_t rows = 0;
    for (const CGraphTrace* trace : listed) {
        text += std::to_string(trace->id) + ';' + std::to_string(trace->Values().Count()) + ';' +
                Field(trace->name) + ';' + Field(trace->unit) + ';' +
                DriveFormatGeneral(trace->unitsPerDivision) + ';' + DriveFormatGeneral(trace->offset) + '\n';
        // Every value is written: a shorter channel leaves its fields empty.
        rows = std::max(rows, trace->Values().Count());
    }
    text += "Values:\n";
    if (!listed.empty()) {
        // A single channel 3 is headed "id3", channels 3 and 4 "id 3;id 4".
        for (size_t i = 0; i < listed.size(); ++i)
            text += (i == 0 ? (listed.size() == 1 ? "id" : "id ") : ";id ") + std::to_string(listed[i]->id);
        text += '\n';
    }
    if (!out.Write(platform::Utf8ToCp1252(CrLf(text)))) return written();

    std::string symbol;
    // Asked only when there are rows, so an export without values shows no question. The symbol is
    // converted because the rows are appended in the file's code page without further conversion.
    if (rows > 0) symbol = platform::Utf8ToCp1252(chooser.Choose(decimalSetting));
    std::string chunk;
    chunk.reserve(kChunkBytes + 4096);
    std::string row;
    for (size_t r = 0; r < rows; ++r) {
        row.clear();
        for (size_t i = 0; i < listed.size(); ++i) {
            if (i > 0) row += ';';
            const CGraphValues& values = listed[i]->Values();
            if (r < values.Count()) AppendFixed(row, values.At(r));
        }
        if (symbol == ".") {
            chunk += row;
        } else {
            // The separators are ";", so each "." here belongs to a number: with "," the row
            // "1.500000;2.000000" becomes "1,500000;2,000000".
            for (const char c : row) {
                if (c == '.') {
                    chunk += symbol;
                } else {
                    chunk += c;
                }
            }
        }
        chunk += "\r\n";
        // Checked after whole rows, so a chunk can exceed the limit by part of a row; the extra
        // 4096 bytes reserved leave room for that.
        if (chunk.size() >= kChunkBytes) {
            if (!out.Write(chunk)) return written();
            chunk.clear();
        }
    }
    if (!chunk.empty() && !out.Write(chunk)) return written();
    if (!out.Commit()) return written();
    return true;
}

}  // namespace drive
