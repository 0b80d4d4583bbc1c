/*
 * Reads a saved oscilloscope recording into a CScopeFile and loads such a capture into an
 * oscilloscope set-up. Two root elements are accepted, and the version number then decides which
 * element and attribute names are looked up. CaptureReader handles the root, the channel list, the
 * point count and the samples in that order, since each stage relies on members filled by the one
 * before. Samples come from the document or from a stream filled beforehand. ApplyCaptureFile
 * copies the raw words into the slot buffers and has them converted.
 */
#include "drive/CaptureFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "drive/CaptureStream.h"
#include "drive/Qd.h"
#include "drive/ScopeSetup.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace drive {

namespace {

constexpr int kNewestVersion = 6;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Positive whole numbers of the sampling set-up; false when absent or not above 0.
bool ReadPositive(const foundation::CXmlNode& node, const char* name, uint32_t* value) {
    if (!node.FindAttribute(name)) return false;
    const int32_t n = node.GetAttributeInt(name, 0);
    // On failure nothing is stored, so the target keeps the value it had.
    if (n < 1) return false;
    *value = static_cast<uint32_t>(n);
    return true;
}

// Holds references to the document, the variables and the result, so these must outlive the
// reader. capture_ is the capture inside result_, not a copy: resetting it resets what the caller
// gets.
class CaptureReader {
  public:
    // stream: the points read apart from the document, which then holds the file's skeleton.
    CaptureReader(const foundation::CXmlDocument& document, CCaptureStream* stream,
                  const std::string& fileName, const std::vector<ComboChannelsTypes>& variables,
                  CScopeFile& result)
        : root_(document.Root()),
          stream_(stream),
          caption_("Error reading '" + fileName + "'"),
          variables_(variables),
          result_(result),
          capture_(result.capture) {}

    int Read();

  private:
    // Drops whatever was read so far, so a failed read leaves no half-filled capture; messages
    // added earlier stay. The text is taken by value, so callers may build it from capture_ fields
    // that are reset here. The code is returned to let callers fail in one statement.
    int Fail(int code, std::string text, unsigned icon = platform::MB_ICONERROR) {
        result_.code = code;
        result_.messages.push_back({std::move(text), caption_, icon});
        result_.description.clear();
        result_.settings.clear();
        capture_ = CCaptureData();
        return code;
    }
    int ReadRoot();
    int ReadPoints();
    int ReadSamples();
    // The point elements of channel element i.
    size_t PointCount(size_t i) const;
    // The samples of its first limit points; false when one of them has no readable value.
    bool TakeSamples(size_t i, size_t limit, std::vector<uint32_t>& samples);
    // Entry i must belong to element i of channels_, because both are reached with the same index.
    std::vector<CStreamedChannel>& Streamed() const { return version_ < 5 ? stream_->upper : stream_->lower; }
    std::vector<const foundation::CXmlNode*> Children(const foundation::CXmlNode& parent,
                                                      const char* name) const {
        std::vector<const foundation::CXmlNode*> out;
        for (const foundation::CXmlNode* child : parent.Children())
            if (child->Name() == name) out.push_back(child);
        return out;
    }

