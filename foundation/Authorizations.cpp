/*
 * Keeps a short and a full user list, picks the current user and answers access conditions.
 * LoadFromNode replaces the full list, merges unknown titles into the short one, saves, and ends
 * in SelectUser, which turns the requested title into an index into the full list. CheckCondition
 * then compares that user's level and the active tags with a condition. Load should run before
 * LoadFromNode: the latter saves, and would otherwise rewrite the file without the titles kept
 * only there.
 */
#include "foundation/Authorizations.h"

#include <cstdlib>

#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/StringHelpers.h"

namespace foundation {

namespace {

using platform::Lower;
using platform::Trim;

// Splits at commas; each token trimmed and lower-cased.
std::vector<std::string> Tokens(const std::string& list) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        // Empty tokens are kept: "a,,b" gives "a", "", "b", and an empty list gives one empty
        // token. SetTags skips them itself.
        tokens.push_back(
            Lower(Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start))));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return tokens;
}

// Stored access code: decimal or "0x" hexadecimal, 32 bits.
uint32_t ReadStoredCode(const std::string& text) {
    std::string value = Trim(text);
    if (value.empty()) return 0;
    int base = 10;
    const char* digits = value.c_str();
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    char* end = nullptr;
    unsigned long long number = std::strtoull(digits, &end, base);
    // No digits, trailing characters or more than 32 bits all yield 0, which stands for "no code":
    // "12ab" and "0x1FFFFFFFF" both end here.
    if (end == digits || *end != '\0' || number > 0xFFFFFFFFull) return 0;
    return static_cast<uint32_t>(number);
}

// Passes entries of equal level before inserting, so ties keep their reading order. SelectUser
// needs the ascending order for its walk by level.
template <class User>
void InsertByLevel(std::vector<User>& list, User user) {
    auto it = list.begin();
    while (it != list.end() && it->level <= user.level) ++it;
    list.insert(it, std::move(user));
}

// A direct child wins over the root itself; deeper elements are not searched. Null when neither
// has the name.
const CXmlNode* FindAuthorizations(const CXmlNode& root) {
    for (const CXmlNode* child : root.Children()) {
        if (child->Name() == "Authorizations") return child;
    }
    return root.Name() == "Authorizations" ? &root : nullptr;
}

const char kDefaultList[] =
    "<Authorizations>"
    "<User title=\"User\" name=\"U\" level=\"0\" code=\"0\"/>"
    "<User title=\"Integrator\" name=\"I\" level=\"100\" code=\"0x3c5d7e91\"/>"
    "<User title=\"Factory\" name=\"F\" level=\"200\" code=\"0x8a4f2b06\"/>"
    "</Authorizations>";

}  // namespace

std::filesystem::path CAuthorizations::GetFilePath() {
    return GetCommonDataFolder() / "auth.xml";
}

const char* CAuthorizations::GetDefaultListXml() {
    return kDefaultList;
}

// Resets the short list and the tags, while the full list and the current user stay as they were.
void CAuthorizations::Load() {
    m_users.clear();
    m_tags.clear();
    m_changed = true;

    CXmlDocument document;
    const CXmlNode* list = nullptr;
    if (document.Load(GetFilePath()) == S_OK) list = FindAuthorizations(document.Root());
    if (list == nullptr) {
        m_changed = false;
        return;
    }
    for (const CXmlNode* child : list->Children()) {
        if (child->Name() != "User") continue;
        // Titles are lower-cased here because FindUserByTitle compares exactly. A repeated title
        // is kept, unlike in AddUser.
        InsertByLevel(m_users,
                      CUserDev{Lower(child->GetAttribute("title", "")), child->GetAttributeInt("level", 0)});
    }
    m_changed = false;
}

bool CAuthorizations::Save() {
    // An unchanged list counts as saved and the file is not touched.
    if (!m_changed) return true;
    CXmlDocument document;
    CXmlNode& root = document.Root();
    root.SetName("Auth");
    CXmlNode* list = root.AddChild("Authorizations");
    // Title and level are all that is written; names and access codes stay in the full list.
    for (const CUserDev& user : m_users) {
        CXmlNode* element = list->AddChild("User");
        element->SetAttribute("title", user.title);
        element->SetAttributeInt("level", user.level);
    }
    if (document.Save(GetFilePath()) != S_OK) return false;
    m_changed = false;
    return true;
}

// A null element is accepted: the full list ends up empty, and Save and SelectUser still run.
void CAuthorizations::LoadFromNode(const CXmlNode* authorizations) {
    m_fullUsers.clear();
    m_current = -1;
    if (authorizations != nullptr) {
        for (const CXmlNode* child : authorizations->Children()) {
            if (child->Name() != "User") continue;
            CUserFullDev user;
            user.title = Lower(child->GetAttribute("title", ""));
            user.name = child->GetAttribute("name", "");
            user.level = child->GetAttributeInt("level", 0);
            uint32_t stored = ReadStoredCode(child->GetAttribute("code", ""));
            // 0 has to stay 0; the exclusive-or would otherwise turn "no code" into the scramble
            // value.
            user.code = stored != 0 ? stored ^ kCodeScramble : 0;
            // Must come before the insertion below, which moves the title out of user.
            AddUser(user.title, user.level);
            InsertByLevel(m_fullUsers, std::move(user));
        }
    }
    Save();
    SelectUser();
}

void CAuthorizations::LoadDefaultList() {
    CXmlDocument document;
    document.LoadXml(kDefaultList);
    // The root of the built-in text is the "Authorizations" element itself, so it is passed on
    // directly.
    LoadFromNode(&document.Root());
}

