/*
 * Saves oscilloscope pictures as XML and loads them back. For a save, TracesOf gathers pointers to
 * the time axis and the four channels, and SaveGraphicFile either streams them through
 * GraphicWriter or, when a text is not well-formed UTF-8, builds a whole document with
 * BuildGraphicDocument. Both routes have to give the same elements and attributes in the same
 * order, so a change to one belongs in the other and in the reader. For a load,
 * ReadGraphicDocument turns a parsed document into a CScopeFile, and ApplyGraphic moves its traces
 * into the live setup.
 */
#include "drive/GraphicFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "drive/NumberText.h"
#include "drive/ScopeSetup.h"
#include "foundation/TextCodec.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "foundation/XmlText.h"
#include "platform/AtomicFile.h"
#include "platform/Prompt.h"

namespace drive {

namespace {

constexpr const char* kReadCaption = "Error reading graphic";
// How long a load waits for a capture that is filling the traces.

void AppendShortest(std::string& out, double value) {
    // The shortest form of a double that reads back to the same value has at most 24 characters,
    // so 32 bytes suffice. to_chars ignores the locale: a decimal comma would be taken for a
    // separator by the reader.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void WriteScale(foundation::CXmlNode& trace, const CGraphScale& scale) {
    foundation::CXmlNode* node = trace.AddChild("Scale");
    // The two lists are public and can differ in length; only full pairs are written, and the
    // count must match them.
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
    // Evenly spaced values are stored as start and step without any text. A list gets no "type",
    // which the reader takes as "list".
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
    // The id written is the trace's slot in CGraphTraces, not its own id field.
    node->SetAttribute("id", std::to_string(id));
    node->SetAttribute("title", trace.name);
    node->SetAttribute("unit", trace.unit);
    node->SetAttribute("scale", DriveFormatShortest(trace.unitsPerDivision));
    node->SetAttribute("offset", DriveFormatShortest(trace.offset));
    WriteScale(*node, trace.scale);
    WriteValues(*node, trace.Values());
}

// Resets the trace in place, because the setup hands out references to its channel traces and the
// object itself has to stay.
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

// Writes the file exactly as the document writer lays out the document BuildGraphicDocument
// fills, but formats the numbers straight into a buffer of bounded size that goes to the file as
// it fills: a long capture is never held as text, let alone as a tree of nodes.
class GraphicWriter {
  public:
    explicit GraphicWriter(platform::AtomicFileWriter& out) : out_(out), buffer_(new char[kSize]) {}

    // The caller opens the output before and commits it after. A failed write is remembered in
    // ok_: the later pieces are still laid out but no longer sent, and the result comes back once
    // at the end.
    bool Write(const CScopeFileHeader& header, const CGraphTraces& traces) {
        Put("<Graph>\r\n\t<Creator application=\"");
        Escaped(header.application, true);
        Put("\" version=\"");
        Escaped(header.version, true);
        Put("\">\r\n\t\t<Oscilloscope>\r\n\t\t\t<![CDATA[");
        // A "]]>" in the text would end the section: the text is split after its "]]" into
        // further sections, which readers join again.
        std::string_view settings = header.settings;
        for (size_t at = settings.find("]]>"); at != std::string_view::npos; at = settings.find("]]>")) {
            // "a]]>b" goes out as "a]]", a section end and a new start, then ">b". The rest begins
            // with the ">" alone, so the same place is not found again.
            Put(settings.substr(0, at + 2));
            Put("]]><![CDATA[");
            settings.remove_prefix(at + 2);
        }
        Put(settings);
        Put("]]>\r\n\t\t</Oscilloscope>\r\n\t</Creator>\r\n\t<Data descr=\"");
        Escaped(header.description, true);
        Put("\" type=\"Y\"");
        // The "Data" tag stays open until a first trace turns up: without one it must close as an
        // empty element.
        bool any = false;
        for (size_t c = 0; c < traces.size(); ++c) {
            const CGraphTrace* trace = traces[c];
            // The time axis in slot 0 is written whatever its id; a channel with a negative id was
            // emptied and is left out, as in BuildGraphicDocument.
            if (!trace || (c > 0 && trace->id < 0)) continue;
            if (!any) Put(">\r\n");
            any = true;
            Trace(static_cast<int>(c), *trace);
        }
        Put(any ? "\t</Data>\r\n</Graph>" : "/>\r\n</Graph>");
        // Sends the remainder, which for a small picture is the whole file.
        Flush();
        return ok_;
    }

  private:
    // The buffer goes to the file once it holds this much; a number takes at most 32 bytes more.
    static constexpr size_t kFlushAt = size_t{1} << 20;
    // The worst case of the value loop in Trace: used_ is 1048575, one below kFlushAt, the comma
    // makes it 1048576, and 64 bytes are left for a number of at most 24.
    static constexpr size_t kSize = kFlushAt + 64;

