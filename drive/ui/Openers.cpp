#include "drive/ui/Openers.h"

#include <utility>

namespace drive::ui {
namespace {

// Set and called on the window thread only.
std::function<void()>& ErrorsOpener() {
    static std::function<void()> opener;
    return opener;
}

}  // namespace

void SetErrorsWindowOpener(std::function<void()> opener) {
    ErrorsOpener() = std::move(opener);
}

bool OpenErrorsWindow() {
    const std::function<void()> opener = ErrorsOpener();
    if (!opener) return false;
    opener();
    return true;
}

}  // namespace drive::ui
