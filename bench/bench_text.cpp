// What text costs beside a plain memset of the 1280 x 900 x 4 screen bytes: the text overlay
// of every pass (lines 295 to 334, every line printed), a 4 MB text printed as a line, and a
// whole pass whose overlay prints a 10 MB fifth field (an Esc pressed meanwhile waits for that
// pass). The memset and the work are timed alternately in the same loop, so that both see the
// same machine; the counters give minimum and median of each and their ratio. The overlay
// should stay under a fifth of the memset.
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

// Each iteration a memset of the screen's bytes, then `work`; the iteration's time is the
// work's. The counters are named after `what`.
template <class Work>
void beside_memset(benchmark::State& state, const std::string& what, Work&& work) {
    constexpr size_t bytes = size_t{1280} * 900 * 4;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
    std::memset(buffer.get(), 0, bytes);
    std::vector<double> work_times, memset_times;
    int value = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memset(buffer.get(), ++value & 255, bytes);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        work();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        memset_times.push_back(micros(t1 - t0));
        work_times.push_back(micros(t2 - t1));
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    if (work_times.empty()) return;
    const double work_min = *std::min_element(work_times.begin(), work_times.end());
    const double memset_min = *std::min_element(memset_times.begin(), memset_times.end());
    state.counters[what + "_min_us"] = work_min;
    state.counters[what + "_median_us"] = median(work_times);
    state.counters["memset_min_us"] = memset_min;
    state.counters["memset_median_us"] = median(memset_times);
    state.counters["ratio_of_min"] = work_min / memset_min;
    state.counters["ratio_of_median"] = median(work_times) / median(memset_times);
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
    beside_memset(state, "overlay", [&] { e.editor.handle_keys(); });  // no key waits: the overlay
    if (!e.h.box.shown.empty()) state.SkipWithError("the overlay raised an error");
}
BENCHMARK(BM_OverlayPassBesideMemset)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

// A text of n letters, A to Z over and over.
std::string letters(size_t n) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

// A 4 MB text printed as a line from the top of the screen image: 26215 rows, all but the last
// 55 scrolled away. Argument 1 prints it in a translucent colour, whose glyph pixels blend.
void BM_FourMegabytePrintBesideMemset(benchmark::State& state) {
    tav::test::Headless h;
    const int32_t handle = h.rt.images.new_image(1280, 900);
    h.rt.display.set_screen(handle);
    if (state.range(0) == 1) h.rt.text.set_colors(0x80C0E0FFu, 0, 0, 1);
    const std::string text = letters(4u << 20);
    beside_memset(state, "print", [&] {
        h.rt.text.locate_cursor(1, 1, 0, 0, 0, 3);
        h.rt.text.print_line(text);
    });
}
BENCHMARK(BM_FourMegabytePrintBesideMemset)
    ->ArgName("translucent")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A whole pass of the main loop on a tile set whose fifth field is "1" and 10 MB of letters
// after it: the grid has one column, and the overlay prints the field after the slash.
struct LongFifthFieldEditor : tav::test::EditorOnTileSet {
    LongFifthFieldEditor() : EditorOnTileSet("TILEDATA_START\n0,0,0,0\n1" + letters(10u << 20) + ",1\nwall1\n") {
        set.tile("wall1", 32, 16, 0xFF00FF00u);
        start();
    }
};

void BM_PassWithTenMegabyteFifthFieldBesideMemset(benchmark::State& state) {
    LongFifthFieldEditor e;
    if (e.ended() || !e.h.box.shown.empty()) {
        state.SkipWithError("the editor did not start cleanly");
        return;
    }
    beside_memset(state, "pass", [&] { e.passes(1); });
    if (e.ended() || !e.h.box.shown.empty()) state.SkipWithError("a pass ended the program or showed a box");
}
BENCHMARK(BM_PassWithTenMegabyteFifthFieldBesideMemset)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
