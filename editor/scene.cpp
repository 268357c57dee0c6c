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

    // The centre bands dim in BOTTOM RIGHT.
    if (st.test(411, align_mode < 2)) {
        fade_right = static_cast<double>(fade_right - fade_step);
        st.end(412);
        if (st.test(413, fade_right < 0)) {
            fade_right = 0;
            st.end(413);
        }
    } else {
        fade_right = static_cast<double>(fade_right + fade_step);
        st.end(415);
        if (st.test(416, fade_right > 128)) {
            fade_right = 128;
            st.end(416);
        }
    }
    fade_right_int = store16(fade_right);
    st.end(418);

    // The baseline band shows in BOTTOM.
    if (st.test(420, align_mode == 1)) {
        fade_bottom = static_cast<double>(fade_bottom - fade_step);
        st.end(421);
        if (st.test(422, fade_bottom < 0)) {
            fade_bottom = 0;
            st.end(422);
        }
    } else {
        fade_bottom = static_cast<double>(fade_bottom + fade_step);
        st.end(424);
        if (st.test(425, fade_bottom > 128)) {
            fade_bottom = 128;
            st.end(425);
        }
    }
    fade_bottom_int = store16(fade_bottom);
    st.end(427);

    // The horizontal centre band shows in MIDDLE.
    if (st.test(429, align_mode == 0)) {
        fade_middle = static_cast<double>(fade_middle - fade_step);
        st.end(430);
        if (st.test(431, fade_middle < 0)) {
            fade_middle = 0;
            st.end(431);
        }
    } else {
        fade_middle = static_cast<double>(fade_middle + fade_step);
        st.end(433);
        if (st.test(434, fade_middle > 128)) {
            fade_middle = 128;
            st.end(434);
        }
    }
    fade_middle_int = store16(fade_middle);
    st.end(436);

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

    // The status banners are drawn here, over everything so far (lines 449 to 507).

    const ext p = pulse;
    rt.drawing.copy_image_rectangle(
        static_cast<double>(p * 10), static_cast<double>((screen_height - 80) - p * 5),
        static_cast<double>(decoration_width * static_cast<ext>(1.5) + p * 20),
        static_cast<double>((screen_height - 50 + decoration_height) + p * 5), decoration_image);
    st.end(510);
    st.end(512);
}

}  // namespace tav
