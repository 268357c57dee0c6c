// Picture claims: the least data and the peak memory that each format's header claims, files
// that claim more than their data or the memory holds and reach no decoder, and decoders that
// never hold or inflate more than the claim allows. Allocations are counted as they are made
// (tests/support/counting_allocator.h), whoever makes them, touched or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/memory.h"
#include "platform/picture_claims.h"
#include "platform/stb_decoder.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/headless.h"
#include "tests/support/image_fixtures.h"

namespace tav::test {
namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The claim that the decoder which decode_image tries first for these bytes reads.
std::optional<Claim> first_claim(const std::string& bytes) {
    if (bytes.compare(0, 4, "\x89PNG") == 0) return png_claim(bytes_of(bytes), bytes.size(), false);
    if (bytes.compare(0, 2, "\xFF\xD8") == 0) return jpeg_claim(bytes_of(bytes), bytes.size());
    return stb_claim(stb_format_of(bytes_of(bytes), bytes.size()), bytes_of(bytes), bytes.size());
}

std::optional<Claim> stb_png_claim(const std::string& bytes) { return png_claim(bytes_of(bytes), bytes.size(), true); }

// What decode_image makes of the bytes, and the most it allocated at once doing so where
// allocations are counted (not under a sanitizer or valgrind, which bring their own malloc:
// there only the outcomes are checked).
struct Decode {
    DecodeOutcome outcome;
    std::optional<uint64_t> allocated;
};
Decode decode(const std::string& bytes) {
    static const bool counted = allocations_counted();
    DecodedPicture picture;
    const AllocationPeak peak;
    const DecodeOutcome outcome = decode_image(bytes_of(bytes), bytes.size(), picture);
    return {outcome, counted ? std::optional(peak.bytes()) : std::nullopt};
}

// Hand-made headers of pictures of 256 x 256, each followed by `data` bytes of coded data.
constexpr uint32_t side = 256;
constexpr uint64_t pixels = side * side;

std::string filler(size_t data) { return std::string(data, 'x'); }

std::string gif_with_codes(size_t data) {
    std::string gif = "GIF89a" + le(side, 2) + le(side, 2) + std::string("\x80\0\0\xFF\0\0\0\0\xFF", 9);
    gif += '\x2C';
    gif += le(0, 2) + le(0, 2) + le(side, 2) + le(side, 2) + std::string("\0\x08", 2);
    for (size_t left = data; left > 0;) {
        const size_t n = std::min<size_t>(left, 255);
        gif += static_cast<char>(n);
        gif.append(n, '\x10');
        left -= n;
    }
    return gif + std::string("\0;", 2);
}

std::string psd(uint32_t compression, size_t data) {
    return "8BPS" + be(1, 2) + std::string(6, '\0') + be(3, 2) + be(side, 4) + be(side, 4) + be(8, 2) + be(3, 2) +
           std::string(12, '\0') + be(compression, 2) + filler(data);
}

// The first `data` bytes of units repeated.
std::string repeated(const std::string& unit, size_t data) {
    std::string out;
    while (out.size() < data) out += unit;
    return out.substr(0, data);
}

// Mixed run-length data is runs of 128 pixels that repeat one pixel: a count and its four bytes.
std::string pic(int coding, size_t data) {
    return pic_header(side, side, coding, 0xF0) + (coding == 2 ? repeated("\xFFxxxx", data) : filler(data));
}

// Each run-length row: its marker, then in each channel runs of 127, 127 and 2 pixels, a count
// and a byte each.
std::string hdr(bool run_length, size_t data) {
    const std::string row = std::string("\x02\x02\x01\x00", 4) + repeated("\xFFx\xFFx\x82x", 24);
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 256 +X 256\n" + (run_length ? repeated(row, data) : filler(data));
}

std::string tga(char type, size_t data) {
    std::string header{0, static_cast<char>(type == 1), type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (type == 1) header.replace(5, 3, le(256, 2) + "\x18");  // a palette of 256 colours of 24 bits
    header += le(side, 2) + le(side, 2) + (type == 1 ? std::string("\x08\x20", 2) : std::string("\x20\x28", 2));
    if (type == 1) header += std::string(3 * 256, '\x40');
    return header + filler(data);
}

// The JPEG's headers up to the end of its first scan's header, then `data` bytes of coded data:
// zeros with a stuffed FF (FF 00, one byte of data, and once with fill bytes before it) and
// restart markers (with and without fill bytes before them, no data) among them, and, in two
// scans, the second scan's header half way. Then a comment and fill bytes, which are no coded
// data, and the end.
std::string jpeg_coded(const std::string& jpeg, size_t data, bool two_scans) {
    size_t at = 2;
    while (static_cast<unsigned char>(jpeg.at(at + 1)) != 0xDA)
        at += 2 + (size_t{static_cast<unsigned char>(jpeg.at(at + 2))} << 8 | static_cast<unsigned char>(jpeg.at(at + 3)));
    const size_t length = size_t{static_cast<unsigned char>(jpeg.at(at + 2))} << 8 | static_cast<unsigned char>(jpeg.at(at + 3));
    const std::string scan_header = jpeg.substr(at, 2 + length);
    const auto coded = [](size_t n) {
        std::string out(n, '\0');
        if (n >= 8) {
            out[1] = '\xFF';
            out.insert(2, 1, '\0');
            out.insert(5, "\xFF\xD0");
            out[8] = '\xFF';
            out.insert(8, "\xFF\xFF");
            out.insert(11, 1, '\0');
            out.insert(14, "\xFF\xFF\xD7");
        }
        return out;
    };
    std::string out = jpeg.substr(0, at) + scan_header;
    if (two_scans) out += coded(data / 2) + scan_header + coded(data - data / 2);
    else out += coded(data);
    return out + "\xFF\xFE" + be(6, 2) + "note" + "\xFF\xFF\xFF\xD9";
}

class PictureClaimsTest : public ::testing::Test {
protected:
    // Memory is plentiful: only the data can refuse a claim, and no figure is read from the system.
    void SetUp() override { set_usable_memory_for_tests(uint64_t{1} << 40); }
    void TearDown() override { set_usable_memory_for_tests(std::nullopt); }
};

TEST_F(PictureClaimsTest, EachCodingNeedsItsLeastDataAndNoDecoderSeesLess) {
    const std::string jpeg_colour = jpeg_claiming(side), jpeg_grey = jpeg_claiming(side, true);
    struct BoundCase {
        const char* what;
        std::function<std::string(size_t)> file;  // the header, then so many bytes of coded data
        uint64_t least;                           // worked out by hand from the header
        std::optional<Claim> (*read)(const std::string&) = first_claim;
    };
    const BoundCase cases[] = {
        // Rows of 1 + 1024 bytes; deflate gives at most 1032 bytes a byte.
        {"PNG RGBA (lodepng)", [](size_t n) { return png_holding(side, side, filler(n)); }, (side * 1025 + 1031) / 1032},
        {"PNG RGBA (stb_image)", [](size_t n) { return png_holding(side, side, filler(n)); }, (side * 1025 + 1031) / 1032,
         stb_png_claim},
        {"BMP 24-bit: rows of 768 bytes",
         [](size_t n) {
             return "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(side, 4) + le(side, 4) + le(1, 2) +
                    le(24, 2) + std::string(24, '\0') + filler(n);
         },
         3 * pixels},
        {"GIF: 8192 pixels for every 3 bytes of codes", gif_with_codes, 3 * pixels / 8192},
        {"PSD raw, three planes", [](size_t n) { return psd(0, n); }, 3 * pixels},
        {"PSD PackBits: the row table, then 2 bytes for every 128 bytes of each plane",
         [](size_t n) { return psd(1, n); }, side * 3 * 2 + 3 * 2 * pixels / 128},
        {"PIC uncompressed RGBA", [](size_t n) { return pic(0, n); }, 4 * pixels},
        {"PIC run-length: two runs a row, a count and a pixel each", [](size_t n) { return pic(1, n); }, side * 2 * 5},
        {"PIC mixed run-length: one run a row", [](size_t n) { return pic(2, n); }, side * 5},
        {"PPM", [](size_t n) { return "P6 256 256 255\n" + filler(n); }, 3 * pixels},
        {"HDR flat", [](size_t n) { return hdr(false, n); }, 4 * pixels},
        {"HDR run-length: a marker and 4 channels of 3 runs of 2 bytes a row", [](size_t n) { return hdr(true, n); },
         side * (4 + 4 * 3 * 2)},
        {"TGA raw 32-bit", [](size_t n) { return tga(2, n); }, 4 * pixels},
        {"TGA run-length 32-bit: a packet of 5 bytes for every 128 pixels", [](size_t n) { return tga(10, n); },
         5 * pixels / 128},
        {"TGA palette raw: an index a pixel after the palette", [](size_t n) { return tga(1, n); }, pixels},
        {"JPEG baseline colour: 2 bits for each of 3 x 1024 blocks",
         [&](size_t n) { return jpeg_coded(jpeg_colour, n, false); }, 3 * 1024 * 2 / 8},
        {"JPEG progressive grey in two scans: a bit for each of 1024 blocks",
         [&](size_t n) { return jpeg_coded(jpeg_grey, n, true); }, 1024 / 8},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = c.file(c.least), below = c.file(c.least - 1);
        const auto claim = c.read(at);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->least_data, c.least);
        EXPECT_EQ(claim->data_bytes, c.least);
        EXPECT_EQ(weigh_claim(*claim, UINT64_MAX), ClaimVerdict::fits);
        // What the fuzz target holds every load to: the coding's expansion of the file's size.
        if (const auto expansion = data_expansion(claim->coding)) {
            EXPECT_LE(claim->peak, expansion->most(at.size()));
        }
        const auto short_claim = c.read(below);
        ASSERT_TRUE(short_claim);
        EXPECT_EQ(weigh_claim(*short_claim, UINT64_MAX), ClaimVerdict::too_little_data);
        if (c.read == stb_png_claim) continue;  // decode_image reaches stb_image's claim only through lodepng's
        // At the bound a decoder starts on the picture; a byte less and none does.
        const Decode whole = decode(at), cut = decode(below);
        EXPECT_EQ(cut.outcome, DecodeOutcome::none);
        if (whole.allocated) {
            EXPECT_GE(*whole.allocated, 4 * pixels);
        }
        if (cut.allocated) {
            EXPECT_LT(*cut.allocated, 64u << 10);
        }
    }
}

TEST_F(PictureClaimsTest, AHeaderThatClaimsMoreThanItsDataOrMemoryHoldsIsRefusedBeforeAnyDecoderAllocates) {
    std::string big_psd;  // a small raw PSD whose width's second byte is FF: 65293 x 11
    std::string big_bmp;  // a 24-bit BMP of 13 x 11 whose height's second byte is FF
    for (const FormatSample& s : format_samples(13, 11)) {
        if (s.name == "PSD raw") big_psd = s.bytes;
        if (s.name == "BMP 24-bit") big_bmp = s.bytes;
    }
    big_psd[20] = '\xFF';
    big_bmp[23] = '\xFF';
    std::string junk_jpeg = jpeg_claiming(30000);  // 1.76 MB of coded junk: under a bit a block
    junk_jpeg.insert(junk_jpeg.size() - 2, std::string(1760000, '\x00'));
    std::string tiny_png = png_bytes(1, 1, {0xFF000000u});  // IHDR rewritten to 30000 x 30000
    tiny_png.replace(16, 8, be(30000, 4) + be(30000, 4));
    const auto with_data = [](const std::string& header, size_t data) { return header + std::string(data, '\x55'); };

    set_usable_memory_for_tests(uint64_t{1} << 30);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"18-byte TGA of 64 x 64 with no pixels", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x20\x28", 18)},
        {"18-byte TGA of 16384 x 16384, 24-bit", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\0\x40\0\x40\x18\0", 18)},
        {"TGA run-length coded, 16384 x 16384, 4 KB", with_data(std::string("\0\0\x0A\0\0\0\0\0\0\0\0\0\0\x40\0\x40\x20\0", 18), 4096)},
        {"54-byte BMP of 17000 x 17000", "BM" + le(54, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(17000, 4) + le(17000, 4) + le(1, 2) + le(32, 2) + std::string(24, '\0')},
        {"BMP with a header byte set to FF", big_bmp},
        {"PSD with a header byte set to FF", big_psd},
        {"PSD PackBits, 30000 x 30000, 8 KB", with_data("8BPS" + be(1, 2) + std::string(6, '\0') + be(3, 2) + be(30000, 4) + be(30000, 4) + be(8, 2) + be(3, 2) + std::string(12, '\0') + be(1, 2), 8192)},
        {"GIF of 23000 x 23000 and a frame as large, 4 KB of codes",
         [] {
             std::string gif = gif_screen(23000);
             gif.replace(19, 9, std::string("\x2C\0\0\0\0", 5) + le(23000, 2) + le(23000, 2));
             gif.insert(gif.size() - 1, std::string(4000, '\x10'));
             return gif;
         }()},
        {"35-byte GIF of 23000 x 23000 (a valid one of a 1 x 1 frame): more than memory", gif_screen(23000)},
        {"PNG of 30000 x 30000 with a few bytes of data", tiny_png},
        {"JPEG of 30000 x 30000 with 1.76 MB of junk", junk_jpeg},
        {"progressive grey JPEG of 16000 x 16000 with 500 KB of comments",
         with_comments(jpeg_claiming(16000, true), 500000)},
        {"progressive grey JPEG of 8000 x 8000 (memory holds it) with 130 KB of comments",
         with_comments(jpeg_claiming(8000, true), 130000)},
        {"PGM of 30000 x 30000, 1 MB", with_data("P5 30000 30000 255\n", 1 << 20)},
        {"HDR of 30000 x 30000 run-length coded, 4 KB", with_data("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n" + std::string("\x02\x02\x75\x30", 4), 4096)},
        {"PIC of 30000 x 30000, uncompressed, 4 KB", with_data(pic_header(30000, 30000, 0, 0xF0), 4096)},
        {"109-byte PIC of 4000 x 4000 whose packet carries no channel",
         pic_header(4000, 4000, 0, 0) + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decode d = decode(c.bytes);
        EXPECT_NE(d.outcome, DecodeOutcome::picture);
        if (d.allocated) {
            EXPECT_LT(*d.allocated, 64u << 10);
        }
    }
    // The same GIF with a screen that memory holds loads: the pixel its frame gives, and the
    // rest of the screen transparent.
    DecodedPicture small;
    ASSERT_EQ(decode_image(bytes_of(gif_screen(300)), gif_screen(300).size(), small), DecodeOutcome::picture);
    EXPECT_EQ(small.width, 300);
    EXPECT_EQ(small.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(small.pixels[1], 0u);
}

TEST_F(PictureClaimsTest, APngWhoseDataInflatesPastItsRowsIsCorruptAndIsNotInflatedToItsEnd) {
    const std::string bomb = png_holding(1, 1, zlib_of_zeros(uint64_t{1} << 30));  // 1 MB for 1 GiB
    std::string bomb_for_stb = bomb;  // IHDR's check value broken: lodepng refuses it unread
    bomb_for_stb[29] = static_cast<char>(bomb_for_stb[29] ^ 0x55);
    // 2 x 2 pixels of RGBA: rows of 1 + 8 bytes, 18 in all; interlaced, passes 1, 6 and 7 hold
    // a pixel, a pixel and a row of two: 5 + 5 + 9 bytes.
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
        uint64_t most;  // the most bytes the decode may allocate at once
    } cases[] = {
        {"1 x 1 whose data inflates to 1 GiB", bomb, false, 3 * bomb.size()},
        {"1 x 1 whose data inflates to 1 GiB, for stb_image", bomb_for_stb, false, 3 * bomb.size()},
        {"2 x 2 whose data inflates to its rows", png_holding(2, 2, zlib_of_zeros(18)), true, 64u << 10},
        {"2 x 2 whose data inflates to a byte more", png_holding(2, 2, zlib_of_zeros(19)), false, 64u << 10},
        {"2 x 2 whose data inflates to a byte less", png_holding(2, 2, zlib_of_zeros(17)), false, 64u << 10},
        {"2 x 2 interlaced whose data inflates to its rows", png_holding(2, 2, zlib_of_zeros(19), true), true, 64u << 10},
        {"2 x 2 interlaced whose data inflates to a byte more", png_holding(2, 2, zlib_of_zeros(20), true), false,
         64u << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decode d = decode(c.bytes);
        EXPECT_EQ(d.outcome == DecodeOutcome::picture, c.loads);
        if (d.allocated) {
            EXPECT_LE(*d.allocated, c.most);
        }
    }
    // stb_image alone, given the claim's peak to hold, stops there rather than inflate the bomb.
    const auto claim = stb_png_claim(bomb_for_stb);
    ASSERT_TRUE(claim);
    ASSERT_LT(claim->peak, 3 * bomb.size());
    StbPicture picture;
    EXPECT_FALSE(stb_decode(StbFormat::png, bytes_of(bomb_for_stb), bomb_for_stb.size(), claim->peak, picture));
    EXPECT_LE(stb_last_peak(), claim->peak);
}

TEST_F(PictureClaimsTest, ClaimsBeyondTheLargestSideNeverLookCheap) {
    // 2^31 x 2^31 pixels of four bytes are 2^64 bytes, which wrap round to 0 in 64 bits.
    const std::string huge = "3000000000";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"PSD of 2^31 x 2^31", "8BPS" + be(1, 2) + std::string(6, '\0') + be(3, 2) + be(1u << 31, 4) + be(1u << 31, 4) +
                                   be(8, 2) + be(3, 2) + std::string(12, '\0') + be(0, 2) + "data"},
        {"BMP of 2^31 - 1 x 2^31 - 1",
         "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(0x7FFFFFFF, 4) + le(0x7FFFFFFF, 4) + le(1, 2) +
             le(32, 2) + std::string(24, '\0')},
        {"PNG of 2^31 - 1 x 2^31 - 1", png_holding(0x7FFFFFFF, 0x7FFFFFFF, "data")},
        {"HDR of 3 x 10^9 x 3 x 10^9", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + huge + " +X " + huge + "\ndata"},
        {"PGM of 999999999 x 999999999", "P5 999999999 999999999 255\ndata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& claim : {first_claim(c.bytes), stb_claim(stb_format_of(bytes_of(c.bytes), c.bytes.size()),
                                                                   bytes_of(c.bytes), c.bytes.size())}) {
            ASSERT_TRUE(claim);
            EXPECT_EQ(weigh_claim(*claim, UINT64_MAX), ClaimVerdict::too_large);
            EXPECT_GT(claim->peak, uint64_t{1} << 50);
            EXPECT_GT(claim->least_data, claim->data_bytes);
        }
        DecodedPicture picture;
        EXPECT_EQ(decode_image(bytes_of(c.bytes), c.bytes.size(), picture), DecodeOutcome::too_large);
    }
}

