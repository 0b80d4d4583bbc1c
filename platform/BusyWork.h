#pragma once
// Work that waits on a drive, begun by code below the windows (the drive object's operations): on
// the window thread it runs on a worker while the window layer's busy window keeps the windows
// painting (the window layer installs the runner when the toolkit starts); anywhere else, or with no
// windows, it runs where it is called. The caller's code stays synchronous either way; the work may
// ask through the prompt service, never touch a window.

#include <functional>
#include <string>

namespace platform {

using BusyWorkRunner = std::function<void(const std::string& text, const std::function<void()>& work)>;
void SetBusyWorkRunner(BusyWorkRunner runner);

// `text` is what the busy window says once the work takes long.
void RunBusyWork(const std::string& text, const std::function<void()>& work);

}  // namespace platform
