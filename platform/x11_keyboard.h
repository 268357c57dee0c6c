#pragma once
// The keyboard's state as X11 reports it, for the held-key record: the six modifiers and the
// Caps Lock and Num Lock states. freeglut reports neither the locks nor Pause and Break.
#include <X11/Xlib.h>

#include "platform/input.h"

namespace tav {

// Seeds the held-key record before the window exists: every modifier key that is down and each
// of Caps Lock and Num Lock that is on is pressed once through the key handler. Uses a
// connection of its own; does nothing without a display.
void seed_held_keys(Input& input);

// Brings Caps Lock and Num Lock in the held-key record up to date (a press when the lock went
// on, a release when it went off). Owned by the housekeeping thread, on its own connection.
class LockKeyWatcher {
public:
    LockKeyWatcher();
    ~LockKeyWatcher();
    LockKeyWatcher(const LockKeyWatcher&) = delete;
    LockKeyWatcher& operator=(const LockKeyWatcher&) = delete;

    void update(Input& input);

private:
    ::Display* display_ = nullptr;
    unsigned num_lock_mask_ = 0;
};

// The Pause key's key codes, found once on the window's connection before its events are
// watched: Ctrl+Pause is Break.
struct PauseKeys {
    KeyCode pause = 0;
    KeyCode break_key = 0;
    // The key code to report for a key event, or 0 when the event is not Pause or Break.
    int32_t code_for(unsigned keycode, unsigned state) const;
};
PauseKeys find_pause_keys(::Display* display);

}  // namespace tav
