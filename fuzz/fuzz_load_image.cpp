// Arbitrary bytes through the image decoders: no crash, no leak, and a success is a picture
// that fits an image.
#include <lodepng.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/image_files.h"

namespace {

// Headers that claim more than this are skipped: the decoders would allocate for the claim
// before finding the data missing, and the fuzzer would spend its time and memory on that.
constexpr uint64_t most_pixels = 1u << 16;

bool too_many(uint64_t w, uint64_t h) { return w * h > most_pixels; }

bool header_claims_too_much(const uint8_t* data, size_t size) {
    unsigned pw = 0, ph = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    const bool png = lodepng_inspect(&pw, &ph, &state, data, size) == 0;
    lodepng_state_cleanup(&state);
    if (png && too_many(pw, ph)) return true;

    int sw = 0, sh = 0, comp = 0;
    if (size <= static_cast<size_t>(INT_MAX) && stbi_info_from_memory(data, static_cast<int>(size), &sw, &sh, &comp) &&
        too_many(static_cast<uint64_t>(sw), static_cast<uint64_t>(sh)))
        return true;

    if (tjhandle tj = tjInitDecompress()) {
        int jw = 0, jh = 0, sub = 0, space = 0;
        const bool jpeg = tjDecompressHeader3(tj, data, size, &jw, &jh, &sub, &space) == 0;
        tjDestroy(tj);
        if (jpeg && jw > 0 && jh > 0 && too_many(static_cast<uint64_t>(jw), static_cast<uint64_t>(jh))) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (header_claims_too_much(data, size)) return -1;  // -1: not added to the corpus
    tav::DecodedPicture picture;
    if (tav::decode_image_bytes(data, size, picture)) {
        if (picture.width < 1 || picture.width > 65535 || picture.height < 1 || picture.height > 65535) std::abort();
        if (!picture.pixels) std::abort();
        // Every pixel was written by the decoder (AddressSanitizer reads them all; a buffer too
        // short for the picture is a finding).
        const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
        uint32_t all = 0;
        for (size_t i = 0; i < count; ++i) all |= picture.pixels[i];
        volatile uint32_t sink = all;
        (void)sink;
    } else if (picture.pixels) {
        std::abort();  // a failure leaves no pixels behind
    }
    return 0;
}
