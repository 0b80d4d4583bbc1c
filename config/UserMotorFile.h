#pragma once
// What the user motor database windows share: the user file's version rule, the family groups,
// unique titles, the tree comparison of an edited database with the file, and the precision rule
// of the integrated-motor fields.

#include <functional>
#include <string>
#include <vector>

#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

class wxWindow;

namespace drive {
class CQd;
}

namespace config {

// The user file's "version" this program writes and reads; a newer file is only shown.
constexpr int kUserMotorFileVersion = 1;
constexpr const char* kUserMotorDatabaseCaption = "User motor database";
constexpr const char* kDuplicateTitleText = "Existing motor; a different title (name) is required";
constexpr const char* kModifiedQuestion =
    "The motors database has been modified.\n\nDo you want to save changes?";

// Version 2 or more: a file of a newer program. It lists nothing and is never changed here.
bool IsNewerUserFile(const foundation::CXmlDocument& doc);
// "User motor file version greater than ..." with the program's name (caption "User motor database").
void ShowNewerFileMessage();

// The root's first "Group" whose "id" is the given one; null when there is none.
foundation::CXmlNode* FindMotorGroup(foundation::CXmlNode& root, const std::string& id);
foundation::CXmlNode* FindOrAddMotorGroup(foundation::CXmlNode& root, const std::string& id);

// Whole-text match that ignores letter case, as the motor list's search does.
bool TitleTaken(const std::vector<std::string>& titles, const std::string& title);

// Asks for a new motor's title; false when the user cancelled. The start-up's asker runs the "New
// user motor" dialog over the given parent.
using TitleAsker = std::function<bool(wxWindow* parent, std::string& title)>;
TitleAsker NewUserMotorTitleAsker();
// Asks until the title is free (a taken one is refused with the duplicate message under caption,
// icon flags); false when the user cancelled.
bool AskUniqueTitle(const TitleAsker& ask, wxWindow* parent, const std::vector<std::string>& titles,
                    const std::string& caption, unsigned icon, std::string& title);

// The same tree: names, attributes (names and values, in order), texts and children in order.
bool SameTree(const foundation::CXmlNode& a, const foundation::CXmlNode& b);
// The user file as it is now on disk equals doc (a file that does not load counts as empty).
bool SameAsUserFile(drive::CQd& qd, foundation::CXmlDocument& doc);

// Numbers of the motor files in the C locale whatever the user's: the leading number of the text
// (as strtod reads it; ok false when there is none) and a fixed-point text.
double ParseNumberC(const std::string& text, bool* ok = nullptr);
std::string FixedC(double value, int decimals);

// The integrated-motor fields' precision rule: the divisor's text "1" keeps the text; a divisor
// that is no positive finite number counts as "1"; else the number with ceil(log10(divisor))
// decimals (at most 9) when that is positive, "%.0f" otherwise. Text that is no number is kept.
std::string ApplyPrecision(const std::string& text, const std::string& divisor);

}  // namespace config
