// The Loaded, Saved and Config banners, drawn by draw_scene in every pass.
#include "editor/editor.h"

namespace tav {

void Editor::draw_banners() {
    // To be filled in: lines 449 to 507.
}

}  // namespace tav
