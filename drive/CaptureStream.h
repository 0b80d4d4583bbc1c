#pragma once
// A capture file read in one pass over its bytes: the point elements of its channel elements are
// parsed as they go by, and only the rest of the file (its skeleton: root, sampling set-up,
// settings, the channel elements without their points) is left to the XML document. A capture of
// millions of points then costs its samples, not a tree of millions of elements.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace drive {

// The point elements of one channel element.
struct CStreamedChannel {
    size_t count = 0;               // point elements of the channel's kind
    size_t firstBad = SIZE_MAX;     // the first of them without a readable value
    std::vector<uint32_t> samples;  // the values before it (at most kMaxCapturePoints)
};

struct CCaptureStream {
    enum class Result {
        kRead,    // skeleton and channels hold the file
        kNotXml,  // the file ends among the points of a channel: no whole XML file
        kWhole,   // the pass does not take this file: read it as a whole document
    };

    // The file without the content of its channel elements, decoded as a whole file would be.
    std::string skeleton;
    // By channel element in document order: "CHANNEL" (points "POINT" with "Value") and
    // "Channel" (points "P" with "y"), children of the root.
    std::vector<CStreamedChannel> upper;
    std::vector<CStreamedChannel> lower;

    Result Read(const std::filesystem::path& file);
};

}  // namespace drive
