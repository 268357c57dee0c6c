// What big pictures cost: loading a 4096 x 4096 tile, a 30000 x 30000 PNG of a few hundred
// kilobytes, a 4 KB JPEG that claims 30000 x 30000, files whose data or header lies about what
// they hold, and the editor's pass with a 4096 x 4096 tile (which is read again every 100
// passes) beside the same pass with a 16 x 16 tile.
// Peak memory of one case: run it alone under /usr/bin/time -v, for example
//   build/tavrikel_bench --benchmark_filter='load_picture/png30000'
// (each case also reports the process's peak so far as peak_MB).
#include <benchmark/benchmark.h>
#include <lodepng.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/editor_harness.h"
#include "tests/support/image_fixtures.h"

namespace {

using tav::test::TempFolder;

// A grey PNG of one bit per pixel, all black: it compresses to almost nothing.
std::string black_png(unsigned side) {
    const size_t row_bytes = (side + 7) / 8;
    std::vector<unsigned char> raw(row_bytes * side, 0);
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_GREY;
    state.info_raw.bitdepth = 1;
    state.info_png.color.colortype = LCT_GREY;
    state.info_png.color.bitdepth = 1;
    state.encoder.auto_convert = 0;
    unsigned char* out = nullptr;
    size_t size = 0;
    lodepng_encode(&out, &size, raw.data(), side, side, &state);
    lodepng_state_cleanup(&state);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// The pictures, each written when first asked for, so that a case run alone holds no other.
const std::string& picture(const std::string& name) {
    static TempFolder folder;
    static std::map<std::string, std::string> written;
    auto found = written.find(name);
    if (found == written.end()) {
        if (name == "png30000") folder.write(name, black_png(30000));
        if (name == "jpeg30000") folder.write(name, tav::test::jpeg_claiming(30000));
        if (name == "png4096") folder.write(name, black_png(4096));
        // Files that claim little and would hold much: a 1 x 1 PNG whose data inflates to 1 GiB,
        // progressive grey JPEGs whose comments make up the data that their size needs, a PIC
        // whose packets carry no channel, and a PGM cut short in its size fields.
        if (name == "png_deflate_bomb") folder.write(name, tav::test::png_holding(1, 1, tav::test::zlib_of_zeros(uint64_t{1} << 30)));
        if (name == "jpeg16000_comments") folder.write(name, tav::test::with_comments(tav::test::jpeg_claiming(16000, true), 500000));
        if (name == "jpeg40000_comments") folder.write(name, tav::test::with_comments(tav::test::jpeg_claiming(40000, true), 3200000));
        if (name == "pic23000_no_channels") folder.write(name, tav::test::pic_header(23000, 23000, 0, 0) + "x");
        if (name == "pgm_cut") folder.write(name, "P5\n61");
        found = written.emplace(name, (folder.path() / name).string()).first;
    }
    return found->second;
}

// The process's peak resident memory so far, in megabytes.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void load_picture(benchmark::State& state, const char* name) {
    const std::string path = picture(name);
    tav::test::Headless h;
    h.rt.display.set_screen(h.rt.images.new_image(64, 64));
    int32_t handle = 0;
    for (auto _ : state) {
        handle = h.rt.image_files.load_image_file(path);
        benchmark::DoNotOptimize(handle);
        h.rt.images.release_image(handle);
    }
    state.counters["handle"] = handle;
    state.counters["peak_MB"] = peak_megabytes();
}
BENCHMARK_CAPTURE(load_picture, png4096, "png4096")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_picture, png30000, "png30000")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(load_picture, jpeg30000, "jpeg30000")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(load_picture, png_deflate_bomb, "png_deflate_bomb")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(load_picture, jpeg16000_comments, "jpeg16000_comments")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(load_picture, jpeg40000_comments, "jpeg40000_comments")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(load_picture, pic23000_no_channels, "pic23000_no_channels")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(load_picture, pgm_cut, "pgm_cut")->Unit(benchmark::kMillisecond)->Iterations(1);

// Whole passes of the editor's main loop, the tile placed again every 100th of them.
void editor_passes(benchmark::State& state, int side) {
    tav::test::EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n1,1\nbig\n");
    t.folder.write("tiles/big.png", black_png(static_cast<unsigned>(side)));
    if (!t.start()) state.SkipWithError("the editor did not start");
    for (auto _ : state) t.passes(1);
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peak_megabytes();
}
BENCHMARK_CAPTURE(editor_passes, tile16, 16)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_CAPTURE(editor_passes, tile4096, 4096)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