void CAuthorizations::AddUser(const std::string& title, int32_t level) {
    std::string lower = Lower(title);
    // A known title keeps its stored level even when the one given here differs.
    if (FindUserByTitle(lower) != nullptr) return;
    InsertByLevel(m_users, CUserDev{lower, level});
    m_changed = true;
}

bool CAuthorizations::SetUser(const std::string& name) {
    std::string lower = Lower(name);
    // The comparison is with the title SelectUser settled on, not with the last name asked for.
    // With the built-in list an unknown "x" selects "user"; asking for "x" again then returns
    // true, asking for "User" false.
    if (lower == m_requestedUser) return false;
    m_requestedUser = lower;
    SelectUser();
    m_changed = true;
    return true;
}

void CAuthorizations::SetRequestedUser(const std::string& name) {
    m_requestedUser = Lower(name);
}

void CAuthorizations::SelectUser() {
    m_lastError.clear();
    m_current = -1;
    if (m_requestedUser.empty()) return;

    for (size_t i = 0; i < m_fullUsers.size(); ++i) {
        if (m_fullUsers[i].title == m_requestedUser) {
            m_current = static_cast<int>(i);
            break;
        }
    }
    if (m_current < 0) {
        int32_t level = 0;
        if (const CUserDev* user = FindUserByTitle(m_requestedUser)) {
            level = user->level;
        } else {
            // An unknown title leaves this text but is handled as level 0, so a user is still
            // chosen when the full list has one.
            m_lastError = "Authorizations: user " + m_requestedUser + " not found ";
        }
        if (!m_fullUsers.empty()) {
            // The highest user at or below the level; the lowest when all are above it.
            size_t i = 0;
            while (i < m_fullUsers.size() && m_fullUsers[i].level <= level) ++i;
            // With full levels 0, 100 and 200, a level of 150 stops i at 2 and picks index 1. With
            // 100 and 200 alone, a level of 0 stops it at once and picks index 0.
            m_current = i == 0 ? 0 : static_cast<int>(i - 1);
        }
    }
    // The request is replaced by the title actually chosen; with an empty full list it stays as
    // asked.
    if (m_current >= 0) m_requestedUser = m_fullUsers[static_cast<size_t>(m_current)].title;
}

bool CAuthorizations::CheckCondition(const std::string& condition, int32_t* requiredLevel) const {
    int32_t required = 0;
    if (requiredLevel) *requiredLevel = 0;
    std::string text = Trim(condition);
    if (text.empty()) return true;

    size_t semicolon = text.find(';');
    std::string userPart = Trim(text.substr(0, semicolon));
    if (!userPart.empty()) {
        if (const CUserFullDev* user = FindFullUserByName(userPart)) {
            required = user->level;
            // Stored before the tests below, so the caller learns the level on a refusal too.
            if (requiredLevel) *requiredLevel = required;
            const CUserFullDev* current = GetCurrentUser();
            if (current != nullptr && current->level < required) return false;
            // With no current user, a required level of 0 is the one that passes.
            if (current == nullptr && required != 0) return false;
        }
    }
    if (semicolon == std::string::npos) return true;

    std::string tagList = Trim(text.substr(semicolon + 1));
    if (tagList.empty()) return true;
    for (const std::string& token : Tokens(tagList)) {
        // One active tag is enough. An empty token matches nothing, since SetTags stores none.
        if (m_tags.count(token) != 0) return true;
    }
    return false;
}

void CAuthorizations::SetTags(const std::string& list) {
    if (list.empty()) return;
    for (const std::string& token : Tokens(list)) {
        if (token.empty()) continue;
        // Tags add to those already active; repeating one does not mark a change.
        if (m_tags.insert(token).second) m_changed = true;
    }
}

void CAuthorizations::ClearTags() {
    if (!m_tags.empty()) m_changed = true;
    m_tags.clear();
}

std::string CAuthorizations::GetTags() const {
    std::string text;
    // The set is sorted, so tags set as "test,beta" come back as "beta,test".
    for (const std::string& tag : m_tags) {
        if (!text.empty()) text += ",";
        text += tag;
    }
    return text;
}

const CUserFullDev* CAuthorizations::GetCurrentUser() const {
    if (m_current < 0 || static_cast<size_t>(m_current) >= m_fullUsers.size()) return nullptr;
    // Points into m_fullUsers and is valid until LoadFromNode rebuilds that list.
    return &m_fullUsers[static_cast<size_t>(m_current)];
}

uint32_t CAuthorizations::GetCurrentCode() const {
    const CUserFullDev* user = GetCurrentUser();
    return user ? user->code : 0;
}

const CUserDev* CAuthorizations::FindUserByTitle(const std::string& title) const {
    // A repeated title: the later entry wins, as a map filled in list order would keep it.
    const CUserDev* found = nullptr;
    for (const CUserDev& user : m_users) {
        if (user.title == title) found = &user;
    }
    return found;
}

const CUserFullDev* CAuthorizations::FindFullUserByName(const std::string& name) const {
    const CUserFullDev* found = nullptr;
    for (const CUserFullDev& user : m_fullUsers) {
        if (user.name == name) found = &user;
    }
    return found;
}

CAuthorizations& GetAuthorizations() {
    // Created at the first call with empty lists; the program has to load them.
    static CAuthorizations authorizations;
    return authorizations;
}

}  // namespace foundation
