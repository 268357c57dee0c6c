#pragma once
// The window side, on the main thread: the freeglut window, its callbacks and the drawing of
// the newest frame. Only this file calls GLUT or GL.
#include "platform/runtime.h"

namespace tav {

// Creates the window and runs the event loop; returns 1 when no double-buffered RGBA mode
// with a depth buffer is available or the window cannot be made.
int run_window(int argc, char** argv, Runtime& runtime);

}  // namespace tav
