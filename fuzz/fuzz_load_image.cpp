// Arbitrary bytes through the image decoders: no crash, no leak, no read past the end, and a
// success is a picture that fits an image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/image_files.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoders weigh every header against this figure, so that a claim of more is refused
    // before anything is allocated; the fuzzer then spends its time on decoding, not on memory.
    tav::set_usable_memory_for_tests(uint64_t{64} << 20);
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
