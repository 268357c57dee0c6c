// The three label bitmaps of the status banners, filled at start-up from the tool's own bitmap
// data.
#include <array>
#include <string_view>

#include "editor/editor.h"

namespace tav {

namespace {

using Picture = std::array<std::string_view, 16>;

// The bitmap data, one block per label in the order the fills read them: 48 columns by 16
// rows, row 1 at the top and column 1 at the left, "#" for a lit cell and "." for a dark one.
constexpr std::array<Picture, 3> label_data = {{
    // Loaded
    {"................................................",
     "................................................",
     ".###.........................###.............###",
     ".###.........................###.............###",
     ".###.........................###.............###",
     ".###......#####...#####...######..####....######",
     ".###.....###.###......##.###.###.###.###.###.###",
     ".###.....###.###......##.###.###.###.###.###.###",
     ".###.....###.###..######.###.###.######..###.###",
     ".###.....###.###.####.##.###.###.###.....###.###",
     ".###.....###.###.####.##.###.###.###.....###.###",
     ".###.....###.###.####.##.###.###.###.....###.###",
     ".#######..#####...######..######..######..######",
     "................................................",
     "................................................",
     "................................................"},
    // Saved
    {"................................................",
     "................................................",
     "..######.............................###........",
     ".###..##.............................###........",
     ".###.................................###........",
     ".###......#####..###.###..####....######........",
     "..######.....###.###.###.###.###.###.###........",
     "......##.....###.###.###.###.###.###.###........",
     "......##..######.###.###.######..###.###........",
     "......##.###.###..#####..###.....###.###........",
     "......##.###.###..#####..###.....###.###........",
     ".###..##.###.###...###...###.....###.###........",
     "..######..######...###....######..######........",
     "................................................",
     "................................................",
     "................................................"},
    // Config over Load
    {"................................................",
     "................................................",
     "..######..#####..######...####.#####..######....",
     ".###..##.###.###.###.###.###....###..###.###....",
     ".###.....###.###.###.###.####...###..###.###....",
     ".###.....###.###.###.###.###....###..###.###....",
     ".###..##.###.###.###.###.###....###...######....",
     "..######..#####..###.###.###...#####.....###....",
     "......................................#####.....",
     "................................................",
     "............###......#####...#####......###.....",
     "............###.....###.###.....###.....###.....",
     "............###.....###.###.....###..######.....",
     "............###.....###.###..######.###.###.....",
     "............###.....###.###.###.###.###.###.....",
     "............#######..#####...######..######....."},
}};

static_assert([] {
    for (const Picture& picture : label_data)
        for (std::string_view row : picture)
            if (row.size() != 48 || row.find_first_not_of("#.") != std::string_view::npos) return false;
    return true;
}());

// Reads the bitmap data one value at a time, in the order the fills take it: each block is its
// upper half (rows 1 to 8) and then its lower half, each half column by column and each column
// from the half's top row down.
class BitmapData {
public:
    static constexpr int values_per_block = 768;

    void restore(int block) { position_ = block * values_per_block; }

    int read() {
        const int block = position_ / values_per_block;
        const int k = position_ % values_per_block;
        if (block >= static_cast<int>(label_data.size())) return 0;  // the fills never read past the data
        ++position_;
        const int column = (k % 384) / 8;
        const int row = k % 8 + 8 * (k / 384);
        return label_data[static_cast<size_t>(block)][static_cast<size_t>(row)][static_cast<size_t>(column)] == '#';
    }

private:
    int position_ = 0;
};

// Lines of one label's fill.
struct LabelLines {
    unsigned restore;
    unsigned upper_columns, upper_rows, upper_take, upper_store;
    unsigned lower_columns, lower_rows, lower_take, lower_store;
};

}  // namespace

void Editor::fill_label_bitmaps() {
    BitmapData data;
    // One label: its block's upper half into rows 1 to 8, then its lower half into rows 9 to 16.
    const auto fill = [&](Table<int16_t, 2>& bitmap, int block, const LabelLines& lines) {
        data.restore(block);
        st.end(lines.restore);
        st.for_range(lines.upper_columns, loop_i, 1, 48, [&] {
            st.for_range(lines.upper_rows, loop_j, 1, 8, [&] {
                data_value = static_cast<int16_t>(data.read());
                st.end(lines.upper_take);
                bitmap.store({loop_i, loop_j}, [&] { return data_value; });
                st.end(lines.upper_store);
            });
        });
        st.for_range(lines.lower_columns, loop_i, 1, 48, [&] {
            st.for_range(lines.lower_rows, loop_j, 1, 8, [&] {
                data_value = static_cast<int16_t>(data.read());
                st.end(lines.lower_take);
                bitmap.store({loop_i, loop_j + 8}, [&] { return data_value; });
                st.end(lines.lower_store);
            });
        });
    };
    fill(bitmap_loaded, 0, {37, 38, 39, 40, 41, 44, 45, 46, 47});
    fill(bitmap_saved, 1, {53, 54, 55, 56, 57, 60, 61, 62, 63});
    fill(bitmap_config, 2, {69, 70, 71, 72, 73, 76, 77, 78, 79});
}

}  // namespace tav
