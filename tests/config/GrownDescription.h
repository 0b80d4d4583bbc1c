#pragma once
// The simulated drive's description grown for the digital I/O tabs and the motor recalculation: a
// stepper (device type 3) with N digital I/Os of its own (functions, levels, debounce, termination,
// a dependency and an exclusive function), the I/O words, and the loop and motor cells the
// recalculation writes ("TO_Filtro2" left out on purpose). Written under a folder of its own, as
// "1234_2_3_7.xml": a later release of the simulated firmware, the one the program takes for it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/drive/DriveObjectTestSupport.h"

namespace configtest {

struct GrownOptions {
    int ios = 40;
    // The hardware code (111: an early drive of that product has a fixed enable input 6).
    int hardware = 12;
    // An I/O of a later hardware, one without functions and an analog one, none of them listed.
    bool unlisted = true;
};

inline void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the description no longer holds '" << from << "'";
        return;
    }
    text.replace(at, from.size(), to);
}

// The function variable of I/O n.
inline std::string IoFunction(int n) {
    return "GpIo" + std::to_string(n) + "Function";
}

inline std::string Item(int id, const std::string& name, int address, int size = 4) {
    char index[16];
    std::snprintf(index, sizeof index, "0x%04X.%02X", 0x3300 + (address - 6000) / 256,
                  (address - 6000) % 256);
    return "\t\t\t<ITEM id=\"" + std::to_string(id) + "\" name=\"" + name + "\" title=\"" + name +
           "\" modbusaddress=\"" + std::to_string(address) + "\" fieldbusaddress=\"" + index + "\" size=\"" +
           std::to_string(size) + "\" read=\"1\" write=\"1\" class=\"setting\"/>\n";
}

// The cells of the recalculation; those the simulated drive's own description has are skipped.
inline const std::vector<std::string>& RecalcCells() {
    static const std::vector<std::string> cells = {"TO_SpeedResponse",
                                                   "TO_Stiffness",
                                                   "TO_Filtro1",
                                                   "WeightSpeedD",
                                                   "WeightSpeedP",
                                                   "SpeedGainKC",
                                                   "Damping_Factor",
                                                   "SensorQFactorFilter",
                                                   "SpeedQFactorFilter3",
                                                   "SpeedQFactorFilter",
                                                   "SpeedQFactorFilter2",
                                                   "AIQFactorFilter",
                                                   "HighSpeed",
                                                   "RequestedId",
                                                   "MaxRequestedId",
                                                   "KPDegauss",
                                                   "KIDegauss",
                                                   "DegaussFreqFilter",
                                                   "DegausQFactorFilter",
                                                   "KP_Low_Speed",
                                                   "KI_Low_Speed",
                                                   "KP_I_open",
                                                   "KI_I_open",
                                                   "LimitCurrent",
                                                   "PeakCurrent",
                                                   "LimitCurrDelay",
                                                   "Used_Inertia",
                                                   "DegaussVoltageMargin",
                                                   "HoldTorque",
                                                   "DetentTorque",
                                                   "Inductance",
                                                   "Resistance",
                                                   "DriveRatedCurrent",
                                                   "DrivePeakCurrent",
                                                   "Motorsensor",
                                                   "EncoderIncrements",
                                                   "Inertia",
                                                   "DriveMaxSupplyVoltage"};
    return cells;
}

