#pragma once
// Frame presentation without GL: the three frame slots through which pictures pass from
// their builder (the housekeeping thread, later the program thread) to the main thread,
// the placement of a picture in the window, and the full-screen steps of Alt+Enter.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/image.h"

namespace tav {

enum class SlotState : int { free = 1, being_written = 2, ready = 3, shown = 4 };

struct FrameSlot {
    std::atomic<SlotState> state{SlotState::free};
    std::atomic<uint64_t> sequence{0};  // written by the builder, read by both sides
    std::unique_ptr<Colour[]> pixels;
    size_t capacity = 0;  // pixels held; only grows
    int32_t width = 0;
    int32_t height = 0;
};

enum class BuildResult { made, dropped, no_slot };

// The slots change state only by compare-and-swap, so the builder and the main thread can
// never both take one: the builder never touches a shown slot and the main thread never one
// being written.
class FrameSlots {
public:
    static constexpr int count = 3;

    // Builder side. Makes a picture of the page unless it equals the newest picture already
    // made and compare_with_newest is set. Throws std::bad_alloc when a slot cannot grow.
    BuildResult build(const Image& page, bool compare_with_newest);

    // Main thread side: the newest ready picture, newer than the one shown, becomes the shown
    // one and older pictures are freed. Returns the slot to show (nullptr when there is none)
    // and whether it is a newer picture than before.
    struct Choice {
        FrameSlot* slot = nullptr;
        bool newer = false;
    };
    Choice choose_for_display();

    const FrameSlot& slot(int i) const { return slots_[static_cast<size_t>(i)]; }
    // The newest ready or shown picture, or nullptr.
    const FrameSlot* newest() const;

private:
    // Pages are compared in blocks of this many pixels (16 KB).
    static constexpr size_t hint_block_pixels = 4096;
    bool differs_at_hint(const Colour* newest_pixels, const Colour* page, size_t n) const;
    static size_t first_difference(const Colour* a, const Colour* b, size_t n);

    std::array<FrameSlot, count> slots_;
    uint64_t next_sequence_ = 1;  // builder side only
    size_t hint_block_ = 0;       // builder side only: the block of the last change found
};

// Where a picture of fw x fh lands in a client area of ww x wh.
struct Viewport {
    int32_t left = 0;
    int32_t top = 0;
    int32_t drawn_width = 0;
    int32_t drawn_height = 0;
    float scale_x = 1;
    float scale_y = 1;
    int32_t picture_width = 0;
    int32_t picture_height = 0;
    bool smooth = false;
};

// mode 0 windowed (unscaled from the top-left corner), 1 full screen stretched, 2 full
// screen with proportions kept between black bars.
Viewport compute_viewport(int32_t fw, int32_t fh, int32_t ww, int32_t wh, int mode, bool smoothing);

// The full-screen mode with its smoothing switch and a pending request, stepped by Alt+Enter:
// windowed, stretched, stretched and smoothed, kept, kept and smoothed, windowed again.
struct FullScreen {
    int mode = 0;
    bool smoothing = false;
    int request = -1;  // -1: none pending

    // One Alt+Enter. The caller also forces the next picture.
    void step();
    bool request_pending() const { return request >= 0; }
};

}  // namespace tav
