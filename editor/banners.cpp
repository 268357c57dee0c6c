// The Loaded, Saved and Config banners, drawn by draw_scene in every pass: a label bitmap drawn
// as a block of squares that grows from a dot, swings on an ellipse and fades out.
#include "editor/editor.h"

namespace tav {

// What sets one banner apart from the others: its lines, its timer and the two it stops, its
// swing, its speeds, its label and its colours.
struct Editor::BannerSteps {
    struct Lines {
        unsigned running, start, fade, size, others, swing_x, swing_y, timer, grow, dim, columns, rows, square;
    } lines;
    double Editor::*timer;
    double Editor::*others[2];  // stopped, in this order, when this banner starts
    // banner_dx = swing_x(banner_fade / divisor) * width; banner_y = swing_y(...) * height + ...
    double (*swing_x)(double);
    double (*swing_y)(double);
    int divisor, width, height;
    double timer_step, size_step, fade_step;
    Table<int16_t, 2> Editor::*bitmap;
    // The square's colour for its bitmap row.
    Colour (*colour)(Drawing& drawing, int16_t row, double fade);
};

namespace {

// The components that hold banner_fade go through the colour component conversion; the
// others are whole-number arithmetic.
Colour loaded_colour(Drawing& d, int16_t row, double fade) {
    return d.color_from_rgba(255 - 2 * row, 255 - 2 * row, colour_component(255 - static_cast<ext>(fade)),
                             colour_component(fade));
}
// Red from 256, not 255: the Saved label's first pass is red 1.
Colour saved_colour(Drawing& d, int16_t row, double fade) {
    return d.color_from_rgba(colour_component(256 - static_cast<ext>(fade)), 255 - row, 255 - 2 * row,
                             colour_component(fade));
}
// Blue never drops below 257 while the banner runs, so it stays at 255.
Colour config_colour(Drawing& d, int16_t row, double fade) {
    return d.color_from_rgba(255 - 2 * row, 255 - 3 * row, colour_component(512 - static_cast<ext>(fade)),
                             colour_component(fade));
}

}  // namespace

void Editor::draw_banner(const BannerSteps& b) {
    const BannerSteps::Lines& line = b.lines;
    if (!st.test(line.running, this->*b.timer > 0)) return;
    // The timer is exactly 1 only in the first pass after the key set it.
    if (st.test(line.start, this->*b.timer == 1)) {
        banner_fade = 255;
        st.end(line.fade);
        pixel_size = 0;
        st.end(line.size);
        this->*b.others[0] = 0;
        st.end(line.others);
        this->*b.others[1] = 0;
        st.end(line.others);
    }
    const double angle = static_cast<double>(static_cast<ext>(banner_fade) / b.divisor);
    banner_dx = store16(static_cast<ext>(b.swing_x(angle)) * b.width);  // through single precision
    st.end(line.swing_x);
    banner_y = static_cast<double>(static_cast<ext>(b.swing_y(angle)) * b.height +
                                   static_cast<ext>(screen_height) / 2 - pixel_size);
    st.end(line.swing_y);

    this->*b.timer = static_cast<double>(static_cast<ext>(this->*b.timer) - b.timer_step);
    st.end(line.timer);
    pixel_size = static_cast<double>(static_cast<ext>(pixel_size) + b.size_step);
    st.end(line.grow);
    banner_fade = static_cast<double>(static_cast<ext>(banner_fade) - b.fade_step);
    st.end(line.dim);

    // Once the alpha has come down to 0 the squares change nothing, so they are not drawn; the
    // loops still run as always.
    const bool visible = colour_component(banner_fade) > 0;
    const Table<int16_t, 2>& bitmap = this->*b.bitmap;
    st.for_range(line.columns, loop_i, 1, 48, [&] {
        st.for_range(line.rows, loop_j, 1, 16, [&] {
            if (st.test(line.square, bitmap.read({loop_i, loop_j}) == 1)) {
                if (visible) {
                    // Each corner is worked out in extended precision and handed to the box
                    // in single precision.
                    const ext size = pixel_size;
                    const ext left = static_cast<ext>(screen_width) / 3 - banner_dx + size * loop_i;
                    const ext top = size * loop_j + banner_y;
                    const ext bottom = size + size * loop_j + banner_y;
                    rt.drawing.draw_line_or_box(static_cast<float>(left), static_cast<float>(top),
                                                static_cast<float>(left + size), static_cast<float>(bottom),
                                                b.colour(rt.drawing, loop_j, banner_fade));
                }
                st.end(line.square);
            }
        });
    });
}

void Editor::draw_banners() {
    static constexpr BannerSteps loaded{{450, 451, 452, 453, 454, 456, 457, 459, 460, 461, 462, 463, 464},
                                       &Editor::loaded_timer, {&Editor::saved_timer, &Editor::config_timer},
                                       tav::sin, tav::cos, 40, 300, 200, 0.0007, 0.005, 0.25,
                                       &Editor::bitmap_loaded, loaded_colour};
    static constexpr BannerSteps saved{{470, 471, 472, 473, 474, 476, 477, 479, 480, 481, 482, 483, 484},
                                      &Editor::saved_timer, {&Editor::loaded_timer, &Editor::config_timer},
                                      tav::cos, tav::sin, 50, 300, 200, 0.001, 0.005, 0.25,
                                      &Editor::bitmap_saved, saved_colour};
    static constexpr BannerSteps config{{490, 491, 492, 493, 494, 496, 497, 499, 500, 501, 502, 503, 504},
                                       &Editor::config_timer, {&Editor::saved_timer, &Editor::loaded_timer},
                                       tav::sin, tav::cos, 20, 100, 100, 0.0001, 0.008, 0.15,
                                       &Editor::bitmap_config, config_colour};
    draw_banner(loaded);
    draw_banner(saved);
    draw_banner(config);
}

}  // namespace tav
