/*
 * Answers small questions about the machine and the process: host name, process id and a port
 * taken from the environment.
 */
#include "platform/Host.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {

std::string HostName() {
    char name[256] = {};
    // The last byte stays zero, so a cut name is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

uint16_t ServicePort(const char* variable, uint16_t standard) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return standard;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // "80x" stops before its end and "70000" is out of range, so both give standard.
    return *end == '\0' && port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : standard;
}

}  // namespace platform
