// What a status banner adds to a pass: the editor's whole pass with a banner held at one point
// of its run, beside the plain memory work of a pass (memset and memcpy of the 1280 x 900 x 4
// screen). Run them interleaved and repeated, e.g.
//   tavrikel_bench --benchmark_filter=Banner --benchmark_repetitions=15
//                  --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "editor/editor.h"
#include "tests/support/editor_harness.h"

namespace {

using tav::bench::screen_pixels;

// Where a banner is held: which one, and its shared state before each pass.
enum Held { none, saved_last_visible, config_last_visible, config_invisible };

void BM_BannerPass(benchmark::State& state) {
    tav::bench::DemoLikeEditor demo;
    if (!demo.start(state)) return;
    tav::test::EditorHarness& t = demo.t;
    tav::Editor& e = t.editor;
    const Held held = static_cast<Held>(state.range(0));
    for (auto _ : state) {
        // A timer below 1 and above 0: the banner runs without starting again.
        switch (held) {
            case none: break;
            case saved_last_visible: e.saved_timer = 0.5, e.banner_fade = 5.25, e.pixel_size = 4.995; break;
            case config_last_visible: e.config_timer = 0.5, e.banner_fade = 0.75, e.pixel_size = 13.56; break;
            case config_invisible: e.config_timer = 0.5, e.banner_fade = -100, e.pixel_size = 40; break;
        }
        e.main_loop_pass();
    }
}
BENCHMARK(BM_BannerPass)
    ->ArgName("held")
    ->Arg(none)
    ->Arg(saved_last_visible)
    ->Arg(config_last_visible)
    ->Arg(config_invisible)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

void BM_BannerBaseline_MemsetMemcpy(benchmark::State& state) {
    std::vector<uint32_t> screen(screen_pixels), frame(screen_pixels);
    for (auto _ : state) {
        tav::bench::baseline_pass(screen, frame);
    }
}
BENCHMARK(BM_BannerBaseline_MemsetMemcpy)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace
