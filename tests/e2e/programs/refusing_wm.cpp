// A window manager of the tests' own that keeps every window it manages at one size, whatever the
// window asks, as a tiling manager does, and logs what it is asked:
//
//   refusing_wm WIDTH HEIGHT
//
// It maps each window at (0, 0) at WIDTH x HEIGHT and refuses every change of size (answering
// with the size kept, as ICCCM asks of a manager that refuses). On stdout, one line each,
// flushed at once:
//   ready                  it manages the display
//   state WINDOW ACTION    a _NET_WM_STATE request for a window (0 remove, 1 add, 2 toggle)
//   configure WINDOW W H   a request to give a window W x H
//   kept WINDOW W H        it gave a window that size
// SIGUSR1: it keeps every window 10 pixels narrower and lower from then on (a change of its own,
// as a tiling manager makes when another window comes). SIGUSR2: it toggles the maximised state
// of every window it manages (in _NET_WM_STATE).
// It ends when its display goes, or with status 1 when another manager runs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <poll.h>

namespace {

volatile std::sig_atomic_t shrink = 0;
volatile std::sig_atomic_t toggle_state = 0;
bool redirect_refused = false;

int on_error(Display*, XErrorEvent* error) {
    // A window can go at any time; only a refused redirect matters.
    if (error->error_code == BadAccess) redirect_refused = true;
    return 0;
}

void say(const char* format, unsigned long window, long a = 0, long b = 0) {
    std::printf(format, window, a, b);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: refusing_wm WIDTH HEIGHT\n");
        return 2;
    }
    int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "refusing_wm: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(on_error);
    std::signal(SIGUSR1, [](int) { shrink = 1; });
    std::signal(SIGUSR2, [](int) { toggle_state = 1; });
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    if (redirect_refused) {
        std::fprintf(stderr, "refusing_wm: another window manager runs\n");
        return 1;
    }
    // Named on the root as EWMH managers are, through a check window of its own.
    const Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    const char name[] = "refusing_wm";
    XChangeProperty(d, check, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    const Atom net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom maximised[2] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                               XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XSync(d, False);
    say("ready", 0);

    std::vector<Window> managed;
    bool maximised_now = false;
    const auto keep = [&](Window w) {
        XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        say("kept 0x%lx %ld %ld", w, width, height);
    };
    for (;;) {
        if (shrink) {
            shrink = 0;
            width -= 10;
            height -= 10;
            for (Window w : managed) keep(w);
            XFlush(d);
        }
        if (toggle_state) {
            toggle_state = 0;
            maximised_now = !maximised_now;
            for (Window w : managed)
                XChangeProperty(d, w, net_wm_state, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(maximised), maximised_now ? 2 : 0);
            XFlush(d);
        }
        if (!XPending(d)) {
            pollfd connection{ConnectionNumber(d), POLLIN, 0};
            poll(&connection, 1, 100);
            if (!XPending(d)) continue;  // a signal, or nothing yet: XPending notices a lost display
        }
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
        case MapRequest:
            if (std::find(managed.begin(), managed.end(), e.xmaprequest.window) == managed.end())
                managed.push_back(e.xmaprequest.window);
            keep(e.xmaprequest.window);
            XMapWindow(d, e.xmaprequest.window);
            break;
        case ConfigureRequest: {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            say("configure 0x%lx %ld %ld", r.window, r.width, r.height);
            // Refused: the window learns the geometry it keeps.
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, r.window, &a)) break;
            XEvent answer{};
            answer.xconfigure.type = ConfigureNotify;
            answer.xconfigure.event = r.window;
            answer.xconfigure.window = r.window;
            answer.xconfigure.x = a.x;
            answer.xconfigure.y = a.y;
            answer.xconfigure.width = a.width;
            answer.xconfigure.height = a.height;
            answer.xconfigure.border_width = a.border_width;
            XSendEvent(d, r.window, False, StructureNotifyMask, &answer);
            break;
        }
        case ClientMessage:
            if (e.xclient.message_type == net_wm_state) say("state 0x%lx %ld", e.xclient.window, e.xclient.data.l[0]);
            break;
        case DestroyNotify:
            managed.erase(std::remove(managed.begin(), managed.end(), e.xdestroywindow.window), managed.end());
            break;
        default: break;
        }
        XFlush(d);
    }
}
