// Start-up, the editor's state and the main loop.
#include "editor/editor.h"

namespace tav {

Editor::Editor(Runtime& runtime)
    : bitmap_loaded(runtime.errors, {48, 16}),
      bitmap_saved(runtime.errors, {48, 16}),
      bitmap_config(runtime.errors, {48, 16}),
      tile_names(runtime.errors),
      tile_offsets(runtime.errors),
      rt(runtime),
      st(runtime.errors) {}

void Editor::editor_main() {
    start_up();
    first_placement();
    for (;;) main_loop_pass();
}

void Editor::start_up() {
    screen_width = 1280;
    st.end(1);
    screen_height = 900;
    st.end(2);
    rt.display.set_window_title("Tavrikel");
    st.end(3);
    rt.display.set_screen(rt.images.new_image(screen_width, screen_height, 32));
    st.end(4);

    selection_x = 1;
    st.end(22);
    selection_y = 1;
    st.end(23);
    offset_x = 0;
    st.end(24);
    offset_y = 0;
    st.end(25);
    tile_x0 = 0;
    st.end(26);
    tile_y0 = 0;
    st.end(27);
    tile_x1 = 0;
    st.end(28);
    tile_y1 = 0;
    st.end(29);
    background_level = 0;
    st.end(30);
    frame_counter = 0;
    st.end(31);

    fade_right_int = 0;
    st.end(87);

    drag_active = 0;
    st.end(111);
    st.end(112);  // on to the main loop
}

void Editor::first_placement() {
    st.end(179);
}

void Editor::main_loop_pass() {
    st.end(182);
    rt.display.display_frame();
    st.end(183);
    rt.display.clear_screen();
    st.end(184);
    frame_counter = wrap16(frame_counter + 1);
    st.end(189);
    if (st.test(191, frame_counter == 100)) {
        frame_counter = 0;
        st.end(191);
    }
}

}  // namespace tav
