#pragma once
// The screen image and its presentation, seen from the program thread: the window title,
// the display page, clearing it, and handing finished pictures to the window through the
// frame slots. Until the first display_frame the housekeeping thread makes the pictures.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/frames.h"
#include "platform/image.h"

namespace tav {

enum class AutomaticDisplay : int { on, switching_off, off };

class Display {
public:
    // threaded: a housekeeping thread makes the automatic pictures; without one (the
    // headless runtime) the first display_frame makes its picture itself.
    Display(ErrorModel& errors, ImageTable& images, bool threaded);

    // The blank 80 x 25 text page that the window shows until set_screen.
    void make_start_page();

    // Operations the editor calls (program thread).
    void set_window_title(std::string_view title);
    void set_screen(int32_t handle);
    void clear_screen();
    void display_frame();

    // A picture of the display page in a frame slot.
    void build_software_frame();
    // The housekeeping thread's picture, while automatic display is on.
    void make_automatic_picture();

    // The housekeeping thread's sleep between passes; it ends early once the first display_frame
    // waits for a picture, so that the wait is not a whole pass or two.
    void housekeeping_sleep(std::chrono::milliseconds duration);
    bool picture_awaited() const { return automatic.load(std::memory_order_acquire) == AutomaticDisplay::switching_off; }

    // The title for the window: true (with the text) when it changed since `seen`.
    bool title_changed(uint64_t& seen, std::string& title);

    int32_t display_page() const { return page_.load(std::memory_order_acquire); }
    FrameSlots& slots() { return slots_; }

    std::atomic<AutomaticDisplay> automatic{AutomaticDisplay::on};
    std::atomic<bool> force_picture{false};    // set by every full-screen step
    std::atomic<bool> previous_picture{false};  // a picture of this page exists

private:
    ErrorModel& errors_;
    ImageTable& images_;
    const bool threaded_;
    FrameSlots slots_;
    std::atomic<int32_t> page_{-1};
    // The page itself, for the housekeeping thread's pictures: the program thread may grow the
    // image table at any time, so that thread must not look the page up in it.
    std::atomic<const Image*> page_image_{nullptr};
    // set_screen holds the housekeeping thread's picture making while it changes the page.
    std::atomic<bool> hold_{false};
    std::atomic<bool> picture_busy_{false};

    std::mutex wake_mutex_;
    std::condition_variable wake_;

    std::mutex title_mutex_;  // the title is set rarely and read by the main thread's timer
    std::string title_;
    std::atomic<uint64_t> title_generation_{0};
};

}  // namespace tav
