#pragma once
// Drawing into the destination image: colour values, the blending rule, filled boxes and
// stretched image copies.
#include <array>
#include <cstdint>

#include "platform/image.h"

namespace tav {

class Drawing {
public:
    Drawing(ErrorModel& errors, ImageTable& images) : errors_(errors), images_(images) {}

    // Components are clamped to 0..255; 0 while an error is pending.
    Colour color_from_rgb(int32_t red, int32_t green, int32_t blue);
    Colour color_from_rgba(int32_t red, int32_t green, int32_t blue, int32_t alpha);

    // The filled-box form, the only one the editor uses.
    void draw_line_or_box(float x1, float y1, float x2, float y2, Colour colour);
    // Corners rounded half to even, sorted, both inclusive, clipped; blended pixel by pixel.
    void fill_box_float(float x1, float y1, float x2, float y2, Colour colour);
    // The whole source image into the destination rectangle, stretched or mirrored as the
    // corners ask, clipped without shifting. Nothing is drawn while an error is pending; 258
    // for a handle of no image; 5 for a copy onto itself or to or from the start-up text page.
    void copy_image_rectangle(double x1, double y1, double x2, double y2, int32_t source);
    // One pixel by the blending rule; the caller keeps (x, y) inside the image. A translucent
    // colour reads the blend tables, which the first 32-bit image has built.
    static void blend_pixel(Image& image, int32_t x, int32_t y, Colour colour);

private:
    ErrorModel& errors_;
    ImageTable& images_;
    // The source columns of one chunk of destination columns, reused by every copy.
    std::array<int32_t, 1024> column_indices_{};
};

}  // namespace tav
