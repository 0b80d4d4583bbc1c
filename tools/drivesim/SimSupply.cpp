// The supply unit's own behaviour: parameter writes under the unlock key, the brake resistor's
// selector and its fan, and the brake test.
#include "tools/drivesim/SimDriveModel.h"

namespace drivesim {

namespace {

constexpr const char* kKey = "TestEnablingKey";
constexpr const char* kSelector = "rbrake_sel";
constexpr const char* kTestCommand = "comando_test_par";
constexpr const char* kTestResult = "diagnostica_test_par";
constexpr const char* kOutputs = "DigitalOutputStatus";
// The external resistor's fan runs while the selector names the external resistor.
constexpr int64_t kExternalFanBit = 0x40000;
// Results of the brake test (the description's "BrakeTestResult" texts).
constexpr int64_t kTestPassed = 1;
constexpr int64_t kTestOpen = 2;

}  // namespace

std::optional<Refusal> SimDriveModel::SupplyWrite(Var& v, int64_t value) {
    const std::string& name = v.desc->name;
    // A parameter changes only while the unit is unlocked; refused writes leave it as it was.
    if (v.desc->setting && NamedValue(kKey) != kSupplyUnlockKey) return Refusal::Refused;
    if (name == kSelector) {
        v.ram = Encode(v, value);
        const int64_t outputs = NamedValue(kOutputs);
        PutNamed(kOutputs, value == 1 ? outputs | kExternalFanBit : outputs & ~kExternalFanBit);
        return Refusal::None;
    }
    if (name == kTestCommand) {
        v.ram = Encode(v, value);
        if (value != 1) return Refusal::None;
        // An external resistor of no resistance is one that is not connected.
        const bool open = NamedValue(kSelector) == 1 && NamedValue("rbrake_ext") == 0;
        PutNamed(kTestResult, open ? kTestOpen : kTestPassed);
        return Refusal::None;
    }
    return std::nullopt;
}

}  // namespace drivesim
