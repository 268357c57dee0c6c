// Key commands: one key per pass moves the selection, cycles the alignment, steps the
// background, nudges the offsets, saves, loads, reloads or quits; then the tile is placed again.
#include "editor/editor.h"

namespace tav {

void Editor::handle_keys() {
    // To be filled in: lines 223 to 293, and the overlay branch when no key waits.
    draw_text_overlay();
    st.end(336);
}

}  // namespace tav
