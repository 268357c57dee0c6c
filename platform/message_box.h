#pragma once
// Message boxes: the error dialog, the critical error boxes and the start-up alert all go
// through this one interface. The program uses the X11 box; tests use a scripted one.
#include <functional>
#include <string>

namespace tav {

enum class BoxButtons { ok, yes_no };
enum class BoxAnswer { ok, yes, no, not_shown };

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // Shows a box on top of all windows and waits for the answer. Yes is the default button
    // of a Yes/No box. A box that cannot be shown at all answers not_shown.
    virtual BoxAnswer show(const std::string& title, const std::string& text, BoxButtons buttons) = 0;
    // The same, calling `answered` as soon as the box has its answer, before it goes away: keys
    // typed after that go to whatever has the keyboard once it has gone, and must count as such.
    virtual BoxAnswer show(const std::string& title, const std::string& text, BoxButtons buttons,
                           const std::function<void()>& answered) {
        const BoxAnswer answer = show(title, text, buttons);
        answered();
        return answer;
    }
};

}  // namespace tav
