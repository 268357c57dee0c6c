// Decodes picture files, and the tests' own sample of every format and coding, and prints one
// line for each: its name, what became of it, its size and a hash of its pixels. A pixel that
// comes from memory no decoder wrote shows two ways:
// - run twice with other contents left in memory (--paint BYTE paints the stack under every
//   decode, and, with the environment that same_pixels_twice.sh gives, the heap), the lines differ;
// - under valgrind's memcheck, the pixels of every picture are checked to be defined, and a report
//   names the file.
// Usage: picture_digests [--paint BYTE] [--samples] FILE_OR_FOLDER...
#include <valgrind/memcheck.h>
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/memory.h"
#include "tests/support/image_fixtures.h"

namespace {

struct Input {
    std::string name;
    std::string bytes;
};

const char* outcome_name(tav::DecodeOutcome outcome) {
    switch (outcome) {
        case tav::DecodeOutcome::picture: return "picture";
        case tav::DecodeOutcome::none: return "none";
        case tav::DecodeOutcome::empty_picture: return "empty";
        case tav::DecodeOutcome::too_large: return "too-large";
        case tav::DecodeOutcome::too_costly: return "too-costly";
    }
    return "?";
}

// Leaves `byte` in the stack below the caller's frame, where the decoder's frames will lie.
__attribute__((noinline)) void paint_stack(int byte) {
    unsigned char area[512 * 1024];
    std::memset(area, byte, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

void add_file(const std::filesystem::path& path, std::vector<Input>& inputs) {
    std::ifstream in(path, std::ios::binary);
    inputs.push_back({path.filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
}

}  // namespace

int main(int argc, char** argv) {
    int paint = -1;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--paint" && i + 1 < argc) {
            paint = std::atoi(argv[++i]) & 0xFF;
        } else if (arg == "--samples") {
            for (auto& s : tav::test::format_samples(13, 11)) inputs.push_back({"sample " + s.name, std::move(s.bytes)});
        } else if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(arg))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) add_file(f, inputs);
        } else if (std::filesystem::is_regular_file(arg)) {
            add_file(arg, inputs);
        } else {
            std::fprintf(stderr, "usage: %s [--paint BYTE] [--samples] FILE_OR_FOLDER...\n", argv[0]);
            return 2;
        }
    }
    // As the image fuzz target weighs them, so that its finds take the paths they took there.
    tav::set_usable_memory_for_tests(uint64_t{64} << 20);
    for (const Input& input : inputs) {
        const unsigned reports_before = VALGRIND_COUNT_ERRORS;
        if (paint >= 0) paint_stack(paint);
        tav::DecodedPicture picture;
        const tav::DecodeOutcome outcome =
            tav::decode_image(reinterpret_cast<const uint8_t*>(input.bytes.data()), input.bytes.size(), picture);
        const size_t bytes = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4;
        XXH128_hash_t hash{};
        // Outside valgrind the check passes.
        if (outcome == tav::DecodeOutcome::picture && VALGRIND_CHECK_MEM_IS_DEFINED(picture.pixels.get(), bytes) == 0)
            hash = XXH3_128bits(picture.pixels.get(), bytes);
        // Memcheck shows a repeated report once: the count names every file.
        if (const unsigned reports = VALGRIND_COUNT_ERRORS - reports_before)
            std::fprintf(stderr, "%s: %u memcheck reports\n", input.name.c_str(), reports);
        std::printf("%s: %s %dx%d %016" PRIx64 "%016" PRIx64 "\n", input.name.c_str(), outcome_name(outcome),
                    picture.width, picture.height, hash.high64, hash.low64);
    }
    return 0;
}
