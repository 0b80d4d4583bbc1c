/*
 * Restores the values of an XML parameter file into a drive through the CParamFileImportDrive it
 * is given. ImportParameterFile refuses unusable files, compares the file with the device, gathers
 * the values by name, matches them to the drive's own parameter list and writes them in blocks.
 * For each row PrepareValue turns the text into bytes, mostly through ParseBoundedValueText, and
 * ExecuteParameterWriteBlock sends the collected entries. A bad value or a failed block does not
 * stop the run: the error lines gather in one list that is shown at the end.
 */
#include "drive/ParamFileImport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "drive/Guid.h"
#include "drive/ParamFileFormat.h"
#include "engine/VocabularyItem.h"
#include "foundation/Version.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

using namespace foundation;

namespace drive {

namespace {

// The one answer of AskYesNoCancel that lets the import go on; any other value stops it.
constexpr int kYes = 6;

// Cuts the result at 1023 characters. Arguments go straight to snprintf, so a std::string must be
// passed as c_str().
std::string Printf(const char* format, auto... args) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Drops every single quote, not just an enclosing pair.
std::string StripSingleQuotes(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\'') out += c;
    return out;
}

const std::string& DisplayName(const ParamFileItem& item) {
    return item.title.empty() ? item.name : item.title;
}

// Fills the entry's buffer from the item's value text; false (with an error line) when the text
// cannot be turned into the item's bytes.
bool PrepareValue(CParamFileImportDrive& drive, ParamWriteEntry& entry, std::vector<std::string>& errors) {
    ParamFileItem& item = *entry.item;
    const std::string& text = item.valueText;
    auto wrong = [&] {
        errors.push_back(Printf("'%s' wrong format value: '%s'", item.name.c_str(), text.c_str()));
        return false;
    };
    // The motor identifier may be a GUID, quoted or not, or hexadecimal bytes starting with 0x, at
    // most 16 of them. Decimal numbers and other text are refused here, although
    // ParseBoundedValueText alone might take them.
    if (item.size > 4 && drive.IsMotorGuidName(item.name)) {
        std::vector<uint8_t> buffer(16, 0);
        GuidBytes guid{};
        if (ParseGuid(StripSingleQuotes(text), guid)) {
            std::copy(guid.begin(), guid.end(), buffer.begin());
        } else {
            if (text.size() < 2 || text.compare(0, 2, "0x") != 0 || !ParseBoundedValueText(text, 16, buffer))
                return wrong();
        }
        entry.buffer = std::move(buffer);
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!ParseBoundedValueText(text, item.size, bytes)) return wrong();
    // For sizes 1 to 4 the parser returns exactly 4 bytes, padded where needed, so slot must not
    // be larger than that. Longer items and those of unknown size use the entry's own buffer
    // instead.
    if (item.size >= 1 && item.size <= 4) {
        std::memcpy(entry.slot, bytes.data(), sizeof entry.slot);
    } else {
        entry.buffer = std::move(bytes);
    }
    return true;
}

}  // namespace

// Both ends of the revision range count: hardware 111 is skipped at revisions 0 to 4, but not at 5
// or at a negative revision.
bool In6SettingsSkipped(int32_t hwCode, int32_t hardwareRevision) {
    return hwCode == 111 && hardwareRevision >= 0 && hardwareRevision <= 4;
}

bool CParamFileImportDrive::SkipIn6Settings() const {
    return In6SettingsSkipped(HwCode(), HardwareRevision());
}

