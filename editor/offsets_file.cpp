// The offsets file "offsets.txt": written by "w", read back by "l".
#include "editor/editor.h"

namespace tav {

void Editor::save_offsets() {
    // To be filled in: lines 340 to 349.
    st.end(349);
}

void Editor::load_offsets() {
    // To be filled in: lines 352 to 364.
    st.end(364);
}

}  // namespace tav
