#pragma once
// Capture files (".osc") of older installations: raw samples of up to four channels with their
// sampling set-up. Read only; the program never writes them.

#include <functional>
#include <vector>

#include "drive/ComboChannelsTypes.h"
#include "drive/ScopeFile.h"

namespace foundation {
class CXmlDocument;
}  // namespace foundation

namespace drive {

class CQd;
class osc_vars;
struct CCaptureStream;

// Reads a capture document ("QdOscFile" or "WykOscFile", versions up to 6) into the result; the
// caption of its messages names the file. The code, 0 when the whole file was read.
int ReadCaptureDocument(const foundation::CXmlDocument& document, const std::string& fileName,
                        const std::vector<ComboChannelsTypes>& variables, CScopeFile& result);

// The same for a file read by a streaming pass (CCaptureStream): the document holds its skeleton,
// the pass its points. The skeleton's channel elements must be those of the pass.
int ReadCaptureSkeleton(const foundation::CXmlDocument& skeleton, CCaptureStream& points,
                        const std::string& fileName, const std::vector<ComboChannelsTypes>& variables,
                        CScopeFile& result);

// A raw sample of a capture file: a 32-bit word in decimal (-2147483648 to 4294967295) or as
// one to eight hexadecimal digits after "0x", blanks around it allowed. False for anything else.
bool ParseCaptureSample(std::string_view text, uint32_t* value);

// Puts a capture read from a file into the set-up: the channels it names get their variables (the
// others none), the sampling fields, the raw samples and their display values, and the time axis.
// factor gives the display factor of a variable. False with the message when the buffers cannot
// be had.
bool ApplyCaptureFile(osc_vars& setup, const CCaptureData& capture,
                      const std::function<double(const ComboChannelsTypes&)>& factor,
                      CScopeFileMessage* failure);
// The same with the drive object's display conversion.
bool ApplyCaptureFile(CQd& qd, const CCaptureData& capture, CScopeFileMessage* failure);

}  // namespace drive
