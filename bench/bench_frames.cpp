// What one pass of the main loop costs: the empty loop (present the frame, clear the screen),
// the editor's whole pass on a small tile set, and beside them the plain memory work of one
// pass: clearing and copying 1280 x 900 x 4 bytes with memset and memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "editor/editor.h"
#include "tests/support/editor_harness.h"

namespace {

using tav::bench::screen_pixels;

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
    tav::bench::DemoLikeEditor demo;
    if (!demo.start(state)) return;
    tav::test::EditorHarness& t = demo.t;
    for (auto _ : state) t.editor.main_loop_pass();
    passes_per_second(state);
}
BENCHMARK(BM_EditorMainLoopPass)->Unit(benchmark::kMicrosecond);

// The memory work of one pass at its plainest: clear the screen, copy it into a frame.
void BM_Baseline_MemsetMemcpy(benchmark::State& state) {
    std::vector<uint32_t> screen(screen_pixels), frame(screen_pixels);
    for (auto _ : state) {
        tav::bench::baseline_pass(screen, frame);
    }
    passes_per_second(state);
}
BENCHMARK(BM_Baseline_MemsetMemcpy)->Unit(benchmark::kMicrosecond);

// The hand-over alone, 1280 x 900, for a page that changes in one place every pass (an
// animation at row state.range(0)) and, with -1, for an unchanged page, whose drop has to read
// both whole pictures.
void BM_FrameHandOver(benchmark::State& state) {
    tav::Image page;
    if (!tav::allocate_image(page, 1280, 900)) {
        state.SkipWithError("no image");
        return;
    }
    std::fill(page.pixel_data(), page.pixel_data() + page.pixel_count(), 0xFF102030u);
    tav::FrameSlots slots;
    slots.build(page, false);
    const int64_t row = state.range(0);
    for (auto _ : state) {
        if (row >= 0) page.row(static_cast<int32_t>(row))[640] ^= 1;
        benchmark::DoNotOptimize(slots.build(page, true));
        slots.choose_for_display();
    }
    passes_per_second(state);
}
BENCHMARK(BM_FrameHandOver)
    ->Arg(-1)->Arg(10)->Arg(840)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

// The editor's whole pass against the memset + memcpy baseline in the same run: blocks of
// passes and blocks of baselines alternate (which goes first alternates too), so both see the
// same machine; the ratios of their minimums and of their medians are reported. A noisy
// neighbour slows some blocks of either kind, and the minimum is the figure it disturbs least.
void BM_EditorPassOverBaseline(benchmark::State& state) {
    tav::bench::DemoLikeEditor demo;
    if (!demo.start(state)) return;
    tav::test::EditorHarness& t = demo.t;
    std::vector<uint32_t> screen(screen_pixels), frame(screen_pixels);
    constexpr int block = 10;
    using clock = std::chrono::steady_clock;
    // Argument 1 keeps the Saved banner running and 2 the Config banner over its visible part:
    // each is started again, as its key would, once it has played.
    const int banner = static_cast<int>(state.range(0));
    int banner_pass = 0;
    const auto passes = [&] {
        const auto start = clock::now();
        for (int i = 0; i < block; ++i) {
            t.editor.main_loop_pass();
            if (banner != 0 && banner_pass++ % (banner == 1 ? 1000 : 1696) == 0)
                (banner == 1 ? t.editor.saved_timer : t.editor.config_timer) = 1;
        }
        return std::chrono::duration<double>(clock::now() - start).count() / block;
    };
    const auto baselines = [&] {
        const auto start = clock::now();
        for (int i = 0; i < block; ++i) {
            tav::bench::baseline_pass(screen, frame);
        }
        return std::chrono::duration<double>(clock::now() - start).count() / block;
    };
    std::vector<double> pass_times, base_times;
    bool pass_first = true;
    for (auto _ : state) {
        double pass, base;
        if (pass_first) {
            pass = passes();
            base = baselines();
        } else {
            base = baselines();
            pass = passes();
        }
        pass_first = !pass_first;
        pass_times.push_back(pass);
        base_times.push_back(base);
        state.SetIterationTime(pass);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double pass_min = *std::min_element(pass_times.begin(), pass_times.end());
    const double base_min = *std::min_element(base_times.begin(), base_times.end());
    const double pass_median = median(pass_times), base_median = median(base_times);
    state.counters["pass_min_us"] = pass_min * 1e6;
    state.counters["pass_median_us"] = pass_median * 1e6;
    state.counters["base_min_us"] = base_min * 1e6;
    state.counters["base_median_us"] = base_median * 1e6;
    state.counters["ratio_of_min"] = pass_min / base_min;
    state.counters["ratio_of_median"] = pass_median / base_median;
}
BENCHMARK(BM_EditorPassOverBaseline)
    ->ArgName("banner")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(300);

}  // namespace
