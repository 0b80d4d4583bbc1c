#pragma once
// The capture as a semicolon-separated text file for spreadsheets: the time axis as count, start
// and step, the channel rows, then one row of values per sample. The file is Windows-1252 with
// CR LF line ends, as spreadsheets on the machines the exports go to read it.

#include <filesystem>
#include <functional>
#include <string>

#include "drive/GraphicFile.h"
#include "drive/ScopeFile.h"

namespace drive {

// Picks the decimal symbol of the value rows from the setting ("PC_DEFAULT", "," or "."; anything
// else means nothing was chosen yet), the user's locale and the user's answers, asked through
// the prompt service. The setting keeps the answer for later exports.
class CDecimalSymbolChooser {
  public:
    // The locale's symbol; empty when it cannot be read.
    using LocaleSymbol = std::function<std::string()>;

    CDecimalSymbolChooser();
    explicit CDecimalSymbolChooser(LocaleSymbol localeSymbol) : localeSymbol_(std::move(localeSymbol)) {}

    std::string Choose(std::string& setting);

  private:
    LocaleSymbol localeSymbol_;
};

// Writes the traces (time axis and the channels that hold values) to the file, a temporary file
// renamed over it: true, or false with the message to show; the old file then stays whole. The
// decimal symbol is chosen at the first value row.
bool ExportCsv(const std::filesystem::path& file, const CScopeFileHeader& header, const CGraphTraces& traces,
               std::string& decimalSetting, CDecimalSymbolChooser& chooser, CScopeFileMessage* failure);

}  // namespace drive
