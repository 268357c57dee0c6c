/*
 * Reads keyboard state through Xlib and XKB so the held-key record also covers what freeglut
 * leaves out. seed_held_keys does this once, on a short-lived connection; LockKeyWatcher keeps its
 * own connection and makes the lock keys in the record follow the server. PauseKeys turns raw key
 * events into the Pause or Break code.
 */
#include "platform/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace tav {

namespace {

struct LockState {
    bool caps = false;
    bool num = false;
};

// The modifier bits Num Lock is bound to; 0 when it is unbound, and then Num Lock always reads as
// off.
unsigned num_lock_mask(::Display* display) { return XkbKeysymToModifiers(display, XK_Num_Lock); }

// False when XkbGetState fails; the caller then sends no lock presses.
bool read_locks(::Display* display, unsigned num_mask, LockState& locks) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
    locks.caps = (state.locked_mods & LockMask) != 0;
    locks.num = num_mask != 0 && (state.locked_mods & num_mask) != 0;
    return true;
}

}  // namespace

void seed_held_keys(Input& input) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    const struct {
        KeySym sym;
        int32_t code;
    } modifiers[] = {
        {XK_Shift_L, key::left_shift}, {XK_Shift_R, key::right_shift}, {XK_Control_L, key::left_ctrl},
        {XK_Control_R, key::right_ctrl}, {XK_Alt_L, key::left_alt},     {XK_Alt_R, key::right_alt},
    };
    for (const auto& m : modifiers) {
        const KeyCode kc = XKeysymToKeycode(display, m.sym);
        // The keymap has one bit per key code, so key code 50 is bit 2 of byte 6.
        if (kc != 0 && (keymap[kc / 8] >> (kc % 8) & 1)) input.handle_key_press(m.code);
    }
    LockState locks;
    if (read_locks(display, num_lock_mask(display), locks)) {
        if (locks.caps) input.handle_key_press(key::caps_lock);
        if (locks.num) input.handle_key_press(key::num_lock);
    }
    XCloseDisplay(display);
}

LockKeyWatcher::LockKeyWatcher() : display_(XOpenDisplay(nullptr)) {
    if (display_) num_lock_mask_ = num_lock_mask(display_);
}

LockKeyWatcher::~LockKeyWatcher() {
    if (display_) XCloseDisplay(display_);
}

void LockKeyWatcher::update(Input& input) {
    LockState locks;
    if (!display_ || !read_locks(display_, num_lock_mask_, locks)) return;
    // Sends a press or release only when the record disagrees with the server, so repeated updates
    // with no change send nothing.
    const auto follow = [&](bool on, int32_t code) {
        if (on && !input.held.has(code)) input.handle_key_press(code);
        if (!on && input.held.has(code)) input.handle_key_release(code);
    };
    follow(locks.caps, key::caps_lock);
    follow(locks.num, key::num_lock);
}

PauseKeys find_pause_keys(::Display* display) {
    return {XKeysymToKeycode(display, XK_Pause), XKeysymToKeycode(display, XK_Break)};
}

int32_t PauseKeys::code_for(unsigned keycode, unsigned state) const {
    if (keycode == 0) return 0;
    // When Break has its own key code it is always Break. When it shares Pause's key code, Control
    // decides.
    if (keycode == break_key && keycode != pause) return key::break_key;
    if (keycode == pause) return (state & ControlMask) ? key::break_key : key::pause;
    return 0;
}

}  // namespace tav
