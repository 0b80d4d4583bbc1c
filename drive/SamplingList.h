#pragma once
// The sampling times the oscilloscope offers: the drive description's list, or one generated from
// the drive's capture scan time in 1-2-5 steps.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace drive {

class CQd;

class CSamplingList {
  public:
    // Reads the code the drive gives for "Logger_Scan_Time": 0 and the value, or a failure.
    using ScanTimeReader = std::function<int(uint32_t* value)>;

    // Fills the list from a description's "Data" element: "Oscilloscope\SamplingTimes\Time",
    // else the older "OSCILLOSCOPE\SAMPLING_TIME". Without entries the scan time is read (30 µs
    // when the read fails or gives 0) and the prescalers 1, 2, 5, 10, ... are offered while
    // their time stays within 500 ms, prescaler 1 always. No description leaves the list alone.
    void LoadDescription(const foundation::CXmlNode* data, const ScanTimeReader& readScanTime);
    void LoadDescription(const foundation::CXmlNode* data, CQd& qd);

    // Appends the prescaler with its text: "%lu µs" of scan time x prescaler below 1 ms, else
    // "%g ms", from 1 s on "%g s". Gives the text.
    const std::string& AddSamplingTime(int32_t prescaler);
    // The text of a prescaler; empty when the list lacks it.
    std::string TextOf(int32_t prescaler) const;
    void Clear();

    std::vector<std::string> texts;
    std::vector<int32_t> values;
    std::map<int32_t, std::string> textOfValue;
    // Microseconds per prescaler step.
    uint32_t loggerScanTime = 50;
};

}  // namespace drive
