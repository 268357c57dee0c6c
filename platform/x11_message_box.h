#pragma once
// The message box of the program, drawn with Xlib on a display connection of its own, so that
// the program thread can show it while freeglut owns the main thread's connection.
#include "platform/message_box.h"

namespace tav {

class X11MessageBox final : public MessageBox {
public:
    // Enter answers the default button, Y and N answer Yes and No, Tab moves between buttons,
    // a click on a button answers it. Without a display it answers not_shown.
    BoxAnswer show(const std::string& title, const std::string& text, BoxButtons buttons) override;
};

}  // namespace tav
