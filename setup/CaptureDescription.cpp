// The captures page's description ("DRIVE_SETUP\\CAPTURES": what a unit may latch and on what) and
// the capture units' settings in the peer tool's configuration.
#include "setup/CapturesPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/font.h>
#include <wx/stattext.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "setup/WriteReports.h"

namespace setup {

namespace {

// Gives the quantity's index for the unit conversion. -1 means that the text is not one of these
// keys, and ItemOf() then keeps it as the unit label itself.
int UnitQuantity(const std::string& key) {
    if (key == "PositionUnits") return 0;
    if (key == "VelocityUnits") return 1;
    if (key == "AccelerationUnits") return 2;
    if (key == "TorqueUnits") return 3;
    return -1;
}

CaptureItem ItemOf(const foundation::CXmlNode& node, const drive::CUnitConversion* units) {
    CaptureItem item;
    item.title = node.GetAttribute("Title");
    item.code = node.GetAttributeInt("Code", 0);
    item.name = node.GetAttribute("Name");
    item.ua = platform::Trim(node.GetAttribute("ua"));
    item.numDec = node.GetAttributeInt("NumDec", 0);
    // A text that is no number becomes 0, which Convertible() later refuses.
    item.divMult = std::strtod(node.GetAttribute("DivMult", "1").c_str(), nullptr);
    item.divMultType = node.GetAttribute("DivMultType", "D");
    const int quantity = UnitQuantity(item.ua);
    if (quantity >= 0 && units != nullptr) {
        item.ua = units->SelectedLabel(quantity);
        item.numDec = units->Decimals(quantity);
        // The factor is kept as a number of at least 1 where possible, with the letter telling how
        // to apply it: 1000 gives 1000 and 'M', 0.01 gives 100 and 'D', so raw / 100 equals raw *
        // 0.01.
        const double f = units->Factor(quantity);
        // A factor of 0 makes no scaling (1/f would be infinite): not convertible.
        item.divMult = f >= 1 ? f : (f != 0 ? 1.0 / f : 0.0);
        // One letter as a fill: g++ 12 at -O3 warns falsely on a literal's copy here.
        item.divMultType.assign(1, f >= 1 ? 'M' : 'D');
    }
    return item;
}

// Reads decimal or 0x-prefixed text; "0x1F" gives 31. An absent attribute, or one with anything
// left after the number such as "12a", gives -1, the same as a stored -1.
int32_t ConfigInt(const foundation::CXmlNode& node, const char* name) {
    const std::string text = node.GetAttribute(name);
    if (text.empty()) return -1;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long value = std::strtol(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
    return end != nullptr && *end == '\0' ? static_cast<int32_t>(value) : -1;
}

// The code tells why nothing was found: 1 for no CAPTURES node or no CAPTURE in it, 2 when units
// exist but none has this name, 0 when found. The node returned still belongs to the tree.
foundation::CXmlNode* FindCaptureUnit(const foundation::CXmlNode& parent, const std::string& unit,
                                      int& code) {
    const foundation::CXmlNode* captures = nullptr;
    for (const foundation::CXmlNode* child : parent.Children())
        if (child->Name() == "CAPTURES") captures = child;
    code = 1;
    if (captures == nullptr) return nullptr;
    for (foundation::CXmlNode* capture : captures->Children()) {
        if (capture->Name() != "CAPTURE") continue;
        code = 2;
        if (capture->GetAttribute("Unit") == unit) {
            code = 0;
            return capture;
        }
    }
    return nullptr;
}

}  // namespace

bool CaptureItem::Convertible() const {
    return std::isfinite(divMult) && divMult != 0;
}

// Returns 0 when loaded, 1 without the CAPTURES node and 2 without any data. The output is cleared
// first, so after a failure it holds nothing from an earlier load.
int LoadCaptureDescription(const foundation::CXmlNode* data, const drive::CUnitConversion* units,
                           CaptureDescription& out) {
    out = CaptureDescription{};
    if (data == nullptr) return 2;
    const foundation::CXmlNode* captures = data->FindNode("DRIVE_SETUP\\CAPTURES");
    if (captures == nullptr) return 1;
    const foundation::CXmlNode* edges = nullptr;
    for (const foundation::CXmlNode* node : captures->Children()) {
        if (node->Name() == "VARIABLE") {
            out.variables.push_back(ItemOf(*node, units));
            // The map keeps positions, not pointers, because the vector may move its items as it
            // grows. With a repeated code both items stay listed and the map points to the later
            // one.
            out.variableByCode[out.variables.back().code] = out.variables.size() - 1;
        } else if (node->Name() == "TRIGGER_INPUT") {
            out.triggers.push_back(ItemOf(*node, units));
            out.triggers.back().analog = node->GetAttributeInt("Analog", 0) != 0;
            out.triggerByCode[out.triggers.back().code] = out.triggers.size() - 1;
        } else if (node->Name() == "STATE") {
            out.states[node->GetAttributeInt("Code", 0)] = node->GetAttribute("Title");
        } else if (node->Name() == "TriggerEdge" && edges == nullptr) {
            edges = node;
        }
    }
    // Edges without a title are left out. The two default edges serve only when the node is
    // absent; one without titled children leaves the list empty.
    if (edges != nullptr) {
        for (const foundation::CXmlNode* edge : edges->Children())
            if (!edge->GetAttribute("title").empty())
                out.edges.emplace_back(edge->GetAttribute("title"), edge->GetAttributeInt("value", 0));
    } else {
        out.edges = {{"Falling edge", 0}, {"Rising edge", 1}};
    }
    return 0;
}

// Text for a raw value, empty when the item cannot be converted. With divisor 100, raw 1234 gives
// "12.34" at two decimals and "12" at none; an exact zero is "0" whatever the decimals.
std::string FormatCaptured(const CaptureItem& item, int32_t raw) {
    if (!item.Convertible()) return {};
    const double shown = item.divMultType == "M" ? raw * item.divMult : raw / item.divMult;
    if (shown == 0) return "0";
    char text[64];
    if (item.numDec <= 0) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(shown)));
    } else {
        std::snprintf(text, sizeof text, "%.*f", item.numDec, shown);
    }
    return text;
}

