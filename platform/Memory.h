#pragma once

#include <cstddef>

namespace platform {

// Asks the system to back a large, aligned block with huge pages; a hint that may be ignored.
void AdviseHugePages(void* address, size_t size);

// Gives the whole pages between begin and end back to the system while the block stays the
// caller's: what they held reads as zeros afterwards. For a large buffer already read through,
// so that it no longer counts in the process's memory. Returns the end of what was given back
// (begin when nothing was).
const char* ReleaseReadPages(const char* begin, const char* end);

}  // namespace platform
