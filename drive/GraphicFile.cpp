#include "drive/GraphicFile.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <utility>

#include "drive/NumberText.h"
#include "drive/ScopeSetup.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/TimedMutex.h"

namespace drive {

namespace {

constexpr const char* kReadCaption = "Error reading graphic";
// How long a load waits for a capture that is filling the traces.
constexpr uint32_t kTraceLockMs = 500;

void AppendShortest(std::string& out, double value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void WriteScale(foundation::CXmlNode& trace, const CGraphScale& scale) {
    foundation::CXmlNode* node = trace.AddChild("Scale");
    const size_t n = std::min(scale.values.size(), scale.labels.size());
    node->SetAttribute("count", std::to_string(n));
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        AppendShortest(text, scale.values[i]);
        text += ',';
        text += scale.labels[i];
        text += ',';
    }
    // The reader drops blanks at the end of an element's text: a last label ending in one keeps
    // its comma.
    if (!text.empty() && (n == 0 || scale.labels[n - 1].empty() || scale.labels[n - 1].back() != ' '))
        text.pop_back();
    node->MutableValue() = std::move(text);
}

void WriteValues(foundation::CXmlNode& trace, const CGraphValues& values) {
    foundation::CXmlNode* node = trace.AddChild("Values");
    node->SetAttribute("count", std::to_string(values.Count()));
    if (const auto* linear = dynamic_cast<const CGraphValuesLinear*>(&values)) {
        node->SetAttribute("type", "linear");
        node->SetAttribute("from", DriveFormatShortest(linear->first));
        node->SetAttribute("step", DriveFormatShortest(linear->step));
        return;
    }
    const size_t n = values.Count();
    std::string text;
    text.reserve(n * 24);
    for (size_t i = 0; i < n; ++i) {
        AppendShortest(text, values.At(i));
        text += ',';
    }
    if (!text.empty()) text.pop_back();
    node->MutableValue() = std::move(text);
}

void WriteTrace(foundation::CXmlNode& data, int id, const CGraphTrace& trace) {
    foundation::CXmlNode* node = data.AddChild("Trace");
    node->SetAttribute("id", std::to_string(id));
    node->SetAttribute("title", trace.name);
    node->SetAttribute("unit", trace.unit);
    node->SetAttribute("scale", DriveFormatShortest(trace.unitsPerDivision));
    node->SetAttribute("offset", DriveFormatShortest(trace.offset));
    WriteScale(*node, trace.scale);
    WriteValues(*node, trace.Values());
}

void EmptyTrace(CGraphTrace& trace) {
    trace.SetValues(nullptr);
    trace.scale.Clear();
    trace.name.clear();
    trace.unit.clear();
    trace.unitsPerDivision = 1.0;
    trace.offset = 0.0;
    // Not written with the next picture.
    trace.id = -1;
}

}  // namespace

CGraphTraces TracesOf(osc_vars& setup) {
    return {&setup.TimeTrace(), &setup.ChannelTrace(0), &setup.ChannelTrace(1), &setup.ChannelTrace(2),
            &setup.ChannelTrace(3)};
}

CGraphTraces TracesOf(const CGraphic& graphic) {
    return {graphic.Find(0), graphic.Find(1), graphic.Find(2), graphic.Find(3), graphic.Find(4)};
}

void BuildGraphicDocument(foundation::CXmlDocument& document, const CScopeFileHeader& header,
                          const CGraphTraces& traces) {
    foundation::CXmlNode& root = document.Root();
    root.Clear();
    root.SetName("Graph");
    foundation::CXmlNode* creator = root.AddChild("Creator");
    creator->SetAttribute("application", header.application);
    creator->SetAttribute("version", header.version);
    creator->AddChild("Oscilloscope")->AddCData(header.settings);
    foundation::CXmlNode* data = root.AddChild("Data");
    data->SetAttribute("descr", header.description);
    data->SetAttribute("type", "Y");
    if (traces[0]) WriteTrace(*data, 0, *traces[0]);
    for (int c = 1; c < static_cast<int>(traces.size()); ++c) {
        const CGraphTrace* trace = traces[static_cast<size_t>(c)];
        if (trace && trace->id >= 0) WriteTrace(*data, c, *trace);
    }
}

bool SaveGraphicFile(const std::filesystem::path& file, const CScopeFileHeader& header,
                     const CGraphTraces& traces, CScopeFileMessage* failure) {
    foundation::CXmlDocument document;
    BuildGraphicDocument(document, header, traces);
    if (document.Save(file) == foundation::S_OK) return true;
    if (failure)
        *failure = {"The graphic file '" + file.string() + "' could not be written.", "Save graph",
                    platform::MB_ICONERROR};
    return false;
}

int ReadGraphicDocument(const foundation::CXmlDocument& document, CScopeFile& result) {
    result.kind = CScopeFile::Kind::Graphic;
    result.graphic.Clear();
    const auto fail = [&result](int code, std::string text) {
        result.code = code;
        result.messages.push_back({std::move(text), kReadCaption, platform::MB_ICONERROR});
        result.graphic.Clear();
        result.description.clear();
        result.settings.clear();
        return code;
    };
    const foundation::CXmlNode& root = document.Root();
    if (root.GetAttributeInt("version", 1) >= 2)
        return fail(kGraphicTooRecent, "graphic file version not supported: too recent");
    const foundation::CXmlNode* data = root.FindNode("Data");
    if (!data) return fail(kGraphicNoData, "graphic file corrupted: <Data> node missing");
    result.description = data->GetAttribute("descr");
    result.graphic.description = result.description;
    if (data->GetAttribute("type") != "Y")
        return fail(kGraphicNotTypeY, "graphic type not supported: only 'Y' type");
    for (const foundation::CXmlNode* node : data->Children()) {
        if (node->Name() != "Trace") continue;
        // Ids past the last channel have no trace to receive them.
        if (node->GetAttributeInt("id", -1) > 4) continue;
        auto trace = std::make_unique<CGraphTrace>(-1, nullptr);
        if (std::string error = trace->ReadXml(*node); !error.empty()) return fail(kGraphicBadTrace, error);
        const int id = trace->id;
        result.graphic.traces[id] = std::move(trace);
    }
    if (const foundation::CXmlNode* settings = root.FindNode("Creator\\Oscilloscope"))
        settings->GetCData(result.settings);
    result.code = kScopeFileOk;
    return kScopeFileOk;
}

bool ApplyGraphic(osc_vars& setup, CGraphic&& graphic) {
    platform::TimedLock lock(setup.Lock(), kTraceLockMs);
    if (!lock) return false;
    for (int c = 0; c < osc_vars::kChannels; ++c) {
        CGraphTrace& trace = setup.ChannelTrace(c);
        const auto it = graphic.traces.find(c + 1);
        if (it != graphic.traces.end() && it->second) {
            trace = std::move(*it->second);
        } else {
            EmptyTrace(trace);
        }
    }
    const auto time = graphic.traces.find(0);
    if (time != graphic.traces.end() && time->second) {
        setup.TimeTrace() = std::move(*time->second);
    } else {
        setup.TimeTrace().Values().Empty();
    }
    graphic.Clear();
    return true;
}

}  // namespace drive