// Parses the text and then checks that the result suits an item of the given size. On failure out
// keeps its old content, since it is assigned only just before a true return. For a known size it
// receives at least 4 bytes, even for a 1-byte item.
bool ParseBoundedValueText(const std::string& text, uint32_t size, std::vector<uint8_t>& out) {
    std::vector<uint8_t> natural;
    if (!ParseValueText(text, natural)) return false;
    // An item of unknown size takes the value as it comes.
    if (size == 0) {
        out = std::move(natural);
        return true;
    }
    const size_t first = text.find_first_not_of(" \t");
    const bool empty = first == std::string::npos;
    // Whatever starts with neither a quote nor 0x counts as a number. The distinction decides the
    // check: numbers are tested by range, the other two forms by their byte count.
    const bool number = !empty && text[first] != '\'' && text.compare(first, 2, "0x") != 0;
    if (number && size < 4) {
        // A 4-byte two's complement number: it must fit the item's bytes, signed or unsigned.
        const uint32_t raw = static_cast<uint32_t>(natural[0]) | static_cast<uint32_t>(natural[1]) << 8 |
                             static_cast<uint32_t>(natural[2]) << 16 |
                             static_cast<uint32_t>(natural[3]) << 24;
        // The bytes alone do not tell the sign: FF FF FF FF is -1 if the text starts with a minus
        // and 4294967295 otherwise.
        const int64_t value = text[first] == '-' ? static_cast<int64_t>(static_cast<int32_t>(raw)) : raw;
        // The limits span the signed minimum to the unsigned maximum, because the item's
        // signedness is not known here. For size 1 they are -128 and 255, so -128 and 255 pass
        // while 256 and -129 fail; for size 2 they are -32768 and 65535.
        const int64_t low = -(int64_t{1} << (8 * size - 1));
        const int64_t high = (int64_t{1} << (8 * size)) - 1;
        if (value < low || value > high) return false;
    } else if (!empty && !number && natural.size() > size) {
        // Quoted text and hexadecimal bytes are never cut to fit.
        return false;
    }
    // Starts from zeros so that short values are padded: two parsed bytes for an item of size 6
    // give six bytes, the last four zero.
    std::vector<uint8_t> bytes(std::max<size_t>(size, 4), 0);
    std::copy_n(natural.begin(), std::min(natural.size(), bytes.size()), bytes.begin());
    out = std::move(bytes);
    return true;
}

// Sends one block and returns its error lines as one text, which is empty exactly when the block
// succeeded; the callers test only that. The same lines are added to errors without line ends.
std::string ExecuteParameterWriteBlock(CParamFileImportDrive& drive, std::deque<ParamWriteEntry>& entries,
                                       std::vector<std::string>& errors) {
    std::string text;
    auto add = [&](std::string line) {
        // The text takes its copy before the line is moved away.
        text += line + "\r\n";
        errors.push_back(std::move(line));
    };
    drive.ClearEngineError();
    const int code = drive.BlockExecute();
    if (code != 0) {
        // When the block as a whole fails, the single results are not consulted; every entry is
        // named instead.
        add(Printf("Block write error: %d(0x%x), cells in the block:", code, static_cast<unsigned>(code)));
        for (const ParamWriteEntry& e : entries) add(e.item->name);
    } else {
        for (const ParamWriteEntry& e : entries) {
            if (e.result != 0)
                add(Printf("'%s' write error: %s", DisplayName(*e.item).c_str(),
                           drive.CellErrorText(e.result).c_str()));
        }
    }
    // Emptied after failure as well, so the next block starts fresh and nothing is sent twice.
    entries.clear();
    return text;
}

