// Reading big descriptions: the field reader and the end-of-file test over a 50 MB file of
// fields of about 1 KB and over a file of one million short fields, read the way the marker
// search reads them (a test, then a field). Beside each, in the same iteration, the baseline:
// the same file read whole with 64 KB preads. The counters give the minimum and the median of
// the field reading and of its ratio to the baseline.
//
// The editor's start-up on a 50 MB description (headless: the whole of start-up and the first
// placement) is measured the same way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/files.h"
#include "tests/support/editor_harness.h"
#include "tests/support/headless.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 50 MB of lines of two fields of about 500 bytes each.
std::string free_text_1k(size_t total) {
    std::string line;
    for (int i = 0; i < 500; ++i) line.push_back(static_cast<char>('a' + i % 26));
    line += ", ";
    for (int i = 0; i < 500; ++i) line.push_back(static_cast<char>('A' + i % 26));
    line += "\r\n";
    std::string text;
    text.reserve(total + line.size());
    while (text.size() < total) text += line;
    return text;
}

// One million fields of two bytes, ten to a line.
std::string short_fields(size_t count) {
    std::string text;
    text.reserve(count * 4);
    for (size_t i = 0; i < count; ++i) {
        text += "ab";
        text += (i % 10 == 9) ? "\r\n" : ",";
    }
    return text;
}

double raw_read(const std::string& path) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> block(1 << 16);
    off_t at = 0;
    size_t sum = 0;
    for (ssize_t got; (got = ::pread(fd, block.data(), block.size(), at)) > 0; at += got) sum += static_cast<unsigned char>(block[0]);
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    return seconds_since(start);
}

// The marker search's reading: while the file is not at its end, one field.
double field_read(tav::FileTable& files, tav::ErrorModel& errors, const std::string& path, size_t& fields) {
    const auto start = Clock::now();
    files.open_file_number(path, tav::FileMode::input, 1);
    std::string field;
    fields = 0;
    while (files.file_at_end(1) != -1 && !errors.error_pending()) {
        files.input_string_field_from_file(1, field);
        ++fields;
    }
    files.close_file_number(1);
    return seconds_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(benchmark::State& state, const std::vector<double>& measured, const std::vector<double>& baseline) {
    std::vector<double> ratio;
    for (size_t i = 0; i < measured.size(); ++i) ratio.push_back(measured[i] / baseline[i]);
    state.counters["s_min"] = *std::min_element(measured.begin(), measured.end());
    state.counters["s_median"] = median(measured);
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_median"] = median(ratio);
}

void fields_benchmark(benchmark::State& state, const std::string& text) {
    tav::test::TempFolder folder;
    folder.write("big.txt", text);
    const std::string path = (folder.path() / "big.txt").string();
    tav::test::Headless h;
    std::vector<double> measured, baseline;
    size_t fields = 0;
    for (auto _ : state) {
        baseline.push_back(raw_read(path));
        measured.push_back(field_read(h.rt.files, h.rt.errors, path, fields));
    }
    state.counters["fields"] = static_cast<double>(fields);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    report(state, measured, baseline);
}

void BM_FieldsOf1KB_50MB(benchmark::State& state) { fields_benchmark(state, free_text_1k(50'000'000)); }
BENCHMARK(BM_FieldsOf1KB_50MB)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OneMillionShortFields(benchmark::State& state) { fields_benchmark(state, short_fields(1'000'000)); }
BENCHMARK(BM_OneMillionShortFields)->Iterations(5)->Unit(benchmark::kMillisecond);

// Start-up of the editor on a description of 50 MB of free text before its marker.
void BM_StartUpOn50MBDescription(benchmark::State& state) {
    const std::string conf = free_text_1k(50'000'000) + "TILEDATA_START\r\n0,0,0,0\r\n1,1\r\ngrass\r\n";
    std::vector<double> measured, baseline;
    for (auto _ : state) {
        tav::test::EditorOnTileSet t(conf);
        t.set.tile("grass", 8, 8, 0xff00ff00);
        baseline.push_back(raw_read((t.folder.path() / "tiles" / "conf.txt").string()));
        const auto start = Clock::now();
        const bool started = t.start();
        measured.push_back(seconds_since(start));
        if (!started || !t.h.box.shown.empty()) state.SkipWithError("start-up did not run cleanly");
    }
    report(state, measured, baseline);
}
BENCHMARK(BM_StartUpOn50MBDescription)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
