#pragma once
// The function generator commands a system-manager drive offers, read once from its description
// ("STIMULUS"): parameter definitions, reference definitions and the commands, each with its
// references and, per reference, its parameters with their values. Values are kept as the user
// sees them (display text) beside the description's default (value text); they become drive
// values when a command starts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class wxWindow;

namespace foundation {
class CXmlNode;
}  // namespace foundation
namespace drive {
class CQd;
class CUnitConversion;
}  // namespace drive

namespace scope {

// One parameter definition.
struct ParamSt {
    std::string name;   // drive variable
    std::string title;  // grid label
    std::string ua;     // unit rule
    double k = 1.0;
    int32_t dec = 0;
};

// One parameter of a command's reference.
struct StParam {
    const ParamSt* param = nullptr;  // not owned
    std::string displayText;         // user's unit, as shown and edited
    std::string valueText;           // the description's default
};

class CStimulus {
  public:
    struct ReferenceSt {
        std::string title;
        int32_t code = 0;
    };
    struct StReference {
        const ReferenceSt* reference = nullptr;  // not owned
        std::vector<std::unique_ptr<StParam>> params;
    };
    struct StCommand {
        std::string code;  // "SYS_CV_..." and the key of its oscilloscope preset
        std::string title;
        std::vector<std::unique_ptr<StReference>> references;
        int32_t selected = 0;
        int32_t defaultIndex = 0;
    };

    CStimulus() = default;
    virtual ~CStimulus();
    CStimulus(const CStimulus&) = delete;
    CStimulus& operator=(const CStimulus&) = delete;

    // Clears, remembers the drive object (for units and the position resolution), and reads the
    // "STIMULUS" child of root (null or none: nothing). The number of commands.
    int Load(const foundation::CXmlNode* root, drive::CQd* qd);
    void Clear();
    // The display text again from the value text.
    void FormatValue(StParam& param) const;

    const std::vector<std::unique_ptr<ParamSt>>& Parameters() const { return parameters_; }
    const std::vector<std::unique_ptr<ReferenceSt>>& References() const { return references_; }
    const std::vector<std::unique_ptr<StCommand>>& Commands() const { return commands_; }
    std::vector<std::unique_ptr<StCommand>>& Commands() { return commands_; }

    // The quantity of a unit rule (0 position .. 3 torque), -1 for a rule of its own scale.
    static int QuantityOf(const std::string& ua);
    // The decimals a parameter shows with: the selected unit's for the four unit keys, its own
    // otherwise.
    int Decimals(const ParamSt& param) const;
    // The typed text in the parameter's form ("%ld" of the whole number without decimals, "%.*f"
    // with them); none when the text is no number.
    std::optional<std::string> NormalizedText(const ParamSt& param, const std::string& text) const;
    // The drive value of a shown text: divided by the unit's factor (the one the display applies,
    // as every page converts the quantity; 1 / k for a scale of its own), rounded half away from
    // zero. None,
    // with the reason naming the parameter, when the text is no number, k is 0 or the value does
    // not fit 32 bits.
    std::optional<int32_t> DriveValue(const ParamSt& param, const std::string& text,
                                      std::string* why = nullptr) const;
    // The label of the parameter's unit (the rule itself for a scale of its own).
    std::string UnitName(const ParamSt& param) const;

  private:
    uint32_t Resolution() const;
    double UnitFactor(int quantity) const;

    drive::CQd* qd_ = nullptr;
    std::vector<std::unique_ptr<ParamSt>> parameters_;
    std::vector<std::unique_ptr<ReferenceSt>> references_;
    std::vector<std::unique_ptr<StCommand>> commands_;
};

// Every parameter of a reference checked before a run writes it, by the one check of a typed
// number (drive/ui/TypedNumber.h): text that is no number, a value its item can't hold, past what
// its unit's conversion gives, or above the drive's own maximum of its quantity is refused with
// the parameter named, in front of owner, and nothing may be written. The drive values in order,
// beside their variables.
bool CheckParameters(drive::CQd& qd, wxWindow* owner, const CStimulus::StReference& reference,
                     std::vector<std::pair<std::string, int32_t>>& values, const std::string& caption);

}  // namespace scope
