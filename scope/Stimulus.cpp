/*
 * Turns a description tree into owned lists of parameters, references and commands, and converts
 * parameter values between the drive's unit and the one the user sees. Load has to come first: it
 * keeps the drive pointer, which the unit lookups read later, and fills each display text through
 * FormatValue. NormalizedText tidies what was typed, and DriveValue reverses the display
 * conversion. CheckParameters hands the display texts of one reference to the shared number check
 * and returns variable and value pairs.
 */
#include "scope/Stimulus.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "drive/NumberText.h"
#include "drive/ParamData.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/TypedNumber.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace scope {
namespace {

// Decimal, or hexadecimal after "0x"; what is no number reads 0.
int32_t IntAttribute(const foundation::CXmlNode& node, const char* name, int32_t fallback) {
    // The fallback stands in only for a missing attribute; one that is present but blank reads 0.
    if (node.FindAttribute(name) == nullptr) return fallback;
    const std::string text = node.GetAttribute(name);
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return 0;
    bool negative = false;
    // The sign is taken before the prefix test, so "-0x10" reads -16. Without a prefix the base
    // stays 10, so "010" is ten and not octal.
    if (text[at] == '-' || text[at] == '+') negative = text[at++] == '-';
    int base = 10;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    const long long value = std::strtoll(text.c_str() + at, nullptr, base);
    // Values from 0x80000000 to 0xFFFFFFFF wrap to negative numbers. Reference definitions and the
    // commands' uses of them both come through here, so their codes still match.
    return static_cast<int32_t>(negative ? -value : value);
}

std::vector<const foundation::CXmlNode*> ChildrenNamed(const foundation::CXmlNode* parent, const char* name) {
    std::vector<const foundation::CXmlNode*> out;
    // A null parent gives an empty list, which lets Load chain through sections that are absent
    // without testing each one.
    if (parent == nullptr) return out;
    for (const foundation::CXmlNode* child : parent->Children())
        if (child->Name() == name) out.push_back(child);
    return out;
}

const foundation::CXmlNode* Child(const foundation::CXmlNode* parent, const char* name) {
    const auto all = ChildrenNamed(parent, name);
    return all.empty() ? nullptr : all.front();
}

}  // namespace

CStimulus::~CStimulus() {
    Clear();
}

// Frees every definition and command, so pointers taken from the lists end here. The drive pointer
// stays set.
void CStimulus::Clear() {
    // Commands first: they point into the two definition lists.
    commands_.clear();
    references_.clear();
    parameters_.clear();
}

