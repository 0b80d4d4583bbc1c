/*
 * Does the work behind the archive dialog, apart from its controls: it identifies the connected
 * drive, fills the selected archive sections from it, turns typed version, date and time text into
 * values, and writes the result. PrepareArchive comes first, since it resets the archive's
 * compatibility data to the drive's hardware before boot, firmware and IEC parts are loaded. The
 * node it returns can then be shown as text, used to filter boot files, and handed to
 * CreateArchive. The parsers refuse or skip bad input instead of throwing, and parameters are
 * loaded on their own, from a file or a temporary export.
 */
#include "packages/ArchiveDialog.h"

#include <cctype>
#include <system_error>

#include "foundation/ProgramFolders.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"

namespace packages {

namespace {

// Code 0 means the component is absent and gives no text. Version 255 marks an alpha, whose number
// is the build; otherwise a nonzero build marks a beta. Code 12, version 3, build 4 gives "
// Boot:12 v.3 beta 4", and version 255 with build 7 gives "  Boot:12 alpha 7".
std::string Part(const char* word, const CNodeCompProd& p) {
    if (p.code == 0) return std::string();
    const std::string head = std::string("  ") + word + ":" + std::to_string(p.code);
    if (p.version == 255) return head + " alpha " + std::to_string(p.build);
    if (p.build != 0) return head + " v." + std::to_string(p.version) + " beta " + std::to_string(p.build);
    return head + " v." + std::to_string(p.version);
}

}  // namespace

CNodeCompInfo ReadNodeIdentity(CArchiveDrive& drive, bool* unanswered) {
    CNodeCompInfo node;
    if (unanswered) *unanswered = false;
    if (auto legacy = drive.Legacy()) {
        node.hardware.code = legacy->hwCode;
        node.hardware.version = legacy->hwVersion;
        // A legacy drive reports just the software it is running, so one of the two records is
        // filled and the other keeps its default.
        CNodeCompProd& runs = legacy->isFirmware ? node.firmware : node.boot;
        runs.code = legacy->swCode;
        runs.version = legacy->swVersion;
        runs.build = legacy->swBuild;
        return node;
    }
    bool silent = false;
    CompUploadFn upload = [&drive, &silent](const std::string& item, uint8_t* buffer, uint32_t& size) {
        // Once an upload has gone unanswered, the remaining ones fail at once without asking the
        // drive, so a silent node costs one wait and not one per item. An upload that fails with
        // an answer does not set this, and reading goes on.
        if (silent) return -1;
        const int rc = drive.UploadCell(item, buffer, size);
        silent = rc != 0 && drive.LastUploadUnanswered();
        return rc;
    };
    CNodeCompInfo::ReadHardwareFromNode(upload, node.hardware);
    CNodeCompInfo::ReadRecordFromNode(upload, "upload_comp_boot", node.boot);
    CNodeCompInfo::ReadRecordFromNode(upload, "upload_comp_fw", node.firmware);
    if (unanswered) *unanswered = silent;
    return node;
}

std::string ArchiveDeviceText(const CNodeCompInfo& node) {
    return "Hardware:" + std::to_string(node.hardware.code) + " v." + std::to_string(node.hardware.version) +
           Part("Boot", node.boot) + Part("Firmware", node.firmware);
}

// Gives the released boot files for this hardware and boot code whose own compatibility record is
// accepted, newest version first. Files with a nonzero build are left out, as are files whose
// record cannot be read.
std::vector<CArchiveSource::BootFile> AcceptedBootFiles(const std::vector<CArchiveSource::IndexedFile>& files,
                                                        uint32_t hwCode, uint32_t bootCode,
                                                        const CNodeCompInfo& accept) {
    // Points into files, which stays unchanged here, so sorting copies no entries.
    std::vector<const CArchiveSource::IndexedFile*> matching;
    for (const CArchiveSource::IndexedFile& file : files) {
        if (file.hw != hwCode || file.sw != bootCode || file.build != 0) continue;
        // Insertion into descending order: versions 3, 5, 4 end up as 5, 4, 3. With equal versions
        // the later file goes in front of the earlier one.
        auto at = matching.begin();
        while (at != matching.end() && (*at)->swVer > file.swVer) ++at;
        matching.insert(at, &file);
    }
    std::vector<CArchiveSource::BootFile> boots;
    for (const CArchiveSource::IndexedFile* file : matching) {
        CNodeCompProd record;
        if (CNodeCompInfo::ReadCompatibility(file->path, record) && accept.IsCompatible(record))
            boots.push_back({file->path.string(), record.code, record.version, record.build});
    }
    return boots;
}

std::string PickedBootText(const CArchiBoot& boot) {
    if (boot.pickedPath.empty()) return "none";
    std::string text =
        "boot " + std::to_string(boot.pickedCode) + " version " + std::to_string(boot.pickedVersion);
    if (boot.pickedBuild != 0) text += " beta " + std::to_string(boot.pickedBuild);
    return text;
}

std::string ArchiveSizeText(uint32_t size) {
    return "Size: " + std::to_string(size) + " bytes";
}

CNodeCompInfo PrepareArchive(CArchivio& archive, CArchiveDrive& drive, bool* unanswered) {
    archive.BeginDialog();
    CNodeCompInfo node = ReadNodeIdentity(drive, unanswered);
    archive.compInfo.Reset(node.hardware);
    // Firmware that does not fit the hardware stays out of the archive's compatibility data, but
    // the returned node still shows what the drive reported.
    if (archive.compInfo.IsFirmwareCompatible(node.firmware)) archive.compInfo.firmware = node.firmware;

    if (archive.info && archive.info->present && archive.info->selected) {
        // Reset has to come before the name is set, and Configure after it, so that Configure
        // works on the new name.
        archive.info->Reset();
        archive.info->name = drive.DeviceName();
        archive.info->Configure();
    }
    if (archive.boot && archive.boot->present && archive.boot->selected) archive.LoadBoot(drive, node);
    if (archive.firmware && archive.firmware->present && archive.firmware->selected)
        archive.LoadFirmware(drive.FirmwarePath(), node.firmware.code, node.firmware.version,
                             node.firmware.build);
    if (archive.iec && archive.iec->present && archive.iec->selected) archive.LoadIec(drive);
    return node;
}

ArchiveVersion ParseArchiveVersion(const std::string& text) {
    ArchiveVersion v;
    // Scan digits and points; one blank may come between the numbers and the letter.
    size_t pos = 0;
    size_t blank = std::string::npos;
    bool stopped = false;
    while (pos < text.size()) {
        const char c = text[pos];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            ++pos;
        } else if (c == ' ' && blank == std::string::npos) {
            blank = pos++;
        } else {
            stopped = true;
            break;
        }
    }
    // The character where the scan stopped, else the blank, is the letter; digits ending the
    // text after it are the build number.
    const size_t letterAt = stopped ? pos : blank;
    size_t numbersEnd = text.size();
    if (letterAt != std::string::npos) {
        numbersEnd = letterAt;
        v.letter = static_cast<uint8_t>(text[letterAt]);
        size_t digits = text.size();
        while (digits > letterAt + 1 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
        // At most nine digits are converted, so the value fits 32 bits and stoul cannot throw; a
        // longer run leaves the build unset.
        if (digits < text.size() && text.size() - digits <= 9)
            v.build = static_cast<uint32_t>(std::stoul(text.substr(digits)));
    }
    while (numbersEnd > 0 && text[numbersEnd - 1] == ' ') --numbersEnd;
    // Numbers from the letter backwards: the last one is the fourth.
    std::vector<std::string> parts;
    size_t start = 0;
    const std::string numbers = text.substr(0, numbersEnd);
    // The condition includes the end position, so "1.2." yields a last empty part, which is then
    // dropped and does not take the fourth slot.
    while (start <= numbers.size()) {
        size_t dot = numbers.find('.', start);
        if (dot == std::string::npos) dot = numbers.size();
        parts.push_back(numbers.substr(start, dot - start));
        start = dot + 1;
    }
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    // "1.2" fills the third and fourth slots and leaves the first two unset. With five numbers the
    // leading one is ignored. A part that is empty or not a number is skipped but still uses up
    // its slot, so the others keep their places.
    int slot = 3;
    for (auto it = parts.rbegin(); it != parts.rend() && slot >= 0; ++it, --slot) {
        std::string& part = *it;
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long n = std::stoul(*it);
        // 65535 is refused because it is the marker for a number not given.
        if (n < 0xFFFF) v.numbers[size_t(slot)] = static_cast<uint16_t>(n);
    }
    for (uint16_t n : v.numbers) {
        if (n == 0xFFFF) continue;
        if (!v.text.empty()) v.text += '.';
        v.text += std::to_string(n);
    }
    if (v.letter != 0xFF) v.text += static_cast<char>(v.letter);
    if (v.build != 0xFFFFFFFF) v.text += std::to_string(v.build);
    return v;
}

namespace {

// Whole numbers separated by one separator, blanks allowed around the whole text only.
std::optional<std::array<unsigned, 3>> ThreeNumbers(const std::string& text, char separator) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    std::array<unsigned, 3> numbers{};
    size_t part = 0, digits = 0;
    for (size_t i = first; i <= last; ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Five digits per number keep the sum at 99999 or less, so it cannot overflow; leading
            // zeros count as digits.
            if (++digits > 5) return std::nullopt;
            numbers[part] = numbers[part] * 10 + unsigned(c - '0');
        } else if (c == separator && digits > 0 && part < 2) {
            ++part;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    // Needs both separators and a digit after the second, so "12:30" and "12:30:" are refused. An
    // empty part in the middle already failed in the loop.
    if (part != 2 || digits == 0) return std::nullopt;
    return numbers;
}

}  // namespace

std::optional<ArchiveTime> ParseArchiveDate(const std::string& text) {
    const auto n = ThreeNumbers(text, '-');
    if (!n) return std::nullopt;
    const unsigned year = (*n)[0], month = (*n)[1], day = (*n)[2];
    // The month must be checked before it indexes kDays, and the upper year limit keeps the 16-bit
    // field from wrapping.
    if (year < 1 || year > 65535 || month < 1 || month > 12 || day < 1) return std::nullopt;
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years, 1900 is not. So "2024-2-29" is accepted, while "2023-2-29"
    // fails because 29 exceeds 28.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    ArchiveTime t;
    t.year = uint16_t(year);
    t.month = uint16_t(month);
    t.day = uint16_t(day);
    return t;
}

// Accepts 0:0:0 to 23:59:59 and sets just the time fields, as ParseArchiveDate sets just those of
// the date. A caller wanting both has to combine the two results.
std::optional<ArchiveTime> ParseArchiveTime(const std::string& text) {
    const auto n = ThreeNumbers(text, ':');
    if (!n || (*n)[0] > 23 || (*n)[1] > 59 || (*n)[2] > 59) return std::nullopt;
    ArchiveTime t;
    t.hour = uint16_t((*n)[0]);
    t.minute = uint16_t((*n)[1]);
    t.second = uint16_t((*n)[2]);
    return t;
}

bool ApplyArchiveVersion(CArchiGeneralInfo& info, const ArchiveVersion& version) {
    info.versionNumbers = version.numbers;
    info.versionLetter = version.letter;
    // The unset marker is narrower here: 0xFF in the info stands for the parser's 0xFFFFFFFF.
    info.versionBuild = version.build == 0xFFFFFFFF ? 0xFF : static_cast<uint8_t>(version.build);
    info.version = version.text;
    return info.Configure();
}

// With fromDrive set, the file argument is ignored and the drive's parameters go through a
// temporary export. A failed export leaves the path empty and so ends in the same message as an
// unreadable file. An archive without a parameter section returns false with no message.
bool ConfigureParameters(CArchivio& archive, CArchiveDrive& drive, bool fromDrive, const std::string& file) {
    if (!archive.param) return false;
    std::string path = file;
    std::filesystem::path exported;
    if (fromDrive) {
        // A folder of this process only: another instance exporting at the same time keeps its own.
        const std::filesystem::path folder = platform::PrivateTempFolder();
        exported = folder / (std::string(foundation::kProgramName) + "Parameters.xml");
        path = !folder.empty() && drive.ExportParameters(exported) ? exported.string() : std::string();
    }
    const bool loaded = !path.empty() && archive.LoadParameters(path);
    // Removed only after LoadParameters has read it, and also when export or loading failed. The
    // error code overload keeps a file that cannot be deleted from throwing, and the result stays
    // that of the load.
    if (!exported.empty()) {
        std::error_code ec;
        std::filesystem::remove(exported, ec);
    }
    if (!loaded) {
        platform::Prompts().MessageBox("Error loading parameter file, it is not accessible or not recognized",
                                       "Invalid parameter file", platform::MB_OK | platform::MB_ICONERROR);
    }
    return loaded;
}

// Write takes the hardware code as 16 bits, so it must be below 65536 to arrive unchanged.
bool CreateArchive(CArchivio& archive, const CNodeCompInfo& node, const std::filesystem::path& file) {
    return archive.Write(file, static_cast<uint16_t>(node.hardware.code));
}

}  // namespace packages
