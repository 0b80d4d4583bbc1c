#pragma once
// The system's source of random bytes (for identities that must not repeat across machines).

#include <cstddef>

namespace platform {

// Fills the buffer whole; false when the system gives no random bytes.
bool RandomBytes(void* buffer, size_t size);

}  // namespace platform
