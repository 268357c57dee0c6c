// Start-up, the editor's state and the main loop.
#include "editor/editor.h"

namespace tav {

// The tables are built from runtime.errors, not rt: rt is declared after them, so it is not yet
// bound when they are constructed.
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
    // The loop has no exit of its own; the Esc key reaches rt.errors.stop_program in handle_keys.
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

    // File 1 stays open after this call until fill_tile_tables reads the names and closes it;
    // grid_columns and grid_rows read here size those tables.
    read_description_head(start_up_lines);  // lines 7 to 19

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

    // The fills use loop_i and loop_j as their counters, the same variables draw_banner later
    // loops with.
    fill_label_bitmaps();  // lines 35 to 79

    fade_right_int = 0;
    st.end(87);

    fill_tile_tables(start_up_lines);  // lines 88 to 104

    decoration_image = wrap16(rt.image_files.load_image_file("writetile.png"));
    st.end(108);
    decoration_width = store16(rt.images.image_width(decoration_image));
    st.end(109);
    decoration_height = store16(rt.images.image_height(decoration_image));
    st.end(110);

    drag_active = 0;
    st.end(111);
    st.end(112);  // on to the main loop
}

void Editor::first_placement() {
    st.end(179);
    place_tile();
    st.end(180);
}

void Editor::main_loop_pass() {
    st.end(182);
    rt.display.display_frame();
    st.end(183);
    rt.display.clear_screen();
    st.end(184);
    draw_scene();
    st.end(185);
    advance_pulse();
    st.end(186);
    handle_keys();
    st.end(187);
    handle_mouse();
    st.end(188);
    frame_counter = wrap16(frame_counter + 1);
    st.end(189);
    // Every 100th pass the tile is placed again: its image is read anew from its file and its
    // current offsets are taken.
    if (st.test(190, frame_counter == 100)) {
        place_tile();
        st.end(190);
    }
    // This reset makes frame_counter run 1 to 100. For example, on pass 100 the tile is placed,
    // then the counter goes back to 0, so the next placement comes 100 passes later.
    if (st.test(191, frame_counter == 100)) {
        frame_counter = 0;
        st.end(191);
    }
}

}  // namespace tav
