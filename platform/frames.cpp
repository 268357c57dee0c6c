#include "platform/frames.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tav {

namespace {
bool take(FrameSlot& slot, SlotState from, SlotState to) {
    return slot.state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}
}  // namespace

const FrameSlot* FrameSlots::newest() const {
    const FrameSlot* best = nullptr;
    for (const auto& s : slots_) {
        const SlotState st = s.state.load(std::memory_order_acquire);
        if ((st == SlotState::ready || st == SlotState::shown) && (!best || s.sequence > best->sequence))
            best = &s;
    }
    return best;
}

BuildResult FrameSlots::build(const Image& page, bool compare_with_newest) {
    // A free slot (the highest of several), else the oldest ready one, whose picture is then
    // never shown. The main thread may free or take slots meanwhile, so a lost race looks again;
    // with one builder and three slots a slot is always found within a few tries.
    FrameSlot* slot = nullptr;
    for (int attempt = 0; !slot && attempt < 1000; ++attempt) {
        for (int i = count - 1; i >= 0 && !slot; --i)
            if (take(slots_[static_cast<size_t>(i)], SlotState::free, SlotState::being_written))
                slot = &slots_[static_cast<size_t>(i)];
        if (slot) break;
        FrameSlot* oldest = nullptr;
        for (auto& s : slots_)
            if (s.state.load(std::memory_order_acquire) == SlotState::ready && (!oldest || s.sequence < oldest->sequence))
                oldest = &s;
        if (oldest && take(*oldest, SlotState::ready, SlotState::being_written)) slot = oldest;
    }
    if (!slot) return BuildResult::no_slot;
    slot->sequence = next_sequence_++;

    // Only an unchanged page is dropped. A page that changed since the newest picture usually
    // changed where the last change was found (an animation in one place), so that block is
    // looked at first: a difference there settles it without reading both whole pictures.
    const size_t n = page.pixel_count();
    const Colour* const source = page.pixel_data();
    if (compare_with_newest) {
        const FrameSlot* last = newest();
        if (last && last->width == page.width && last->height == page.height &&
            !differs_at_hint(last->pixels.get(), source, n)) {
            const size_t first = first_difference(last->pixels.get(), source, n);
            if (first == n) {
                slot->state.store(SlotState::free, std::memory_order_release);
                return BuildResult::dropped;
            }
            hint_block_ = first / hint_block_pixels;
        }
    }
    if (slot->capacity < n) {
        slot->pixels.reset();
        slot->capacity = 0;
        slot->pixels.reset(new Colour[n]);
        slot->capacity = n;
    }
    std::memcpy(slot->pixels.get(), source, n * sizeof(Colour));
    slot->width = page.width;
    slot->height = page.height;
    slot->state.store(SlotState::ready, std::memory_order_release);
    return BuildResult::made;
}

bool FrameSlots::differs_at_hint(const Colour* newest_pixels, const Colour* page, size_t n) const {
    const size_t start = hint_block_ * hint_block_pixels;
    if (start >= n) return false;
    const size_t length = std::min(hint_block_pixels, n - start);
    return std::memcmp(newest_pixels + start, page + start, length * sizeof(Colour)) != 0;
}

// The index of the first pixel that differs, or n: whole blocks by memcmp, then the pixel.
size_t FrameSlots::first_difference(const Colour* a, const Colour* b, size_t n) {
    size_t at = 0;
    while (at < n) {
        const size_t length = std::min(hint_block_pixels, n - at);
        if (std::memcmp(a + at, b + at, length * sizeof(Colour)) != 0) {
            while (a[at] == b[at]) ++at;
            return at;
        }
        at += length;
    }
    return n;
}

FrameSlots::Choice FrameSlots::choose_for_display() {
    FrameSlot* shown = nullptr;
    for (auto& s : slots_)
        if (s.state.load(std::memory_order_acquire) == SlotState::shown) shown = &s;
    const uint64_t floor = shown ? shown->sequence.load() : 0;

    // The newest ready picture newer than the shown one; the builder may take a ready slot
    // back at any moment, so the hand-over is a compare-and-swap that can lose.
    for (;;) {
        FrameSlot* best = nullptr;
        for (auto& s : slots_)
            if (s.state.load(std::memory_order_acquire) == SlotState::ready && s.sequence > floor &&
                (!best || s.sequence > best->sequence))
                best = &s;
        if (!best) return {shown, false};
        const uint64_t chosen = best->sequence;
        if (!take(*best, SlotState::ready, SlotState::shown)) continue;
        for (auto& s : slots_) {
            if (&s == best || s.sequence >= chosen) continue;
            if (!take(s, SlotState::ready, SlotState::free)) take(s, SlotState::shown, SlotState::free);
        }
        return {best, true};
    }
}

Viewport compute_viewport(int32_t fw, int32_t fh, int32_t ww, int32_t wh, int mode, bool smoothing) {
    Viewport v;
    v.picture_width = fw;
    v.picture_height = fh;
    v.drawn_width = fw;
    v.drawn_height = fh;
    const bool scaling = mode == 1 || mode == 2;
    if ((fw == ww && fh == wh) || !scaling || fw < 1 || fh < 1 || ww < 1 || wh < 1) return v;

    const float pw = static_cast<float>(static_cast<double>(ww) / wh);
    const float pf = static_cast<float>(static_cast<double>(fw) / fh);
    v.drawn_width = ww;
    v.drawn_height = wh;
    if (mode == 2 && pw != pf) {
        if (pw > pf) {
            v.drawn_width = static_cast<int32_t>(static_cast<long double>(wh) * pf);
            v.left = ww / 2 - v.drawn_width / 2;
        } else {
            v.drawn_height = static_cast<int32_t>(static_cast<long double>(ww) / pf);
            v.top = wh / 2 - v.drawn_height / 2;
        }
    }
    v.scale_x = static_cast<float>(v.drawn_width) / static_cast<float>(fw);
    v.scale_y = static_cast<float>(v.drawn_height) / static_cast<float>(fh);
    v.smooth = smoothing;
    return v;
}

void FullScreen::step() {
    int m = request_pending() ? request : mode;
    if (m == 2 && smoothing) {
        m = 0;  // smoothing stays on; it means nothing in a window
    } else if (!smoothing && m != 0) {
        smoothing = true;
    } else {
        m = m + 1;
        smoothing = false;
    }
    if (m != mode) request = m;
}

}  // namespace tav
