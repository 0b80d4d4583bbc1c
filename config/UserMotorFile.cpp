/*
 * Works on motor trees and texts that the callers own: it finds or adds groups, looks for taken
 * titles, compares an edited tree with the file on disk and formats numbers. Group pointers it
 * returns point into the caller's tree. Titles are compared without letter case, while trees are
 * compared exactly. ApplyPrecision builds on ParseNumberC and FixedC, so the decimal point does
 * not follow the user's locale.
 */
#include "config/UserMotorFile.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/NewUserMotorDlg.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlAttribute.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"

using foundation::CXmlNode;

namespace config {

bool IsNewerUserFile(const foundation::CXmlDocument& doc) {
    return doc.Root().GetAttributeInt("version", 0) > kUserMotorFileVersion;
}

void ShowNewerFileMessage() {
    char text[512];
    std::snprintf(
        text, sizeof text,
        "User motor file version greater than %s interpreter version. Please install a newer version of %s",
        foundation::kProgramName, foundation::kProgramName);
    platform::Prompts().MessageBox(text, kUserMotorDatabaseCaption, platform::MB_OK | platform::MB_ICONERROR);
}

CXmlNode* FindMotorGroup(CXmlNode& root, const std::string& id) {
    for (CXmlNode* child : root.Children())
        if (child->Name() == "Group" && child->GetAttribute("id") == id) return child;
    return nullptr;
}

CXmlNode* FindOrAddMotorGroup(CXmlNode& root, const std::string& id) {
    if (CXmlNode* group = FindMotorGroup(root, id)) return group;
    CXmlNode* group = root.AddChild("Group");
    group->SetAttribute("id", id);
    return group;
}

bool TitleTaken(const std::vector<std::string>& titles, const std::string& title) {
    const std::string wanted = platform::Lower(title);
    for (const std::string& t : titles)
        if (platform::Lower(t) == wanted) return true;
    return false;
}

TitleAsker NewUserMotorTitleAsker() {
    return [](wxWindow* parent, std::string& title) {
        CdlgNewUserMotor dialog;
        dialog.SetTitleText(title);
        if (dialog.DoModal(parent) != platform::IDOK) return false;
        title = dialog.TitleText();
        return true;
    };
}

bool AskUniqueTitle(const TitleAsker& ask, wxWindow* parent, const std::vector<std::string>& titles,
                    const std::string& caption, unsigned icon, std::string& title) {
    // The title starts empty, but a refused one is handed back to the asker, so the dialog opens
    // again with the text the user typed and only has to be amended.
    title.clear();
    if (!ask) return false;
    for (;;) {
        if (!ask(parent, title)) return false;
        if (!TitleTaken(titles, title)) return true;
        platform::Prompts().MessageBox(kDuplicateTitleText, caption, platform::MB_OK | icon);
    }
}

// Attributes are compared by position, so the same attributes in another order make the trees
// differ. The sizes are compared before each loop because the index runs over both lists.
bool SameTree(const CXmlNode& a, const CXmlNode& b) {
    if (a.Name() != b.Name() || a.Value() != b.Value()) return false;
    const auto aa = a.Attributes();
    const auto ba = b.Attributes();
    if (aa.size() != ba.size()) return false;
    for (size_t i = 0; i < aa.size(); ++i)
        if (aa[i]->Name() != ba[i]->Name() || aa[i]->Value() != ba[i]->Value()) return false;
    const auto ac = a.Children();
    const auto bc = b.Children();
    if (ac.size() != bc.size()) return false;
    for (size_t i = 0; i < ac.size(); ++i)
        if (!SameTree(*ac[i], *bc[i])) return false;
    return true;
}

bool SameAsUserFile(drive::CQd& qd, foundation::CXmlDocument& doc) {
    foundation::CXmlDocument file;
    if (file.Load(qd.UserMotorFolder() / drive::CMotorDatabase::kUserFile) != foundation::S_OK) {
        // Whatever a failed load left in the tree must not take part in the comparison.
        file.Root().Clear();
        file.Root().SetName("");
    }
    return SameTree(doc.Root(), file.Root());
}

double ParseNumberC(const std::string& text, bool* ok) {
    // Created on the first call and kept for the rest of the run; the plain strtod serves only
    // when no such locale can be made.
    static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value =
        c != static_cast<locale_t>(nullptr) ? ::strtod_l(begin, &end, c) : std::strtod(begin, &end);
    // strtod leaves end at begin when it finds no number. Text after a number is ignored: "12 mm"
    // gives 12 with ok true.
    if (ok) *ok = end != begin;
    return end != begin ? value : 0.0;
}

std::string FixedC(double value, int decimals) {
    // Room for the largest double: 309 digits before the point, a sign, the point and the at most
    // 9 decimals ApplyPrecision asks for. Should the text not fit, the result is "0".
    char out[400];
    const auto result = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "0";
    return std::string(out, result.ptr);
}

std::string ApplyPrecision(const std::string& text, const std::string& divisorText) {
    if (divisorText == "1") return text;
    bool ok = false;
    const double divisor = ParseNumberC(divisorText, &ok);
    if (!ok || !std::isfinite(divisor) || divisor <= 0.0) return text;
    // Text that is no number stays as it is: shown as 0 it would pass for a value.
    if (!drive::ParseFieldNumber(text)) return text;
    const double value = ParseNumberC(text);
    // The value is not divided; the divisor only sets the number of decimals. Divisor 1000 gives
    // 3, so "12.3456" becomes "12.346"; divisor 500 gives 2.699, which is rounded up to 3 as well.
    const double digits = std::log10(divisor);
    // Divisors up to 1 that are not written exactly "1" end here: with "1.0" the text "12.6"
    // becomes "13".
    if (digits <= 0) return FixedC(value, 0);
    int decimals = static_cast<int>(std::floor(digits));
    // The tolerance keeps a tiny rounding error in the logarithm of a power of ten from adding a
    // decimal.
    if (digits - decimals > 0.0001) ++decimals;
    return FixedC(value, decimals > 9 ? 9 : decimals);
}

}  // namespace config
