#pragma once
// What the pass benchmarks share: the editor started on a tile set like the demo's, in a
// temporary working folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/editor_harness.h"

namespace tav::bench {

constexpr size_t screen_pixels = 1280 * 900;

// The memory work of one pass at its plainest, the baseline the passes are measured against:
// clear the screen, copy it into a frame.
inline void baseline_pass(std::vector<uint32_t>& screen, std::vector<uint32_t>& frame) {
    std::memset(screen.data(), 0, screen_pixels * 4);
    benchmark::ClobberMemory();
    std::memcpy(frame.data(), screen.data(), screen_pixels * 4);
    benchmark::ClobberMemory();
}

// One 32 x 32 tile and a 160 x 40 translucent decoration image.
struct DemoLikeEditor {
    test::TempFolder folder;
    test::EditorHarness t;

    // Writes the tile set and runs start-up and the first placement; false, with the benchmark
    // skipped, when that ended the program or showed a box.
    bool start(benchmark::State& state) {
        const test::TileSetWriter set{folder};
        set.conf("TILEDATA_START\n0,0,0,0\n1,1\ngrass\n");
        set.tile("grass", 32, 32, 0xFF30A040u);
        set.decoration(160, 40, 0xC0F0C050u);
        if (t.start() && t.h.box.shown.empty()) return true;
        state.SkipWithError("the editor did not start cleanly");
        return false;
    }
};

}  // namespace tav::bench
