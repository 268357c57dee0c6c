// Writes the image fuzz target's seed corpus: one small real file of every format and coding
// that the decoders read (the tests' samples), so that the fuzzer starts inside every decoder
// and every coding instead of at its signature test.
// Usage: fuzz_load_image_seeds FOLDER
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/image_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& sample : tav::test::format_samples(8, 6)) {
        std::string name;
        for (char c : sample.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        std::ofstream(folder / name, std::ios::binary)
            .write(sample.bytes.data(), static_cast<std::streamsize>(sample.bytes.size()));
    }
    return 0;
}
