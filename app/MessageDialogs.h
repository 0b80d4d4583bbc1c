#pragma once
// The message dialogs live in the window kit; the shell names them as its own.
#include "drive/ui/MessageDialogs.h"

namespace app {
using namespace drive::ui;
}  // namespace app
