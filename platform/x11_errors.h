#pragma once
// X protocol errors and lost connections, for every connection of the process (the window's,
// the message box's and the keyboard watcher's): Xlib's handlers are process-wide.

namespace tav {

// Installs the process's X error handlers; call it once, before any connection is opened and
// before any thread but the main one starts. A read of a property of a window that no longer
// exists is harmless and goes unreported (it reads as no property); any other error is
// reported on one line of the error output and ends the process with status 1, as Xlib's own
// handler would. A lost connection (the server gone, the connection killed) is reported on one
// line and ends the process with status 1 at once, whichever thread meets it first.
void install_x_error_handler();

// The tool's window, once made. Nothing of the tool destroys it: an error that finds it gone
// (BadWindow, BadDrawable) means that another client destroyed it, and is told as that.
void set_tool_window(unsigned long window);

// Another client destroyed the tool's window: told on one line of the error output, and the
// process ends with status 1 at once, as for any other X fault.
[[noreturn]] void tool_window_destroyed();

// A message box's window, with the XRender picture its text is drawn through (0 for none),
// while the box is up: the box takes the mark away before it destroys the window itself. An
// error that finds either gone, or the window's DestroyNotify, means that another client destroyed
// the box, and is told as that, with the box's title, as for the tool's window. Returns the mark
// to take away (-1 when too many boxes are up at once: errors on that box are then told as any
// other X error).
int mark_box_window(unsigned long window, unsigned long picture, const char* title);
void unmark_box_window(int mark);
[[noreturn]] void box_window_destroyed(unsigned long window);

// Ends the process with status 1 at once after `line` on the error output, as every X fault
// does: no exit handler runs, as the other threads still use what they would tear down. When
// several threads meet faults at once, the first tells its own and the others wait for the end.
[[noreturn]] void end_with_line(const char* line);

}  // namespace tav
