#pragma once
// Text output into the destination image in the built-in 8 x 16 font.
#include "platform/image.h"

namespace tav {

class TextOutput {
public:
    TextOutput(ErrorModel& errors, ImageTable& images) : errors_(errors), images_(images) {}

private:
    [[maybe_unused]] ErrorModel& errors_;
    [[maybe_unused]] ImageTable& images_;
};

}  // namespace tav