TEST_F(PictureClaimsTest, APnmCutShortInItsSizeFieldsGivesMinusOneWithNothingPending) {
    TempFolder dir;
    Headless h;
    h.rt.display.set_screen(h.rt.images.new_image(64, 64));
    for (const char* cut : {"P5\n61", "P5\n61 4", "P6\n", "P5 4 4", "P5 4 4 25", "P5 4 4 255", "P5 x 4 255\n",
                            "P6 4 # comment, then the end"}) {
        SCOPED_TRACE(cut);
        write_bytes("cut.pgm", cut);
        EXPECT_EQ(h.rt.image_files.load_image_file("cut.pgm"), -1);
        EXPECT_FALSE(h.rt.errors.error_pending());
    }
    // The header whole, its one pixel there: it loads.
    write_bytes("whole.pgm", "P5\n1 1\n255\n\x80");
    EXPECT_LE(h.rt.image_files.load_image_file("whole.pgm"), -2);
}

TEST_F(PictureClaimsTest, EveryDecoderHoldsNoMoreThanItsClaimsPeak) {
    // Real pictures of every format and coding, small (where fixed buffers weigh most) and
    // larger. stb_image is held to the peak by its budget; lodepng and TurboJPEG are measured.
    // Reading the header may take a few strings besides.
    constexpr uint64_t header_reading = 1 << 10;
    for (const auto& [w, h] : {std::pair{2, 2}, std::pair{13, 11}, std::pair{301, 203}}) {
        for (const FormatSample& sample : format_samples(w, h)) {
            SCOPED_TRACE(sample.name + " " + std::to_string(w) + " x " + std::to_string(h));
            const auto claim = first_claim(sample.bytes);
            ASSERT_TRUE(claim);
            uint64_t peak = claim->peak;
            if (sample.bytes.compare(0, 4, "\x89PNG") == 0) peak = std::max(peak, stb_png_claim(sample.bytes)->peak);
            const Decode d = decode(sample.bytes);
            EXPECT_EQ(d.outcome, DecodeOutcome::picture);
            if (d.allocated) {
                EXPECT_LE(*d.allocated, peak + header_reading);
                // The fuzz target's bound, with its slack for what a load holds besides.
                if (const auto expansion = data_expansion(claim->coding)) {
                    EXPECT_LE(*d.allocated, expansion->most(sample.bytes.size()) + (64 << 10));
                }
            }
        }
    }
}

