#include "platform/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/blend.h"

namespace tav {

namespace {

uint32_t clamp_component(int32_t value) {
    return value < 0 ? 0u : value > 255 ? 255u : static_cast<uint32_t>(value);
}

// The channel half of the half-and-half case: each channel's lowest bit dropped, then halved.
// The channels cannot carry into each other, so the two halves add without masking again.
constexpr Colour halves(Colour c) { return (c & 0x00FEFEFEu) >> 1; }

// The blending rule for a colour whose alpha is neither 0 nor 255.
inline Colour blend_translucent(Colour d, Colour s, const BlendTables& t) {
    const uint32_t a = s >> 24;
    const uint32_t alpha = t.alpha[a][d >> 24];
    if (a == 127 || a == 128) return (alpha << 24) | (halves(s) + halves(d));
    const auto& by_source = t.blend[a];
    const uint32_t r = by_source[(s >> 16) & 0xFFu][(d >> 16) & 0xFFu];
    const uint32_t g = by_source[(s >> 8) & 0xFFu][(d >> 8) & 0xFFu];
    const uint32_t b = by_source[s & 0xFFu][d & 0xFFu];
    return (alpha << 24) | (r << 16) | (g << 8) | b;
}

// The whole blending rule, with blending switched on.
inline Colour blend(Colour d, Colour s, const BlendTables& t) {
    const uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    return blend_translucent(d, s, t);
}

// Beyond 2^52 every double is already whole; corners that far out are all clipped alike, and
// the clamp keeps every later sum and difference of corners well inside 64 bits.
constexpr double corner_limit = 4503599627370496.0;  // 2^52

// A coordinate to the nearest whole number, halves to even, whatever the rounding mode.
// NaN names no pixel: false.
bool nearest_whole(double value, int64_t& out) {
    if (std::isnan(value)) return false;
    if (value >= corner_limit) {
        out = static_cast<int64_t>(corner_limit);
        return true;
    }
    if (value <= -corner_limit) {
        out = -static_cast<int64_t>(corner_limit);
        return true;
    }
    const double below = std::floor(value);
    const double fraction = value - below;  // exact
    int64_t whole = static_cast<int64_t>(below);
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
    out = whole;
    return true;
}

// A copy's corner: double, then single precision, then the nearest whole number. Doubles
// beyond the single range are held to it first (converting them is undefined).
bool copy_corner(double value, int64_t& out) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) value = largest;
    if (value < -largest) value = -largest;
    return nearest_whole(static_cast<double>(static_cast<float>(value)), out);
}

// The source index nearest to a running position, halves to even, kept inside 0..last: over
// very long spans the rounding of the sums could otherwise drift past the ends.
inline int32_t nearest_index(double position, int32_t last) {
    if (!(position > -1.0)) return 0;
    if (position >= static_cast<double>(last) + 1.0) return last;
    int32_t whole = static_cast<int32_t>(position);  // towards zero
    if (static_cast<double>(whole) > position) --whole;
    const double fraction = position - static_cast<double>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
    return std::clamp(whole, 0, last);
}

// The running position after k more additions of a positive step, exactly as k additions one
// by one leave it. Within one binade (one exponent, one sign) the sum is rounded to the same
// grid every time, so each addition adds the same amount: the step rounded to that grid (when
// the step lies exactly halfway between two grid points, the first addition rounds to an even
// point and every later one keeps it even, again by one same amount). So after three plain
// additions inside a binade the fourth and later ones are known until the position nears the
// binade's end, and that stretch is jumped in one multiplication, which is exact there. Near
// zero and near the ends of binades the additions are made one by one. A span reaching 2^52
// pixels outside the image thus costs a few hundred additions, not 2^52.
double advance_exactly(double position, double step, int64_t k) {
    while (k > 0) {
        if (k < 4) {
            position += step;
            --k;
            continue;
        }
        const double a = position + step;
        const double b = a + step;
        const double c = b + step;
        position = c;
        k -= 3;
        int ea = 0, eb = 0, ec = 0;
        std::frexp(a, &ea);
        std::frexp(b, &eb);
        std::frexp(c, &ec);
        if (a == 0 || (a < 0) != (c < 0) || ea != eb || eb != ec) continue;
        const double d = c - b;  // exact: both lie on the binade's grid
        if (d == 0) return c;    // the step is lost in rounding, now and for good
        // |c| lies in [2^(ec-1), 2^ec); keep the jump's end and the sums after it well inside.
        const double grid = std::ldexp(1.0, ec - 53);
        const double margin = 2 * (d + grid) + step;
        const double room = c > 0 ? std::ldexp(1.0, ec) - margin - c : -c - std::ldexp(1.0, ec - 1) - margin;
        if (!(room > d)) continue;
        const int64_t jump = std::min<int64_t>(static_cast<int64_t>(room / d) - 1, k);
        if (jump <= 0) continue;
        position = c + static_cast<double>(jump) * d;  // a multiple of the grid inside the binade: exact
        k -= jump;
    }
    return position;
}

