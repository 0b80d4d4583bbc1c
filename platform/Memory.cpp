/*
 * Passes advice about memory blocks to the kernel through madvise.
 */
#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void AdviseHugePages([[maybe_unused]] void* address, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
    (void)::madvise(address, size, MADV_HUGEPAGE);
#endif
}

const char* ReleaseReadPages(const char* begin, const char* end) {
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds begin up and end down, so that partly covered pages stay: with 4096-byte pages,
    // 0x1001 to 0x4fff gives back 0x2000 up to 0x4000 and returns 0x4000.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (to <= from) return begin;
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) return begin;
    return reinterpret_cast<const char*>(to);
}

}  // namespace platform
