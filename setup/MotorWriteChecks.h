#pragma once
// What the classic motor page's two writes check before anything is written: the numbers of the
// fields they take (the first that is none refuses the write with its name), the currents within
// the drive's own maximum, and the motor's identity as the drive keeps it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"

namespace drive {
class CMotor;
}  // namespace drive
namespace platform::ui {
class ControlHost;
}  // namespace platform::ui

namespace setup {

inline constexpr const char* kMotorWriteCaption = "Write";

class FieldNumbers {
  public:
    explicit FieldNumbers(const platform::ui::ControlHost& page) : page_(page) {}

    // The field's text in the drive's units ('D': times the factor, 'M': divided by it).
    std::optional<uint32_t> Take(int id, const char* label, char type, double factor);
    // A current the drive applies, in hundredths of an ampere: a new one never above the drive's
    // own maximum (the page shows it under "Drive Absolute Maximum") when the drive gave one; the
    // one the drive holds is taken as it is.
    std::optional<uint32_t> TakeCurrent(int id, const char* label, const drive::CParamDw& maximum,
                                        const drive::CParamDw& held);
    // A field that shows what the drive gave (a status, or nothing yet) is left as the drive has it.
    static bool ShowsStatus(const std::string& text);
    bool Refused() const { return refused_; }
    // Tells the refusal; true when there was one.
    bool TellRefusal() const;
    void Refuse(std::string message);

  private:
    const platform::ui::ControlHost& page_;
    bool refused_ = false;
    std::string message_;
};

// Why a typed or given value is not taken: no number, or one the drive's item can't hold.
std::string ValueRefusal(const std::string& label, const std::string& text);

bool Differs(const drive::CParamDw& held, uint32_t value);

// The motor's identity as the drive keeps it; false (and the user told) when its id is no GUID.
bool MotorGuidBytes(const drive::CMotor& motor, std::vector<uint8_t>& bytes);

}  // namespace setup