// One axis of an image copy: which source index each destination pixel of the axis takes,
// for the part of the axis that lies inside the destination image.
class AxisMap {
public:
    // Corners as whole numbers, m source pixels, the destination image's size on this axis.
    // `add_first`: the column rule (the step is added before each pixel); otherwise the row
    // rule (the position grows after each row).
    AxisMap(int64_t c1, int64_t c2, int32_t m, int32_t size, bool one_to_one, bool add_first)
        : mirrored_(c2 < c1), one_to_one_(one_to_one), last_(m - 1) {
        const int64_t lo = std::min(c1, c2);
        const int64_t hi = std::max(c1, c2);
        // Pixel k (0 at the rectangle's near end) lands at lo + k, or hi - k when mirrored.
        const int64_t first = std::max<int64_t>(lo, 0);
        const int64_t last = std::min<int64_t>(hi, size - 1);
        if (first > last) return;
        visible_ = true;
        low_ = static_cast<int32_t>(first);
        count_ = static_cast<int32_t>(last - first + 1);
        const int64_t k0 = mirrored_ ? hi - last : first - lo;
        if (one_to_one_) {
            next_index_ = static_cast<int32_t>(k0);
            return;
        }
        const double s1 = -0.499999;
        const double s2 = static_cast<double>(m - 1) + 0.499999;
        const int64_t n = hi - lo + 1;
        step_ = n == 1 ? 0.0 : (s2 - s1) / static_cast<double>(n - 1);
        const double position = add_first ? (s1 - step_) + step_ : s1;
        position_ = advance_exactly(position, step_, k0);
    }

    bool visible() const { return visible_; }
    bool mirrored() const { return mirrored_; }
    // The visible destination pixels: low() to low() + count() - 1.
    int32_t low() const { return low_; }
    int32_t count() const { return count_; }

    // The source index of the next visible pixel, in the copy's own order: from the low end,
    // or from the high end on a mirrored axis.
    int32_t next() {
        if (one_to_one_) return next_index_++;
        const int32_t index = nearest_index(position_, last_);
        position_ += step_;
        return index;
    }

private:
    bool visible_ = false;
    bool mirrored_;
    bool one_to_one_;
    int32_t last_;
    int32_t low_ = 0;
    int32_t count_ = 0;
    int32_t next_index_ = 0;
    double step_ = 0.0;
    double position_ = 0.0;
};

}  // namespace

Colour Drawing::color_from_rgb(int32_t red, int32_t green, int32_t blue) {
    if (errors_.error_pending()) return 0;
    return 0xFF000000u | clamp_component(red) << 16 | clamp_component(green) << 8 | clamp_component(blue);
}

Colour Drawing::color_from_rgba(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    if (errors_.error_pending()) return 0;
    return clamp_component(alpha) << 24 | clamp_component(red) << 16 | clamp_component(green) << 8 |
           clamp_component(blue);
}

void Drawing::blend_pixel(Image& image, int32_t x, int32_t y, Colour colour) {
    Colour& pixel = image.row(y)[x];
    const uint32_t a = colour >> 24;
    if (!image.blending || a == 255) {
        pixel = colour;
    } else if (a != 0) {
        pixel = blend_translucent(pixel, colour, blend_tables());
    }
}

void Drawing::draw_line_or_box(float x1, float y1, float x2, float y2, Colour colour) {
    fill_box_float(x1, y1, x2, y2, colour);
}

