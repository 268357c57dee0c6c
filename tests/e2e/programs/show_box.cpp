// Shows one message box from a second thread, as the program thread does, and prints the
// answer ("yes", "no", "ok" or "not_shown") on stdout.
//
//   show_box TITLE TEXT yes_no|ok
//
// Before the box appears it prints the box's size and its buttons' places (window
// coordinates) on stderr, so that a test can click a button:
//   size W H
//   button LABEL X Y W H
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/x11_message_box.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[3], "yes_no") != 0 && std::strcmp(argv[3], "ok") != 0)) {
        std::fprintf(stderr, "usage: show_box TITLE TEXT yes_no|ok\n");
        return 2;
    }
    XInitThreads();
    // The main thread keeps a connection of its own while the box is up, as freeglut does in
    // the program.
    Display* main_connection = XOpenDisplay(nullptr);
    const tav::BoxButtons buttons = std::strcmp(argv[3], "ok") == 0 ? tav::BoxButtons::ok : tav::BoxButtons::yes_no;

    if (const auto layout = tav::X11MessageBox::layout_on_display(argv[1], argv[2], buttons)) {
        std::fprintf(stderr, "size %d %d\n", layout->width, layout->height);
        for (const auto& b : layout->buttons)
            std::fprintf(stderr, "button %s %d %d %d %d\n", b.label.c_str(), b.rect.x, b.rect.y, b.rect.width,
                         b.rect.height);
    }

    tav::BoxAnswer answer = tav::BoxAnswer::not_shown;
    std::thread program([&] { answer = tav::X11MessageBox().show(argv[1], argv[2], buttons); });
    program.join();
    if (main_connection) XCloseDisplay(main_connection);

    switch (answer) {
    case tav::BoxAnswer::yes: std::puts("yes"); break;
    case tav::BoxAnswer::no: std::puts("no"); break;
    case tav::BoxAnswer::ok: std::puts("ok"); break;
    case tav::BoxAnswer::not_shown: std::puts("not_shown"); break;
    }
    return 0;
}