    const foundation::CXmlNode& root_;
    CCaptureStream* const stream_;
    const std::string caption_;
    const std::vector<ComboChannelsTypes>& variables_;
    CScopeFile& result_;
    CCaptureData& capture_;
    bool newForm_ = false;  // "WykOscFile"
    int version_ = 0;
    std::vector<const foundation::CXmlNode*> channels_;
};

// "QdOscFile" has its version on the root and yields nothing else here. "WykOscFile" keeps it in
// MAIN, next to the sampling values, which are therefore read in this step.
int CaptureReader::ReadRoot() {
    const std::string& name = root_.Name();
    if (name == "QdOscFile") {
        if (root_.GetAttribute("Version").empty())
            return Fail(kScopeFileNoVersion, "'Version' attribute not found!");
        version_ = root_.GetAttributeInt("Version", 0);
        return kScopeFileOk;
    }
    if (name != "WykOscFile")
        return Fail(kScopeFileUnknownRoot,
                    std::string("not a ") + foundation::kProgramName + " Oscilloscope file!");
    newForm_ = true;
    const foundation::CXmlNode* main = root_.FindNode("MAIN");
    if (!main) return Fail(kScopeFileNoVersion, "'<MAIN>' node not found!");
    if (!main->FindAttribute("FileVersion"))
        return Fail(kScopeFileNoVersion, "'FileVersion' attribute not found!");
    version_ = main->GetAttributeInt("FileVersion", 0);
    // A missing multiplier is no error for these versions: the user gets a note, reading goes on
    // and the multiplier keeps its default.
    if (version_ < 3) {
        result_.messages.push_back({"Sampling time not found because not saved for this file version (" +
                                        std::to_string(version_) + ");",
                                    caption_, platform::MB_ICONINFORMATION});
    } else {
        // ReadPositive returns false for an absent and for an invalid value alike; the separate
        // test gives each its own message.
        if (!main->FindAttribute("PrescalerValue"))
            return Fail(kScopeFileBadSampling, "'PrescalerValue' attribute not found!");
        if (!ReadPositive(*main, "PrescalerValue", &capture_.samplingMultiplier))
            return Fail(kScopeFileBadSampling, "'PrescalerValue' attribute not valid!");
    }
    if (!main->FindAttribute("LoggerScanTimeValue"))
        return Fail(kScopeFileNoBasePeriod, "'LoggerScanTimeValue' attribute not found!");
    if (!ReadPositive(*main, "LoggerScanTimeValue", &capture_.samplingTime))
        return Fail(kScopeFileNoBasePeriod, "'LoggerScanTimeValue' attribute not valid!");
    return kScopeFileOk;
}

int CaptureReader::Read() {
    result_.kind = CScopeFile::Kind::Capture;
    capture_ = CCaptureData();
    if (const int code = ReadRoot(); code != kScopeFileOk) return code;
    // Checked before anything else is looked up, since the names below are known only up to
    // kNewestVersion.
    if (version_ > kNewestVersion)
        return Fail(kScopeFileTooRecent,
                    "Oscilloscope file version greater than Oscilloscope file interpreter program version!");
    capture_.version = version_;
    capture_.showPrescaler = version_ >= 3;
    if (version_ >= 6)
        if (const foundation::CXmlNode* info = root_.FindNode("Info"))
            result_.description = info->GetAttribute("Descr");
    if (const foundation::CXmlNode* settings =
            root_.FindNode(version_ < 5 ? "OSC_PROPERTIES" : "Oscilloscope"))
        settings->GetCData(result_.settings);

    // Each channel element goes to the channel its "Pos" names, else to its place in the file.
    channels_ = Children(root_, version_ < 5 ? "CHANNEL" : "Channel");
    const char* titleName = version_ < 5 ? "ChannelDescr" : "Title";
    for (size_t i = 0; i < channels_.size(); ++i) {
        const foundation::CXmlNode& element = *channels_[i];
        const int32_t pos = element.GetAttributeInt("Pos", 0);
        // Pos 1 gives channel 0 and Pos 4 channel 3; Pos 9 is capped to 3 as well. Without a Pos,
        // or with one below 1, the third element gets channel 2, and from the fourth on all get 3.
        const int index = pos >= 1 ? std::min(pos - 1, 3) : static_cast<int>(std::min<size_t>(i, 3));
        CCaptureChannel channel;
        channel.channel = index;
        channel.title = element.GetAttribute(titleName);
        const bool known = std::any_of(variables_.begin(), variables_.end(),
                                       [&](const ComboChannelsTypes& v) { return v.title == channel.title; });
        // The channel index is added to the code, so an unknown variable on channel 2 returns
        // kScopeFileUnknownVariable + 2.
        if (!known)
            return Fail(kScopeFileUnknownVariable + index,
                        "'" + channel.title + "' channel not found in this drive.");
        // Channels are stored in file order, not by channel index, because ReadSamples pairs
        // capture_.channels[i] with channels_[i].
        capture_.channels.push_back(std::move(channel));
    }
    if (const int code = ReadPoints(); code != kScopeFileOk) return code;
    if (const int code = ReadSamples(); code != kScopeFileOk) return code;
    // Only files from version 5 on can get here without a channel; for older ones ReadPoints has
    // already failed.
    if (channels_.empty())
        return Fail(kScopeFileNoChannel, std::string("Internal error: not found '") +
                                             (version_ < 5 ? "CHANNEL" : "Channel") + "' node. (Expected)");
    result_.code = kScopeFileOk;
    return kScopeFileOk;
}

// Sets the one point count that holds for all channels. Before version 5 it is the count of the
// first channel, later the stated count limited by what is there. A longer channel is cut to it in
// TakeSamples, a shorter one keeps fewer samples.
int CaptureReader::ReadPoints() {
    size_t points = 0;
    if (version_ < 5) {
        // The first "CHANNEL" is the first channel element.
        if (channels_.empty()) return Fail(kScopeFileNoChannelList, "'<CHANNEL>' node not found!");
        points = PointCount(0);
    } else {
        const foundation::CXmlNode* list = root_.FindNode("Channels");
        if (!list) return Fail(kScopeFileNoChannelList, "'<Channels>' node not found!");
        // -1 stands for an absent attribute, so absent and negative share a message while zero
        // gets its own.
        const int32_t stated = list->FindAttribute("Points") ? list->GetAttributeInt("Points", -1) : -1;
        if (stated < 0)
            return Fail(kScopeFileBadSampling,
                        "'<Channels>' node: 'Points' attribute not found or not valid!");
        if (stated == 0)
            return Fail(kScopeFileBadSampling,
                        "'<Channels>' node: 'Points' value is zero (No points saved!)");
        if (!list->FindAttribute("LoggerScanTime"))
            return Fail(kScopeFileNoBasePeriod, "'LoggerScanTime' attribute not found!");
        if (!ReadPositive(*list, "LoggerScanTime", &capture_.samplingTime))
            return Fail(kScopeFileNoBasePeriod, "'LoggerScanTime' attribute not valid!");
        if (!list->FindAttribute("SamplingTime"))
            return Fail(kScopeFileBadSampling, "'SamplingTime' attribute not found!");
        if (!ReadPositive(*list, "SamplingTime", &capture_.samplingMultiplier))
            return Fail(kScopeFileBadSampling, "'SamplingTime' attribute not valid!");
        // The stated count is only a promise: no channel can give more than the points it holds.
        size_t present = 0;
        for (size_t i = 0; i < channels_.size(); ++i) present = std::max(present, PointCount(i));
        // With 1000 stated and channels of 800 and 600 points, the result is 800.
        points = std::min(static_cast<size_t>(stated), present);
    }
    // Tested before ReadSamples reserves any memory for the samples.
    if (points > kMaxCapturePoints)
        return Fail(kScopeFileBadSampling, "Too many points per channel (" + std::to_string(points) +
                                               "; at most " + std::to_string(kMaxCapturePoints) + ")!");
    capture_.points = points;
    return kScopeFileOk;
}

size_t CaptureReader::PointCount(size_t i) const {
    if (stream_) return Streamed()[i].count;
    return static_cast<size_t>(channels_[i]->GetChildCount(version_ < 5 ? "POINT" : "P"));
}

bool CaptureReader::TakeSamples(size_t i, size_t limit, std::vector<uint32_t>& samples) {
    if (stream_) {
        CStreamedChannel& channel = Streamed()[i];
        // Only a bad point within the limit matters: with a limit of 100, firstBad 99 fails and
        // firstBad 120 passes.
        if (channel.firstBad < limit) return false;
        // The samples are moved out, so the stream can hand over each channel only once.
        samples = std::move(channel.samples);
        if (samples.size() > limit) {
            samples.resize(limit);
            // resize alone keeps the old capacity; this asks for the surplus memory back.
            samples.shrink_to_fit();
        }
        return true;
    }
    const char* pointName = version_ < 5 ? "POINT" : "P";
    const char* valueName = version_ < 5 ? "Value" : "y";
    samples.reserve(std::min(limit, static_cast<size_t>(channels_[i]->GetChildCount(pointName))));
    for (const foundation::CXmlNode* point : channels_[i]->Children()) {
        // Points past the limit are not parsed, so an unreadable value there does no harm, just as
        // with the stream.
        if (samples.size() >= limit) break;
        if (point->Name() != pointName) continue;
        const foundation::CXmlAttribute* value = point->FindAttribute(valueName);
        uint32_t word = 0;
        if (!value || !ParseCaptureSample(value->Value(), &word)) return false;
        samples.push_back(word);
    }
    return true;
}

int CaptureReader::ReadSamples() {
    for (size_t i = 0; i < channels_.size(); ++i) {
        bool read = false;
        // Running out of memory on a long recording becomes an ordinary read error instead of an
        // exception for the caller.
        try {
            read = TakeSamples(i, capture_.points, capture_.channels[i].samples);
        } catch (const std::bad_alloc&) {
            return Fail(kScopeFileBadSampling,
                        "Not enough memory for " + std::to_string(capture_.points) + " points!");
        }
        if (!read) {
            if (version_ < 5)
                return Fail(kScopeFilePointWithoutValue, "'Value': POINT node attribute not found!",
                            platform::MB_ICONEXCLAMATION);
            return Fail(kScopeFilePointWithoutValue, "'y': P node attribute not found!");
        }
    }
    return kScopeFileOk;
}

}  // namespace

