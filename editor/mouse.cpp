// The left-button drag: every waiting mouse event is taken; while the button is held the
// selected tile's offsets follow the pointer.
#include "editor/editor.h"

namespace tav {

void Editor::handle_mouse() {
    // Only the last event of the pass counts: a click between two passes leaves no trace.
    while (st.loop_while(197, rt.input.next_mouse_event() != 0)) {
        mouse_dx = store16(static_cast<ext>(rt.input.mouse_x()) - static_cast<ext>(screen_width) / 2);
        st.end(198);
        mouse_dy = store16(static_cast<ext>(rt.input.mouse_y()) - static_cast<ext>(screen_height) / 2);
        st.end(199);
        mouse_left = wrap16(rt.input.mouse_button_down(1));
        st.end(200);
    }
    if (st.test(205, mouse_left == -1)) {
        if (st.test(206, drag_active == 0)) {
            drag_active = 1;
            st.end(207);
            drag_anchor_x = mouse_dx;
            st.end(208);
            drag_anchor_y = mouse_dy;
            st.end(209);
        }
        // Anchor plus the current position: the first pass of a drag doubles the distance
        // from the centre, and from then on the offset follows the pointer one for one.
        tile_offsets.store({selection_x, selection_y, 1}, [&] { return wrap16(drag_anchor_x + mouse_dx); });
        st.end(211);
        tile_offsets.store({selection_x, selection_y, 2}, [&] { return wrap16(drag_anchor_y + mouse_dy); });
        st.end(212);
    }
    if (st.test(214, mouse_left == 0)) {
        if (st.test(215, drag_active == 1)) {
            drag_active = 0;
            st.end(215);
        }
    }
    st.end(220);
}

}  // namespace tav
