// Key commands: one key per pass moves the selection, cycles the alignment, steps the
// background, nudges the offsets, saves, loads, reloads or quits; then the tile is placed again.
#include "editor/editor.h"

namespace tav {

namespace {
// An extended key: character 0 and the scan-code character.
Text extended_key(char scan) { return Text{'\0', scan}; }
}  // namespace

void Editor::handle_keys() {
    key = rt.input.read_key_string();
    st.end(224);
    if (st.test(225, strings_differ(key, "") != 0)) {
        // Every test runs, whether an earlier one matched or not; at most one can match.
        if (st.test(226, strings_equal(key, Text(1, '\x1b')) != 0)) rt.errors.stop_program();  // Esc: nothing saved

        if (st.test(227, strings_equal(key, extended_key('K')) != 0)) {  // Left
            selection_x = wrap16(selection_x - 1);
            st.end(228);
            if (st.test(229, selection_x < 1)) {
                selection_x = grid_columns;
                st.end(229);
            }
        }
        if (st.test(231, strings_equal(key, extended_key('H')) != 0)) {  // Up
            selection_y = wrap16(selection_y - 1);
            st.end(232);
            if (st.test(233, selection_y < 1)) {
                selection_y = grid_rows;
                st.end(233);
            }
        }
        if (st.test(235, strings_equal(key, extended_key('M')) != 0)) {  // Right
            selection_x = wrap16(selection_x + 1);
            st.end(236);
            if (st.test(237, selection_x > grid_columns)) {
                selection_x = 1;
                st.end(237);
            }
        }
        if (st.test(239, strings_equal(key, extended_key('P')) != 0)) {  // Down
            selection_y = wrap16(selection_y + 1);
            st.end(240);
            if (st.test(241, selection_y > grid_rows)) {
                selection_y = 1;
                st.end(241);
            }
        }
        if (st.test(243, strings_equal(key, " ") != 0)) {  // MIDDLE, BOTTOM, BOTTOM RIGHT, MIDDLE ...
            if (st.test(244, align_mode < 3)) {
                align_mode = wrap16(align_mode + 1);
                st.end(245);
                if (st.test(246, align_mode == 3)) {
                    align_mode = 0;
                    st.end(246);
                }
            }
        }
        // Saved and Loaded play only after file work that met no error: a banner after a failed
        // save would tell the user the work is safe when it is not.
        if (st.test(251, strings_equal(key, "w") != 0)) {
            save_offsets();
            st.end(252);
            if (st.test(253, file_failed == 0)) {
                saved_timer = 1;
                st.end(253);
            }
        }
        if (st.test(255, strings_equal(key, "l") != 0)) {
            load_offsets();
            st.end(256);
            if (st.test(257, file_failed == 0)) {
                loaded_timer = 1;
                st.end(257);
            }
        }
        // The reload has changed the tables whatever it met: its banner always plays.
        if (st.test(259, strings_equal(key, "u") != 0)) {
            reload_config();
            st.end(260);
            config_timer = 1;
            st.end(261);
        }
        if (st.test(263, strings_equal(key, "+") != 0)) {
            if (st.test(264, background_level < 3)) {
                background_level = wrap16(background_level + 1);
                st.end(264);
            }
        }
        if (st.test(266, strings_equal(key, "-") != 0)) {
            if (st.test(267, background_level >= 1)) {
                background_level = wrap16(background_level - 1);
                st.end(267);
            }
        }
        // The number pad nudges the selected tile's offsets; they wrap in 16 bits silently.
        if (st.test(274, strings_equal(key, "4") != 0)) {
            tile_offsets.store({selection_x, selection_y, 1},
                               [&] { return wrap16(tile_offsets.read({selection_x, selection_y, 1}) - 1); });
            st.end(275);
        }
        if (st.test(277, strings_equal(key, "8") != 0)) {
            tile_offsets.store({selection_x, selection_y, 2},
                               [&] { return wrap16(tile_offsets.read({selection_x, selection_y, 2}) - 1); });
            st.end(278);
        }
        if (st.test(280, strings_equal(key, "5") != 0)) {
            tile_offsets.store({selection_x, selection_y, 1}, [] { return int16_t{0}; });
            st.end(281);
            tile_offsets.store({selection_x, selection_y, 2}, [] { return int16_t{0}; });
            st.end(282);
        }
        if (st.test(285, strings_equal(key, "6") != 0)) {
            tile_offsets.store({selection_x, selection_y, 1},
                               [&] { return wrap16(tile_offsets.read({selection_x, selection_y, 1}) + 1); });
            st.end(286);
        }
        if (st.test(288, strings_equal(key, "2") != 0)) {
            tile_offsets.store({selection_x, selection_y, 2},
                               [&] { return wrap16(tile_offsets.read({selection_x, selection_y, 2}) + 1); });
            st.end(289);
        }
        // Every key, known or not, places the tile again.
        place_tile();
        st.end(293);
    } else {
        draw_text_overlay();  // lines 294 to 335
    }
    st.end(336);
}

}  // namespace tav