    void Flush() {
        if (used_ > 0 && ok_) ok_ = out_.Write(buffer_.get(), used_);
        // Reset after a failure too: Put goes on copying into the buffer and relies on finding
        // room there.
        used_ = 0;
    }
    void Put(std::string_view text) {
        if (used_ + text.size() > kSize) {
            Flush();
            // A text larger than the whole buffer goes straight to the file. The flush before it
            // keeps the order of the bytes.
            if (text.size() > kSize) {
                if (ok_) ok_ = out_.Write(text);
                return;
            }
        }
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    // quotes is true for attribute values and false for the text of an element.
    void Escaped(std::string_view text, bool quotes) {
        std::string escaped;
        foundation::AppendEscapedXmlText(escaped, text, quotes);
        Put(escaped);
    }
    void Attribute(const char* name, std::string_view value) {
        Put(" ");
        Put(name);
        Put("=\"");
        Escaped(value, true);
        Put("\"");
    }

    void Trace(int id, const CGraphTrace& trace) {
        Put("\t\t<Trace");
        Attribute("id", std::to_string(id));
        Attribute("title", trace.name);
        Attribute("unit", trace.unit);
        Attribute("scale", DriveFormatShortest(trace.unitsPerDivision));
        Attribute("offset", DriveFormatShortest(trace.offset));
        Put(">\r\n\t\t\t<Scale");
        const CGraphScale& scale = trace.scale;
        // The same pairing by the shorter list as in WriteScale, so that both routes give the same
        // count.
        const size_t steps = std::min(scale.values.size(), scale.labels.size());
        Attribute("count", std::to_string(steps));
        if (steps == 0) {
            Put("/>\r\n");
        } else {
            // The steps are gathered as one text first, because the labels may hold characters
            // that need escaping. The numbers of "Values" need none and go into the buffer
            // directly.
            std::string text;
            for (size_t i = 0; i < steps; ++i) {
                AppendShortest(text, scale.values[i]);
                text += ',';
                text += scale.labels[i];
                text += ',';
            }
            // As WriteScale: a last label ending in a blank keeps its comma.
            const std::string& last = scale.labels[steps - 1];
            if (last.empty() || last.back() != ' ') text.pop_back();
            Put(">");
            Escaped(text, false);
            Put("</Scale>\r\n");
        }
        const CGraphValues& values = trace.Values();
        const size_t n = values.Count();
        Put("\t\t\t<Values");
        Attribute("count", std::to_string(n));
        if (const auto* linear = dynamic_cast<const CGraphValuesLinear*>(&values)) {
            Attribute("type", "linear");
            Attribute("from", DriveFormatShortest(linear->first));
            Attribute("step", DriveFormatShortest(linear->step));
            Put("/>\r\n");
        } else if (n == 0) {
            Put("/>\r\n");
        } else {
            Put(">");
            // The cast is made once, outside the loop, to spare a virtual call for each sample.
            // Another kind of values gives null here and is read through At().
            const auto* list = dynamic_cast<const CGraphValuesList*>(&values);
            char* const buffer = buffer_.get();
            for (size_t i = 0; i < n; ++i) {
                // The room is checked before each value, not after it, since the Put calls above
                // may have filled the buffer to any point up to kSize.
                if (used_ >= kFlushAt) {
                    Flush();
                    // A file that cannot be written is not formatted to the end.
                    if (!ok_) return;
                }
                if (i > 0) buffer[used_++] = ',';
                const double value = list ? list->values[i] : values.At(i);
                used_ =
                    static_cast<size_t>(std::to_chars(buffer + used_, buffer + kSize, value).ptr - buffer);
            }
            Put("</Values>\r\n");
        }
        Put("\t\t</Trace>\r\n");
    }

    platform::AtomicFileWriter& out_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    bool ok_ = true;
};

// True when every text the file takes is well-formed UTF-8, as the writer above needs it.
bool IsPlainUtf8(const CScopeFileHeader& header, const CGraphTraces& traces) {
    using foundation::textcodec::IsWellFormedUtf8;
    // One malformed text sends the whole picture to the document route. A channel with a negative
    // id is checked too, although it will not be written.
    if (!IsWellFormedUtf8(header.application) || !IsWellFormedUtf8(header.version) ||
        !IsWellFormedUtf8(header.description) || !IsWellFormedUtf8(header.settings))
        return false;
    for (const CGraphTrace* trace : traces) {
        if (!trace) continue;
        if (!IsWellFormedUtf8(trace->name) || !IsWellFormedUtf8(trace->unit)) return false;
        for (const std::string& label : trace->scale.labels)
            if (!IsWellFormedUtf8(label)) return false;
    }
    return true;
}

}  // namespace

// The pointers refer to the setup's own traces, so the setup must outlive the result and must not
// change while it is being written.
CGraphTraces TracesOf(osc_vars& setup) {
    return {&setup.TimeTrace(), &setup.ChannelTrace(0), &setup.ChannelTrace(1), &setup.ChannelTrace(2),
            &setup.ChannelTrace(3)};
}

// Ids the picture lacks become null entries, which both writers skip.
CGraphTraces TracesOf(const CGraphic& graphic) {
    return {graphic.Find(0), graphic.Find(1), graphic.Find(2), graphic.Find(3), graphic.Find(4)};
}

void BuildGraphicDocument(foundation::CXmlDocument& document, const CScopeFileHeader& header,
                          const CGraphTraces& traces) {
    foundation::CXmlNode& root = document.Root();
    // A document used before must lose its old content, or the children added below would join it.
    root.Clear();
    root.SetName("Graph");
    foundation::CXmlNode* creator = root.AddChild("Creator");
    creator->SetAttribute("application", header.application);
    creator->SetAttribute("version", header.version);
    creator->AddChild("Oscilloscope")->AddCData(header.settings);
    foundation::CXmlNode* data = root.AddChild("Data");
    data->SetAttribute("descr", header.description);
    data->SetAttribute("type", "Y");
    // The time axis needs only to exist, while a channel also needs an id of 0 or more, as
    // EmptyTrace marks an unused one with -1.
    if (traces[0]) WriteTrace(*data, 0, *traces[0]);
    for (int c = 1; c < static_cast<int>(traces.size()); ++c) {
        const CGraphTrace* trace = traces[static_cast<size_t>(c)];
        if (trace && trace->id >= 0) WriteTrace(*data, c, *trace);
    }
}

bool SaveGraphicFile(const std::filesystem::path& file, const CScopeFileHeader& header,
                     const CGraphTraces& traces, CScopeFileMessage* failure) {
    bool saved = false;
    if (IsPlainUtf8(header, traces)) {
        platform::AtomicFileWriter out;
        // The order matters: each step runs only if the one before succeeded, so a picture that
        // was cut short by a failed write is not committed.
        saved = out.Open(file) && GraphicWriter(out).Write(header, traces) && out.Commit();
        if (!saved) out.Abort();
    } else {
        // Stray bytes in a text are mended by the document writer.
        foundation::CXmlDocument document;
        BuildGraphicDocument(document, header, traces);
        saved = document.Save(file) == foundation::S_OK;
    }
    if (saved) return true;
    // failure may be null for a caller that needs only the result.
    if (failure)
        *failure = {"The graphic file '" + file.string() + "' could not be written.", "Save graph",
                    platform::MB_ICONERROR};
    return false;
}

int ReadGraphicDocument(const foundation::CXmlDocument& document, CScopeFile& result) {
    result.kind = CScopeFile::Kind::Graphic;
    result.graphic.Clear();
    // Clears what was read so far, so that a refused file leaves no half picture behind, and
    // returns the code so that a check can end the read in one statement.
    const auto fail = [&result](int code, std::string text) {
        result.code = code;
        result.messages.push_back({std::move(text), kReadCaption, platform::MB_ICONERROR});
        result.graphic.Clear();
        result.description.clear();
        result.settings.clear();
        return code;
    };
    const foundation::CXmlNode& root = document.Root();
    // This is the root's own "version", not the application's one in "Creator". The writers here
    // set none on the root, so their files count as version 1.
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
        // Starts with id -1 and no values; ReadXml sets both. A single bad trace refuses the whole
        // file. A missing or negative id passes the check above and is refused by ReadXml, whereas
        // an id of 5 is merely skipped.
        auto trace = std::make_unique<CGraphTrace>(-1, nullptr);
        if (std::string error = trace->ReadXml(*node); !error.empty()) return fail(kGraphicBadTrace, error);
        const int id = trace->id;
        // When two traces carry the same id, the later one replaces the earlier.
        result.graphic.traces[id] = std::move(trace);
    }
    // The settings are optional: a file without them still loads.
    if (const foundation::CXmlNode* settings = root.FindNode("Creator\\Oscilloscope"))
        settings->GetCData(result.settings);
    result.code = kScopeFileOk;
    return kScopeFileOk;
}

void ApplyGraphic(osc_vars& setup, CGraphic&& graphic) {
    // Channel c takes the trace with id c + 1, since id 0 is the time axis. Channels the picture
    // lacks are emptied, so nothing of the former capture stays beside the loaded one.
    for (int c = 0; c < osc_vars::kChannels; ++c) {
        CGraphTrace& trace = setup.ChannelTrace(c);
        const auto it = graphic.traces.find(c + 1);
        if (it != graphic.traces.end() && it->second) {
            // The move replaces the channel's value object, so a reference taken earlier from
            // Values() is no longer valid.
            trace = std::move(*it->second);
        } else {
            EmptyTrace(trace);
        }
    }
    const auto time = graphic.traces.find(0);
    if (time != graphic.traces.end() && time->second) {
        setup.TimeTrace() = std::move(*time->second);
    } else {
        // Only the values go here: unlike an emptied channel, the time axis keeps its name, unit,
        // scale and id.
        setup.TimeTrace().Values().Empty();
    }
    // The traces moved from hold a null value pointer, on which Values() must not be called; they
    // are dropped before the caller can reach them.
    graphic.Clear();
}

}  // namespace drive
