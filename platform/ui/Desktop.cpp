#include "platform/ui/Desktop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>

namespace platform::ui {

bool WindowManagerRuns() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) return false;
    // The toolkit follows the window manager's coming and going on the root window.
    const char* name = gdk_x11_screen_get_window_manager_name(screen);
    return name != nullptr && std::strcmp(name, "unknown") != 0;
}

}  // namespace platform::ui