// A PSD of w x h pixels, 8 bits a sample, with so many channels, then `data`.
std::string psd_of(uint32_t channels, uint32_t w, uint32_t h, uint32_t compression, const std::string& data) {
    return "8BPS" + be(1, 2) + std::string(6, '\0') + be(channels, 2) + be(h, 4) + be(w, 4) + be(8, 2) + be(3, 2) +
           std::string(12, '\0') + be(compression, 2) + data;
}

// A GIF whose logical screen is screen x screen and whose first frame is w x h at x, y.
std::string gif_frame(uint32_t screen, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::string gif = gif_screen(screen);
    return gif.replace(19, 9, '\x2C' + le(x, 2) + le(y, 2) + le(w, 2) + le(h, 2));
}

// A progressive JPEG frame of w x h whose components are sampled as `factors` say (0x11 for
// 1 x 1, 0x44 for 4 x 4), and a scan of the first; the headers libjpeg needs to decode are left out.
std::string jpeg_frame(uint32_t w, uint32_t h, const std::vector<uint8_t>& factors) {
    std::string frame = "\xFF\xD8\xFF\xC2" + be(8 + 3 * static_cast<uint32_t>(factors.size()), 2) + '\x08' + be(h, 2) +
                        be(w, 2) + static_cast<char>(factors.size());
    for (size_t i = 0; i < factors.size(); ++i)
        frame += std::string{static_cast<char>(i + 1), static_cast<char>(factors[i]), 0};
    return frame + "\xFF\xDA" + be(8, 2) + std::string("\x01\x01\x00\x00\x00\x00", 6);
}

