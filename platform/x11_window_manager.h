#pragma once
// What the window side learns about the window manager before the window library starts, on a
// connection of its own.
#include <X11/Xlib.h>

namespace tav {

// A window manager that has gone can leave the root's _NET_SUPPORTING_WM_CHECK naming a window
// that no longer exists. freeglut reads that window's property when it starts and ends the
// process when the read fails, so the stale name is taken away; a name that still leads to its
// window is left alone. Needs the process's X error handler (x11_errors.h) in place.
void forget_vanished_window_manager(::Display* display);

// True when a window manager places the top-level windows (a client redirects the root's
// substructure); without one a window lands exactly where it is created.
bool window_manager_places_windows(::Display* display);

}  // namespace tav
