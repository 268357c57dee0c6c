// Tile placement: loads the selected tile's image and works out its on-screen rectangle for
// the alignment mode, its offset and the odd/even centring corrections.
#include "editor/editor.h"

namespace tav {

void Editor::place_tile() {
    current_name = tile_names.read({selection_x, selection_y});
    st.end(115);

    // The image of the previous placement is released before the new one is decoded, so that
    // the handles, kept in 16 bits, are given out again and a big tile is never held twice; an
    // unchanged file takes over the previous image's pixels instead of being decoded again.
    tile_image = wrap16(rt.image_files.load_image_file_replacing(
        concatenate_strings(concatenate_strings("tiles/", current_name), ".png"), tile_image));
    st.end(116);

    tile_w2 = static_cast<double>(static_cast<int64_t>(rt.images.image_width(tile_image)) * 2);
    st.end(117);
    tile_h2 = static_cast<double>(static_cast<int64_t>(rt.images.image_height(tile_image)) * 2);
    st.end(118);
    offset_x = tile_offsets.read({selection_x, selection_y, 1});
    st.end(119);
    offset_y = tile_offsets.read({selection_x, selection_y, 2});
    st.end(120);

    if (st.test(122, rt.images.image_width(tile_image) % 2 == 1)) {
        centre_fix_x = 1 - adjust_odd_x;
        st.end(123);
    } else {
        centre_fix_x = -adjust_even_x;
        st.end(125);
    }
    if (st.test(127, rt.images.image_height(tile_image) % 2 == 1)) {
        centre_fix_y = 1 - adjust_odd_y;
        st.end(128);
    } else {
        centre_fix_y = -adjust_even_y;
        st.end(130);
    }

    if (st.test(134, align_mode == 0)) {  // MIDDLE
        tile_x0 = static_cast<double>(static_cast<ext>(screen_width) / 2 - static_cast<ext>(tile_w2) / 2 +
                                      (offset_x * 2) - static_cast<ext>(centre_fix_x));
        st.end(135);
        tile_y0 = static_cast<double>(static_cast<ext>(screen_height) / 2 - static_cast<ext>(tile_h2) / 2 +
                                      (offset_y * 2) - static_cast<ext>(centre_fix_y));
        st.end(136);
    }
    if (st.test(138, align_mode == 1)) {  // BOTTOM
        tile_x0 = static_cast<double>(static_cast<ext>(screen_width) / 2 - static_cast<ext>(tile_w2) / 2 +
                                      (offset_x * 2) - static_cast<ext>(centre_fix_x));
        st.end(139);
        tile_y0 = static_cast<double>(static_cast<ext>(screen_height) / 1.5 - static_cast<ext>(tile_h2) +
                                      (offset_y * 2) - static_cast<ext>(centre_fix_y));
        st.end(140);
    }
    if (st.test(142, align_mode == 2)) {  // BOTTOM RIGHT: no centring corrections
        tile_x0 = static_cast<double>(static_cast<ext>(screen_width) - static_cast<ext>(tile_w2) + (offset_x * 2) - 1);
        st.end(143);
        tile_y0 = static_cast<double>(static_cast<ext>(screen_height) - static_cast<ext>(tile_h2) + (offset_y * 2) - 1);
        st.end(144);
    }

    tile_x1 = static_cast<double>(static_cast<ext>(tile_x0) + static_cast<ext>(tile_w2));
    st.end(150);
    tile_y1 = static_cast<double>(static_cast<ext>(tile_y0) + static_cast<ext>(tile_h2));
    st.end(151);

    if (st.test(153, align_mode < 2)) {
        tile_x0 = static_cast<double>(static_cast<ext>(tile_x0) - 1);
        st.end(154);
        tile_x1 = static_cast<double>(static_cast<ext>(tile_x1) - 1);
        st.end(155);
    }
    // Both halves of the condition are evaluated, so a failing height counts in every mode.
    const bool even_height = rt.images.image_height(tile_image) % 2 == 0;
    if (st.test(162, even_height & (align_mode == 1))) {
        tile_y0 = static_cast<double>(static_cast<ext>(tile_y0) - 1);
        st.end(163);
        tile_y1 = static_cast<double>(static_cast<ext>(tile_y1) - 1);
        st.end(164);
    }
    st.end(177);
}

}  // namespace tav
