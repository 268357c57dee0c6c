// The cost of the empty main loop: one frame copy and one clear of the 1280 x 900 screen
// image per pass, beside a plain memcmp + memcpy + fill of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "tests/support/headless.h"

namespace {

void BM_EmptyMainLoopPass(benchmark::State& state) {
    tav::test::Headless h;
    tav::Editor editor(h.rt);
    editor.start_up();
    editor.first_placement();
    for (auto _ : state) {
        editor.main_loop_pass();
        // Something changes in every pass, as the scene does, so no frame is dropped.
        h.rt.images.destination()->pixels[0] = static_cast<tav::Colour>(state.iterations());
    }
    state.counters["passes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyMainLoopPass)->Unit(benchmark::kMicrosecond);

void BM_Baseline_CompareCopyClear(benchmark::State& state) {
    const size_t n = 1280 * 900;
    std::vector<uint32_t> screen(n, 0xFF000000u), frame(n);
    for (auto _ : state) {
        screen[0] = static_cast<uint32_t>(state.iterations());
        benchmark::DoNotOptimize(std::memcmp(frame.data(), screen.data(), n * 4));
        std::memcpy(frame.data(), screen.data(), n * 4);
        std::fill(screen.begin(), screen.end(), 0xFF000000u);
        benchmark::ClobberMemory();
    }
    state.counters["passes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_CompareCopyClear)->Unit(benchmark::kMicrosecond);

}  // namespace
