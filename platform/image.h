#pragma once
// Images and the image table. An image is named by a handle: minus its place in the table.
// Places 0 and 1 are never used, so handles of images are -2 and below; -1 names none.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/errors.h"

namespace tav {

using Colour = uint32_t;  // 0xAARRGGBB; in memory the bytes blue, green, red, alpha

// The widest and tallest an image can be: its width and height are kept in 16 bits.
inline constexpr int32_t largest_side = 65535;

// Pixel storage from the C heap, released by the function that matches its allocator, so that
// a decoder's own output buffer can become an image's pixels without a copy.
struct PixelRelease {
    void (*release)(void*) = std::free;
    void operator()(Colour* p) const { release(p); }
};
using PixelStorage = std::unique_ptr<Colour[], PixelRelease>;

// Storage for `count` pixels: zeroed (by calloc, which gets fresh pages from the system already
// zero, so a big image costs no clearing pass), or left as it comes for a caller that writes
// every pixel itself. Null when the memory cannot be had.
PixelStorage allocate_pixels(size_t count, bool zeroed = true);

class Image {
public:
    int32_t width = 0;
    int32_t height = 0;

    // Text and drawing state of a new 32-bit image.
    Colour foreground = 0xFFFFFFFFu;
    Colour background = 0xFF000000u;
    bool blending = true;
    int print_mode = 3;  // glyph pixels and cell background both written
    int16_t cursor_row = 1;
    int16_t cursor_column = 1;
    int16_t view_first = 1;
    int16_t view_last = 1;
    bool wrap_pending = false;
    float graphics_x = 0;
    float graphics_y = 0;
    bool text_only = false;  // the start-up text page: shown, never drawn into
    // Set once the image has been a destination of drawing or text, or the display page:
    // until then its pixels are exactly those it was made with.
    bool ever_drawn_into = false;
    // Different for every image the table takes in, so that an image can be told from a later
    // one that got the same handle.
    uint64_t serial = 0;

    // The pixels, rows from the top, each left to right. A clear of the whole image may be
    // pending (clear_to): every access through these carries it out first.
    Colour* pixel_data() {
        settle();
        return pixels_.get();
    }
    const Colour* pixel_data() const {
        settle();
        return pixels_.get();
    }
    Colour* row(int32_t y) { return pixel_data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const Colour* row(int32_t y) const { return pixel_data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    bool has_pixels() const { return pixels_ != nullptr; }
    size_t pixel_count() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }

    // Every pixel becomes c. The main loop clears the screen and then paints an opaque
    // background over all of it, so the clear is only noted here and carried out when the
    // pixels are next used, unless a fill of the whole image comes first.
    void clear_to(Colour c) {
        pending_colour_ = c;
        clear_pending_ = true;
    }
    // For a caller that is about to write every pixel: a pending clear is dropped unseen.
    Colour* overwrite_all() {
        clear_pending_ = false;
        return pixels_.get();
    }

    // Gives the pixel storage away (the image keeps its size but no pixels).
    PixelStorage take_pixels() {
        settle();
        return std::move(pixels_);
    }

private:
    friend bool give_pixels(Image& image, int32_t width, int32_t height, PixelStorage pixels);
    void settle() const {
        if (!clear_pending_) return;
        clear_pending_ = false;
        std::fill(pixels_.get(), pixels_.get() + pixel_count(), pending_colour_);
    }

    PixelStorage pixels_;
    mutable bool clear_pending_ = false;
    Colour pending_colour_ = 0;
};

// Gives an image of that size its start values and zeroed pixels; false when the pixel
// storage cannot be had.
bool allocate_image(Image& image, int32_t width, int32_t height);
// Gives an image of that size its start values and these pixels (width x height of them);
// false, and the image unchanged, when there are none.
bool give_pixels(Image& image, int32_t width, int32_t height, PixelStorage pixels);

class ImageTable {
public:
    explicit ImageTable(ErrorModel& errors) : errors_(errors) {}

    // A new 32-bit image (mode 32): its handle; -1 when its pixels cannot be had; 0 while an
    // error is pending. Width or height below 1 raises 5. The first 32-bit image builds the
    // blend tables.
    int32_t new_image(int32_t width, int32_t height, int32_t mode = 32);
    // Puts an image made elsewhere (a loaded picture, the start-up text page) into the table.
    int32_t adopt(std::unique_ptr<Image> image);
    // Frees an image; its handle is the next one given out.
    void release_image(int32_t handle);

    // The image a handle names, or nullptr.
    Image* find(int32_t handle);
    // As find, raising 258 "Invalid handle" for a handle that names no image.
    Image* require(int32_t handle);

    // Width and height; 258 and 0 for a handle of no image; 0 while an error is pending.
    int32_t image_width(int32_t handle);
    int32_t image_height(int32_t handle);

    // The image that drawing and text go to, and the one the window shows (set_screen).
    int32_t destination_handle() const { return destination_; }
    Image* destination() { return find(destination_); }
    void set_destination(int32_t handle) {
        destination_ = handle;
        if (Image* image = find(handle)) image->ever_drawn_into = true;
    }

    size_t images_in_use() const;

private:
    ErrorModel& errors_;
    std::vector<std::unique_ptr<Image>> places_{2};  // places 0 and 1 stay empty
    std::vector<int32_t> released_;                  // the most recently released first out
    int32_t destination_ = -1;
    uint64_t next_serial_ = 1;
};

}  // namespace tav
