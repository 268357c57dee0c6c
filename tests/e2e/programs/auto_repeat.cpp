// Turns the keyboard's auto-repeat on, as a desktop has it (the tests' X servers start with it
// off), with a held key repeating after DELAY ms every INTERVAL ms; or off again:
//   auto_repeat DELAY INTERVAL
//   auto_repeat off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const bool off = argc == 2 && std::string(argv[1]) == "off";
    if (argc != 3 && !off) {
        std::fprintf(stderr, "usage: auto_repeat DELAY INTERVAL, or auto_repeat off\n");
        return 2;
    }
    alarm(30);  // a display that never answers ends this program, not the test
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "auto_repeat: cannot open display\n");
        return 1;
    }
    if (off) {
        XAutoRepeatOff(display);
        XCloseDisplay(display);
        return 0;
    }
    XAutoRepeatOn(display);
    const bool set = XkbSetAutoRepeatRate(display, XkbUseCoreKbd, static_cast<unsigned>(std::atoi(argv[1])),
                                          static_cast<unsigned>(std::atoi(argv[2])));
    XSync(display, False);
    XCloseDisplay(display);
    return set ? 0 : 1;
}
