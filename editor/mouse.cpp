// The left-button drag: every waiting mouse event is taken; while the button is held the
// selected tile's offsets follow the pointer.
#include "editor/editor.h"

namespace tav {

void Editor::handle_mouse() {
    // To be filled in: lines 197 to 220.
    st.end(220);
}

}  // namespace tav
