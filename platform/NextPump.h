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

// The wake for what a pump put off, in place of the wake hook's: the window layer lets its own
// loop turn (input, timers, repaints) before it pumps again. A wake that pumped at once would have
// a message that keeps putting itself off served over and over without the loop ever turning.
// Same rules as SetWakeHook; an empty function removes it.
void SetNextPumpWakeHook(std::function<void()> hook);

}  // namespace platform
