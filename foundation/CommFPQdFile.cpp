/*
 * Turns the configuration path from the command line into a folder and a bare name, builds the
 * names of the two files beside it from these, and answers a request code by looking it up in the
 * definitions file, which GetDefinition loads afresh on each call.
 */
#include "foundation/CommFPQdFile.h"

#include "foundation/XmlDocument.h"

namespace foundation {

void CCommFPQdFile::SetConfigurationPath(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    m_folder = separator == std::string::npos ? std::string() : path.substr(0, separator);
    m_fileName = separator == std::string::npos ? path : path.substr(separator + 1);
    // The host names its file with the extension; the files beside it are named from the rest.
    constexpr std::string_view kExtension = ".xml";
    // The name must be longer than the extension to lose it: "a.xml" becomes "a", while a file
    // called just ".xml" stays whole. The comparison is case-sensitive, so "plant.XML" keeps its
    // ending.
    if (m_fileName.size() > kExtension.size() &&
        m_fileName.compare(m_fileName.size() - kExtension.size(), kExtension.size(), kExtension) == 0)
        m_fileName.resize(m_fileName.size() - kExtension.size());
    m_fromFiles = true;
}

std::filesystem::path CCommFPQdFile::InFolder(const std::string& fileName) const {
    if (m_folder.empty()) return std::filesystem::path(fileName);
    return std::filesystem::path(m_folder) / fileName;
}

std::filesystem::path CCommFPQdFile::DefinitionsFile() const {
    return InFolder(m_fileName + ".xml");
}

std::filesystem::path CCommFPQdFile::ConfigurationFile() const {
    return InFolder(m_fileName + ".Qz.xml");
}

std::string CCommFPQdFile::GetDefinition(int32_t code) const {
    CXmlDocument document;
    if (document.Load(DefinitionsFile()) != S_OK) return {};
    for (const CXmlNode* child : document.Root().Children()) {
        if (child->Name().empty() || child->Name()[0] == '!' || child->Name()[0] == '?') continue;  // markup
        // The first child with the code decides, even when it holds no CDATA and the answer is
        // empty.
        if (child->GetAttributeInt("code", -1) != code) continue;
        // A text holding "]]>" is stored split over several CDATA sections: together one answer.
        std::string answer;
        for (const CXmlNode* part : child->Children())
            if (part->Name() == CXmlNode::kCData) answer += part->Value();
        return answer;
    }
    return {};
}

}  // namespace foundation