std::optional<int32_t> CaptureToDrive(const CaptureItem& item, double shown) {
    if (!item.Convertible()) return std::nullopt;
    // The reverse of FormatCaptured(), with the fraction cut toward zero: with multiplier 4, a
    // shown 10 is 2.5 and goes as 2.
    const double raw = std::trunc(item.divMultType == "M" ? shown / item.divMult : shown * item.divMult);
    // The range is tested before the cast, since casting a double outside int32_t is undefined.
    if (!std::isfinite(raw) || raw < -2147483648.0 || raw > 2147483647.0) return std::nullopt;
    return static_cast<int32_t>(raw);
}

int ReadCaptureUnitConfig(const foundation::CXmlNode& parent, const std::string& unit,
                          CaptureUnitConfig& out) {
    int code = 0;
    const foundation::CXmlNode* capture = FindCaptureUnit(parent, unit, code);
    // On failure the output is left as the caller passed it.
    if (capture == nullptr) return code;
    out.enable = ConfigInt(*capture, "Enable");
    out.triggerInput = ConfigInt(*capture, "Trigger_Input");
    out.triggerEdge = ConfigInt(*capture, "Trigger_Edge");
    out.triggerMode = ConfigInt(*capture, "Trigger_Mode");
    out.manageMode = ConfigInt(*capture, "Manage_Mode");
    out.managePdoInhibit = ConfigInt(*capture, "Manage_PdoInhibit");
    // Objects the unit does not have stay at -1, and those after the third are ignored.
    out.codes = {-1, -1, -1};
    size_t i = 0;
    for (const foundation::CXmlNode* object : capture->Children())
        if (object->Name() == "OBJECT" && i < 3) out.codes[i++] = ConfigInt(*object, "Code");
    return 0;
}

// Updates only nodes that already exist: a missing unit returns the search's code, and codes
// without an OBJECT node of their own are not stored.
int WriteCaptureUnitConfig(foundation::CXmlNode& parent, const std::string& unit,
                           const CaptureUnitConfig& config) {
    int code = 0;
    foundation::CXmlNode* capture = FindCaptureUnit(parent, unit, code);
    if (capture == nullptr) return code;
    capture->SetAttributeInt("Enable", config.enable);
    capture->SetAttributeInt("Trigger_Input", config.triggerInput);
    capture->SetAttributeInt("Trigger_Edge", config.triggerEdge);
    capture->SetAttributeInt("Trigger_Mode", config.triggerMode);
    capture->SetAttributeInt("Manage_Mode", config.manageMode);
    capture->SetAttributeInt("Manage_PdoInhibit", config.managePdoInhibit);
    size_t i = 0;
    // The counter moves only on OBJECT nodes, so codes pair with them in the same order as in
    // ReadCaptureUnitConfig().
    for (foundation::CXmlNode* object : capture->Children())
        if (object->Name() == "OBJECT" && i < 3) object->SetAttributeInt("Code", config.codes[i++]);
    return 0;
}

}  // namespace setup
