// Scene drawing: the background gliding toward its level, the tile at double size, the three
// fading guide bands, and the wobbling decoration image; and the pulse that animates them.
#include "editor/editor.h"

namespace tav {

namespace {
// One step of a fade toward a bound: 0.4 per pass, held at the bound.
constexpr ext fade_step = 0.4;
}  // namespace

void Editor::advance_pulse() {
    pulse_phase = static_cast<double>(static_cast<ext>(pulse_phase) + 0.005);
    st.end(401);
    pulse = tav::sin(pulse_phase);
    st.end(403);
    st.end(404);
}

// One fade's step: 0.4 toward 0 while shrinking, else toward 128, held at the bound; then its
// whole number by the 16-bit storing rule.
void Editor::step_fade(const FadeLines& lines, bool shrinking, double& fade, int16_t& whole) {
    if (st.test(lines.test, shrinking)) {
        fade = static_cast<double>(fade - fade_step);
        st.end(lines.shrink);
        if (st.test(lines.floor, fade < 0)) {
            fade = 0;
            st.end(lines.floor);
        }
    } else {
        fade = static_cast<double>(fade + fade_step);
        st.end(lines.grow);
        if (st.test(lines.ceiling, fade > 128)) {
            fade = 128;
            st.end(lines.ceiling);
        }
    }
    whole = store16(fade);
    st.end(lines.whole);
}

void Editor::draw_scene() {
    background_target = wrap16(background_level * 50);
    st.end(407);
    if (st.test(408, background_grey < background_target)) {
        background_grey = wrap16(background_grey + 1);
        st.end(408);
    }
    if (st.test(409, background_grey > background_target)) {
        background_grey = wrap16(background_grey - 1);
        st.end(409);
    }
    rt.drawing.draw_line_or_box(0, 0, screen_width, screen_height,
                                rt.drawing.color_from_rgb(background_grey, background_grey, background_grey));
    st.end(410);

    // The centre bands dim in BOTTOM RIGHT, the baseline band shows in BOTTOM, the horizontal
    // centre band in MIDDLE.
    step_fade({411, 412, 413, 415, 416, 418}, align_mode < 2, fade_right, fade_right_int);
    step_fade({420, 421, 422, 424, 425, 427}, align_mode == 1, fade_bottom, fade_bottom_int);
    step_fade({429, 430, 431, 433, 434, 436}, align_mode == 0, fade_middle, fade_middle_int);

    rt.drawing.copy_image_rectangle(static_cast<double>(static_cast<ext>(tile_x0) + 1),
                                    static_cast<double>(static_cast<ext>(tile_y0) + 1), tile_x1, tile_y1, tile_image);
    st.end(439);

    const ext band = static_cast<ext>(pulse) * 20 + 50;
    if (st.test(441, align_mode == 1)) {
        rt.drawing.draw_line_or_box(
            0, static_cast<float>(static_cast<ext>(screen_height) / 1.5 + 1), screen_width,
            static_cast<float>(static_cast<ext>(screen_height) / 1.5),
            rt.drawing.color_from_rgba(100, 100, 255, colour_component(band - fade_bottom_int)));
        st.end(442);
    }
    rt.drawing.draw_line_or_box(
        0, static_cast<float>(static_cast<ext>(screen_height) / 2 + 1), screen_width,
        static_cast<float>(static_cast<ext>(screen_height) / 2 + 2),
        rt.drawing.color_from_rgba(255, 255, 255, colour_component(band - fade_right_int - fade_middle_int)));
    st.end(445);
    rt.drawing.draw_line_or_box(static_cast<float>(static_cast<ext>(screen_width) / 2), 0,
                                static_cast<float>(static_cast<ext>(screen_width) / 2 + 1), screen_height,
                                rt.drawing.color_from_rgba(255, 255, 255, colour_component(band - fade_right_int)));
    st.end(446);

    draw_banners();  // lines 449 to 507, over everything so far

    const ext p = pulse;
    rt.drawing.copy_image_rectangle(
        static_cast<double>(p * 10), static_cast<double>((screen_height - 80) - p * 5),
        static_cast<double>(decoration_width * static_cast<ext>(1.5) + p * 20),
        static_cast<double>((screen_height - 50 + decoration_height) + p * 5), decoration_image);
    st.end(510);
    st.end(512);
}

}  // namespace tav
