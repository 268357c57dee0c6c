#pragma once
// Keyboard and mouse input: the key buffer and the mouse event queue, filled on the main
// thread by the window's callbacks and read on the program thread by the editor. Neither side
// takes a lock: each queue has one producer and one consumer, and their positions are atomics.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/errors.h"
#include "platform/frames.h"
#include "platform/key_table.h"
#include "platform/numbers.h"

namespace tav {

class Display;
class ImageTable;

// 16 slots holding at most 15 keys. The producer writes a slot before it moves the write
// position on; the consumer reads a slot before it moves the read position on.
class KeyBuffer {
public:
    static constexpr uint8_t slots = 16;
    // False (and the key is lost) when 15 keys already wait.
    bool push(KeyPair pair);
    std::optional<KeyPair> pop();

private:
    std::array<KeyPair, slots> slots_{};
    std::atomic<uint8_t> read_{0};
    std::atomic<uint8_t> write_{0};
};

struct MouseEvent {
    int16_t x = 0;
    int16_t y = 0;
    uint8_t buttons = 0;  // MouseQueue's bits
};

// 65536 events. The event at the read position is the current one; the events after it, up
// to and including the one at the write position, wait. At most 65535 can wait: an event
// that arrives when the queue is full is dropped (the waiting ones stay as they are), but the
// button state it carried still counts as the previous state for the events that follow, so
// the first event that fits again reports the buttons as they really are.
class MouseQueue {
public:
    static constexpr uint32_t size = 65536;
    static constexpr uint8_t left = 1, right = 2, middle = 4, wheel_up = 8, wheel_down = 16;

    MouseQueue() : events_(std::make_unique<MouseEvent[]>(size)) {}

    // Producer (main thread).
    bool push(MouseEvent event);
    // The button state of the newest event queued (or dropped), for the next one.
    uint8_t previous_buttons() const { return previous_buttons_; }

    // Consumer (program thread): moves to the next waiting event; false when none waits.
    bool next();
    const MouseEvent& current() const { return current_; }

private:
    std::unique_ptr<MouseEvent[]> events_;
    std::atomic<uint32_t> read_{0};
    std::atomic<uint32_t> write_{0};
    MouseEvent current_;            // consumer side: a copy of the event at the read position
    uint8_t previous_buttons_ = 0;  // producer side
};

// Where the newest picture lies in the window, published by the main thread at every redisplay
// and read by the program thread's mouse_x and mouse_y. A sequence count makes the reader
// retry while a new placement is being written; the writer never waits.
class SharedPlacement {
public:
    void publish(const Viewport& v);
    Viewport read() const;

private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<int32_t> left_{0}, top_{0}, picture_width_{0}, picture_height_{0};
    std::atomic<float> scale_x_{1}, scale_y_{1};
};

// The set of key codes counted as held down, one bit per code. Changed by the main thread and,
// for the lock keys, by the housekeeping thread.
class HeldKeys {
public:
    void add(int32_t code);
    void remove(int32_t code);
    bool has(int32_t code) const;
    ModifierState modifiers() const;
    // Brings Shift, Ctrl and Alt in line with the state a key event reports, in case a press
    // or release went to another window: a modifier found down counts as its left key, one
    // found up is removed on both sides.
    void follow_modifiers(ModifierState down);

private:
    static size_t bit(int32_t code) {
        return code < 65536 ? static_cast<size_t>(code) : static_cast<size_t>(65536 + (code - key::left_shift));
    }
    static constexpr size_t bits = 65536 + (key::last - key::left_shift + 1);
    std::array<std::atomic<uint64_t>, (bits + 63) / 64> words_{};
};

class Input {
public:
    Input(ErrorModel& errors, Display& display, ImageTable& images)
        : errors_(errors), display_(display), images_(images) {}
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // ---- Window side ----
    // A key went down or up (main thread; the lock keys also from the housekeeping thread).
    void handle_key_press(int32_t code);
    void handle_key_release(int32_t code);
    // Alt+Enter: the window side's full-screen step (main thread). Left unset, the step only
    // forces the next picture.
    std::function<void()> full_screen_step;

    // Mouse callbacks (main thread). button: 0 left, 1 middle, 2 right (freeglut's numbers);
    // direction: positive for a step away from the user.
    void mouse_button(int button, bool down, int x, int y);
    void mouse_motion(int x, int y);
    void mouse_wheel(int direction);
    // Published by the window side at every redisplay.
    void set_frame_placement(const Viewport& v) { placement_.publish(v); }

    // ---- Operations the editor calls (program thread) ----
    Text read_key_string();
    int32_t next_mouse_event() { return mouse_.next() ? -1 : 0; }
    float mouse_x();
    float mouse_y();
    int32_t mouse_button_down(int32_t button);
    int32_t mouse_wheel_step();

    HeldKeys held;
    KeyBuffer keys;

private:
    float map_back(int32_t position, int32_t margin, float scale, int32_t picture, int32_t image) const;

    ErrorModel& errors_;
    Display& display_;
    ImageTable& images_;
    MouseQueue mouse_;
    SharedPlacement placement_;
    int16_t pointer_x_ = 0, pointer_y_ = 0;  // the last known pointer position (main thread)
};

}  // namespace tav
