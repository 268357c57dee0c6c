// What one pass of the main loop costs: the empty loop (present the frame, clear the screen),
// the editor's whole pass on a small tile set, and beside them the plain memory work of one
// pass: clearing and copying 1280 x 900 x 4 bytes with memset and memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "tests/support/editor_harness.h"

namespace {

constexpr size_t screen_pixels = 1280 * 900;

void passes_per_second(benchmark::State& state) {
    state.counters["passes_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The spine's main loop: a frame of the screen image, then a clear, each a statement. A pixel
// changes in every pass, as the scene does, so no frame is dropped as unchanged.
void BM_EmptyMainLoopPass(benchmark::State& state) {
    tav::test::Headless h;
    h.rt.display.set_screen(h.rt.images.new_image(1280, 900));
    tav::Image& screen = *h.rt.images.destination();
    tav::Colour n = 0;
    for (auto _ : state) {
        h.rt.errors.end_of_statement(182);
        h.rt.display.display_frame();
        h.rt.errors.end_of_statement(183);
        h.rt.display.clear_screen();
        h.rt.errors.end_of_statement(184);
        screen.pixel_data()[screen_pixels / 2] = ++n;
    }
    passes_per_second(state);
}
BENCHMARK(BM_EmptyMainLoopPass)->Unit(benchmark::kMicrosecond);

// The editor's whole pass (frame, clear, scene, pulse, counter, a placement every 100th pass)
// on a tile set like the demo's: a 32 x 32 tile and a 160 x 40 decoration image.
void BM_EditorMainLoopPass(benchmark::State& state) {
    tav::test::TempFolder folder;
    tav::test::TileSetWriter set{folder};
    set.conf("TILEDATA_START\n0,0,0,0\n1,1\ngrass\n");
    set.tile("grass", 32, 32, 0xFF30A040u);
    set.decoration(160, 40, 0xC0F0C050u);
    tav::test::EditorHarness t;
    if (!t.start() || !t.h.box.shown.empty()) {
        state.SkipWithError("the editor did not start cleanly");
        return;
    }
    for (auto _ : state) t.editor.main_loop_pass();
    passes_per_second(state);
}
BENCHMARK(BM_EditorMainLoopPass)->Unit(benchmark::kMicrosecond);

// The memory work of one pass at its plainest: clear the screen, copy it into a frame.
void BM_Baseline_MemsetMemcpy(benchmark::State& state) {
    std::vector<uint32_t> screen(screen_pixels), frame(screen_pixels);
    for (auto _ : state) {
        std::memset(screen.data(), 0, screen_pixels * 4);
        benchmark::ClobberMemory();
        std::memcpy(frame.data(), screen.data(), screen_pixels * 4);
        benchmark::ClobberMemory();
    }
    passes_per_second(state);
}
BENCHMARK(BM_Baseline_MemsetMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
