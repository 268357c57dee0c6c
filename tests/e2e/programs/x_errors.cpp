// Meets X errors under the tool's error handler, each on a connection of another thread, as the
// window, the message box and the keyboard watcher each have their own:
//   1. a property read of a window that has gone: harmless; the read fails quietly and the
//      program prints "gone: no property";
//   2. the focus given to a window that is not viewable: harmless; it prints "unmapped: focus";
//   3. mapping the window that has gone: the handler reports the error on one line of the error
//      output and ends the process with status 1, so "not reached" is never printed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

#include "platform/x11_errors.h"

namespace {

// A window id that no longer names a window.
Window vanished_window() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return window;
}

void on_own_connection(void (*step)(Display*, Window), Window window) {
    std::thread([step, window] {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        step(display, window);
        XCloseDisplay(display);
    }).join();
}

}  // namespace

int main() {
    // A display that never answers (a client holding the server grabbed) ends this program
    // after a while, not the test that waits for it.
    alarm(30);
    XInitThreads();
    tav::install_x_error_handler();
    const Window gone = vanished_window();
    if (!gone) {
        std::fprintf(stderr, "x_errors: cannot open display\n");
        return 2;
    }
    on_own_connection(
        [](Display* display, Window window) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const int status = XGetWindowProperty(display, window, XA_WM_NAME, 0, 1, False, AnyPropertyType, &type,
                                                  &format, &count, &after, &data);
            std::printf("gone: %s\n", status == Success ? "read" : "no property");
            std::fflush(stdout);
        },
        gone);
    on_own_connection(
        [](Display* display, Window) {
            const Window unmapped = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
            XSetInputFocus(display, unmapped, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            std::printf("unmapped: focus\n");
            std::fflush(stdout);
        },
        gone);
    on_own_connection(
        [](Display* display, Window window) {
            XMapWindow(display, window);
            XSync(display, False);
        },
        gone);
    std::printf("not reached\n");
    return 0;
}
