// Arbitrary bytes through the image decoders: no crash, no leak, no read past the end; a success
// is a picture that fits an image; and no load holds more memory at once than its file's data
// can legitimately expand to (picture_claims.h, data_expansion): a picture made of no data is a
// finding, found by what it costs, whichever header field made it.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/image.h"
#include "platform/image_files.h"
#include "platform/memory.h"
#include "platform/picture_claims.h"
#include "platform/stb_decoder.h"

namespace {

// The bytes that a load holds at once, counted by AddressSanitizer's hooks, which run for every
// allocation in the process (ours, stb_image's, lodepng's and TurboJPEG's, operator new and
// calloc among them): the size asked for as a block is made, and as it is freed. Only the blocks
// that the loading thread makes while it loads count, each until it is freed: those of any
// other thread (a fuzzing process runs one beside it) and those made before the load leave the
// figures alone. AddressSanitizer's realloc makes the new block before it frees the old one, so
// a block that moves counts twice while both are held. The peak is of sizes asked for, touched
// or not.
struct Held {
    struct Block {
        const volatile void* at;
        size_t size;
    };
    static constexpr size_t most_blocks = 1 << 14;
    Block blocks[most_blocks];  // the load's blocks not yet freed, in no order
    size_t count = 0;
    bool overflowed = false;  // more blocks at once than the list holds
    int64_t live = 0;
    int64_t peak = 0;

    void start() {
        count = 0;
        overflowed = false;
        live = peak = 0;
    }
} held;
thread_local bool loading = false;

void on_malloc(const volatile void* block, size_t size) {
    if (!loading || !block) return;
    if (held.count == Held::most_blocks) {
        held.overflowed = true;
        return;
    }
    held.blocks[held.count++] = {block, size};
    held.live += static_cast<int64_t>(size);
    held.peak = std::max(held.peak, held.live);
}

void on_free(const volatile void* block) {
    if (!loading || !block) return;
    // Blocks are mostly freed in the reverse order of their making.
    for (size_t i = held.count; i-- > 0;) {
        if (held.blocks[i].at != block) continue;
        held.live -= static_cast<int64_t>(held.blocks[i].size);
        held.blocks[i] = held.blocks[--held.count];
        return;
    }
}

// What a load may hold besides its decoder's peak: the header readers' few strings, the
// weighing and the decoders' fixed state.
constexpr uint64_t slack = 64 << 10;

const uint8_t* c_str(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The claim of the decoder that decode_image tries first for these bytes, as it chooses it:
// lodepng for the PNG signature (stb_image's claim of a PNG is of the same coding), TurboJPEG for
// the JPEG signature, and otherwise stb_image by its own tests (a BMP with its signature too).
std::optional<tav::Claim> first_claim(const uint8_t* data, size_t size) {
    if (size >= 8 && std::equal(data, data + 8, c_str("\x89PNG\r\n\x1A\n"))) return tav::png_claim(data, size, false);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return tav::jpeg_claim(data, size);
    return tav::stb_claim(tav::stb_format_of(data, size), data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) == 0) {
        std::fprintf(stderr, "fuzz_load_image: the allocation hooks could not be installed\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoders weigh every header against this figure, so that a claim of more is refused
    // before anything is allocated; the fuzzer then spends its time on decoding, not on memory.
    tav::set_usable_memory_for_tests(uint64_t{64} << 20);
    // Where the data bounds the picture, the most its coding may hold for a file of this size;
    // where no decoder starts, next to nothing.
    const auto claim = first_claim(data, size);
    std::optional<uint64_t> allowed = slack;
    if (claim) {
        const auto expansion = tav::data_expansion(claim->coding);
        allowed = expansion ? std::optional(expansion->most(size) + slack) : std::nullopt;
    }
    tav::DecodedPicture picture;
    held.start();
    loading = true;
    const bool decoded = tav::decode_image_bytes(data, size, picture);
    loading = false;
    if (held.overflowed) {
        std::fprintf(stderr, "fuzz_load_image: a load of %zu bytes held more than %zu blocks at once\n", size,
                     Held::most_blocks);
        std::abort();
    }
    if (allowed && static_cast<uint64_t>(held.peak) > *allowed) {
        std::fprintf(stderr,
                     "fuzz_load_image: a load of %zu bytes (coding %d) held %" PRId64
                     " bytes at once; its data can expand to %" PRIu64 "\n",
                     size, claim ? static_cast<int>(claim->coding) : -1, held.peak, *allowed);
        std::abort();
    }
    // What the load still holds is its picture and nothing else.
    const int64_t kept = decoded ? int64_t{4} * picture.width * picture.height : 0;
    if (held.live != kept) {
        std::fprintf(stderr, "fuzz_load_image: a load left %" PRId64 " bytes held, its picture %" PRId64 "\n",
                     held.live, kept);
        std::abort();
    }
    if (decoded) {
        if (picture.width < 1 || picture.width > tav::largest_side || picture.height < 1 ||
            picture.height > tav::largest_side)
            std::abort();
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
