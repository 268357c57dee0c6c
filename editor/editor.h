#pragma once
// The tile offset editor: its variables and tables, named as the tool names them, and its
// routines. Every statement carries the tool's own line number and ends with the
// end-of-statement check of that line.
#include <cstdint>

#include "editor/statements.h"
#include "platform/numbers.h"
#include "platform/runtime.h"

namespace tav {

// Lines of the reading of the tile-set description: start-up and the key "u" run the same
// steps under their own line numbers.
struct DescriptionLines {
    unsigned open, search_test, search_input, search_compare;
    unsigned fields[6];
    unsigned values;
    unsigned size_names, size_offsets;
    unsigned clear_rows, clear_columns, clear_name, clear_x, clear_y;
    unsigned name_rows, name_columns, name_input, name_store;
    unsigned close;
};

// Lines of one guide band's fade.
struct FadeLines {
    unsigned test, shrink, floor, grow, ceiling, whole;
};

class Editor {
public:
    explicit Editor(Runtime& runtime);

    // The program thread's whole work: start-up, the first placement, then the main loop for
    // as long as the process lives.
    [[noreturn]] void editor_main();

    // The same, a step at a time, for the headless runtime.
    void start_up();          // lines 1 to 112
    void first_placement();   // lines 179 and 180
    void main_loop_pass();    // lines 182 to 191

    // Subroutines.
    void place_tile();
    void draw_scene();
    void advance_pulse();
    void reload_config();
    void handle_keys();    // lines 223 to 336: one key, or the text overlay
    void handle_mouse();   // lines 197 to 220: the left-button drag
    void save_offsets();   // lines 340 to 349
    void load_offsets();   // lines 352 to 364

    // ---- The editor's variables and tables, in the order of declaration ----
    int16_t screen_width = 0;
    int16_t screen_height = 0;
    Text config_line;
    Text config_field_1, config_field_2, config_field_3, config_field_4;
    Text config_field_5, config_field_6;
    int16_t grid_columns = 0, grid_rows = 0;
    int16_t adjust_even_x = 0, adjust_even_y = 0, adjust_odd_x = 0, adjust_odd_y = 0;
    int16_t selection_x = 0, selection_y = 0;
    int16_t offset_x = 0, offset_y = 0;
    double tile_x0 = 0, tile_y0 = 0, tile_x1 = 0, tile_y1 = 0;
    int16_t background_level = 0;
    int16_t frame_counter = 0;
    Table<int16_t, 2> bitmap_loaded;
    int16_t loop_i = 0;
    int16_t loop_j = 0;
    int16_t data_value = 0;
    Table<int16_t, 2> bitmap_saved;
    Table<int16_t, 2> bitmap_config;
    int16_t fade_right_int = 0;
    TextTable<2> tile_names;
    Table<int16_t, 3> tile_offsets;
    int16_t loop_y = 0, loop_x = 0;
    Text name_field;
    int16_t decoration_image = 0;
    int16_t decoration_width = 0, decoration_height = 0;
    int16_t drag_active = 0;
    Text current_name;
    int16_t tile_image = 0;
    double tile_w2 = 0, tile_h2 = 0;
    double centre_fix_x = 0, centre_fix_y = 0;
    int16_t align_mode = 0;
    int16_t mouse_dx = 0, mouse_dy = 0;
    int16_t mouse_left = 0;
    int16_t drag_anchor_x = 0, drag_anchor_y = 0;
    Text key;
    double saved_timer = 0, loaded_timer = 0, config_timer = 0;
    int16_t hud_level = 0;
    double pulse = 0;
    int16_t hud_col = 0;
    int16_t neg_offset_x = 0, neg_offset_y = 0;
    Text field_x, field_rest, field_y;
    // -1 when the last save or load met an error, else 0: its banner plays only after work
    // that succeeded.
    int16_t file_failed = 0;
    double pulse_phase = 0;
    int16_t background_target = 0, background_grey = 0;
    double fade_right = 0, fade_bottom = 0, fade_middle = 0;
    int16_t fade_bottom_int = 0, fade_middle_int = 0;
    double banner_fade = 0, pixel_size = 0;
    int16_t banner_dx = 0;
    double banner_y = 0;

    static const DescriptionLines start_up_lines;
    static const DescriptionLines reload_lines;

private:
    void fill_label_bitmaps();  // lines 35 to 79
    void draw_banners();        // lines 449 to 507 of draw_scene
    struct BannerSteps;
    void draw_banner(const BannerSteps& banner);  // one banner's block of draw_banners
    void draw_text_overlay();   // lines 294 to 335 of handle_keys

    void read_description_head(const DescriptionLines& lines);
    void fill_tile_tables(const DescriptionLines& lines);
    void step_fade(const FadeLines& lines, bool shrinking, double& fade, int16_t& whole);

    Runtime& rt;
    Statements st;
};

}  // namespace tav
