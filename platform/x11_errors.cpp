#include "platform/x11_errors.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace tav {

namespace {

std::atomic<unsigned long> tool_window{0};

// The boxes up at once: the program thread's, and the window library's alert at start.
struct BoxMark {
    std::atomic<bool> taken{false};
    std::atomic<unsigned long> window{0};
    std::atomic<unsigned long> picture{0};
    char title[96] = "";
};
BoxMark box_marks[4];

// The box whose window or picture `resource` is, or nullptr.
const BoxMark* box_of(unsigned long resource) {
    if (resource == 0) return nullptr;
    for (const BoxMark& m : box_marks)
        if (m.window.load(std::memory_order_acquire) == resource || m.picture.load(std::memory_order_acquire) == resource)
            return &m;
    return nullptr;
}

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
    const unsigned long window = tool_window.load(std::memory_order_relaxed);
    if (window != 0 && error->resourceid == window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        tool_window_destroyed();
    // Whatever the box asks of its window or draws on it once another client destroyed it fails
    // with the window's id (BadWindow, BadDrawable) or the picture's (BadPicture, an extension's
    // code, so any code).
    if (const BoxMark* box = box_of(error->resourceid)) box_window_destroyed(box->window.load());
    if (harmless(*error)) return 0;
    char what[160] = "";
    XGetErrorText(display, error->error_code, what, sizeof what);
    const std::string major = std::to_string(error->request_code);
    char request[80] = "";
    if (error->request_code < 128)
        XGetErrorDatabaseText(display, "XRequest", major.c_str(), "", request, sizeof request);
    char line[400];
    std::snprintf(line, sizeof line, "X Error of failed request: %s, request %s.%u%s%s%s, resource 0x%lx", what,
                  major.c_str(), static_cast<unsigned>(error->minor_code), request[0] ? " (" : "", request,
                  request[0] ? ")" : "", error->resourceid);
    end_with_line(line);
}

// A connection lost (the server ended, or the connection was killed) is met by every thread that
// holds one, each on its own connection: Xlib's own handler would call exit from each, and the
// exit handlers (the window library's among them) then run twice at once, which hangs or crashes.
int on_x_io_error(::Display* display) {
    char line[300];
    std::snprintf(line, sizeof line, "X I/O error: the connection to display %s is lost", DisplayString(display));
    end_with_line(line);
}

}  // namespace

void install_x_error_handler() {
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
}

// Several threads can meet a fault at once, each on its own connection (a lost server reaches
// them all).
void end_with_line(const char* line) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) pause();
    }
    std::fprintf(stderr, "%s\n", line);
    std::_Exit(1);
}

void set_tool_window(unsigned long window) { tool_window.store(window, std::memory_order_relaxed); }

int mark_box_window(unsigned long window, unsigned long picture, const char* title) {
    for (BoxMark& m : box_marks) {
        if (m.taken.exchange(true, std::memory_order_acq_rel)) continue;
        std::snprintf(m.title, sizeof m.title, "%s", title);
        m.picture.store(picture, std::memory_order_release);
        m.window.store(window, std::memory_order_release);
        return static_cast<int>(&m - box_marks);
    }
    return -1;
}

void unmark_box_window(int mark) {
    if (mark < 0) return;
    BoxMark& m = box_marks[mark];
    m.window.store(0, std::memory_order_release);
    m.picture.store(0, std::memory_order_release);
    m.taken.store(false, std::memory_order_release);
}

void box_window_destroyed(unsigned long window) {
    const BoxMark* box = box_of(window);
    char line[200];
    std::snprintf(line, sizeof line, "X window 0x%lx of the tool's message box \"%s\" was destroyed by another client",
                  window, box ? box->title : "");
    end_with_line(line);
}

void tool_window_destroyed() {
    char line[120];
    std::snprintf(line, sizeof line, "X window 0x%lx of the tool was destroyed by another client",
                  tool_window.load(std::memory_order_relaxed));
    end_with_line(line);
}

}  // namespace tav
