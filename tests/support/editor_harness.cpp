/*
 * Writes one-colour PNG tiles into a test's working folder, runs the editor's start-up and
 * main-loop passes with the program thread's end turned into a false result, and finds the
 * bounding box of one colour in an image.
 */
#include "tests/support/editor_harness.h"

#include <vector>

#include "tests/support/image_fixtures.h"

namespace tav::test {

void TileSetWriter::tile(const std::string& name, int w, int h, uint32_t argb) const {
    write_png(folder.path() / "tiles" / (name + ".png"), w, h,
              std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h), argb));
}

void TileSetWriter::decoration(int w, int h, uint32_t argb) const {
    write_png(folder.path() / "writetile.png", w, h, std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h), argb));
}

template <class F>
bool EditorHarness::run(F&& step) {
    // Once the program thread has ended, every later step is refused without running, and other
    // exceptions pass through to the test.
    if (ended_) return false;
    try {
        step();
        return true;
    } catch (const ProgramThreadEnded&) {
        ended_ = true;
        return false;
    }
}

bool EditorHarness::start() {
    return run([&] {
        editor.start_up();
        editor.first_placement();
    });
}

bool EditorHarness::passes(int count) {
    return run([&] {
        for (int i = 0; i < count; ++i) editor.main_loop_pass();
    });
}

Box bounding_box(const Image& image, uint32_t argb) {
    Box b{-1, -1, -1, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.row(y)[x] == argb) {
                if (b.x0 < 0 || x < b.x0) b.x0 = x;
                // Rows are scanned from the top, so y0 is set by the first match and y1 by the
                // last; x0 and x1 keep the least and greatest column over all rows.
                if (b.y0 < 0) b.y0 = y;
                if (x > b.x1) b.x1 = x;
                b.y1 = y;
            }
    return b;
}

}  // namespace tav::test