int CStimulus::Load(const foundation::CXmlNode* root, drive::CQd* qd) {
    // The old content goes before the root is looked at, so a tree without "STIMULUS" leaves the
    // lists empty instead of keeping the previous commands.
    Clear();
    qd_ = qd;
    const foundation::CXmlNode* stimulus = Child(root, "STIMULUS");
    if (stimulus == nullptr) return 0;

    // The map borrows raw pointers. They stay valid while the vector grows, because moving a
    // unique_ptr doesn't move the object it owns. Both definition lists must be complete before
    // the commands are read, as these resolve names and codes through the maps.
    std::map<std::string, const ParamSt*> byName;
    for (const foundation::CXmlNode* par : ChildrenNamed(Child(stimulus, "Parameters"), "Par")) {
        auto param = std::make_unique<ParamSt>();
        param->name = par->GetAttribute("name");
        param->title = par->GetAttribute("title");
        param->ua = par->GetAttribute("ua");
        param->k = par->GetAttributeDouble("k", 1.0);
        param->dec = IntAttribute(*par, "dec", 0);
        // A later definition of the same name is the one commands refer to.
        byName[param->name] = param.get();
        parameters_.push_back(std::move(param));
    }
    std::map<int32_t, const ReferenceSt*> byCode;
    for (const foundation::CXmlNode* ref : ChildrenNamed(Child(stimulus, "References"), "Ref")) {
        auto reference = std::make_unique<ReferenceSt>();
        reference->title = ref->GetAttribute("title");
        reference->code = IntAttribute(*ref, "code", 0);
        // As with parameter names, the last definition of a repeated code wins.
        byCode[reference->code] = reference.get();
        references_.push_back(std::move(reference));
    }
    for (const foundation::CXmlNode* cmd : ChildrenNamed(Child(stimulus, "Commands"), "Cmd")) {
        auto command = std::make_unique<StCommand>();
        command->code = cmd->GetAttribute("code");
        command->title = cmd->GetAttribute("title");
        if (const foundation::CXmlNode* refs = Child(cmd, "References")) {
            const int32_t defaultCode = IntAttribute(*refs, "default", 0);
            for (const foundation::CXmlNode* ref : ChildrenNamed(refs, "Ref")) {
                const int32_t code = IntAttribute(*ref, "code", 0);
                const auto found = byCode.find(code);
                // A code without a definition is skipped, so positions in the references list can
                // differ from those in the description.
                if (found == byCode.end()) continue;
                auto reference = std::make_unique<StReference>();
                reference->reference = found->second;
                if (code == defaultCode) {
                    // The size before the push is the index this reference is about to get: if an
                    // unknown one was skipped ahead of it, the default is 0 and not 1. Without a
                    // match both indices stay 0, even when the list is empty, so check the list
                    // before indexing.
                    command->selected = static_cast<int32_t>(command->references.size());
                    command->defaultIndex = command->selected;
                }
                for (const foundation::CXmlNode* par : ChildrenNamed(ref, "Par")) {
                    const auto named = byName.find(par->GetAttribute("name"));
                    // An undefined parameter is dropped, so each StParam built here has a
                    // definition. CheckParameters relies on this when it dereferences param.
                    if (named == byName.end()) continue;
                    auto param = std::make_unique<StParam>();
                    param->param = named->second;
                    param->valueText = par->GetAttribute("default");
                    // Needs both the definition and the value text, so it comes after the two
                    // assignments.
                    FormatValue(*param);
                    reference->params.push_back(std::move(param));
                }
                command->references.push_back(std::move(reference));
            }
        }
        commands_.push_back(std::move(command));
    }
    return static_cast<int>(commands_.size());
}

uint32_t CStimulus::Resolution() const {
    if (qd_ == nullptr) return 0;
    // Looked up in the current set on each call, so a changed resolution shows the next time a
    // value is formatted.
    const drive::CParamDw* cell = qd_->CurrentSet().FindNamed("PositionResolution");
    return cell != nullptr ? cell->Value() : 0;
}

int CStimulus::QuantityOf(const std::string& ua) {
    // The order is the quantity number handed to the unit conversion, so rearranging the keys
    // would give parameters another quantity's factor and decimals.
    static const char* const kKeys[4] = {"PositionUnits", "VelocityUnits", "AccelerationUnits",
                                         "TorqueUnits"};
    for (int q = 0; q < 4; ++q)
        if (ua == kKeys[q]) return q;
    return -1;
}

// The drive's own unit into the user's: the one factor every page shows and writes the quantity
// by, so that the value shown is the value written.
double CStimulus::UnitFactor(int quantity) const {
    // Without a drive, or for a rule with its own scale, values pass through unchanged.
    if (qd_ == nullptr || quantity < 0) return 1.0;
    return qd_->Units().Factor(quantity);
}

int CStimulus::Decimals(const ParamSt& param) const {
    const int q = QuantityOf(param.ua);
    if (q < 0) return param.dec;
    return qd_ != nullptr ? qd_->Units().Decimals(q) : 0;
}

std::string CStimulus::UnitName(const ParamSt& param) const {
    if (qd_ == nullptr) return param.ua;
    return drive::UnitNameForKey(qd_->Units(), param.ua);
}

void CStimulus::FormatValue(StParam& param) const {
    if (param.param == nullptr) return;
    const ParamSt& def = *param.param;
    // "rule0" is no number but a request for the drive's position resolution, which is 0 when the
    // drive or the item is absent.
    double value = param.valueText == "rule0" ? static_cast<double>(Resolution())
                                              : drive::DriveParseNumber(param.valueText);
    const int q = QuantityOf(def.ua);
    if (q >= 0) {
        param.displayText = drive::DriveFormatFixed(value * UnitFactor(q), Decimals(def));
        return;
    }
    // A scale of 0 would divide by zero: the value shows unscaled (and is never written).
    if (def.k != 0.0) value *= 1.0 / def.k;
    // The value has been divided by k, so with k 10 a default of "250" shows as 25; DriveValue
    // multiplies by k again to get 250.
    if (def.dec > 0)
        param.displayText = drive::DriveFormatFixed(value, def.dec);
    else
        param.displayText = std::to_string(drive::DriveRoundHalfAway(value, INT64_MIN, INT64_MAX));
}

