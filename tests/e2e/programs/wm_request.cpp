// Asks the running window manager to act on a window, as its title-bar buttons do:
//   wm_request maximise WINDOW   _NET_WM_STATE add maximized_vert and maximized_horz
//   wm_request close WINDOW      _NET_CLOSE_WINDOW (the manager then sends WM_DELETE_WINDOW)
//   wm_request resize WINDOW W H _NET_MOVERESIZE_WINDOW to a client area of W x H, as a drag
//                                on the frame's border does
// Both are client messages to the root window, the way pagers and task bars ask (EWMH).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    const bool resize = argc == 5 && std::strcmp(argv[1], "resize") == 0;
    if (!resize && (argc != 3 || (std::strcmp(argv[1], "maximise") != 0 && std::strcmp(argv[1], "close") != 0))) {
        std::fprintf(stderr, "usage: wm_request maximise|close WINDOW, or wm_request resize WINDOW WIDTH HEIGHT\n");
        return 2;
    }
    // A display that never answers (a client holding the server grabbed) ends this program
    // after a while, not the test that waits for it.
    alarm(30);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "wm_request: cannot open display\n");
        return 1;
    }
    const Window window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    if (std::strcmp(argv[1], "maximise") == 0) {
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        event.xclient.data.l[0] = 1;  // add
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        event.xclient.data.l[3] = 2;  // asked for by a pager, as a user's click
    } else if (resize) {
        event.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
        event.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12);  // width and height, from a pager
        event.xclient.data.l[3] = std::strtol(argv[3], nullptr, 10);
        event.xclient.data.l[4] = std::strtol(argv[4], nullptr, 10);
    } else {
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;
    }
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
