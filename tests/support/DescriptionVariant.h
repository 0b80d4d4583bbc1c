#pragma once
// A drive description made from another by text replacements (each made once, each required), as
// a file of its own under the test's temporary folder: another kind of drive, or the same drive
// with an item more or less, that the engine tells apart from the original by its name.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace windowtest {

inline std::filesystem::path DescriptionVariant(
    const std::filesystem::path& source, const std::string& fileName,
    const std::vector<std::pair<std::string, std::string>>& edits) {
    std::ifstream in(source, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << source << " holds no '" << from << "'";
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tunova-description-variants-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / fileName;
    std::ofstream(target, std::ios::binary | std::ios::trunc) << text;
    return target;
}

// The simulated servo drive as a stepper drive (the classic layouts of the setup pages).
inline std::vector<std::pair<std::string, std::string>> StepperEdits() {
    return {{"sw=\"1234\"", "sw=\"1235\""},
            {"<Type group=\"1\" Class=\"servo\"", "<Type group=\"2\" Class=\"stepper\""},
            {"<Description>Simulated servo drive</Description>",
             "<Description>Simulated stepper drive</Description>"},
            // A stepper's own lists: its sensors, resolutions and micro step current modes.
            {"<LIST Name=\"SpeedUnits\">",
             "<LIST Name=\"MotorSensor\"><ELEMENT Title=\"None\" Value=\"0\"/><ELEMENT Title=\"Encoder\" "
             "Value=\"1\"/></LIST><LIST Name=\"Sensorresolution\"><ELEMENT Title=\"400\" Value=\"400\"/>"
             "<ELEMENT Title=\"1000\" Value=\"1000\"/></LIST><LIST Name=\"MicroStepCurrentMode\">"
             "<ELEMENT Title=\"Constant\" Value=\"0\"/><ELEMENT Title=\"Boost\" Value=\"2\"/></LIST>"
             "<LIST Name=\"SpeedUnits\">"}};
}

}  // namespace windowtest
