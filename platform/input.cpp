/*
 * Implements the input side shared between the window's main thread and the program thread. Key
 * presses pass through HeldKeys, the break, pause and Alt+Enter checks, and translate_key before
 * landing in the KeyBuffer, which read_key_string drains. Mouse callbacks push button-state
 * snapshots into the MouseQueue, where next_mouse_event makes one current. mouse_x and mouse_y map
 * that event's window position back to image pixels through the placement read from
 * SharedPlacement. Each queue is lock-free with one writer and one reader: the producer owns the
 * write position and the consumer owns the read position.
 */
#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/display.h"
#include "platform/image.h"

namespace tav {

// ---- Key buffer ----

bool KeyBuffer::push(KeyPair pair) {
    const uint8_t w = write_.load(std::memory_order_relaxed);
    const uint8_t next = static_cast<uint8_t>((w + 1) % slots);
    // The buffer is full when advancing would meet the read position, so one slot always stays
    // empty. For example, with w = 15, next wraps to 0, and the push fails if the consumer is
    // still at 0.
    if (next == read_.load(std::memory_order_acquire)) return false;  // 15 keys wait
    slots_[w] = pair;
    // The release store publishes the slot's contents before the consumer's acquire load can see
    // the new position.
    write_.store(next, std::memory_order_release);
    return true;
}

std::optional<KeyPair> KeyBuffer::pop() {
    const uint8_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return std::nullopt;
    const KeyPair pair = slots_[r];
    read_.store(static_cast<uint8_t>((r + 1) % slots), std::memory_order_release);
    return pair;
}

// ---- Mouse event queue ----

bool MouseQueue::push(MouseEvent event) {
    // This is set before the full check, so a dropped event's buttons still become the base for
    // the next event.
    previous_buttons_ = event.buttons;
    const uint32_t next = (write_.load(std::memory_order_relaxed) + 1) % size;
    if (next == read_.load(std::memory_order_acquire)) return false;  // 65535 wait: dropped
    // The producer writes one past the write position, because the slot at the read position holds
    // the current event and must not be overwritten.
    events_[next] = event;
    write_.store(next, std::memory_order_release);
    return true;
}

bool MouseQueue::next() {
    const uint32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    const uint32_t next = (r + 1) % size;
    // next() copies the slot it moves to, so current() stays valid after the producer reuses that
    // slot.
    current_ = events_[next];
    // The slot is copied before the producer may use it again.
    read_.store(next, std::memory_order_release);
    return true;
}

// ---- Frame placement ----

void SharedPlacement::publish(const Viewport& v) {
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    // An odd count tells readers that a write is in progress. Each finished publish leaves the
    // count even, two higher.
    sequence_.store(s + 1, std::memory_order_relaxed);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    left_.store(v.left, std::memory_order_relaxed);
    top_.store(v.top, std::memory_order_relaxed);
    picture_width_.store(v.picture_width, std::memory_order_relaxed);
    picture_height_.store(v.picture_height, std::memory_order_relaxed);
    scale_x_.store(v.scale_x, std::memory_order_relaxed);
    scale_y_.store(v.scale_y, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

Viewport SharedPlacement::read() const {
    Viewport v;
    for (;;) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        v.left = left_.load(std::memory_order_relaxed);
        v.top = top_.load(std::memory_order_relaxed);
        v.picture_width = picture_width_.load(std::memory_order_relaxed);
        v.picture_height = picture_height_.load(std::memory_order_relaxed);
        v.scale_x = scale_x_.load(std::memory_order_relaxed);
        v.scale_y = scale_y_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // The copy is kept only if no write was in progress at the start and the count did not
        // change during the loads; otherwise the reader yields and retries.
        if (before % 2 == 0 && sequence_.load(std::memory_order_relaxed) == before) return v;
        std::this_thread::yield();
    }
}

// ---- Held-key record ----

void HeldKeys::add(int32_t code) {
    if (code < 0 || code > key::last) return;
    const size_t b = bit(code);
    // The slot's bit is set atomically in its word, so the main thread and the housekeeping thread
    // can change different keys in the same word without losing either change.
    words_[b / 64].fetch_or(uint64_t{1} << (b % 64), std::memory_order_acq_rel);
}

void HeldKeys::remove(int32_t code) {
    if (code < 0 || code > key::last) return;
    const size_t b = bit(code);
    words_[b / 64].fetch_and(~(uint64_t{1} << (b % 64)), std::memory_order_acq_rel);
}

bool HeldKeys::has(int32_t code) const {
    if (code < 0 || code > key::last) return false;
    const size_t b = bit(code);
    return (words_[b / 64].load(std::memory_order_acquire) >> (b % 64)) & 1;
}

ModifierState HeldKeys::modifiers() const {
    return {has(key::left_shift) || has(key::right_shift), has(key::left_ctrl) || has(key::right_ctrl),
            has(key::left_alt) || has(key::right_alt)};
}

void HeldKeys::follow_modifiers(ModifierState down) {
    const auto follow = [&](bool is_down, int32_t left, int32_t right) {
        if (!is_down) {
            remove(left);
            remove(right);
        } else if (!has(left) && !has(right)) {
            add(left);
        }
    };
    follow(down.shift, key::left_shift, key::right_shift);
    follow(down.ctrl, key::left_ctrl, key::right_ctrl);
    follow(down.alt, key::left_alt, key::right_alt);
}

// ---- Key handlers ----

void Input::handle_key_press(int32_t code) {
    // The key is recorded before every early return below, so its release always finds it and the
    // modifiers stay correct.
    held.add(code);
    if (code == key::break_key) {
        errors_.stop_request.store(true, std::memory_order_release);  // as the close button
        return;
    }
    // A key typed into the window while a box waits was meant for the box: whatever it is, it
    // acts neither now nor after the answer. A pause would outlast the box and swallow the first
    // key after it; a full-screen step would cover the box; kept, a key would act later. Only
    // the held-key record (above) follows it, so that the modifiers are right afterwards.
    if (errors_.box_waiting()) return;
    const ModifierState mods = held.modifiers();
    // Ctrl+Num Lock is treated as a pause as well.
    if (code == key::pause || (code == key::num_lock && mods.ctrl)) {
        errors_.request_pause();
        return;
    }
    if (errors_.pause_flag.load(std::memory_order_acquire)) {
        // The key that ends a pause is swallowed, whichever it is.
        errors_.pause_flag.store(false, std::memory_order_release);
        return;
    }
    // Alt+Enter forces the next picture even when no full-screen step is set.
    if (code == 13 && mods.alt) {
        if (full_screen_step) full_screen_step();
        display_.force_picture.store(true, std::memory_order_release);
        return;
    }
    // Modifier and lock keys update only the held-key record and are never queued. If the buffer
    // is full, the translated key is dropped.
    if (key::is_modifier_or_lock(code)) return;
    if (const std::optional<KeyPair> pair = translate_key(code, mods)) keys.push(*pair);
}

void Input::handle_key_release(int32_t code) { held.remove(code); }

Text Input::read_key_string() {
    if (errors_.error_pending()) return {};
    std::this_thread::yield();  // the program thread's one yield in each pass
    const std::optional<KeyPair> pair = keys.pop();
    if (!pair) return {};
    // A key with a character gives a one-character string. A key with only a scan code gives NUL
    // followed by the scan code. If both are zero, the result is a single NUL.
    if (pair->character != 0) return Text(1, static_cast<char>(pair->character));
    if (pair->scan == 0) return Text(1, '\0');
    return Text{'\0', static_cast<char>(pair->scan)};
}

// ---- Mouse ----

namespace {
int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
uint8_t button_bit(int button) {
    switch (button) {
    case 0: return MouseQueue::left;
    case 1: return MouseQueue::middle;
    case 2: return MouseQueue::right;
    default: return 0;
    }
}
}  // namespace

void Input::mouse_button(int button, bool down, int x, int y) {
    const uint8_t bit = button_bit(button);
    if (bit == 0) return;
    pointer_x_ = clamp16(x);
    pointer_y_ = clamp16(y);
    const uint8_t previous = mouse_.previous_buttons();
    // The new state is the newest queued event's buttons with this button's bit set or cleared, so
    // the other buttons carry over.
    mouse_.push({pointer_x_, pointer_y_, static_cast<uint8_t>(down ? previous | bit : previous & ~bit)});
}

void Input::mouse_motion(int x, int y) {
    pointer_x_ = clamp16(x);
    pointer_y_ = clamp16(y);
    const MouseEvent event{pointer_x_, pointer_y_, mouse_.previous_buttons()};
    mouse_.push(event);
    mouse_.push(event);
}

void Input::mouse_wheel(int direction) {
    const uint8_t bit = direction > 0 ? MouseQueue::wheel_up : MouseQueue::wheel_down;
    const uint8_t previous = mouse_.previous_buttons();
    // A wheel step is queued as a press followed by a release. The wheel bit therefore shows up in
    // exactly one event, and mouse_wheel_step reads it from that event.
    mouse_.push({pointer_x_, pointer_y_, static_cast<uint8_t>(previous | bit)});
    mouse_.push({pointer_x_, pointer_y_, static_cast<uint8_t>(previous & ~bit)});
}

float Input::map_back(int32_t position, int32_t margin, float scale, int32_t picture, int32_t image) const {
    // The pixel centre is mapped back through the scale. For example, position 105 with margin 5
    // and scale 2 gives (100 + 0.5) / 2 - 0.5 = 49.75, which rounds to 50.
    const ext value = (static_cast<ext>(position - margin) + 0.5L) / static_cast<ext>(scale) - 0.5L;
    float v = std::nearbyint(static_cast<float>(value));  // halves to even
    if (v < 0) v = 0;
    // No picture placed yet (no window): only the image bounds the value.
    if (picture > 0 && v >= static_cast<float>(picture)) v = static_cast<float>(picture - 1);
    if (image > 0 && v >= static_cast<float>(image)) v = static_cast<float>(image - 1);
    return v;
}

float Input::mouse_x() {
    const Viewport v = placement_.read();
    const Image* page = images_.find(display_.display_page());
    return map_back(mouse_.current().x, v.left, v.scale_x, v.picture_width, page ? page->width : 0);
}

float Input::mouse_y() {
    const Viewport v = placement_.read();
    const Image* page = images_.find(display_.display_page());
    return map_back(mouse_.current().y, v.top, v.scale_y, v.picture_height, page ? page->height : 0);
}

int32_t Input::mouse_button_down(int32_t button) {
    if (button <= 0) {
        errors_.raise_runtime_error(error::illegal_function_call);
        return 0;
    }
    const uint8_t buttons = mouse_.current().buttons;
    // Button numbers map as 1 left, 2 right and 3 middle. A held button gives -1. Numbers above 3
    // give 0 without raising an error.
    switch (button) {
    case 1: return (buttons & MouseQueue::left) ? -1 : 0;
    case 2: return (buttons & MouseQueue::right) ? -1 : 0;
    case 3: return (buttons & MouseQueue::middle) ? -1 : 0;
    default: return 0;
    }
}

int32_t Input::mouse_wheel_step() {
    const uint8_t b = mouse_.current().buttons;
    const bool up = b & MouseQueue::wheel_up, down = b & MouseQueue::wheel_down;
    // A step up gives -1 and a step down gives 1. Both bits or neither give 0.
    return up && !down ? -1 : down && !up ? 1 : 0;
}

}  // namespace tav
