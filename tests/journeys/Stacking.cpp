#include "tests/journeys/Stacking.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace journey {

std::vector<unsigned long> StackingOrder() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return {};
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return {};
    std::vector<unsigned long> stack(children, children + count);
    if (children != nullptr) XFree(children);
    return stack;
}

unsigned long WindowId(void* widget) {
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(static_cast<GtkWidget*>(widget)) : nullptr;
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
    return gdk_x11_window_get_xid(window);
}

bool GiveKeyboard(void* widget) {
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(static_cast<GtkWidget*>(widget)) : nullptr;
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return false;
    Display* x = GDK_WINDOW_XDISPLAY(window);
    XSetInputFocus(x, gdk_x11_window_get_xid(window), RevertToParent, CurrentTime);
    XFlush(x);
    return true;
}

}  // namespace journey
