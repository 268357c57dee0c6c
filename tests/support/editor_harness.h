#pragma once
// The editor on the headless runtime: a tile set in a temporary working folder, start-up, and
// passes of the main loop one at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/support/headless.h"

namespace tav::test {

// A tile set written into the working folder.
struct TileSetWriter {
    const TempFolder& folder;
    void conf(const std::string& text) const { folder.write("tiles/conf.txt", text); }
    // A tile picture of one colour (0xAARRGGBB).
    void tile(const std::string& name, int w, int h, uint32_t argb) const;
    void decoration(int w, int h, uint32_t argb) const;
};

class EditorHarness {
public:
    EditorHarness() = default;

    // Start-up and the first placement; false when the program thread ended on the way.
    bool start();
    // Passes of the main loop; false when the program thread ended on the way.
    bool passes(int count);
    bool ended() const { return ended_; }

    // The screen image the editor draws into.
    Image& screen() { return *h.rt.images.find(h.rt.display.display_page()); }
    uint32_t pixel(int x, int y) { return screen().row(y)[x]; }

    Headless h;
    Editor editor{h.rt};

private:
    template <class F>
    bool run(F&& step);
    bool ended_ = false;
};

// The editor over a tile set written into a fresh working folder: the description given, and a
// small transparent decoration image unless asked otherwise. Tiles are added through `set`.
struct EditorOnTileSet : EditorHarness {
    explicit EditorOnTileSet(const std::string& conf, bool with_decoration = true) {
        set.conf(conf);
        if (with_decoration) set.decoration(4, 4, 0x00000000);
    }
    TempFolder folder;
    TileSetWriter set{folder};
};

// Every (x, y) of the screen whose pixel equals argb, as a bounding box: {x0, y0, x1, y1}, or
// {-1, -1, -1, -1} when there is none.
struct Box {
    int x0, y0, x1, y1;
    bool operator==(const Box&) const = default;
};
Box bounding_box(const Image& image, uint32_t argb);

}  // namespace tav::test
