// Measures start-up as a user sees it: starts a command and polls the X server every half
// millisecond until a window named "Tavrikel" of 1280 x 900 shows a pixel that is not black at
// (X, Y) of its client area. Prints the milliseconds from just before the start to the window's
// appearance, to its full size and to that pixel, then ends the command.
//   startup_probe X Y COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A window may vanish or be unmapped between two requests: such errors are expected.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

Window find_named(Display* display, Window root, const char* name) {
    Window parent_return, root_return, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root_return, &parent_return, &children, &count)) return 0;
    for (unsigned i = count; i-- > 0 && !found;) {
        char* window_name = nullptr;
        if (XFetchName(display, children[i], &window_name) && window_name) {
            if (std::strcmp(window_name, name) == 0) found = children[i];
            XFree(window_name);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_probe X Y COMMAND [ARGS...]\n");
        return 2;
    }
    const int px = std::atoi(argv[1]), py = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);
    if (find_named(display, root, "Tavrikel")) {
        std::fprintf(stderr, "startup_probe: a window named Tavrikel is already there\n");
        return 1;
    }

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    double appeared = -1, full_size = -1, shown = -1;
    Window window = 0;
    while (now_ms() - start < 10000) {
        if (!window) {
            window = find_named(display, root, "Tavrikel");
            if (window) appeared = now_ms() - start;
        }
        if (window) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, window, &attributes) && attributes.width == 1280 &&
                attributes.height == 900 && attributes.map_state == IsViewable) {
                if (full_size < 0) full_size = now_ms() - start;
                if (XImage* image = XGetImage(display, window, px, py, 1, 1, AllPlanes, ZPixmap)) {
                    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
                    XDestroyImage(image);
                    if (pixel != 0) {
                        shown = now_ms() - start;
                        break;
                    }
                }
            }
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "startup_probe: the command ended\n");
            return 1;
        }
        usleep(500);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (shown < 0) {
        std::fprintf(stderr, "startup_probe: no picture within 10 s (window %.1f, full size %.1f)\n", appeared, full_size);
        return 1;
    }
    std::printf("window %.1f full_size %.1f picture %.1f\n", appeared, full_size, shown);
    return 0;
}
