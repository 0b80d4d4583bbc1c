#pragma once
// Graphic files (".grd"): an oscilloscope picture written and read back. Numbers are written in
// the shortest form that reads back as the same double, so a file keeps every digit; older
// files with six decimals read as well.

#include <array>
#include <filesystem>
#include <string>

#include "drive/GraphTrace.h"
#include "drive/ScopeFile.h"

namespace foundation {
class CXmlDocument;
}  // namespace foundation

namespace drive {

class osc_vars;

// The traces a writer takes: [0] the time axis, [1] to [4] channels 1 to 4; null where there is
// none. A channel trace with a negative id is not written.
using CGraphTraces = std::array<const CGraphTrace*, 5>;
CGraphTraces TracesOf(osc_vars& setup);
CGraphTraces TracesOf(const CGraphic& graphic);

// What a written file says besides its traces.
struct CScopeFileHeader {
    std::string application;  // the program's internal name
    std::string version;      // its file version, "%d.%d.%d.%d"
    std::string description;
    std::string settings;      // graphic files: the scope's settings text
    std::string samplingText;  // CSV exports: the sampling list's text of the capture
};

// Fills an empty document with the picture.
void BuildGraphicDocument(foundation::CXmlDocument& document, const CScopeFileHeader& header,
                          const CGraphTraces& traces);

// Writes the picture to the file (a temporary file renamed over it): true, or false with the
// message to show; the old file then stays whole.
bool SaveGraphicFile(const std::filesystem::path& file, const CScopeFileHeader& header,
                     const CGraphTraces& traces, CScopeFileMessage* failure);

// Reads a graphic document into the result: its code (0, 12 too recent, 13 no "Data", 14 not
// type "Y", 15 a trace failed), the message, the description, the settings and the traces by id.
// Traces with ids above 4 are skipped. On a failure the result holds no traces.
int ReadGraphicDocument(const foundation::CXmlDocument& document, CScopeFile& result);

// Puts a picture read from a file into the set-up: each channel trace the picture lacks is
// emptied, and the time axis loses its values when the picture has none.
void ApplyGraphic(osc_vars& setup, CGraphic&& graphic);

}  // namespace drive
