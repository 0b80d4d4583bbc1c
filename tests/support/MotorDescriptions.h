#pragma once
// The simulated drive as the motor pages' other classic drives, made from the servo drive's own
// description by a few replacements: a servo drive that chooses its motor from the database (device
// type 7) and a stepper drive that does (3), with the stepper's sensor, resolution and current
// mode lists. Each has a product code of its own (in its identity, which is what the drive reports
// and what the program knows a description by, and in its brand marking), so that the program finds
// the one description of the drive beside the servo drive's, online and offline alike.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace motortest {

using Edits = std::vector<std::pair<std::string, std::string>>;

// The brand marking that makes a description of that product code and software version one of the
// program's own (the servo drive's "126669" is that of 1234 and 2).
inline std::string BrandMarking(uint32_t code, uint32_t version) {
    uint32_t p = code * version;
    if (p < 65536) p += 65536;
    return std::to_string((1u << 16) | ((p - 6871u) & 0xFFFFu));
}

// The servo drive's description as the drive of another product code.
inline Edits ProductCode(const std::string& code) {
    return {{"sw=\"1234\"", "sw=\"" + code + "\""},
            {"<ClientList oem=\"126669\">",
             "<ClientList oem=\"" + BrandMarking(static_cast<uint32_t>(std::stoul(code)), 2) + "\">"},
            {"<Product code=\"1234\"", "<Product code=\"" + code + "\""}};
}

constexpr const char* kServoChoiceFile = "1237_2_3_1.xml";
constexpr const char* kStepperFile = "1238_2_3_1.xml";

inline Edits ServoChoiceEdits() {
    Edits edits = ProductCode("1237");
    edits.insert(edits.end(), {{"<Description>Simulated servo drive</Description>",
                                "<Description>Simulated servo drive with motor choice</Description>"},
                               {"<Type group=\"1\" Class=\"servo\"", "<Type group=\"7\" Class=\"servo\""}});
    return edits;
}

inline Edits StepperEdits() {
    Edits edits = ProductCode("1238");
    edits.insert(
        edits.end(),
        {{"<Description>Simulated servo drive</Description>",
          "<Description>Simulated stepper drive with motor choice</Description>"},
         {"<Type group=\"1\" Class=\"servo\"", "<Type group=\"3\" Class=\"stepper\""},
         {"<LIST Name=\"SpeedUnits\">",
          "<LIST Name=\"MotorSensor\"><ELEMENT Title=\"None\" Value=\"0\"/><ELEMENT Title=\"Encoder\" "
          "Value=\"1\"/></LIST><LIST Name=\"Sensorresolution\"><ELEMENT Title=\"400\" Value=\"400\"/>"
          "<ELEMENT Title=\"1000\" Value=\"1000\"/><ELEMENT Title=\"4000\" Value=\"4000\"/></LIST>"
          "<LIST Name=\"MicroStepCurrentMode\"><ELEMENT Title=\"Constant\" Value=\"0\"/>"
          "<ELEMENT Title=\"Reduced at standstill\" Value=\"1\"/><ELEMENT Title=\"Boost\" Value=\"2\"/>"
          "</LIST><LIST Name=\"SpeedUnits\">"}});
    return edits;
}

// What the drive receives for the database's "SV 80 KTY" (a rotary motor with a resolver, a KTY
// sensor, no brake and a dictionary entry of its own) and for a stepper motor, in the drive's order.
inline std::vector<std::string> Sv80KtyWrites() {
    return {"MotorType",
            "SensorCode",
            "ResolverPoles",
            "NPoli",
            "HoldCurrent",
            "MotorPeakCurrent",
            "TorqueConstant",
            "CoggingTorque",
            "RatedSpeed",
            "FaultTemperatureThrs",
            "MotorFaultTemperatureThrsOhm",
            "MotorTemperatureSensorType",
            "PolePitch",
            "Resistance",
            "Inertia",
            "Inductance",
            "BrakeType",
            "MaxMotorSpeed",
            "MotorGuid"};
}
inline std::vector<std::string> StepperMotorWrites() {
    return {"Motorsensor", "EncoderIncrements", "DetentTorque", "HoldTorque", "HoldCurrent",
            "Resistance",  "Inertia",           "Inductance",   "MotorGuid"};
}

// The text with each replacement made once, in order; false when a text to replace is missing.
inline bool ApplyEdits(std::string& text, const Edits& edits) {
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        if (at == std::string::npos) return false;
        text.replace(at, from.size(), to);
    }
    return true;
}

// The servo drive's description edited into `folder` under `name`; empty when it failed.
inline std::filesystem::path WriteDescription(const std::filesystem::path& servo,
                                              const std::filesystem::path& folder, const std::string& name,
                                              const Edits& edits) {
    std::ifstream in(servo, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty() || !ApplyEdits(text, edits)) return {};
    std::filesystem::create_directories(folder);
    const std::filesystem::path out = folder / name;
    std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
    return out;
}

}  // namespace motortest
