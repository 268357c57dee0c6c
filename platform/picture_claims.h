#pragma once
// What a picture file claims, read from its header before any decoder sees it: the size of the
// picture, the memory its decoder will hold at its peak for that size, and the least coded data
// that can hold that many pixels. A header is never believed: a claim that the process cannot
// afford, or that the file's data cannot hold, is refused before anything is allocated for it,
// and what a decoder may hold or inflate is limited by the claim.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/image.h"
#include "platform/stb_decoder.h"

namespace tav {

// The formats and codings whose claims are read here.
enum class Coding { png, bmp, gif, psd, pic, pnm, hdr, tga, jpeg_huffman, jpeg_arithmetic };

// A header's claim, with the figures that its format's reader works out where it reads them.
struct Claim {
    uint64_t width = 0;  // the picture the decoder makes (for a GIF, its logical screen)
    uint64_t height = 0;
    // The most bytes the decoder holds at once for such a picture, and the fewest bytes of coded
    // data that can hold its pixels. Both stay at their largest until the sides are known to
    // fit, so that a claim whose figures could not be worked out never looks cheap.
    uint64_t peak = UINT64_MAX;
    uint64_t least_data = UINT64_MAX;
    // The coded data that the file holds: only the bytes that code pixels. Where they are found
    // by walking run-length runs, they are counted only until they reach the least data, which
    // is all that a claim is weighed by.
    uint64_t data_bytes = 0;
    // For a PNG, what its compressed data inflates to: the filtered rows of every pass with
    // their filter bytes. A decoder that would make more is reading a corrupt file.
    uint64_t inflated = 0;
    Coding coding = Coding::png;

    bool too_large() const { return width > uint64_t{largest_side} || height > uint64_t{largest_side}; }
};

// Read the claim of bytes that lodepng (png_claim), stb_image (png_claim for_stb, or stb_claim of
// its format) or TurboJPEG (jpeg_claim) is about to decode. Nothing when the header is one that
// the decoder refuses anyway, or one that cannot be whole.
std::optional<Claim> png_claim(const uint8_t* bytes, size_t size, bool for_stb);
std::optional<Claim> stb_claim(StbFormat format, const uint8_t* bytes, size_t size);
std::optional<Claim> jpeg_claim(const uint8_t* bytes, size_t size);

enum class ClaimVerdict {
    fits,
    too_large,        // a side above largest_side, which no image holds
    too_costly,       // the decoder would hold more than the process can have
    too_little_data,  // the file cannot hold the pixels it claims
};

// Weighs a claim against `usable` bytes of memory.
ClaimVerdict weigh_claim(const Claim& claim, uint64_t usable);

// What a file's data can legitimately expand to, as the claims figure it: for any file of `size`
// bytes whose claim passes, the decoders of its coding hold at most most(size) bytes at once.
// per_byte is the densest claim's: the most pixels that a byte of its least data stands for
// (deflate's 1032 bytes a byte, a run's longest repeat), times the most bytes its decoders hold
// for such a pixel; `besides` is what its peak adds for any picture.
struct Expansion {
    uint64_t per_byte = 0;
    uint64_t besides = 0;
    uint64_t most(uint64_t size) const;  // saturates
};

// Nothing for a coding whose picture its data does not bound: a GIF's logical screen (only its
// first frame is coded) and arithmetic-coded JPEG (a flat picture takes a few bytes).
std::optional<Expansion> data_expansion(Coding coding);

}  // namespace tav
