#pragma once
// What a picture file claims, read from its header before any decoder sees it: the size of the
// picture, the memory its decoder will hold at its peak for that size, and the least coded data
// that can hold that many pixels. A header is never believed: a claim that the process cannot
// afford, or that the file's data cannot hold, is refused before anything is allocated for it.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/stb_decoder.h"

namespace tav {

// A decoder and the coding of the pixels it reads: one row of the table of bounds each.
enum class Coding {
    png_lodepng,
    png_stb,
    bmp,
    gif,
    psd_raw,
    psd_packbits,
    pic,
    pnm,
    hdr_flat,
    hdr_rle,
    tga_raw,
    tga_rle,
    jpeg_huffman_one_scan,
    jpeg_huffman_scans,
    jpeg_arithmetic,
};

// The header's facts that the bounds use; each row of the table says which of them it reads.
struct Claim {
    Coding coding{};
    uint64_t width = 0;  // the picture the decoder makes (for a GIF, its logical screen)
    uint64_t height = 0;
    uint32_t channels = 0;   // channels the decoder holds the picture in before making four of them
    uint64_t stored = 0;     // bytes the pixels take as the file stores them, before any compression
    uint64_t units = 0;      // what the coding's packets or codes count
    uint32_t unit_bytes = 0; // bytes a coded unit takes
    uint64_t side_bytes = 0; // what the decoder holds besides the pictures
    uint64_t data_bytes = 0; // the coded data that the file holds
    uint64_t pixels() const { return width * height; }
};

// Reads the claim of bytes that lodepng (png_lodepng), stb_image (its format) or TurboJPEG
// (jpeg) is about to decode. Nothing when the header is one that the decoder refuses anyway.
std::optional<Claim> png_claim(const uint8_t* bytes, size_t size, bool for_stb);
std::optional<Claim> stb_claim(StbFormat format, const uint8_t* bytes, size_t size);
std::optional<Claim> jpeg_claim(const uint8_t* bytes, size_t size);

enum class ClaimVerdict {
    fits,
    too_large,        // a side above 65535, which no image holds
    too_costly,       // the decoder would hold more than the process can have
    too_little_data,  // the file cannot hold the pixels it claims
};

// Weighs a claim against `usable` bytes of memory; `peak` gets what the decoder would hold.
ClaimVerdict weigh_claim(const Claim& claim, uint64_t usable, uint64_t* peak = nullptr);

// The bytes the claim's decoder holds at its peak, and the least coded data its pixels need.
uint64_t claim_peak(const Claim& claim);
uint64_t claim_least_data(const Claim& claim);

}  // namespace tav