// The bytes with `data` before their last two, the end marker.
std::string before_end(const std::string& bytes, const std::string& data) {
    return bytes.substr(0, bytes.size() - 2) + data + bytes.substr(bytes.size() - 2);
}

TEST_F(PictureClaimsTest, AFileThatCarriesNoPixelIsRefusedBeforeAnyDecoderAllocates) {
    std::string no_component = jpeg_frame(4000, 4000, {});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"40-byte PSD of 20000 x 20000 with no channel", psd_of(0, 20000, 20000, 0, "")},
        {"PSD of 4000 x 4000 with no channel, PackBits", psd_of(0, 4000, 4000, 1, std::string(4096, '\x01'))},
        {"PIC of 4000 x 4000 whose packet carries no channel", pic_header(4000, 4000, 0, 0) + filler(4096)},
        {"PIC whose packets carry only channels it does not read", pic_header(4000, 4000, 1, 0x0F) + filler(4096)},
        {"GIF of 4000 x 4000 whose frame is 0 x 0", gif_frame(4000, 0, 0, 0, 0)},
        {"GIF of 4000 x 4000 whose frame is 0 wide, at its last pixel", gif_frame(4000, 4000, 3999, 0, 1)},
        {"GIF of 4000 x 4000 whose frame is 0 high", gif_frame(4000, 0, 0, 4000, 0)},
        {"JPEG of 4000 x 4000 with no component", no_component + filler(4096) + "\xFF\xD9"},
        {"TGA of 4000 x 4000 with a palette of no entry",
         std::string("\0\x01\x01\0\0\0\0\x18\0\0\0\0", 12) + le(4000, 2) + le(4000, 2) + "\x08\0" + filler(4096)},
        {"BMP of 4000 x 4000 with no plane",
         [] {
             std::string b = "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(4000, 4) + le(4000, 4) +
                             le(0, 2) + le(24, 2) + std::string(24, '\0') + filler(4096);
             return b.replace(2, 4, le(static_cast<uint32_t>(b.size()), 4));
         }()},
    };
    TempFolder dir;
    Headless h;
    h.rt.display.set_screen(h.rt.images.new_image(64, 64));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(first_claim(c.bytes));
        const Decode d = decode(c.bytes);
        EXPECT_EQ(d.outcome, DecodeOutcome::none);
        if (d.allocated) {
            EXPECT_LT(*d.allocated, 64u << 10);
        }
        // The real load path: -1, and nothing pending.
        write_bytes("nothing.pic", c.bytes);
        EXPECT_EQ(h.rt.image_files.load_image_file("nothing.pic"), -1);
        EXPECT_FALSE(h.rt.errors.error_pending());
    }
    // One channel, one pixel of a frame: they load.
    write_bytes("one.psd", psd_of(1, 2, 2, 0, "\x10\x20\x30\x40"));
    EXPECT_LE(h.rt.image_files.load_image_file("one.psd"), -2);
    write_bytes("one.gif", gif_screen(4));
    EXPECT_LE(h.rt.image_files.load_image_file("one.gif"), -2);
}

