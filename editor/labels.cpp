// The three label bitmaps of the status banners, filled at start-up.
#include "editor/editor.h"

namespace tav {

void Editor::fill_label_bitmaps() {
    // To be filled in: lines 35 to 79.
}

}  // namespace tav
