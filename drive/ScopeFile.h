#pragma once
// Oscilloscope files as the oscilloscope page opens them: graphic files (".grd") and capture
// files (".osc"). A reader takes nothing from the page and changes nothing: it gives what it read,
// the code and the messages, and the page shows the messages and applies the result in one step.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "drive/ComboChannelsTypes.h"
#include "drive/GraphTrace.h"

namespace foundation {
class CXmlDocument;
}  // namespace foundation

namespace drive {

// A message box to show: text, caption and icon (platform::MB_ICON...).
struct CScopeFileMessage {
    std::string text;
    std::string caption;
    unsigned icon = 0;
};

// One channel element of a capture file.
struct CCaptureChannel {
    int channel = 0;  // 0 to 3
    std::string title;
    std::vector<uint32_t> samples;  // raw words, at most the file's points
};

// What a capture file holds besides its description and settings.
struct CCaptureData {
    int version = 0;
    std::vector<CCaptureChannel> channels;  // in document order
    size_t points = 0;
    uint32_t samplingTime = 30;  // base period, µs
    uint32_t samplingMultiplier = 1;
    // From version 3 the file tells its prescaler: the trigger dialog shows it.
    bool showPrescaler = false;
};

// Codes of the readers: 0 read whole; the others name the first fault.
enum ScopeFileCode : int {
    kScopeFileOk = 0,
    kScopeFileUnknownRoot = 1,
    kScopeFileTypeNotSupported = 2,
    kScopeFileNoVersion = 3,
    kScopeFileTooRecent = 4,
    kScopeFileNoBasePeriod = 5,
    kScopeFileBadSampling = 6,
    kScopeFilePointWithoutValue = 9,
    kScopeFileNoChannel = 10,
    kScopeFileNotXml = 11,
    // Capture files: 12 + channel index, the channel's variable unknown to the drive; 13 also for
    // a missing channel list.
    kScopeFileUnknownVariable = 12,
    kScopeFileNoChannelList = 13,
    // Graphic files.
    kGraphicTooRecent = 12,
    kGraphicNoData = 13,
    kGraphicNotTypeY = 14,
    kGraphicBadTrace = 15,
};

struct CScopeFile {
    enum class Kind { None, Graphic, Capture };

    bool Ok() const { return code == kScopeFileOk; }

    Kind kind = Kind::None;
    int code = kScopeFileOk;
    // Shown in order; a note may come with success (a capture file too old to tell its sampling).
    std::vector<CScopeFileMessage> messages;
    std::string description;
    // The scope's settings text the file carries; empty when none.
    std::string settings;
    CGraphic graphic;      // Kind::Graphic
    CCaptureData capture;  // Kind::Capture
};

// The most points per channel a capture file may hold.
constexpr size_t kMaxCapturePoints = kMaxTraceValues;

// Loads an oscilloscope file as XML: UTF-8 or UTF-16 after their byte-order marks, UTF-8 without
// one, or Windows-1252 when it is not well-formed UTF-8, as older installations wrote them. False
// when it is no XML file or ends before its root element does.
bool LoadScopeDocument(const std::filesystem::path& file, foundation::CXmlDocument& document);

// Reads a graphic file (extension "grd") or a capture file ("osc"), the extension taken in any
// case; any other extension is refused. A capture file's channels must name variables of the
// drive's table. The points of a capture file are read in one pass over its bytes, without a
// document element each (CCaptureStream); what that pass does not take is read as a whole
// document, with the same results either way.
CScopeFile ReadScopeFile(const std::filesystem::path& file, const std::vector<ComboChannelsTypes>& variables);

}  // namespace drive
