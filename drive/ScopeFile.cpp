#include "drive/ScopeFile.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "drive/CaptureFile.h"
#include "drive/GraphicFile.h"
#include "foundation/TextCodec.h"
#include "foundation/XmlDocument.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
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

}  // namespace

bool LoadScopeDocument(const std::filesystem::path& file, foundation::CXmlDocument& document) {
    std::string bytes, error;
    if (!platform::ReadWholeFile(file, &bytes, &error)) return false;
    // A byte-order mark wins over the encoding asked for; without one, bytes that are not UTF-8
    // come from an older installation's ANSI file.
    document.SetEncoding(foundation::textcodec::IsWellFormedUtf8(bytes) ? 4 : 1);
    if (document.Load(file) != foundation::S_OK) return false;
    std::string_view text = bytes;
    std::string decoded;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        decoded = text[0] == '\xFF' ? platform::Utf16LeBytesToUtf8(text.substr(2))
                                    : platform::Utf16BeBytesToUtf8(text.substr(2));
        text = decoded;
    }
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
    foundation::CXmlDocument document;
    if (!LoadScopeDocument(file, document)) {
        result.code = kScopeFileNotXml;
        result.messages.push_back({"bad xml file", caption, platform::MB_ICONERROR});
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
