/*
 * Asks the X server about windows through the toolkit's GDK layer. StackingOrder and WindowId
 * speak of the same windows, the root's direct children, so a widget's place in the stack is the
 * index of its id in that list. These two and GiveKeyboard borrow GDK's open connection, which
 * must not be closed here, while WaitForWindowManager opens and closes its own.
 */
#include "tests/journeys/Stacking.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

namespace journey {

std::vector<unsigned long> StackingOrder() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return {};
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return {};
    // The server owns the array, so it is copied before XFree; with no children the pointer is
    // null, the count 0 and the result empty.
    std::vector<unsigned long> stack(children, children + count);
    if (children != nullptr) XFree(children);
    return stack;
}

unsigned long WindowId(void* widget) {
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(static_cast<GtkWidget*>(widget)) : nullptr;
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
    Display* x = GDK_WINDOW_XDISPLAY(window);
    // Up to the root's child: under a window manager, the frame it made around the window.
    Window id = gdk_x11_window_get_xid(window);
    // For a window inside a frame, the first pass moves to the frame and the second finds the root
    // as its parent and returns the frame.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x, id, &root, &parent, &children, &count) == 0) return id;
        if (children != nullptr) XFree(children);
        if (parent == 0 || parent == root) return id;
        id = parent;
    }
}

bool WaitForWindowManager(const std::string& name, int ms) {
    Display* x = XOpenDisplay(name.c_str());
    if (x == nullptr) return false;
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool taken = false;
    // With `ms` at 0 the deadline has already passed, so the result is false without a look.
    while (!taken && std::chrono::steady_clock::now() < deadline) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                               &left, &data) == Success) {
            // A missing property also returns Success, but with type 0 and no items.
            taken = type == XA_WINDOW && items == 1;
            if (data != nullptr) XFree(data);
        }
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(x);
    return taken;
}

bool GiveKeyboard(void* widget) {
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(static_cast<GtkWidget*>(widget)) : nullptr;
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return false;
    Display* x = GDK_WINDOW_XDISPLAY(window);
    XSetInputFocus(x, gdk_x11_window_get_xid(window), RevertToParent, CurrentTime);
    // Sends the buffered request without awaiting an answer, so true means asked, not that the
    // focus has moved.
    XFlush(x);
    return true;
}

}  // namespace journey