TEST_F(PictureClaimsTest, BytesThatCodeNothingAreNoData) {
    const std::string grey = jpeg_claiming(16000, true);  // progressive grey: 4,000,000 blocks
    const auto times = [](const std::string& unit, size_t n) {
        std::string out;
        out.reserve(unit.size() * n);
        for (size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    // 4000 x 4000 run-length files with more bytes than their least data, all of runs that code
    // nothing.
    const std::string hdr_header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4000 +X 4000\n";
    const std::string hdr_channel = times(std::string("\xFF\0", 2), 31) + std::string("\xBF\0", 2);  // 31 x 127 + 63
    const std::string hdr_row = "\x02\x02" + be(4000, 2) + std::string(600, '\0') + times(hdr_channel, 4);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"JPEG of 16000 x 16000 with 250,000 restart markers", before_end(grey, times("\xFF\xD0", 250000))},
        {"JPEG of 16000 x 16000 with 500 KB of fill bytes before a stuffed FF",
         before_end(grey, std::string(500000, '\xFF') + '\0')},
        {"JPEG of 16000 x 16000 with 500 KB of fill bytes before its end", before_end(grey, std::string(500000, '\xFF'))},
        {"JPEG of 16000 x 16000 with fill bytes before restart markers", before_end(grey, times("\xFF\xFF\xFF\xD5", 125000))},
        {"JPEG of 16000 x 16000 with 250,000 stuffed FF bytes", before_end(grey, times(std::string("\xFF\x00", 2), 250000))},
        {"JPEG of 40000 x 40000 with 3.2 MB of restart markers",
         before_end(jpeg_claiming(40000, true), times("\xFF\xD7", 1600000))},
        {"PSD of 4000 x 4000 PackBits, all no-ops",
         psd_of(1, 4000, 4000, 1, std::string(8000, '\0') + std::string(300000, '\x80'))},
        {"PIC of 4000 x 4000 run-length, runs of no pixel", pic_header(4000, 4000, 1, 0x80) + times(std::string("\0\x55", 2), 100000)},
        {"PIC of 4000 x 4000 mixed, long runs of no pixel",
         pic_header(4000, 4000, 2, 0x80) + times(std::string("\x80\0\0\x55", 4), 20000)},
        {"HDR of 4000 x 4000 run-length, half its rows, each with 600 dumps of no byte", hdr_header + times(hdr_row, 2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto claim = first_claim(c.bytes);
        ASSERT_TRUE(claim);
        EXPECT_LT(claim->data_bytes, claim->least_data);
        EXPECT_EQ(weigh_claim(*claim, UINT64_MAX), ClaimVerdict::too_little_data);
        const Decode d = decode(c.bytes);
        EXPECT_EQ(d.outcome, DecodeOutcome::none);
        if (d.allocated) {
            EXPECT_LT(*d.allocated, 64u << 10);
        }
    }
    // Each restart marker, fill byte and stuffing byte is so much beside the coded data.
    const auto coded = [&](const std::string& bytes) { return first_claim(bytes)->data_bytes; };
    const uint64_t plain = coded(grey);
    EXPECT_EQ(coded(before_end(grey, times("\xFF\xD0", 1000))), plain);
    EXPECT_EQ(coded(before_end(grey, std::string(1000, '\xFF'))), plain);
    EXPECT_EQ(coded(before_end(grey, times("\xFF\xFF\xD1", 1000))), plain);
    EXPECT_EQ(coded(before_end(grey, times(std::string("\xFF\x00", 2), 1000))), plain + 1000);
    EXPECT_EQ(coded(before_end(grey, times(std::string("\xFF\xFF\x00", 3), 1000))), plain + 1000);
    EXPECT_EQ(coded(before_end(grey, times("\x01\xFF\xD2", 1000))), plain + 1000);
}

TEST_F(PictureClaimsTest, EachCodingsExpansionHoldsItsDensestClaim) {
    // The densest claim of each coding: the most pixels (and columns) for its least data. Its
    // peak is within the coding's expansion of the least data, and not far below: the factor is
    // the claims' own, not a figure that no load could reach.
    std::string png_1bit = png_holding(65535, 1000, std::string(7939, 'x'));
    png_1bit[24] = 1;  // depth
    png_1bit[25] = 0;  // grey
    std::string tga_rle = std::string("\0\x01\x09\0\0\0\x01\x18\0\0\0\0", 12) + le(65535, 2) + le(1000, 2) +
                          "\x08\0" + std::string(3 * 256, '\0');
    const struct {
        const char* what;
        std::string bytes;
        std::optional<Claim> (*read)(const std::string&) = first_claim;
    } cases[] = {
        // stb_image's claim of a PNG is the larger; lodepng's is checked below.
        {"PNG of 65535 x 1000, a bit a pixel", png_1bit, stb_png_claim},
        {"BMP of 65535 x 1000, a bit a pixel",
         "BM" + le(0, 4) + le(0, 4) + le(62, 4) + le(40, 4) + le(65535, 4) + le(1000, 4) + le(1, 2) + le(1, 2) +
             std::string(32, '\0')},
        {"PSD of 65535 x 1000, one channel, PackBits", psd_of(1, 65535, 1000, 1, "")},
        {"PIC of 65535 x 1000, one channel, mixed run-length", pic_header(65535, 1000, 2, 0x80)},
        {"PGM of 65535 x 1000", "P5 65535 1000 255\n"},
        {"HDR of 32767 x 1000, run-length", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1000 +X 32767\n" +
                                                std::string("\x02\x02\x7F\xFF", 4)},
        {"TGA of 65535 x 1000, run-length 8-bit indices of 24-bit colours", tga_rle},
        {"JPEG of 65535 x 32, one component 1 x 1 and nine 4 x 4",
         jpeg_frame(65535, 32, {0x11, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto claim = c.read(c.bytes);
        ASSERT_TRUE(claim);
        const auto expansion = data_expansion(claim->coding);
        ASSERT_TRUE(expansion);
        EXPECT_LE(claim->peak, expansion->most(claim->least_data));
        EXPECT_GE(claim->peak, expansion->per_byte * claim->least_data / 2);
    }
    const auto lodepng = first_claim(png_1bit);
    EXPECT_LE(lodepng->peak, data_expansion(Coding::png)->most(lodepng->least_data));
    // No data bounds a GIF's screen or an arithmetic-coded JPEG.
    EXPECT_FALSE(data_expansion(first_claim(gif_screen(300))->coding));
    bool arithmetic = false;
    for (const FormatSample& sample : format_samples(13, 11)) {
        if (sample.name.find("arithmetic") == std::string::npos) continue;
        arithmetic = true;
        EXPECT_FALSE(data_expansion(first_claim(sample.bytes)->coding));
    }
    EXPECT_TRUE(arithmetic);
}

}  // namespace
}  // namespace tav::test
