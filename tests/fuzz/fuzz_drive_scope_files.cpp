// Feeds arbitrary files to the oscilloscope's readers: graphic files, capture files and the
// sampling section of a drive description. What reads whole is put into an oscilloscope set-up
// and written again as a graphic file (read back once more) and as a CSV export. A capture file
// must read through the pass over its points exactly as through the whole document, and a graphic
// file must be written exactly as the document writer lays it out.
//
//   byte 0 % 3: 0 graphic file, 1 capture file, 2 sampling section (bit 2 and up: the scan time
//               the drive answers, 0 a failed read); bit 3 of a file: its extension in capitals.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "drive/CaptureFile.h"
#include "drive/CaptureStream.h"
#include "drive/CsvExport.h"
#include "drive/GraphicFile.h"
#include "drive/SamplingList.h"
#include "drive/ScopeFile.h"
#include "drive/ScopeSetup.h"
#include "foundation/XmlDocument.h"
#include "platform/AtomicFile.h"

using namespace drive;

namespace fs = std::filesystem;

namespace {

fs::path g_folder;

std::vector<ComboChannelsTypes> Variables() {
    std::vector<ComboChannelsTypes> out;
    const char* titles[] = {"Actual position", "Actual velocity", "Analog input 0", "Statusword"};
    for (int i = 0; i < 4; ++i) {
        ComboChannelsTypes v;
        v.title = titles[i];
        v.code = i + 1;
        v.factor = i == 2 ? 0.001 : 1.0;
        v.isFloat = i == 3;
        out.push_back(v);
    }
    return out;
}

std::string Bytes(const fs::path& file) {
    std::string bytes;
    platform::ReadWholeFile(file, &bytes, nullptr);
    return bytes;
}

// Writes the set-up as a graphic file and a CSV export, and reads the graphic file back.
void WriteBack(osc_vars& setup, const std::string& settings, const std::string& description) {
    // A long evenly spaced trace is a long CSV export: fine for a user, too slow for a fuzz round.
    for (const CGraphTrace* trace : TracesOf(setup))
        if (trace->Values().Count() > 65536) return;
    CScopeFileHeader header;
    header.application = "Tunova";
    header.version = "1.0.0.0";
    header.settings = settings;
    header.description = description;
    header.samplingText = "50 \xC2\xB5s";
    const CGraphTraces traces = TracesOf(setup);
    if (SaveGraphicFile(g_folder / "again.grd", header, traces, nullptr)) {
        const CScopeFile again = ReadScopeFile(g_folder / "again.grd", {});
        if (!again.Ok()) __builtin_trap();  // what was written must read
        foundation::CXmlDocument document;
        BuildGraphicDocument(document, header, traces);
        if (document.Save(g_folder / "document.grd") != foundation::S_OK ||
            Bytes(g_folder / "again.grd") != Bytes(g_folder / "document.grd"))
            __builtin_trap();
    }
    std::string setting = "?";
    CDecimalSymbolChooser chooser([] { return std::string(","); });
    ExportCsv(g_folder / "export.csv", header, traces, setting, chooser, nullptr);
}

// The capture file read as a whole document, as the pass over its points must read it.
void ExpectSameAsWhole(const fs::path& file, const CScopeFile& read,
                       const std::vector<ComboChannelsTypes>& variables) {
    CScopeFile whole;
    foundation::CXmlDocument document;
    if (!LoadScopeDocument(file, document)) {
        if (read.code != kScopeFileNotXml || read.messages.size() != 1) __builtin_trap();
        return;
    }
    ReadCaptureDocument(document, file.string(), variables, whole);
    bool same = read.code == whole.code && read.description == whole.description &&
                read.settings == whole.settings && read.messages.size() == whole.messages.size();
    for (size_t i = 0; same && i < read.messages.size(); ++i)
        same = read.messages[i].text == whole.messages[i].text &&
               read.messages[i].icon == whole.messages[i].icon;
    const CCaptureData& a = read.capture;
    const CCaptureData& b = whole.capture;
    same = same && a.version == b.version && a.points == b.points && a.samplingTime == b.samplingTime &&
           a.samplingMultiplier == b.samplingMultiplier && a.showPrescaler == b.showPrescaler &&
           a.channels.size() == b.channels.size();
    for (size_t i = 0; same && i < a.channels.size(); ++i)
        same = a.channels[i].channel == b.channels[i].channel && a.channels[i].title == b.channels[i].title &&
               a.channels[i].samples == b.channels[i].samples;
    if (!same) __builtin_trap();
}

void File(std::string_view bytes, bool capture, bool capitals) {
    const fs::path file =
        g_folder / (capture ? (capitals ? "in.OSC" : "in.osc") : (capitals ? "in.GRD" : "in.grd"));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    static const std::vector<ComboChannelsTypes> variables = Variables();
    CScopeFile read = ReadScopeFile(file, variables);
    if (capture) ExpectSameAsWhole(file, read, variables);
    if (!read.Ok()) return;
    osc_vars setup;
    setup.variables = variables;
    if (read.kind == CScopeFile::Kind::Graphic) {
        ApplyGraphic(setup, std::move(read.graphic));
    } else if (!ApplyCaptureFile(
                   setup, read.capture, [](const ComboChannelsTypes& v) { return v.factor; }, nullptr)) {
        return;
    }
    WriteBack(setup, read.settings, read.description);
}

void Sampling(std::string_view text, unsigned options) {
    foundation::CXmlDocument document;
    if (document.LoadXml(text) != foundation::S_OK) return;
    const uint32_t scan = (options >> 2) * 997;
    CSamplingList list;
    list.LoadDescription(&document.Root(), [scan](uint32_t* value) {
        *value = scan;
        return scan == 0 ? -303 : 0;
    });
    for (const int32_t prescaler : list.values) (void)list.TextOf(prescaler);
    list.AddSamplingTime(static_cast<int32_t>(options));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = fuzz::ScratchFolder("fuzz_drive_scope_files");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || g_folder.empty()) return 0;
    const unsigned options = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (options % 3) {
        case 0:
            File(text, false, (options & 8) != 0);
            break;
        case 1:
            File(text, true, (options & 8) != 0);
            break;
        default:
            Sampling(text, options);
            break;
    }
    return 0;
}