// Accepts a 32-bit word as hexadecimal with 0x or as a signed or unsigned decimal number, with
// blanks around it. "0x10" gives 16, and "-1" and "4294967295" both give 0xFFFFFFFF. When it
// returns false, *value is unchanged.
bool ParseCaptureSample(std::string_view text, uint32_t* value) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    // A bare "0x" is too short for this branch and fails below, where the decimal parse stops at
    // the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        // Leading zeros count too, so nine digits are refused whatever their value.
        if (digits.size() > 8) return false;
        uint32_t word = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
        // from_chars succeeds on a valid beginning; comparing the end pointer refuses leftovers,
        // as in "0x12G".
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
        *value = word;
        return true;
    }
    // from_chars takes a minus sign but no plus sign, so the plus is removed by hand.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-1" is no number.
        if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    }
    int64_t number = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), number, 10);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    // The range joins those of int32_t and uint32_t, which is why the number is parsed in 64 bits.
    // The cast then wraps negative values modulo 2^32: -2 becomes 4294967294.
    if (number < INT32_MIN || number > static_cast<int64_t>(UINT32_MAX)) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

int ReadCaptureDocument(const foundation::CXmlDocument& document, const std::string& fileName,
                        const std::vector<ComboChannelsTypes>& variables, CScopeFile& result) {
    return CaptureReader(document, nullptr, fileName, variables, result).Read();
}