std::optional<std::string> CStimulus::NormalizedText(const ParamSt& param, const std::string& text) const {
    const std::optional<double> number = drive::ParseFieldNumber(text);
    if (!number) return std::nullopt;
    const int decimals = Decimals(param);
    // Goes through DriveTruncate, whereas FormatValue rounds a value shown without decimals.
    if (decimals < 1) return std::to_string(drive::DriveTruncate(*number, INT32_MIN, INT32_MAX));
    return drive::DriveFormatFixed(*number, decimals);
}

std::optional<int32_t> CStimulus::DriveValue(const ParamSt& param, const std::string& text,
                                             std::string* why) const {
    // Fills in the reason if the caller wants one and yields the empty result, so each check below
    // can refuse in a single return. The name stands in for an empty title.
    const auto refuse = [&](const std::string& reason) -> std::optional<int32_t> {
        if (why != nullptr) *why = (param.title.empty() ? param.name : param.title) + ": " + reason;
        return std::nullopt;
    };
    const std::optional<double> number = drive::ParseFieldNumber(text);
    if (!number) return refuse("'" + text + "' is no number");
    double value = *number;
    const int q = QuantityOf(param.ua);
    if (q >= 0) {
        const double factor = UnitFactor(q);
        if (factor == 0.0 || !std::isfinite(factor)) return refuse("the unit has no factor");
        // The inverse of the display: with a factor of 0.5, a drive value of 200 shows as 100, and
        // 100 / 0.5 is 200 again.
        value /= factor;
    } else {
        if (param.k == 0.0) return refuse("its scale factor is 0");
        value *= param.k;
    }
    // The finite test is needed because NaN compares false with both limits. The limits reach half
    // a unit past the 32-bit range because rounding follows: 2147483647.4 still becomes the
    // largest value.
    if (!std::isfinite(value) || value > 2147483647.5 || value < -2147483648.5)
        return refuse("'" + text + "' is out of range");
    return static_cast<int32_t>(drive::DriveRoundHalfAway(value, INT32_MIN, INT32_MAX));
}

bool CheckParameters(drive::CQd& qd, wxWindow* owner, const CStimulus::StReference& reference,
                     std::vector<std::pair<std::string, int32_t>>& values, const std::string& caption) {
    // Emptied first and filled only after the whole check has passed, so a refusal leaves the
    // caller no partial list.
    values.clear();
    std::vector<drive::ui::NumberField> fields;
    for (const auto& param : reference.params) {
        const ParamSt& def = *param->param;
        drive::ui::NumberField field;
        field.label = def.title.empty() ? def.name : def.title;
        field.text = param->displayText;
        field.variable = def.name;
        field.quantity = drive::ui::AsQuantity(CStimulus::QuantityOf(def.ua));
        if (field.quantity == drive::ui::Quantity::Raw) {
            // A scale of 0 shows the value unscaled, and it is never written.
            if (def.k == 0.0) {
                platform::Prompts().MessageBox(field.label + ": its scale factor is 0. Nothing was written.",
                                               caption, platform::MB_OK | platform::MB_ICONWARNING);
                return false;
            }
            // The field's scale runs from drive value to shown value, as in FormatValue: k 10
            // gives 0.1.
            field.scale = 1.0 / def.k;
        }
        fields.push_back(std::move(field));
    }
    std::vector<uint32_t> typed;
    // All fields go in one call, so one bad entry stops the whole set before a value is handed
    // out.
    if (!drive::ui::CheckBeforeRun(qd, owner, fields, typed, caption)) return false;
    // Fields and typed values pair up by index. The cast keeps the bits, so 0xFFFFFFFF comes out
    // as -1.
    for (size_t i = 0; i < fields.size(); ++i)
        values.emplace_back(fields[i].variable, static_cast<int32_t>(typed[i]));
    return true;
}

}  // namespace scope
