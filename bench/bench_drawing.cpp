// What drawing costs per pass on the 1280 x 900 screen image: an opaque box and a translucent
// one over the whole screen, a full clear, a 64 x 64 tile at double size with per-pixel alpha,
// and beside them a plain memset of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/headless.h"

namespace {

constexpr int32_t screen_width = 1280;
constexpr int32_t screen_height = 900;
constexpr int64_t screen_bytes = int64_t{screen_width} * screen_height * 4;

// The headless runtime with a 1280 x 900 screen image as display page and destination.
struct Screen {
    tav::test::Headless h;
    int32_t handle = 0;
    Screen() {
        handle = h.rt.images.new_image(screen_width, screen_height);
        h.rt.display.set_screen(handle);
        h.rt.display.clear_screen();
    }
    tav::Image& image() { return *h.rt.images.find(handle); }
};

void BM_OpaqueFullScreenBox(benchmark::State& state) {
    Screen s;
    const tav::Colour colour = s.h.rt.drawing.color_from_rgb(40, 80, 120);
    for (auto _ : state) {
        s.h.rt.drawing.draw_line_or_box(0, 0, screen_width, screen_height, colour);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * screen_bytes);
}
BENCHMARK(BM_OpaqueFullScreenBox)->Unit(benchmark::kMicrosecond);

void BM_TranslucentFullScreenBox(benchmark::State& state) {
    Screen s;
    const tav::Colour colour = s.h.rt.drawing.color_from_rgba(255, 255, 255, 50);
    for (auto _ : state) {
        // Start each pass from the cleared page, as the editor does, so the pixels under the
        // box stay the same from pass to pass; the clear is timed on its own below.
        state.PauseTiming();
        s.h.rt.display.clear_screen();
        s.image().pixel_data();  // carries a deferred clear out before the timed box
        state.ResumeTiming();
        s.h.rt.drawing.draw_line_or_box(0, 0, screen_width, screen_height, colour);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * screen_bytes);
}
BENCHMARK(BM_TranslucentFullScreenBox)->Unit(benchmark::kMicrosecond);

// The same box over a page of varied pixels, so no pattern in the data helps.
void BM_TranslucentFullScreenBoxOverNoise(benchmark::State& state) {
    Screen s;
    tav::Image& image = s.image();
    std::vector<tav::Colour> noise(image.pixel_count());
    uint32_t x = 12345;
    for (auto& p : noise) {
        x = x * 1664525u + 1013904223u;
        p = x;
    }
    const tav::Colour colour = s.h.rt.drawing.color_from_rgba(200, 100, 50, 50);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.pixel_data(), noise.data(), noise.size() * sizeof(tav::Colour));
        state.ResumeTiming();
        s.h.rt.drawing.draw_line_or_box(0, 0, screen_width, screen_height, colour);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * screen_bytes);
}
BENCHMARK(BM_TranslucentFullScreenBoxOverNoise)->Unit(benchmark::kMicrosecond);

void BM_ClearScreen(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        s.h.rt.display.clear_screen();
        s.image().pixel_data();  // a clear may be deferred until the pixels are used
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * screen_bytes);
}
BENCHMARK(BM_ClearScreen)->Unit(benchmark::kMicrosecond);

// A 64 x 64 tile copied at double size (128 x 128 pixels) onto the screen, as the editor draws
// the selected tile. Argument 0: every alpha from 0 to 255 across the tile, the worst case for
// the tables; 1: an opaque tile with a transparent border 8 pixels wide and a translucent ring
// inside it, as a tile image usually is.
void BM_TileCopyDoubleSizeWithAlpha(benchmark::State& state) {
    Screen s;
    const int32_t tile = s.h.rt.images.new_image(64, 64);
    tav::Image& t = *s.h.rt.images.find(tile);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const int32_t edge = std::min(std::min(x, 63 - x), std::min(y, 63 - y));
            const uint32_t alpha = state.range(0) == 0 ? static_cast<uint32_t>((y * 64 + x) % 256)
                                   : edge < 8                ? 0u
                                   : edge < 10               ? 160u
                                                             : 255u;
            t.row(y)[x] = alpha << 24 | static_cast<tav::Colour>(x * 4) << 16 | static_cast<tav::Colour>(y * 4) << 8 | 0x80u;
        }
    for (auto _ : state) {
        s.h.rt.drawing.copy_image_rectangle(576, 386, 703, 513, tile);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(state.iterations()) * 128 * 128, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TileCopyDoubleSizeWithAlpha)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Baseline_Memset(benchmark::State& state) {
    std::vector<tav::Colour> screen(static_cast<size_t>(screen_width) * screen_height);
    int value = 0;
    for (auto _ : state) {
        std::memset(screen.data(), value++ & 0xFF, screen.size() * sizeof(tav::Colour));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(screen.data());
    state.SetBytesProcessed(state.iterations() * screen_bytes);
}
BENCHMARK(BM_Baseline_Memset)->Unit(benchmark::kMicrosecond);

}  // namespace