// The skeleton supplies the attributes and channel elements, the stream the points. Samples are
// moved out of the stream, so it can't serve a second read.
int ReadCaptureSkeleton(const foundation::CXmlDocument& skeleton, CCaptureStream& points,
                        const std::string& fileName, const std::vector<ComboChannelsTypes>& variables,
                        CScopeFile& result) {
    return CaptureReader(skeleton, &points, fileName, variables, result).Read();
}

// Replaces the whole set-up. Clear runs first, so after a failure the former contents are gone.
// failure may be null; otherwise it is written only when false is returned.
bool ApplyCaptureFile(osc_vars& setup, const CCaptureData& capture,
                      const std::function<double(const ComboChannelsTypes&)>& factor,
                      CScopeFileMessage* failure) {
    const auto fail = [failure](std::string text) {
        if (failure) *failure = {std::move(text), "Load oscilloscope data", platform::MB_ICONERROR};
        return false;
    };
    setup.Clear();
    setup.samplingTime = capture.samplingTime;
    setup.samplingMultiplier = capture.samplingMultiplier;
    std::array<std::string, osc_vars::kChannels> titles;
    // If two elements name the same channel, the title of the later one wins.
    for (const CCaptureChannel& c : capture.channels)
        titles[static_cast<size_t>(std::clamp(c.channel, 0, osc_vars::kChannels - 1))] = c.title;
    for (int c = 0; c < osc_vars::kChannels; ++c)
        setup.SetChannelVariable(c, titles[static_cast<size_t>(c)], true);
    // The variables of all channels are set before this call, and slots are looked up only after
    // it.
    setup.AssignChannels();
    if (!setup.SetSampleCount(static_cast<int32_t>(capture.points)))
        return fail("Not enough memory for " + std::to_string(capture.points) + " points per channel.");
    const size_t n = capture.points;
    for (const CCaptureChannel& c : capture.channels) {
        const int slot = setup.ChannelSlot(std::clamp(c.channel, 0, osc_vars::kChannels - 1));
        const ComboChannelsTypes* variable = setup.GetChannelVariable(slot);
        uint8_t* buffer = setup.SlotBuffer(slot);
        // A null buffer is accepted when there are no points; with points to store, the channel is
        // skipped.
        if (!variable || (!buffer && n > 0)) continue;
        const size_t stored = std::min(n, c.samples.size());
        if (buffer) {
            // Clearing the whole buffer first gives short channels zeros at the end: with n = 800
            // and 600 samples, 3200 bytes are cleared, 2400 copied, and the last 200 samples stay
            // 0.
            std::memset(buffer, 0, n * 4);
            if (stored > 0) std::memcpy(buffer, c.samples.data(), stored * 4);
        }
        setup.slotValid[static_cast<size_t>(slot)] = 1;
        setup.ConvertSamples(slot, buffer, n, factor(*variable));
    }
    setup.UpdateTimeAxis();
    return true;
}

// Uses the scope set-up of qd and takes as factor what 1.0 becomes in the display unit of the
// variable.
bool ApplyCaptureFile(CQd& qd, const CCaptureData& capture, CScopeFileMessage* failure) {
    return ApplyCaptureFile(
        qd.Scope(), capture, [&qd](const ComboChannelsTypes& v) { return qd.ConvertToDisplayUnit(1.0, v); },
        failure);
}

}  // namespace drive
