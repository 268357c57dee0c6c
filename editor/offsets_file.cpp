// The offsets file "offsets.txt": written by "w", read back by "l". One line per cell in row
// order: the two offsets, then a tile definition carrying them negated.
#include "editor/editor.h"

namespace tav {

namespace {

// Joins the pieces of a line in order.
Text joined(std::initializer_list<std::string_view> pieces) {
    Text text;
    for (const std::string_view piece : pieces) text = concatenate_strings(text, piece);
    return text;
}

}  // namespace

void Editor::save_offsets() {
    // Once a step of the save has failed (the open, a line, or putting the file in place at the
    // close), the rest writes nothing: one dialog per failed save, where a write per cell would
    // raise one more each, and the only way out of them ends the tool unsaved. A save through a
    // temporary file then leaves the old file as it was; one written in place keeps the lines
    // written before the failure.
    const ErrorsSince failure(rt.errors);
    rt.files.open_file_number("offsets.txt", FileMode::output, 1);
    st.end(340);
    if (!failure.any()) {
        st.for_range(341, loop_y, 1, grid_rows, [&] {
            st.for_range(342, loop_x, 1, grid_columns, [&] {
                neg_offset_x = wrap16(-tile_offsets.read({loop_x, loop_y, 1}));
                st.end(343);
                neg_offset_y = wrap16(-tile_offsets.read({loop_x, loop_y, 2}));
                st.end(344);
                const Text name = tile_names.read({loop_x, loop_y});
                const Text quote = string_from_character_code(rt.errors, 34);
                rt.files.print_string_to_file(
                    1, joined({integer16_to_text(tile_offsets.read({loop_x, loop_y, 1})), ",",
                               integer16_to_text(tile_offsets.read({loop_x, loop_y, 2})), ",", "tilefromtexture ", name,
                               " { file ", quote, "/tiles/", name, ".png", quote, " xoffset",
                               integer16_to_text(neg_offset_x), " yoffset ", integer16_to_text(neg_offset_y), " }"}));
                st.end(345);
                return !failure.any();
            });
            return !failure.any();
        });
    }
    // The new contents take the old file's place here, and only when every line was written.
    rt.files.close_file_number(1);
    st.end(348);
    file_failed = failure.any() ? -1 : 0;
    st.end(349);
    // A Saved banner still running from an earlier save would say that this one is safe too.
    if (st.test(349, file_failed != 0)) {
        saved_timer = 0;
        st.end(349);
    }
}

void Editor::load_offsets() {
    const ErrorsSince failure(rt.errors);
    field_x = Text();
    st.end(352);
    field_y = Text();
    st.end(352);
    field_rest = Text();
    st.end(352);
    rt.files.open_file_number("offsets.txt", FileMode::input, 1);
    const bool opened = !rt.errors.error_pending();
    st.end(353);
    // Without a file to read, the offsets stay as they are: reading on would store 0 into every
    // cell and wipe all work not yet saved. Likewise a read that fails (a pipe, a failing disk)
    // ends the load at once: the file's values go to a table of their own, which takes the
    // offsets' place only once the whole grid was read. A file that simply ends early is no
    // failure: the cells it does not cover get 0.
    if (opened) {
        Table<int16_t, 3> loaded(rt.errors, tile_offsets.upper());
        const auto field = [&](Text& destination, unsigned line) {
            rt.files.input_string_field_from_file(1, destination);
            rt.files.end_input_statement();
            st.end(line);
            return !rt.files.read_failed(1);
        };
        st.for_range(354, loop_y, 1, grid_rows, [&] {
            st.for_range(355, loop_x, 1, grid_columns, [&] {
                if (!field(field_x, 356) || !field(field_y, 357) || !field(field_rest, 358)) return false;
                loaded.store({loop_x, loop_y, 1}, [&] { return store16(text_to_number(rt.errors, field_x)); });
                st.end(359);
                loaded.store({loop_x, loop_y, 2}, [&] { return store16(text_to_number(rt.errors, field_y)); });
                st.end(360);
                return true;
            });
            return !rt.files.read_failed(1);
        });
        if (!rt.files.read_failed(1)) tile_offsets.swap(loaded);
    }
    rt.files.close_file_number(1);
    st.end(363);
    file_failed = failure.any() ? -1 : 0;
    st.end(364);
    // A Loaded banner still running from an earlier load would say that this one worked too.
    if (st.test(364, file_failed != 0)) {
        loaded_timer = 0;
        st.end(364);
    }
}

}  // namespace tav
