#include "drive/ScopeFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>
#include <string_view>

#include "drive/CaptureFile.h"
#include "drive/CaptureStream.h"
#include "drive/GraphicFile.h"
#include "foundation/TextCodec.h"
#include "foundation/TextFileReader.h"
#include "foundation/XmlDocument.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/Prompt.h"

namespace drive {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void TrimEnd(std::string_view& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '\0'))
        text.remove_suffix(1);
}

// True when the text ends with the end of its root element (comments may follow). A file cut
// short between two elements parses, its elements left open: such a file is no whole capture.
bool EndsWithRoot(std::string_view text, const foundation::CXmlNode& root) {
    for (;;) {
        TrimEnd(text);
        if (!text.ends_with("-->")) break;
        const size_t open = text.rfind("<!--");
        if (open == std::string_view::npos) return false;
        text = text.substr(0, open);
    }
    const size_t last = text.rfind('<');
    if (last == std::string_view::npos || !text.ends_with(">")) return false;
    std::string_view tag = text.substr(last + 1, text.size() - last - 2);
    const std::string& name = root.Name();
    if (tag.starts_with('/')) {
        tag.remove_prefix(1);
        while (!tag.empty() &&
               (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\r' || tag.back() == '\n'))
            tag.remove_suffix(1);
        return tag == name;
    }
    // An empty root closes itself; then no element comes after its start.
    const bool hasElements =
        std::any_of(root.Children().begin(), root.Children().end(), [](const foundation::CXmlNode* child) {
            const char first = child->Name()[0];
            return first != '!' && first != '?';
        });
    return tag.ends_with('/') && tag.starts_with(name) && !hasElements;
}

// The whole file in one read; false when it cannot be read (or is too large to hold).
bool ReadBytes(const std::filesystem::path& file, std::string& bytes) {
    platform::File in;
    if (in.Open(file, platform::FileAccess::kRead) != 0) return false;
    const int64_t size = in.Size();
    if (size < 0) return false;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t got = in.ReadAll(bytes.data(), bytes.size());
    if (got < 0) return false;
    bytes.resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

bool LoadScopeDocument(const std::filesystem::path& file, foundation::CXmlDocument& document) {
    std::string bytes;
    if (!ReadBytes(file, bytes)) return false;
    std::string_view text = bytes;
    std::string decoded;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
        if (!foundation::textcodec::IsWellFormedUtf8(text)) {
            foundation::textcodec::FileUtf8ToText(text, decoded, foundation::kCodePageUtf8, nullptr, nullptr);
            text = decoded;
        }
    } else if (text.starts_with("\xFF\xFE")) {
        decoded = platform::Utf16LeBytesToUtf8(text.substr(2));
        text = decoded;
    } else if (text.starts_with("\xFE\xFF")) {
        decoded = platform::Utf16BeBytesToUtf8(text.substr(2));
        text = decoded;
    } else if (!foundation::textcodec::IsWellFormedUtf8(text)) {
        // Without a byte-order mark, bytes that are not UTF-8 come from an older installation's
        // ANSI file.
        decoded = platform::Cp1252ToUtf8(text);
        text = decoded;
    }
    // The files name nothing to include: they are parsed as they are.
    if (document.LoadXmlText(text) != 0 || document.Root().Name().empty()) return false;
    return EndsWithRoot(text, document.Root());
}

CScopeFile ReadScopeFile(const std::filesystem::path& file,
                         const std::vector<ComboChannelsTypes>& variables) {
    CScopeFile result;
    const std::string name = file.string();
    const std::string caption = "Error reading '" + name + "'";
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    const bool graphic = EqualsNoCase(extension, "grd");
    if (!graphic && !EqualsNoCase(extension, "osc")) {
        result.code = kScopeFileTypeNotSupported;
        result.messages.push_back({"file type not supported", caption, platform::MB_ICONERROR});
        return result;
    }
    const auto notXml = [&result, &caption] {
        result.code = kScopeFileNotXml;
        result.messages.push_back({"bad xml file", caption, platform::MB_ICONERROR});
    };
    foundation::CXmlDocument document;
    if (!graphic) {
        // The points go by in one pass; the rest of the file is a small document. A file the pass
        // does not take is read as a whole document below, with the same results.
        CCaptureStream stream;
        switch (stream.Read(file)) {
            case CCaptureStream::Result::kNotXml:
                notXml();
                return result;
            case CCaptureStream::Result::kRead:
                if (document.LoadXmlText(stream.skeleton) == 0 && !document.Root().Name().empty() &&
                    EndsWithRoot(stream.skeleton, document.Root()) &&
                    document.Root().GetChildCount("CHANNEL") == static_cast<int32_t>(stream.upper.size()) &&
                    document.Root().GetChildCount("Channel") == static_cast<int32_t>(stream.lower.size())) {
                    ReadCaptureSkeleton(document, stream, name, variables, result);
                    return result;
                }
                break;
            case CCaptureStream::Result::kWhole:
                break;
        }
    }
    if (!LoadScopeDocument(file, document)) {
        notXml();
        return result;
    }
    if (graphic) {
        ReadGraphicDocument(document, result);
    } else {
        ReadCaptureDocument(document, name, variables, result);
    }
    return result;
}

}  // namespace drive