// import adds the writable information items to the list; download selects the wording, asks about
// missing parameters and brackets the writes on an online drive. Refusals before PauseBackground
// return directly, later ones through finish.
int ImportParameterFile(CParamFileImportDrive& drive, const std::filesystem::path& file, bool import,
                        bool download) {
    const std::string caption = download ? "Download parameters" : "Import parameters";
    const std::string suffix = download ? ": nothing has been downloaded!" : ": nothing has been imported!";
    const std::string program = drive.ProgramName();

    CXmlDocument doc;
    // A file that does not load whole (cut short, broken) is refused before anything is written.
    const std::string loadError = LoadParameterDocument(doc, file);
    if (!loadError.empty() || doc.Root().Name() != "DEVICE_PARAMETER") {
        std::string text =
            Printf("Missing or wrong %s parameters file!\r\n%s", program.c_str(), file.string().c_str());
        if (!loadError.empty()) text += "\r\n" + loadError;
        drive.ShowMessage(text, caption, kParamIconError);
        return 1;
    }
    const CXmlNode& root = doc.Root();
    // A missing Version attribute reads as 0 and is refused just like a written zero.
    const int version = root.GetAttributeInt("Version", 0);
    if (version == 0) {
        drive.ShowMessage("Parameters file version cannot be zero! Not valid or corrupted parameters file!",
                          caption, kParamIconError);
        return 2;
    }
    if (version > 2) {
        drive.ShowMessage(
            Printf("Parameters file version greater than %s Version! Please update with a more recent "
                   "%s program (if exists).",
                   program.c_str(), program.c_str()),
            caption, kParamIconError);
        return 3;
    }
    const CXmlNode* device = root.FindNode("DEVICE");
    if (!device) {
        drive.ShowMessage("DEVICE: xml node missing! Not valid or corrupted parameters file!", caption,
                          kParamIconError);
        return 2;
    }
    bool checkCompatibility = drive.IsOnline();
    // The question comes only if both type and hardware differ; one match is enough to go on
    // without it. A yes also switches off the compatibility and component checks further down.
    if (device->GetAttributeInt("Type", 0) != drive.TypeCode() &&
        device->GetAttributeInt("Hw", 0) != drive.HwCode()) {
        std::string q =
            Printf("The parameters file is for device:\n\n%s\nHardware %d, Software %d\n\nContinue anyway?",
                   device->GetAttribute("Descr").c_str(), device->GetAttributeInt("Hw", 0),
                   device->GetAttributeInt("Type", 0));
        if (drive.AskYesNoCancel(q, caption) != kYes) return 3;
        checkCompatibility = false;
    }

    drive.PauseBackground();
    drive.ProgressOpen(caption, "");
    std::vector<std::string> errors;
    // From here on every return has to pass through this, or the background work stays paused and
    // the progress window stays open.
    auto finish = [&](int result) {
        drive.ResumeBackground();
        drive.ProgressClose();
        return result;
    };

    if (checkCompatibility) {
        drive.ProgressText("compatibility checking...");
        if (const CXmlNode* compat = device->FindNode("COMPATIBILITY")) {
            // An answer here ends the import outright, whereas one from the component check below
            // can be overruled by the user.
            std::string answer = drive.CheckCompatibility(*compat);
            if (!answer.empty()) {
                drive.ShowMessage(answer, caption, kParamIconError);
                return finish(3);
            }
        }
        const CXmlNode* components = device->FindNode("COMPONENTS");
        if (drive.DeviceGroup() == 10 && components) {
            std::string answer = drive.CheckComponents(*components);
            if (!answer.empty() &&
                drive.AskYesNoCancel(
                    answer + "\r\n\r\nUsing these parameters could cause unpredictable problems. Proceed?",
                    caption) != kYes)
                return finish(3);
        }
    }

    drive.ProgressText("parameters loading...");
    // Keyed by name, so a later entry replaces an earlier one, and a value from PARAMETERS wins
    // over the same name in INFO. INFO is read only from version 2 files.
    std::map<std::string, std::string> values;
    if (version == 2) {
        if (const CXmlNode* info = device->FindNode("INFO")) {
            for (const CXmlNode* d : info->Children()) {
                if (d->Name() == "DATA" && d->FindAttribute("Name"))
                    values[d->GetAttribute("Name")] = d->GetAttribute("Value");
            }
        }
    }
    if (const CXmlNode* params = device->FindNode("PARAMETERS")) {
        for (const CXmlNode* d : params->Children()) {
            if (d->Name() != "DATA" || !d->FindAttribute("Name")) continue;
            std::string value = d->GetAttribute("Value");
            // One empty value in PARAMETERS rejects the whole file while nothing has yet been
            // written. An empty value in INFO is let through to the parser.
            if (value.empty()) {
                drive.ShowMessage(Printf("Invalid %s parameter value", d->GetAttribute("Name").c_str()),
                                  caption, kParamIconExclamation);
                return finish(2);
            }
            values[d->GetAttribute("Name")] = value;
        }
    }
    if (values.empty()) {
        drive.ShowMessage(Printf("Empty parameters file%s", suffix.c_str()), caption, kParamIconExclamation);
        return finish(3);
    }

    std::vector<ParamFileItem> list, info;
    const std::vector<engine::VocabularyItem>& dictionary = drive.Dictionary();
    // The drive's dictionary and user level decide what gets written, not the file. Names in the
    // file that are not on this list are passed over without a message.
    BuildParameterFileList(dictionary, drive.UserLevel(), list, import ? &info : nullptr);
    // Information items the drive never lets be written (its type, serial number, order code) are
    // part of every exported file: restoring them would fail on every import of such a file.
    std::set<std::string> readOnly;
    for (const engine::VocabularyItem& item : dictionary)
        if (item.restore == 0 && !item.IsWritable()) readOnly.insert(item.name);
    // Appended after the sorted parameters, so the information items, with restore order 0, are
    // written last.
    for (ParamFileItem& item : info)
        if (readOnly.count(item.name) == 0) list.push_back(std::move(item));
    std::vector<std::string> missing;
    std::vector<ParamFileItem> writes;
    for (ParamFileItem& item : list) {
        auto it = values.find(item.name);
        if (it == values.end()) {
            missing.push_back(Printf("Missing '%s'", item.name.c_str()));
            continue;
        }
        item.valueText = it->second;
        // Walking the list rather than the map keeps the write order. After this loop writes must
        // not grow or be reordered, because the entries point to its elements.
        writes.push_back(std::move(item));
    }
    if (writes.empty()) {
        drive.ShowMessage("No parameters are restorable in the drive", caption, kParamIconError);
        return finish(kParamFileNothingRestorable);
    }
    if (download && !missing.empty()) {
        // Only a yes (6, or 7 with the box ticked) goes on: a box that could not be shown
        // leaves the drive untouched.
        const int answer = drive.AskMissing("Drive parameters file not complete! Continue anyway?", missing);
        if (answer != 6 && answer != 7) return finish(3);
    }

    drive.ProgressRange(static_cast<int>(writes.size()));
    drive.ProgressPos(0);
    drive.ProgressText("restoring parameters...");

    // Offline the values go into the connection's parameter set: there is no drive to bracket.
    const bool bracket = download && drive.IsOnline();
    bool bracketOpen = false;
    if (bracket) {
        if (drive.HasSystemManager()) {
            int code = drive.ExecuteSystemCommand("SYS_CV_DW_PARAM_FILE_START", 1);
            // If the start command fails, its code is returned before any parameter is written,
            // and no end command follows.
            if (code != 0) return finish(code);
            bracketOpen = true;
        } else {
            // Without a system manager the drive is prepared by single writes. Each runs only if
            // those before it succeeded, and init values with a nonzero flag are passed over.
            bool ok =
                drive.WriteNamed("controlword", 0) == 0 && drive.WriteNamed("ModeOfOperation", -127) == 0;
            for (const ParamInitValue& v : drive.InitValues()) {
                if (!ok) break;
                if (v.flag == 0) ok = drive.WriteNamed(v.name, v.value) == 0;
            }
            ok = ok && drive.WriteNamed("TorqueLimitSelector", 0) == 0;
            if (!ok) {
                drive.ReportMessage(Printf("Init procedure write error%s", suffix.c_str()));
                return finish(3);
            }
        }
    }

    // A deque leaves its existing elements in place when one is added or removed at the end, so
    // entries handed to BlockAddWrite do not move while the block fills.
    std::deque<ParamWriteEntry> entries;
    // A block size of zero or less becomes 1, which sends each value on its own.
    const size_t blockSize = drive.BlockSize() > 0 ? static_cast<size_t>(drive.BlockSize()) : 1;
    bool hasErrors = false;
    int previousRestore = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        ParamFileItem& item = writes[i];
        // A block never mixes restore orders: orders 1, 1, 2 with a block size of 10 go out as a
        // block of two and a block of one.
        if (!entries.empty() && item.restore != previousRestore)
            hasErrors |= !ExecuteParameterWriteBlock(drive, entries, errors).empty();
        previousRestore = item.restore;
        if (item.name == "In6Settings" && drive.SkipIn6Settings()) continue;
        ParamWriteEntry& entry = entries.emplace_back();
        entry.item = &item;
        // The entry joins the block only once its bytes are ready. A value that cannot be
        // converted is taken out again and noted, and the remaining parameters are still written.
        if (!PrepareValue(drive, entry, errors)) {
            entries.pop_back();
            hasErrors = true;
            continue;
        }
        drive.BlockAddWrite(entry);
        if (entries.size() >= blockSize) {
            // The |= evaluates the call every time; a short-circuit form would stop writing after
            // the first error.
            hasErrors |= !ExecuteParameterWriteBlock(drive, entries, errors).empty();
            drive.ProgressPos(static_cast<int>(i));
        }
    }
    // Sends the last block, which may be only partly filled.
    if (!entries.empty()) hasErrors |= !ExecuteParameterWriteBlock(drive, entries, errors).empty();

    int result = kParamFileDone;
    if (bracket) {
        if (bracketOpen) {
            // Sent even after write errors, so that a bracket once opened is closed.
            result = drive.ExecuteSystemCommand("SYS_CV_DW_PARAM_FILE_END", 0);
        } else if (drive.WriteNamed("ResetTuningWarning", 0) != 0) {
            drive.ReportMessage("Write error resetting possible no tuning of regulator warning");
        }
    }
    if (hasErrors || !errors.empty()) {
        // Write errors take precedence over the code of the end command.
        result = kParamFileWriteErrors;
        drive.ShowErrorsReport("Write errors report:", errors);
    }
    return finish(result);
}

}  // namespace drive