void Drawing::fill_box_float(float x1, float y1, float x2, float y2, Colour colour) {
    if (errors_.error_pending()) return;
    Image* image = images_.destination();
    if (!image || image->text_only || !image->has_pixels()) return;

    int64_t ax, ay, bx, by;
    if (!nearest_whole(x1, ax) || !nearest_whole(y1, ay) || !nearest_whole(x2, bx) || !nearest_whole(y2, by))
        return;
    if (ax > bx) std::swap(ax, bx);
    if (ay > by) std::swap(ay, by);
    if (bx < 0 || ax > image->width - 1 || by < 0 || ay > image->height - 1) return;
    const int32_t left = static_cast<int32_t>(std::max<int64_t>(ax, 0));
    const int32_t right = static_cast<int32_t>(std::min<int64_t>(bx, image->width - 1));
    const int32_t top = static_cast<int32_t>(std::max<int64_t>(ay, 0));
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(by, image->height - 1));
    const size_t span = static_cast<size_t>(right - left + 1);

    const uint32_t a = colour >> 24;
    if (!image->blending || a == 255) {
        // One row written, then copied to the others. A box over the whole image replaces
        // every pixel, so a clear still pending under it need not be carried out.
        const bool whole = left == 0 && top == 0 && right == image->width - 1 && bottom == image->height - 1;
        Colour* const base = whole ? image->overwrite_all() : image->pixel_data();
        const size_t stride = static_cast<size_t>(image->width);
        Colour* first = base + static_cast<size_t>(top) * stride + static_cast<size_t>(left);
        std::fill(first, first + span, colour);
        for (int32_t y = top + 1; y <= bottom; ++y)
            std::memcpy(first + static_cast<size_t>(y - top) * stride, first, span * sizeof(Colour));
        return;
    }
    if (a == 0) return;

    ensure_blend_tables(errors_);
    const BlendTables& t = blend_tables();
    const uint8_t* alpha_row = t.alpha[a];
    if (a == 127 || a == 128) {
        const Colour half = halves(colour);
        for (int32_t y = top; y <= bottom; ++y) {
            Colour* p = image->row(y) + left;
            for (size_t i = 0; i < span; ++i) {
                const Colour d = p[i];
                p[i] = (static_cast<uint32_t>(alpha_row[d >> 24]) << 24) | (half + halves(d));
            }
        }
        return;
    }
    // The colour is the same for every pixel: one 256-entry row of the blend table per channel.
    const uint8_t* red = t.blend[a][(colour >> 16) & 0xFFu];
    const uint8_t* green = t.blend[a][(colour >> 8) & 0xFFu];
    const uint8_t* blue = t.blend[a][colour & 0xFFu];
    const auto blended = [&](Colour d) {
        return (static_cast<uint32_t>(alpha_row[d >> 24]) << 24) | (static_cast<uint32_t>(red[(d >> 16) & 0xFFu]) << 16) |
               (static_cast<uint32_t>(green[(d >> 8) & 0xFFu]) << 8) | blue[d & 0xFFu];
    };
    // Boxes mostly lie over runs of one colour (a banner's squares over the background): a
    // pixel like the one before it takes the same result without looking it up again.
    Colour last_in = image->row(top)[left];
    Colour last_out = blended(last_in);
    for (int32_t y = top; y <= bottom; ++y) {
        Colour* p = image->row(y) + left;
        for (size_t i = 0; i < span; ++i) {
            const Colour d = p[i];
            if (d != last_in) {
                last_in = d;
                last_out = blended(d);
            }
            p[i] = last_out;
        }
    }
}

void Drawing::copy_image_rectangle(double x1, double y1, double x2, double y2, int32_t source) {
    // Like the box, a copy draws nothing while an error is pending.
    if (errors_.error_pending()) return;
    const Image* from = images_.require(source);
    if (!from) return;
    Image* to = images_.destination();
    if (!to) {
        errors_.raise_runtime_error(error::invalid_handle);
        return;
    }
    if (to == from || to->text_only || from->text_only || !to->has_pixels() || !from->has_pixels()) {
        errors_.raise_runtime_error(error::illegal_function_call);
        return;
    }

    int64_t ax, ay, bx, by;
    if (!copy_corner(x1, ax) || !copy_corner(y1, ay) || !copy_corner(x2, bx) || !copy_corner(y2, by)) return;
    const int32_t m = from->width;
    const int32_t r = from->height;
    // Decided on the whole-number corners, before mirroring and clipping.
    const bool one_to_one = (ax > bx ? ax - bx : bx - ax) + 1 == m && (ay > by ? ay - by : by - ay) + 1 == r;

    AxisMap columns(ax, bx, m, to->width, one_to_one, true);
    if (!columns.visible()) return;
    AxisMap rows(ay, by, r, to->height, one_to_one, false);
    if (!rows.visible()) return;

    // Every destination row uses the same columns: their source indices are worked out once,
    // a chunk at a time, into a buffer held by this object, so the copy allocates nothing.
    // Each chunk lists its columns from left to right whichever way the axis runs.
    const bool replace = !to->blending || !from->blending;
    if (!replace) ensure_blend_tables(errors_);
    const BlendTables* t = replace ? nullptr : &blend_tables();
    const int32_t width = columns.count();
    for (int32_t done = 0; done < width;) {
        const int32_t chunk = std::min<int32_t>(width - done, static_cast<int32_t>(column_indices_.size()));
        for (int32_t i = 0; i < chunk; ++i) {
            const int32_t slot = columns.mirrored() ? chunk - 1 - i : i;
            column_indices_[static_cast<size_t>(slot)] = columns.next();
        }
        // The chunk's leftmost destination column.
        const int32_t left = columns.mirrored() ? columns.low() + width - done - chunk : columns.low() + done;

        AxisMap row_map = rows;  // each chunk walks the rows from their start again
        for (int32_t j = 0; j < row_map.count(); ++j) {
            const int32_t y = row_map.mirrored() ? row_map.low() + row_map.count() - 1 - j : row_map.low() + j;
            const Colour* in = from->row(row_map.next());
            Colour* out = to->row(y) + left;
            if (replace) {
                for (int32_t i = 0; i < chunk; ++i) out[i] = in[column_indices_[static_cast<size_t>(i)]];
            } else {
                for (int32_t i = 0; i < chunk; ++i) out[i] = blend(out[i], in[column_indices_[static_cast<size_t>(i)]], *t);
            }
        }
        done += chunk;
    }
}

}  // namespace tav