inline std::string GrownDescriptionText(const GrownOptions& options) {
    std::ifstream in(drivetest::SimDescription(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A later release of the same firmware: the program takes this description for the drive.
    ReplaceOnce(text, "<Version major=\"2\" minor=\"3\" patch=\"1\"",
                "<Version major=\"2\" minor=\"3\" patch=\"7\"");
    ReplaceOnce(text, "hw=\"12\"", "hw=\"" + std::to_string(options.hardware) + "\"");
    ReplaceOnce(text, "<Type group=\"1\" Class=\"servo\"", "<Type group=\"3\" Class=\"stepper\"");
    // A drive without "TO_Filtro2": the recalculation skips what the drive lacks.
    text = std::regex_replace(text, std::regex("[\t ]*<ITEM [^>]*name=\"TO_Filtro2\"[^>]*/>\n"), "");
    // The I/Os: inputs first, the last quarter outputs; input 0 homes with output "Home found".
    const int outputs = options.ios / 4;
    const int firstOutput = options.ios - outputs;
    std::string io;
    for (int n = 0; n < options.ios; ++n) {
        const bool output = n >= firstOutput;
        io += "\t\t\t\t\t<IO VocabularyName=\"" + IoFunction(n) + "\" Type=\"Digital\" IoMode=\"" +
              (output ? "OUT" : "IN") + "\" Address=\"" + std::to_string(n) + "\">\n";
        if (output) {
            io +=
                "\t\t\t\t\t\t<ELEMENT Code=\"0\" Mode=\"OUT\" Name=\"Disabled\"/>\n"
                "\t\t\t\t\t\t<ELEMENT Code=\"1\" Mode=\"OUT\" Name=\"General purpose\" Active=\"1\"/>\n"
                "\t\t\t\t\t\t<ELEMENT Code=\"7\" Mode=\"OUT\" Name=\"Home found\" Active=\"1\"/>\n";
        } else {
            io +=
                "\t\t\t\t\t\t<ELEMENT Code=\"0\" Mode=\"IN\" Name=\"Disabled\"/>\n"
                "\t\t\t\t\t\t<ELEMENT Code=\"1\" Mode=\"IN\" Name=\"General purpose\" Active=\"1\" "
                "EnableDeBounce=\"True\" Resistance=\"True\"/>\n"
                "\t\t\t\t\t\t<ELEMENT Code=\"2\" Mode=\"IN\" Name=\"Positive limit switch\" Active=\"1\" "
                "EnableDeBounce=\"True\"/>\n"
                "\t\t\t\t\t\t<ELEMENT Code=\"4\" Mode=\"IN\" Name=\"Home switch\" Active=\"1\" "
                "EnableDeBounce=\"True\" CorrelateName=\"Home found\" CorrelateAddress=\"" +
                std::to_string(firstOutput) +
                "\"/>\n"
                "\t\t\t\t\t\t<ELEMENT Code=\"6\" Mode=\"IN\" Name=\"Enable\" Exclusive=\"1\" Active=\"1\"/>\n"
                "\t\t\t\t\t\t<ELEMENT Code=\"9\" Mode=\"IN\" Name=\"Later function\" HwMin=\"9\"/>\n";
        }
        io += "\t\t\t\t\t</IO>\n";
    }
    if (options.unlisted)
        io +=
            "\t\t\t\t\t<IO VocabularyName=\"DigitalInput0Function\" Type=\"Digital\" IoMode=\"IN\" "
            "Address=\"90\" HwMin=\"9\"><ELEMENT Code=\"0\" Mode=\"IN\" Name=\"Disabled\"/></IO>\n"
            "\t\t\t\t\t<IO VocabularyName=\"DigitalInput1Function\" Type=\"Digital\" IoMode=\"IN\" "
            "Address=\"91\"/>\n";
    const size_t from = text.find("\t\t\t\t\t<IO VocabularyName=\"DigitalInput0Function\"");
    const size_t to = text.find("\t\t\t\t\t<IO VocabularyName=\"AnalogInput0\"");
    if (from == std::string::npos || to == std::string::npos) {
        ADD_FAILURE() << "the description's digital I/Os moved";
        return text;
    }
    text.replace(from, to - from, io);
    // The function variables and the recalculation's cells, in the digital I/O range.
    std::string items;
    for (int n = 0; n < options.ios; ++n) items += Item(1210 + n, IoFunction(n), 6100 + n, 2);
    int address = 6200;
    int id = 1260;
    for (const std::string& cell : RecalcCells()) {
        // The simulated drive grows too: a cell it describes already is not described twice.
        if (std::regex_search(text, std::regex("<ITEM [^>]*name=\"" + cell + "\""))) continue;
        items += Item(id++, cell, address);
        address += 2;
    }
    ReplaceOnce(text, "\t\t</GROUP>\n\t\t<GROUP name=\"Oscilloscope\">",
                items + "\t\t</GROUP>\n\t\t<GROUP name=\"Oscilloscope\">");
    return text;
}

// The grown description in a folder of its own (one per set of options, so that the fixtures of
// one test program do not share a file).
inline std::filesystem::path GrownDescription(const GrownOptions& options) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) /
        ("grown-" + std::to_string(::getpid()) + "-" + std::to_string(options.ios) + "-" +
         std::to_string(options.hardware) + (options.unlisted ? "u" : ""));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "1234_2_3_7.xml";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << GrownDescriptionText(options);
    return file;
}

}  // namespace configtest
