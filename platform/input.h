#pragma once
// Keyboard and mouse input: the key buffer and the mouse event queue, filled on the main
// thread by the window's callbacks and read on the program thread by the editor.
#include "platform/errors.h"

namespace tav {

class Input {
public:
    explicit Input(ErrorModel& errors) : errors_(errors) {}
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

private:
    [[maybe_unused]] ErrorModel& errors_;
};

}  // namespace tav
