#include "platform/x11_errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace tav {

namespace {

// Another client's window can go between the moment its id is learnt and the moment it is read:
// the window manager's check window, left named on the root by a window manager that has gone,
// is one. The reply then carries no property, which every caller already handles. Likewise a
// window can stop being viewable between the check and the focus request (a window manager
// unmapping the error box's frame): the box takes the focus again at its next event.
bool harmless(const XErrorEvent& error) {
    return (error.error_code == BadWindow && error.request_code == X_GetProperty) ||
           (error.error_code == BadMatch && error.request_code == X_SetInputFocus);
}

// Called with the connection unlocked; it asks the server nothing (the texts are Xlib's own).
int on_x_error(::Display* display, XErrorEvent* error) {
    if (harmless(*error)) return 0;
    char what[160] = "";
    XGetErrorText(display, error->error_code, what, sizeof what);
    const std::string major = std::to_string(error->request_code);
    char request[80] = "";
    if (error->request_code < 128)
        XGetErrorDatabaseText(display, "XRequest", major.c_str(), "", request, sizeof request);
    std::fprintf(stderr, "X Error of failed request: %s, request %s.%u%s%s%s, resource 0x%lx\n", what,
                 major.c_str(), static_cast<unsigned>(error->minor_code), request[0] ? " (" : "", request,
                 request[0] ? ")" : "", error->resourceid);
    // The other threads still run: nothing is torn down under them.
    std::_Exit(1);
}

}  // namespace

void install_x_error_handler() { XSetErrorHandler(on_x_error); }

}  // namespace tav
