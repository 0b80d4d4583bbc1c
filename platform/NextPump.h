#pragma once
// Putting a message off to the next pump of the GUI thread (platform/Messages.h).

#include <cstdint>

#include "platform/Messages.h"

namespace platform {

// As PostMessage, but posted from a delivery of PumpMessages it waits until that pump has ended
// (the wake hook is told then): a sink that cannot serve a message yet and hands it to itself
// again lets the GUI thread go back to its events in between, where PostMessage would have it
// delivered again by the same pump at once.
bool PostMessageToNextPump(WindowHandle handle, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace platform
