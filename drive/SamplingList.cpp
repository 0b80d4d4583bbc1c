/*
 * Builds the list of sampling times as two parallel vectors, texts and prescalers, plus a map from
 * prescaler to text. Loading takes the entries of the description when it has some and otherwise
 * generates them from the drive's scan time. Both ways append to all three containers together, so
 * an index means the same entry in both vectors. The generated texts depend on loggerScanTime,
 * which is therefore set before the first one is added.
 */
#include "drive/SamplingList.h"

#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "foundation/XmlNode.h"

namespace drive {

namespace {

constexpr const char* kDefaultTitle = "30\xC2\xB5s";
constexpr uint32_t kDefaultScanTime = 30;
constexpr uint64_t kLongestGenerated = 500000;  // µs

}  // namespace

// Leaves loggerScanTime as it was.
void CSamplingList::Clear() {
    texts.clear();
    values.clear();
    textOfValue.clear();
}

void CSamplingList::LoadDescription(const foundation::CXmlNode* data, const ScanTimeReader& readScanTime) {
    if (!data) return;
    Clear();
    const auto add = [this](const foundation::CXmlNode& node, const char* title, const char* value) {
        const std::string text = node.GetAttribute(title, kDefaultTitle);
        const int32_t prescaler = node.GetAttributeInt(value, 1);
        texts.push_back(text);
        values.push_back(prescaler);
        textOfValue[prescaler] = text;
    };
    // The older section counts only when there is no "Oscilloscope" element; one without times
    // leads to the generated list.
    if (const foundation::CXmlNode* section = data->FindNode("Oscilloscope")) {
        if (const foundation::CXmlNode* times = section->FindNode("SamplingTimes"))
            for (const foundation::CXmlNode* node : times->Children())
                if (node->Name() == "Time") add(*node, "title", "value");
    } else if (const foundation::CXmlNode* old = data->FindNode("OSCILLOSCOPE")) {
        for (const foundation::CXmlNode* node : old->Children())
            if (node->Name() == "SAMPLING_TIME") add(*node, "Title", "Value");
    }
    if (!values.empty()) return;

    loggerScanTime = 0;
    uint32_t scan = 0;
    // A value left behind by a failed read is not used.
    if (readScanTime && readScanTime(&scan) == 0) loggerScanTime = scan;
    if (loggerScanTime == 0) loggerScanTime = kDefaultScanTime;
    // A drive whose scan step alone passes the limit still samples at its own pace.
    AddSamplingTime(1);
    // With a scan time of 30, prescaler 10000 gives 300000 µs and is kept; 20000 would give 600000
    // and ends both loops.
    for (uint64_t decade = 1;; decade *= 10) {
        for (const uint64_t step : {1u, 2u, 5u}) {
            const uint64_t prescaler = decade * step;
            if (prescaler == 1) continue;
            if (prescaler > INT32_MAX || loggerScanTime * prescaler > kLongestGenerated) return;
            AddSamplingTime(static_cast<int32_t>(prescaler));
        }
    }
}

void CSamplingList::LoadDescription(const foundation::CXmlNode* data, CQd& qd) {
    LoadDescription(data, [&qd](uint32_t* value) { return qd.ReadCell("Logger_Scan_Time", value); });
}

// The reference points into texts, so a later append or Clear can invalidate it.
const std::string& CSamplingList::AddSamplingTime(int32_t prescaler) {
    const double time = static_cast<double>(loggerScanTime) * prescaler;
    std::string text;
    if (time < 1000.0) {
        text = std::to_string(static_cast<int64_t>(time)) + " \xC2\xB5s";
    } else if (time < 1000000.0) {
        text = DriveFormatGeneral(time / 1000.0) + " ms";
    } else {
        text = DriveFormatGeneral(time / 1000000.0) + " s";
    }
    values.push_back(prescaler);
    texts.push_back(text);
    textOfValue[prescaler] = text;
    return texts.back();
}

// When a description repeats a prescaler, its last entry's text is given.
std::string CSamplingList::TextOf(int32_t prescaler) const {
    const auto it = textOfValue.find(prescaler);
    return it == textOfValue.end() ? std::string() : it->second;
}

}  // namespace drive
