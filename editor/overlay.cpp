// The text overlay, drawn in every pass that found no key.
#include "editor/editor.h"

namespace tav {

void Editor::draw_text_overlay() {
    // To be filled in: lines 294 to 335.
}

}  // namespace tav
