#pragma once

#include <cstdint>
#include <string>

namespace platform {

// This machine's network name; empty when the system gives none.
std::string HostName();
// The id of the running process.
uint32_t CurrentProcessId();
// A TCP port the system fixes, unless the environment variable names another one (1..65535):
// tests and the run script point the program at the simulated drive's port this way.
uint16_t ServicePort(const char* variable, uint16_t standard);

}  // namespace platform
