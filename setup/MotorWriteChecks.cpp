/*
 * Collects the numbers of a write from the page's fields and remembers the first refusal. A caller
 * takes its fields one after another through one FieldNumbers, then calls TellRefusal once, before
 * anything is sent, to show the message and learn whether to stop.
 */
#include "setup/MotorWriteChecks.h"

#include <utility>

#include "drive/Guid.h"
#include "drive/WriteRule.h"
#include "platform/Prompt.h"
#include "platform/ui/ControlHost.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorValues.h"
#include "setup/WriteReports.h"

namespace setup {

std::string ValueRefusal(const std::string& label, const std::string& text) {
    const std::string why = NumberRefusal(label, text);
    return !why.empty() ? why : drive::DoesNotFitMessage(label, text);
}

// Once refused, later calls return nothing without reading their field, so the first message
// survives. A negative number comes back as its 32-bit pattern.
std::optional<uint32_t> FieldNumbers::Take(int id, const char* label, char type, double factor) {
    if (refused_) return std::nullopt;
    const std::string text = page_.GetItemText(id);
    const std::optional<int32_t> raw = EditToRaw(text, type, factor);
    if (raw) return static_cast<uint32_t>(*raw);
    refused_ = true;
    message_ = ValueRefusal(label, text);
    return std::nullopt;
}

std::optional<uint32_t> FieldNumbers::TakeCurrent(int id, const char* label, const drive::CParamDw& maximum,
                                                  const drive::CParamDw& held) {
    const std::optional<uint32_t> value = Take(id, label, 'D', 100);
    const auto most = maximum.Read();
    // The signed test comes before the unsigned comparison, where a negative number would look
    // huge. With a maximum of 850, a typed "9.00" gives 900 and is refused unless the drive
    // already holds 900.
    if (!value || most.status != drive::kCellValid || static_cast<int32_t>(*value) <= 0 ||
        *value <= most.value || !Differs(held, *value))
        return value;
    Refuse(NumberRefusal(label, page_.GetItemText(id), false, 0.0, most.value / 100.0));
    return std::nullopt;
}

bool FieldNumbers::ShowsStatus(const std::string& text) {
    return drive::IsStatusEntry(text);
}

bool FieldNumbers::TellRefusal() const {
    if (!refused_) return false;
    platform::Prompts().MessageBox(message_, kMotorWriteCaption,
                                   platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return true;
}

void FieldNumbers::Refuse(std::string message) {
    if (refused_) return;
    refused_ = true;
    message_ = std::move(message);
}

// A cell without a valid reading counts as different, so an unknown value is treated as a change.
bool Differs(const drive::CParamDw& held, uint32_t value) {
    const auto reading = held.Read();
    return reading.status != drive::kCellValid || reading.value != value;
}

// On failure `bytes` keeps its former content.
bool MotorGuidBytes(const drive::CMotor& motor, std::vector<uint8_t>& bytes) {
    drive::GuidBytes guid{};
    if (!drive::ParseGuid(MotorAttributeText(motor, "id"), guid)) {
        platform::Prompts().MessageBox("Motor GUID conversion failed!", "UuidFromString",
                                       platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    bytes.assign(guid.begin(), guid.end());
    return true;
}

}  // namespace setup
