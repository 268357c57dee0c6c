// The tile-set description "tiles/conf.txt" and the two tile tables: read at start-up and
// again by the key "u" (reload_config), the same steps under their own line numbers.
#include "editor/editor.h"

namespace tav {

const DescriptionLines Editor::start_up_lines = {
    7, 8, 9, 10, {13, 14, 15, 16, 17, 18}, 19, 88, 89, 90, 91, 92, 93, 94, 98, 99, 100, 101, 104};
const DescriptionLines Editor::reload_lines = {
    367, 368, 369, 370, {373, 374, 375, 376, 377, 378}, 379, 381, 382, 383, 384, 385, 386, 387, 391, 392, 393, 394, 397};

// Opens the description, searches for the marker and takes the six values after it. The file
// stays open for the names.
void Editor::read_description_head(const DescriptionLines& lines) {
    rt.files.open_file_number("tiles/conf.txt", FileMode::input, 1);
    st.end(lines.open);
    while (st.loop_while(lines.search_test, rt.files.file_at_end(1) != -1)) {
        rt.files.input_string_field_from_file(1, config_line);
        rt.files.end_input_statement();
        st.end(lines.search_input);
        if (st.test(lines.search_compare, strings_equal(config_line, "TILEDATA_START") != 0)) break;
    }

    Text* const fields[6] = {&config_field_1, &config_field_2, &config_field_3,
                             &config_field_4, &config_field_5, &config_field_6};
    for (int i = 0; i < 6; ++i) {
        rt.files.input_string_field_from_file(1, *fields[i]);
        rt.files.end_input_statement();
        st.end(lines.fields[i]);
    }

    grid_columns = store16(text_to_number(rt.errors, config_field_5));
    st.end(lines.values);
    grid_rows = store16(text_to_number(rt.errors, config_field_6));
    st.end(lines.values);
    adjust_even_x = store16(text_to_number(rt.errors, config_field_1));
    st.end(lines.values);
    adjust_even_y = store16(text_to_number(rt.errors, config_field_2));
    st.end(lines.values);
    adjust_odd_x = store16(text_to_number(rt.errors, config_field_3));
    st.end(lines.values);
    adjust_odd_y = store16(text_to_number(rt.errors, config_field_4));
    st.end(lines.values);
}

// Sizes both tables for the grid, fills them with "0" and 0, reads one name per cell row by
// row and closes the file.
void Editor::fill_tile_tables(const DescriptionLines& lines) {
    // The two tables are sized back to back and only then filled, so each alone may seem to fit
    // while both do not: they are weighed together, counting what the previous ones give back.
    const uint64_t needed = tile_names.bytes_for({grid_columns, grid_rows}) +
                            tile_offsets.bytes_for({grid_columns, grid_rows, 2});
    const uint64_t returned = tile_names.bytes() + tile_offsets.bytes();
    if (needed > returned && needed - returned > usable_memory()) rt.errors.out_of_storage(StorageKind::tables);
    tile_names.size({grid_columns, grid_rows});
    st.end(lines.size_names);
    tile_offsets.size({grid_columns, grid_rows, 2});
    st.end(lines.size_offsets);

    st.for_range(lines.clear_rows, loop_y, 1, grid_rows, [&] {
        st.for_range(lines.clear_columns, loop_x, 1, grid_columns, [&] {
            tile_names.store({loop_x, loop_y}, [] { return Text("0"); });
            st.end(lines.clear_name);
            tile_offsets.store({loop_x, loop_y, 1}, [] { return 0; });
            st.end(lines.clear_x);
            tile_offsets.store({loop_x, loop_y, 2}, [] { return 0; });
            st.end(lines.clear_y);
        });
    });

    st.for_range(lines.name_rows, loop_y, 1, grid_rows, [&] {
        st.for_range(lines.name_columns, loop_x, 1, grid_columns, [&] {
            rt.files.input_string_field_from_file(1, name_field);
            rt.files.end_input_statement();
            st.end(lines.name_input);
            tile_names.store({loop_x, loop_y}, [&] { return name_field; });
            st.end(lines.name_store);
        });
    });

    rt.files.close_file_number(1);
    st.end(lines.close);
}

// The key "u": the description is read again and both tables sized anew, so every offset not
// yet written to the offsets file is lost. The selection is left as it is.
void Editor::reload_config() {
    st.end(366);
    read_description_head(reload_lines);
    fill_tile_tables(reload_lines);
    st.end(398);
}

}  // namespace tav
