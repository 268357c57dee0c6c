#pragma once
// The message box of the program, drawn with Xlib on a display connection of its own, so that
// the program thread can show it while freeglut owns the main thread's connection.
#include <optional>
#include <string>

#include "platform/message_box.h"
#include "platform/x11_message_box_layout.h"

namespace tav {

class X11MessageBox final : public MessageBox {
public:
    // Enter answers the default button, Y and N answer Yes and No, Tab moves between buttons,
    // a click on a button answers it. Without a display it answers not_shown.
    // More precisely: Enter (or Space) answers the focused button, which starts on the first;
    // Shift+Tab moves back; Escape and the window manager's close button answer an OK box and
    // are ignored by a Yes/No box.
    BoxAnswer show(const std::string& title, const std::string& text, BoxButtons buttons) override;
    BoxAnswer show(const std::string& title, const std::string& text, BoxButtons buttons,
                   const std::function<void()>& answered) override;

    // The size and the button places that show would use on the current display, in window
    // coordinates; nothing without a display. For tools that drive the box from outside.
    static std::optional<box::Layout> layout_on_display(const std::string& title, const std::string& text,
                                                        BoxButtons buttons);
};

}  // namespace tav
