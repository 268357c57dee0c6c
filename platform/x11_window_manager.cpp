#include "platform/x11_window_manager.h"

#include <X11/Xatom.h>

namespace tav {

namespace {

// Reads the window named by property `check` of `window` into `named` (0 when there is none);
// false when the read failed because the window has gone (the error handler lets it fail
// quietly).
bool read_check(::Display* display, Window window, Atom check, Window& named) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    named = 0;
    if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
        Success)
        return false;
    if (type == XA_WINDOW && format == 32 && count == 1 && data)
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return true;
}

}  // namespace

void forget_vanished_window_manager(::Display* display) {
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Window named = 0, confirmed = 0;
    if (check == None || !read_check(display, root, check, named) || !named ||
        read_check(display, named, check, confirmed))
        return;
    // Gone: looked at again and taken away with the server held, so that a window manager
    // starting meanwhile keeps its own name.
    XGrabServer(display);
    if (read_check(display, root, check, named) && named && !read_check(display, named, check, confirmed))
        XDeleteProperty(display, root, check);
    XUngrabServer(display);
    XSync(display, False);
}

bool window_manager_places_windows(::Display* display) {
    XWindowAttributes root{};
    if (!XGetWindowAttributes(display, DefaultRootWindow(display), &root)) return false;
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

}  // namespace tav
