// Writes what the screen shows, as a binary PPM on stdout, read from the root window:
//   screen_shot                  the whole screen
//   screen_shot X Y W H          a rectangle of it, which must lie on the screen
//   screen_shot -window ID       the part of window ID that lies on the screen
// It never grabs the server and never waits for a user: ImageMagick's import grabs the server
// for every capture and, given a window that has gone, waits for a click with the server still
// grabbed, which stalls every client of the display. A window that is gone, or not viewable,
// before or after the capture makes it fail with status 1 and write nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool x_error = false;
int note_error(Display*, XErrorEvent*) {
    x_error = true;
    return 0;
}

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of a viewable window that lies on the screen, in screen coordinates; false when the
// window is gone or not viewable.
bool window_area(Display* display, Window window, Area& area) {
    XWindowAttributes attributes{};
    x_error = false;
    if (!XGetWindowAttributes(display, window, &attributes) || x_error || attributes.map_state != IsViewable)
        return false;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) || x_error) return false;
    const int screen_w = DisplayWidth(display, DefaultScreen(display));
    const int screen_h = DisplayHeight(display, DefaultScreen(display));
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + attributes.width, screen_w), y1 = std::min(y + attributes.height, screen_h);
    if (x1 <= x0 || y1 <= y0) return false;
    area = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: screen_shot [X Y W H | -window ID]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 3 && argc != 5) return usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_shot: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(note_error);
    const Window root = DefaultRootWindow(display);
    const int screen_w = DisplayWidth(display, DefaultScreen(display));
    const int screen_h = DisplayHeight(display, DefaultScreen(display));

    Area area{0, 0, screen_w, screen_h};
    Window window = 0;
    if (argc == 3) {
        if (std::strcmp(argv[1], "-window") != 0) return usage();
        window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
        if (!window_area(display, window, area)) {
            std::fprintf(stderr, "screen_shot: window %s is gone or not viewable\n", argv[2]);
            return 1;
        }
    } else if (argc == 5) {
        area = {std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
        if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || area.x + area.width > screen_w ||
            area.y + area.height > screen_h) {
            std::fprintf(stderr, "screen_shot: %dx%d+%d+%d does not lie on the %dx%d screen\n", area.width,
                         area.height, area.x, area.y, screen_w, screen_h);
            return 2;
        }
    }

    x_error = false;
    XImage* image = XGetImage(display, root, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image || x_error) {
        std::fprintf(stderr, "screen_shot: the screen could not be read\n");
        return 1;
    }
    // The window may have gone (or been unmapped) while the screen was read: what was read is
    // then whatever lay under it.
    Area after;
    if (window && (!window_area(display, window, after) || std::memcmp(&after, &area, sizeof area) != 0)) {
        std::fprintf(stderr, "screen_shot: window %s changed while it was read\n", argv[2]);
        return 1;
    }

    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    int shifts[3];
    for (int c = 0; c < 3; ++c) {
        shifts[c] = 0;
        while (masks[c] && !((masks[c] >> shifts[c]) & 1)) ++shifts[c];
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 3);
    size_t at = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c) {
                const unsigned long max = masks[c] >> shifts[c];
                rgb[at++] = static_cast<unsigned char>(max ? ((pixel & masks[c]) >> shifts[c]) * 255 / max : 0);
            }
        }
    XDestroyImage(image);
    XCloseDisplay(display);

    const std::string header = "P6\n" + std::to_string(area.width) + " " + std::to_string(area.height) + "\n255\n";
    if (std::fwrite(header.data(), 1, header.size(), stdout) != header.size() ||
        std::fwrite(rgb.data(), 1, rgb.size(), stdout) != rgb.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
