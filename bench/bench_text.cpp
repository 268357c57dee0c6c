// What the text overlay costs per pass (lines 295 to 334, every line printed) beside a plain
// memset of the 1280 x 900 x 4 screen bytes. The two are timed alternately in the same loop,
// so that both see the same machine; the counters give minimum and median of each and their
// ratio. The overlay should stay under a fifth of the memset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/editor_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A 12 x 8 tile set with its first tile selected and placed, the pulse mid-swing so that the
// hint blends through the blend table.
struct OverlayEditor : tav::test::EditorOnTileSet {
    OverlayEditor() : EditorOnTileSet(conf()) {
        set.tile("wall1", 32, 16, 0xFF00FF00u);
        start();
        passes(1);
        editor.pulse = 0.5;
    }
    static std::string conf() {
        std::string c = "TILEDATA_START\n0,0,0,0\n12,8\n";
        for (int i = 1; i <= 96; ++i) {
            c += "wall1";
            c += i % 12 ? ',' : '\n';
        }
        return c;
    }
};

void BM_OverlayPassBesideMemset(benchmark::State& state) {
    OverlayEditor e;
    constexpr size_t bytes = size_t{1280} * 900 * 4;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
    std::memset(buffer.get(), 0, bytes);
    std::vector<double> overlay, memset_times;
    int value = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memset(buffer.get(), ++value & 255, bytes);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        e.editor.handle_keys();  // no key waits: the overlay
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        memset_times.push_back(micros(t1 - t0));
        overlay.push_back(micros(t2 - t1));
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    if (!e.h.box.shown.empty()) state.SkipWithError("the overlay raised an error");
    if (overlay.empty()) return;
    const double overlay_min = *std::min_element(overlay.begin(), overlay.end());
    const double memset_min = *std::min_element(memset_times.begin(), memset_times.end());
    state.counters["overlay_min_us"] = overlay_min;
    state.counters["overlay_median_us"] = median(overlay);
    state.counters["memset_min_us"] = memset_min;
    state.counters["memset_median_us"] = median(memset_times);
    state.counters["ratio_of_min"] = overlay_min / memset_min;
    state.counters["ratio_of_median"] = median(overlay) / median(memset_times);
}
BENCHMARK(BM_OverlayPassBesideMemset)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
