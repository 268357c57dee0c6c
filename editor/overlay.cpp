// The text overlay, drawn in every pass that found no key: the offsets and the alignment at
// the top, the selection, the tile's name and its doubled size below, in colours that pulse.
#include <string>

#include "editor/editor.h"

namespace tav {

void Editor::draw_text_overlay() {
    TextOutput& text = rt.text;
    Drawing& draw = rt.drawing;

    hud_level = store16(static_cast<ext>(pulse) * 40 + 200);
    st.end(295);
    text.set_colors(draw.color_from_rgba(192, 192, hud_level, 255), 0, 0, 1);
    st.end(296);
    text.locate_cursor(5, 1, 0, 0, 0, 3);
    st.end(297);
    text.print_line("Selection X: " + integer16_to_text(selection_x) + "/" + config_field_5);
    st.end(298);
    text.print_line("Selection Y: " + integer16_to_text(selection_y) + "/" + config_field_6);
    st.end(299);
    // A selection outside the names (after a reload shrank the grid) raises 9 here, and the
    // line is then not printed.
    text.print_line("Tile number:  " + tile_names.read({selection_x, selection_y}));
    st.end(300);

    text.set_colors(draw.color_from_rgba(hud_level, 0, 0, 255), 0, 0, 1);
    st.end(301);
    text.locate_cursor(8, 14, 0, 0, 0, 3);
    st.end(302);
    text.print_line(double_to_text(tile_w2) + "x" + trim_leading_spaces(double_to_text(tile_h2)));
    st.end(303);

    // The sum is a plain integer; the colour clamps it at 255.
    text.set_colors(draw.color_from_rgba(192, 192, static_cast<int32_t>(hud_level) + 30, 255), 0, 0, 1);
    st.end(306);
    text.locate_cursor(1, 1, 0, 0, 0, 3);
    st.end(308);
    text.print_line("OFFSET:    X    |    Y");
    st.end(309);
    text.locate_cursor(2, 11, 0, 0, 0, 3);
    st.end(310);
    text.print_line(integer16_to_text(offset_x) + " ");
    st.end(311);
    text.locate_cursor(2, 21, 0, 0, 0, 3);
    st.end(312);
    text.print_line(integer16_to_text(offset_y) + " ");
    st.end(313);

    text.set_colors(draw.color_from_rgba(192, hud_level, 192, 255), 0, 0, 1);
    st.end(325);
    hud_col = store16(static_cast<ext>(screen_width) / 9);
    st.end(326);
    hud_col = store16(static_cast<ext>(hud_col) / 2);
    st.end(327);
    text.locate_cursor(1, static_cast<int32_t>(hud_col) + 4, 0, 0, 0, 3);
    st.end(328);
    // The three texts are equally long, so each covers the cells the others left.
    if (st.test(329, align_mode == 0)) {
        text.print_line("ALIGN: MIDDLE        ");
        st.end(329);
    }
    if (st.test(330, align_mode == 1)) {
        text.print_line("ALIGN: BOTTOM        ");
        st.end(330);
    }
    if (st.test(331, align_mode == 2)) {
        text.print_line("ALIGN: BOTTOM RIGHT  ");
        st.end(331);
    }
    text.locate_cursor(2, hud_col, 0, 0, 0, 3);
    st.end(332);
    text.set_colors(draw.color_from_rgba(255, 255, 255, colour_component(abs_of_double(pulse * 64) + 64)), 0, 0, 1);
    st.end(333);
    text.print_line("Press <space> to change");
    st.end(334);
}

}  // namespace tav
