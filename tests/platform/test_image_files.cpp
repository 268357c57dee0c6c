// Loading image files: which decoder reads what, the alpha each one gives, failures that are
// -1 with no error, the errors that are raised, and the handles given out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <stb/stb_image_write.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/image_files.h"
#include "platform/memory.h"
#include "platform/picture_claims.h"
#include "platform/sanitizer.h"
#include "platform/stb_decoder.h"
#include "tests/support/headless.h"
#include "tests/support/image_fixtures.h"

namespace tav::test {
namespace {

// Six pixels, 3 x 2, with every kind of alpha.
const std::vector<uint32_t> kPicture = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu,
                                        0x40123456u, 0xFFFFFFFFu, 0x01ABCDEFu};

// Sets the top byte of every pixel to 0xFF, so 0x8000FF00 becomes 0xFF00FF00. This is the picture
// expected from formats that store no alpha.
std::vector<uint32_t> opaque(std::vector<uint32_t> pixels) {
    for (auto& p : pixels) p |= 0xFF000000u;
    return pixels;
}

// 16 x 16 in four flat 8 x 8 quarters, so that a JPEG keeps the colours nearly exact.
std::vector<uint32_t> quarters(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
    // Row-major 16 x 16: pixel (x, y) sits at index y * 16 + x. For example, (9, 3) lies in the
    // top-right quarter and gets tr, while (2, 12) gets bl.
    std::vector<uint32_t> out(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) out[static_cast<size_t>(y * 16 + x)] = y < 8 ? (x < 8 ? tl : tr) : (x < 8 ? bl : br);
    return out;
}

// Takes the byte at `shift` of a 0xAARRGGBB value: 24 is alpha, 16 red, 8 green and 0 blue. For
// example, channel(0x8000FF00u, 8) is 255.
int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Counts the entries in /proc/self/fd, so it only works on Linux. Any descriptor the listing
// itself holds is counted the same way on every call, so only a difference between two calls says
// anything.
size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Each test gets a fresh folder and a fresh headless runtime. `dir` is declared before `h`, so it
// is built first and destroyed last.
class ImageFilesTest : public ::testing::Test {
protected:
    // Without a screen image the destination is the start-up text page, and a load with no mode
    // raises an illegal function call; ImageFilesTextPage checks that case.
    void SetUp() override {
        // As the editor does: from here on the destination is a 32-bit screen image.
        h.rt.display.set_screen(h.rt.images.new_image(64, 64));
        ASSERT_FALSE(h.rt.errors.error_pending());
    }

    // Gives an image handle of -2 or below on success, -1 on a failure that raises no error, and 0
    // when an error is pending or was raised.
    int32_t load(const std::string& name) { return h.rt.image_files.load_image_file(name); }

    // An unknown handle gives an empty vector, so a comparison against the expected pixels fails
    // instead of reading through a null pointer.
    std::vector<uint32_t> pixels(int32_t handle) {
        const Image* image = h.rt.images.find(handle);
        if (!image) return {};
        return std::vector<uint32_t>(image->pixel_data(), image->pixel_data() + image->pixel_count());
    }

    // Called after each case that expects an error, so that the next checked call does not start
    // with that error still pending.
    void answer_dialog() { h.rt.errors.show_error_dialog(1); }  // the scripted box answers Yes

    TempFolder dir;
    Headless h;
};

// A decoded picture expected from one file's bytes, with its size and its pixels in 0xAARRGGBB
// form.
struct DecodeCase {
    const char* what;
    std::string bytes;
    int width;
    int height;
    std::vector<uint32_t> expected;
    int tolerance;  // on red, green and blue; alpha is always exact
};

// The PNG signature is 8 bytes, the IHDR length 4, its type 4 and its data 13: 8 + 4 + 4 + 13 =
// 29, so index 29 is where the CRC starts. Flipping bits there leaves the header data itself
// untouched.
std::string png_with_broken_header_checksum() {
    std::string png = png_bytes(3, 2, kPicture);
    png[29] = static_cast<char>(png[29] ^ 0x55);  // the first byte of IHDR's CRC
    return png;
}

// Every case is written under the same .png name. So the decoder is chosen from the bytes, not
// from the extension, as the GIF and TGA cases show.
TEST_F(ImageFilesTest, EachDecoderGivesItsPixelsAndAlpha) {
    const auto jpeg_colours = quarters(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u);
    // Lossless formats need exact colours (tolerance 0). The JPEG case allows 3 per channel,
    // because lossy coding shifts colours a little even on flat 8 x 8 blocks.
    const std::vector<DecodeCase> cases = {
        {"PNG with alpha keeps every alpha (lodepng)", png_bytes(3, 2, kPicture), 3, 2, kPicture, 0},
        {"PNG without alpha is opaque", png_bytes(3, 2, kPicture, false), 3, 2, opaque(kPicture), 0},
        {"PNG with a broken IHDR checksum: lodepng refuses, stb_image reads it", png_with_broken_header_checksum(), 3,
         2, kPicture, 0},
        {"24-bit BMP is opaque", bmp_bytes(3, 2, kPicture, 24), 3, 2, opaque(kPicture), 0},
        {"32-bit BMP: the fourth byte is ignored", bmp_bytes(3, 2, kPicture, 32), 3, 2, opaque(kPicture), 0},
        {"8-bit BMP: palette entries looked up", bmp_bytes(3, 2, kPicture, 8), 3, 2, opaque(kPicture), 0},
        {"24-bit BMP with size field 0 goes to stb_image", bmp_bytes(3, 2, kPicture, 24, 0), 3, 2, opaque(kPicture),
         0},
        {"32-bit BMP with size field 0: stb_image keeps the fourth byte as alpha", bmp_bytes(3, 2, kPicture, 32, 0), 3,
         2, kPicture, 0},
        {"32-bit BMP with a size field one too large", bmp_bytes(3, 2, kPicture, 32, 14 + 40 + 24 + 1), 3, 2,
         kPicture, 0},
        {"colour JPEG is opaque, colours close", jpeg_bytes(16, 16, jpeg_colours), 16, 16, jpeg_colours, 3},
        {"GIF named .png", gif_bytes(), 2, 2, {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u}, 0},
        {"TGA named .png keeps its alpha", tga_bytes(3, 2, kPicture), 3, 2, kPicture, 0},
    };
    // Each case overwrites the same file. Handles are not released between cases, so every case
    // makes a new image.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("tiles/picture.png", c.bytes);
        const int32_t handle = load("tiles/picture.png");
        // Success is any handle of -2 or below; -1 and 0 mean failure.
        ASSERT_LE(handle, -2);
        EXPECT_FALSE(h.rt.errors.error_pending());
        EXPECT_EQ(h.rt.images.image_width(handle), c.width);
        EXPECT_EQ(h.rt.images.image_height(handle), c.height);
        const auto got = pixels(handle);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("pixel " + std::to_string(i));
            // Alpha must match exactly in every case, while red, green and blue may differ by the
            // case's tolerance.
            EXPECT_EQ(channel(got[i], 24), channel(c.expected[i], 24));
            for (int shift : {16, 8, 0}) EXPECT_NEAR(channel(got[i], shift), channel(c.expected[i], shift), c.tolerance);
        }
    }
}

// Reads the first pixel as raw bytes. On a little-endian host the value 0xFFFF0000 lies in memory
// as 00 00 FF FF, which is the order blue, green, red, alpha.
TEST_F(ImageFilesTest, OpaqueRedIsHeldAsTheBytesBlueGreenRedAlpha) {
    write_png("red.png", 1, 1, {0xFFFF0000u});
    const int32_t handle = load("red.png");
    ASSERT_LE(handle, -2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(h.rt.images.find(handle)->pixel_data());
    EXPECT_EQ(std::vector<unsigned>(bytes, bytes + 4), (std::vector<unsigned>{0x00, 0x00, 0xFF, 0xFF}));
}

// The left eight columns are 0x30 and the right eight are 0xC0, each filling a whole 8 x 8 block.
// This keeps the JPEG within 3 of the source.
TEST_F(ImageFilesTest, GreyJpegIsReadWithEqualChannels) {
    std::vector<uint32_t> grey(16 * 8);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = (i % 16) < 8 ? 0xFF303030u : 0xFFC0C0C0u;
    const std::string jpeg = jpeg_bytes(16, 8, grey, true);
    {  // the fixture really is a one-channel JPEG
        tjhandle tj = tjInitDecompress();
        // `space` starts at -1, not at any TurboJPEG colour space value, so a failed header read
        // fails the check below instead of passing it by chance.
        int w = 0, hh = 0, sub = 0, space = -1;
        tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &hh, &sub, &space);
        tjDestroy(tj);
        ASSERT_EQ(space, TJCS_GRAY);
    }
    write_bytes("grey.jpg", jpeg);
    const int32_t handle = load("grey.jpg");
    ASSERT_LE(handle, -2);
    const auto got = pixels(handle);
    ASSERT_EQ(got.size(), grey.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        EXPECT_EQ(channel(got[i], 24), 255);
        EXPECT_EQ(channel(got[i], 16), channel(got[i], 8));
        EXPECT_EQ(channel(got[i], 8), channel(got[i], 0));
        EXPECT_NEAR(channel(got[i], 0), channel(grey[i], 0), 3);
    }
}

// Pixels 0 to 127 (rows 0 to 7) have K = 255 and pixels 128 to 255 have K = 128. For the second
// half the expected colour is 200*128/255 = 100, 100*128/255 = 50 and 50*128/255 = 25.
TEST_F(ImageFilesTest, CmykJpegBecomesRedGreenBlueScaledByBlack) {
    // Stored inverted, as Adobe writes CMYK: red = C x K / 255, and so on.
    const int w = 16, hh = 16;
    std::vector<unsigned char> cmyk;
    for (int i = 0; i < w * hh; ++i) cmyk.insert(cmyk.end(), {200, 100, 50, static_cast<unsigned char>(i < 128 ? 255 : 128)});
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Full chroma resolution (4:4:4) at quality 100 keeps the coding error within the tolerance of
    // 3 used below.
    ASSERT_EQ(tjCompress2(tj, cmyk.data(), w, w * 4, hh, TJPF_CMYK, &out, &size, TJSAMP_444, 100, 0), 0);
    write_bytes("cmyk.jpg", std::string(reinterpret_cast<const char*>(out), size));
    tjFree(out);
    tjDestroy(tj);
    const int32_t handle = load("cmyk.jpg");
    ASSERT_LE(handle, -2);
    const auto got = pixels(handle);
    ASSERT_EQ(got.size(), cmyk.size() / 4);
    // Checks the first and last pixel on each side of the boundary between the two K values.
    for (size_t i : {size_t{0}, size_t{127}, size_t{128}, size_t{255}}) {
        SCOPED_TRACE(i);
        const int k = i < 128 ? 255 : 128;
        EXPECT_EQ(channel(got[i], 24), 255);
        EXPECT_NEAR(channel(got[i], 16), 200 * k / 255, 3);
        EXPECT_NEAR(channel(got[i], 8), 100 * k / 255, 3);
        EXPECT_NEAR(channel(got[i], 0), 50 * k / 255, 3);
    }
}

// Every case must give -1, leave no error pending and leave the number of images unchanged.
TEST_F(ImageFilesTest, FailuresGiveMinusOneWithNoErrorAndNoImage) {
    const std::string png = png_bytes(3, 2, kPicture);
    std::string scrambled = png;  // signature and header intact, compressed data garbage
    // 8 signature bytes plus the 25-byte IHDR chunk end at byte 33, and 8 more hold the next
    // chunk's length and type, so the garbage starts at 41. The last 16 bytes are left as they
    // were.
    for (size_t i = 41; i < scrambled.size() - 16; ++i) scrambled[i] = static_cast<char>(0xA5 ^ i);
    write_bytes("present.png", png);

    struct FailCase {
        const char* what;
        std::string name;
        std::optional<std::string> bytes;  // none: nothing is written
    };
    // In the NUL case the name is 13 bytes long. If the loader stopped at the NUL it would open
    // present.png, which exists and would load, so -1 shows that the whole name is used.
    const std::vector<FailCase> cases = {
        {"missing file", "tiles/missing.png", std::nullopt},
        {"missing folder", "nowhere/x.png", std::nullopt},
        {"empty name", "", std::nullopt},
        {"a folder", "folder", std::nullopt},
        {"empty file", "empty.png", std::string()},
        {"7 bytes of PNG signature", "seven.png", png.substr(0, 7)},
        {"damaged PNG: lodepng and stb_image both fail", "damaged.png", scrambled},
        {"PNG cut in half", "half.png", png.substr(0, png.size() / 2)},
        {"text", "text.png", std::string("not a picture at all\n")},
        {"JPEG signature and garbage", "bad.jpg", std::string("\xFF\xD8\xFF\xE0garbage garbage", 18)},
        {"BMP with its size field right and a broken header", "bad.bmp", std::string("BM\x0A\0\0\0junk", 10)},
        {"a name with a NUL byte that names another file when cut short", std::string("present.png\0x", 13),
         std::nullopt},
    };
    // Made once before the loop, for the case that names a folder.
    std::filesystem::create_directory("folder");
    const size_t images_before = h.rt.images.images_in_use();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A nullopt byte field means no file is written, so the name stays missing or names
        // whatever is already there.
        if (c.bytes) write_bytes(c.name, *c.bytes);
        EXPECT_EQ(load(c.name), -1);
        EXPECT_FALSE(h.rt.errors.error_pending());
        EXPECT_EQ(h.rt.images.images_in_use(), images_before);
    }
}

// Puts a single 0xFF byte in front of the given bytes.
std::string behind_a_fill_byte(const std::string& bytes) {
    std::string out(1, '\xFF');
    out += bytes;
    return out;
}

// A binary PNM: the header as given, then `data` bytes of the sample 0x80.
std::string pnm(const std::string& header, size_t data) { return header + std::string(data, '\x80'); }

// The data sizes follow from width x height x channels x bytes per sample. "P5 4 4 256" needs 2
// bytes per sample, 16 x 2 = 32 bytes, which are all present, yet it must still give -1. "P6 2 2
// 255" needs 12 bytes and gets 11.
TEST_F(ImageFilesTest, FilesThatStbImageReadsUnsafelyGiveMinusOne) {
    struct PnmCase {
        const char* what;
        std::string bytes;
    };
    const std::vector<PnmCase> cases = {
        {"16-bit samples, no data (read past its buffer)", "P6\n4000\n4000\n65535\n"},
        {"16-bit samples, no data, small", "P6\n2\n666\n366\n"},
        {"16-bit grey samples with all their data", pnm("P5\n4\n4\n256\n", 32)},
        {"16-bit colour samples with all their data", pnm("P6 2 2 65535 ", 24)},
        {"maximum value above 65535", pnm("P6\n1\n1\n70000\n", 6)},
        {"8-bit grey, one byte short", pnm("P5\n4\n4\n255\n", 15)},
        {"8-bit colour, one byte short", pnm("P6 2 2 255 ", 11)},
        {"header only", "P5\n4\n4\n255\n"},
        {"a width too long for an int", pnm("P5\n99999999999\n1\n255\n", 64)},
        {"a JPEG behind a fill byte, which stb_image alone takes for one", behind_a_fill_byte(jpeg_bytes(16, 16, std::vector<uint32_t>(256, 0xFF808080u)))},
    };
    // Every case is written under a .png name, so only the bytes decide which decoder reads them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("tiles/picture.png", c.bytes);
        EXPECT_EQ(load("tiles/picture.png"), -1);
        EXPECT_FALSE(h.rt.errors.error_pending());
    }
    // Whole 8-bit files still load, comments in the header included.
    write_bytes("grey.pgm", pnm("P5\n# made by hand\n4 4\n255\n", 16));
    const int32_t grey = load("grey.pgm");
    ASSERT_LE(grey, -2);
    EXPECT_EQ(pixels(grey), std::vector<uint32_t>(16, 0xFF808080u));
    // The header "P6 2 1 255\n" is 11 bytes, and 6 data bytes follow, 17 in all. Each group of
    // three bytes becomes one opaque pixel, so 10 20 30 becomes 0xFF102030.
    write_bytes("colour.ppm", std::string("P6 2 1 255\n\x10\x20\x30\x40\x50\x60", 17));
    const int32_t colour = load("colour.ppm");
    ASSERT_LE(colour, -2);
    EXPECT_EQ(pixels(colour), (std::vector<uint32_t>{0xFF102030u, 0xFF405060u}));
}

// A Radiance file: stb_image_write's own (run-length coded from 8 pixels wide), or a header
// and the data given.
std::string hdr_written(int w, int hh) {
    // Three floats per pixel with values 0, 0.25, up to 1.5, repeating every seven.
    std::vector<float> light(static_cast<size_t>(w * hh * 3));
    for (size_t i = 0; i < light.size(); ++i) light[i] = static_cast<float>(i % 7) / 4.0f;
    std::string out;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // stbi_write_hdr_to_func takes. The context is the string being filled.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    stbi_write_hdr_to_func(append, &out, w, hh, 3, light.data());
    return out;
}
// Writes the magic line, the format line, a blank line that ends the header, then the resolution
// line and the raw data.
std::string hdr(const std::string& size_line, const std::string& data) {
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + size_line + "\n" + data;
}

// In the first case, 02 02 marks a run-length scanline and 00 08 gives its width of 8, then a
// count of 0 follows. Flat 2 x 4 needs 8 x 4 = 32 bytes and gets 28. In the last case, 2 x 8 needs
// 64 bytes and gets 20.
TEST_F(ImageFilesTest, RadianceFilesThatWouldHangStbImageGiveMinusOne) {
    const std::string written = hdr_written(8, 6);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a run-length count of 0", hdr("-Y 1 +X 8", std::string("\x02\x02\x00\x08\x00", 5))},
        {"run-length data cut short", written.substr(0, written.size() - 5)},
        {"flat data one pixel short", hdr("-Y 2 +X 4", std::string(7 * 4, '\x40'))},
        {"a scanline that is not run-length coded, then too little flat data", hdr("-Y 2 +X 8", std::string(20, '\x40'))},
    };
    // Each failure must be a plain -1 with no error pending.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("light.hdr", c.bytes);
        EXPECT_EQ(load("light.hdr"), -1);
        EXPECT_FALSE(h.rt.errors.error_pending());
    }
    // Whole files load: run-length coded, flat, and flat after a first pixel in place of a
    // run-length marker.
    for (const auto& [what, bytes, width] : {std::tuple{"run-length coded", written, 8},
                                              std::tuple{"flat", hdr("-Y 2 +X 4", std::string(8 * 4, '\x40')), 4},
                                              std::tuple{"flat from the second pixel", hdr("-Y 2 +X 8", std::string(16 * 4, '\x40')), 8}}) {
        // Radiance data has no alpha, so every loaded pixel must be opaque.
        SCOPED_TRACE(what);
        write_bytes("light.hdr", bytes);
        const int32_t handle = load("light.hdr");
        ASSERT_LE(handle, -2);
        EXPECT_EQ(h.rt.images.image_width(handle), width);
        EXPECT_EQ(channel(pixels(handle)[0], 24), 255);
    }
}

// All three spellings must load the same file with the same pixels.
TEST_F(ImageFilesTest, BackslashAndSlashNameTheSameFile) {
    write_png("tiles/sub/a.png", 3, 2, kPicture);
    for (const char* name : {"tiles/sub/a.png", "tiles\\sub\\a.png", "tiles\\sub/a.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pixels(load(name)), kPicture);
    }
}

// The second argument is the handle of the image to let go before loading. -1 means there is none.
TEST_F(ImageFilesTest, ReplacingReleasesThePreviousImageFirstAndReusesItsPixelsForTheSameBytes) {
    write_png("t.png", 3, 2, kPicture);
    ImageFiles& files = h.rt.image_files;
    const int32_t first = files.load_image_file_replacing("t.png", -1);
    ASSERT_LE(first, -2);
    const size_t images = h.rt.images.images_in_use();
    const Colour* storage = h.rt.images.find(first)->pixel_data();

    // Unchanged bytes: the new image (under the handle just freed) takes over the pixels.
    const int32_t second = files.load_image_file_replacing("t.png", first);
    EXPECT_EQ(second, first);
    EXPECT_EQ(h.rt.images.find(second)->pixel_data(), storage);
    EXPECT_EQ(pixels(second), kPicture);
    EXPECT_EQ(h.rt.images.images_in_use(), images);

    // The file rewritten with the same length: decoded afresh.
    std::vector<uint32_t> changed = kPicture;
    changed[0] = 0xFF00FF00u;
    write_png("t.png", 3, 2, changed);
    const int32_t third = files.load_image_file_replacing("t.png", second);
    EXPECT_EQ(pixels(third), changed);

    // An image that has been drawn into no longer holds what its bytes decode to.
    const int32_t screen = h.rt.images.destination_handle();
    h.rt.images.set_destination(third);
    h.rt.drawing.fill_box_float(0, 0, 5, 5, 0xFF123456u);
    h.rt.images.set_destination(screen);
    const int32_t fourth = files.load_image_file_replacing("t.png", third);
    EXPECT_EQ(pixels(fourth), changed);

    // The destination is never given up; a failed load still releases the previous image.
    EXPECT_LE(files.load_image_file_replacing("t.png", screen), -2);
    EXPECT_NE(h.rt.images.find(screen), nullptr);
    const size_t before_failure = h.rt.images.images_in_use();
    // A missing file gives -1, yet the previous image is still released: one image fewer than
    // before, and its handle no longer finds anything.
    EXPECT_EQ(files.load_image_file_replacing("missing.png", fourth), -1);
    EXPECT_EQ(h.rt.images.find(fourth), nullptr);
    EXPECT_EQ(h.rt.images.images_in_use(), before_failure - 1);
    EXPECT_FALSE(h.rt.errors.error_pending());

    // While an error is pending: 0, and the previous image is let go all the same.
    const int32_t fifth = files.load_image_file_replacing("t.png", -1);
    h.rt.errors.raise_runtime_error(53);
    EXPECT_EQ(files.load_image_file_replacing("t.png", fifth), 0);
    EXPECT_EQ(h.rt.images.find(fifth), nullptr);
    EXPECT_EQ(h.rt.errors.pending_error(), 53u);
}

// A side of 65536 is refused in either direction without an error, while 65535 loads. The last
// pixel is checked so that the whole row was read.
TEST_F(ImageFilesTest, SidesAbove65535AreRefusedAnd65535Loads) {
    write_png("wide.png", 65536, 1, std::vector<uint32_t>(65536, 0xFF102030u));
    write_png("tall.png", 1, 65536, std::vector<uint32_t>(65536, 0xFF102030u));
    write_png("widest.png", 65535, 1, std::vector<uint32_t>(65535, 0xFF102030u));
    EXPECT_EQ(load("wide.png"), -1);
    EXPECT_EQ(load("tall.png"), -1);
    EXPECT_FALSE(h.rt.errors.error_pending());
    const int32_t widest = load("widest.png");
    ASSERT_LE(widest, -2);
    EXPECT_EQ(h.rt.images.image_width(widest), 65535);
    EXPECT_EQ(pixels(widest).back(), 0xFF102030u);
}

TEST_F(ImageFilesTest, PictureWithoutPixelsRaisesIllegalFunctionCallAndMakesNoImage) {
    // No decoder gives such a picture from a file; the image making is tested directly.
    for (auto [w, hh] : {std::pair{0, 5}, std::pair{5, 0}}) {
        // A picture with one side of zero and no pixel storage, passed straight to image making.
        DecodedPicture picture{w, hh, PixelStorage()};
        const size_t images_before = h.rt.images.images_in_use();
        // Error 5 is raised, 0 is returned and no image is left; answer_dialog clears the error
        // before the next size.
        EXPECT_EQ(h.rt.image_files.image_from_picture(picture), 0);
        EXPECT_EQ(h.rt.errors.pending_error(), 5u);
        EXPECT_EQ(h.rt.images.images_in_use(), images_before);
        answer_dialog();
    }
}

// Only the drawing state is compared. The pixel check shows that a colour with alpha 0x80 is kept
// as given, not combined with its alpha.
TEST_F(ImageFilesTest, LoadedImageHasTheStartValuesOfANewImage) {
    write_png("tile.png", 40, 33, std::vector<uint32_t>(40 * 33, 0x80402010u));
    const Image& loaded = *h.rt.images.find(load("tile.png"));
    const Image& made = *h.rt.images.find(h.rt.images.new_image(40, 33));
    EXPECT_EQ(loaded.foreground, made.foreground);
    EXPECT_EQ(loaded.background, made.background);
    EXPECT_EQ(loaded.blending, made.blending);
    EXPECT_EQ(loaded.print_mode, made.print_mode);
    EXPECT_EQ(loaded.cursor_row, made.cursor_row);
    EXPECT_EQ(loaded.cursor_column, made.cursor_column);
    EXPECT_EQ(loaded.view_first, made.view_first);
    EXPECT_EQ(loaded.view_last, made.view_last);
    EXPECT_EQ(loaded.graphics_x, made.graphics_x);
    EXPECT_EQ(loaded.graphics_y, made.graphics_y);
    EXPECT_EQ(loaded.text_only, made.text_only);
    EXPECT_EQ(loaded.pixel_data()[0], 0x80402010u);
}

// Two loads of one file give two images under different handles, with equal sizes and pixels.
TEST_F(ImageFilesTest, SameFileTwiceGivesTwoImagesWithEqualPictures) {
    write_png("tiles/a.png", 3, 2, kPicture);
    const int32_t first = load("tiles/a.png");
    const int32_t second = load("tiles/a.png");
    EXPECT_LE(first, -2);
    EXPECT_LE(second, -2);
    EXPECT_NE(first, second);
    EXPECT_EQ(h.rt.images.image_width(first), h.rt.images.image_width(second));
    EXPECT_EQ(h.rt.images.image_height(first), h.rt.images.image_height(second));
    EXPECT_EQ(pixels(first), pixels(second));
    EXPECT_EQ(pixels(first), kPicture);
}

// After releasing `a`, the next load gets `a` again. Then 3000 load-release rounds must keep every
// handle within -32768 to -2 and return the image count to where it started.
TEST_F(ImageFilesTest, ReleasedHandleIsGivenOutFirstAndHandlesStayIn16Bits) {
    write_png("a.png", 2, 1, {1, 2});
    const int32_t a = load("a.png");
    const int32_t b = load("a.png");
    h.rt.images.release_image(a);
    EXPECT_EQ(load("a.png"), a);
    h.rt.images.release_image(b);
    const size_t images_before = h.rt.images.images_in_use();
    for (int i = 0; i < 3000; ++i) {
        const int32_t handle = load("a.png");
        ASSERT_GE(handle, -32768);
        ASSERT_LE(handle, -2);
        h.rt.images.release_image(handle);
    }
    EXPECT_EQ(h.rt.images.images_in_use(), images_before);
}

// Covers a good file, a cut one, an empty one, a folder and a missing name, fifty times each. The
// count of open descriptors must end where it began.
TEST_F(ImageFilesTest, NoFileIsLeftOpen) {
    write_png("good.png", 2, 2, {1, 2, 3, 4});
    write_bytes("bad.png", png_bytes(2, 2, {1, 2, 3, 4}).substr(0, 20));
    write_bytes("empty.png", "");
    std::filesystem::create_directory("folder");
    // Taken after the files and the folder are made, so only what the loads leave open is counted.
    const size_t before = open_descriptors();
    for (int i = 0; i < 50; ++i)
        for (const char* name : {"good.png", "bad.png", "empty.png", "folder", "missing.png"}) {
            const int32_t handle = load(name);
            // Only successful loads hold an image to release.
            if (handle <= -2) h.rt.images.release_image(handle);
        }
    EXPECT_EQ(open_descriptors(), before);
}

// With an error pending, every name gives 0, even a missing or empty one, no image is made and the
// pending code stays 53.
TEST_F(ImageFilesTest, PendingErrorMakesLoadGiveZeroAndDoNothing) {
    write_png("a.png", 1, 1, {0xFFFFFFFFu});
    h.rt.errors.raise_runtime_error(53);
    const size_t images_before = h.rt.images.images_in_use();
    EXPECT_EQ(load("a.png"), 0);
    EXPECT_EQ(load("missing.png"), 0);
    EXPECT_EQ(load(""), 0);
    EXPECT_EQ(h.rt.errors.pending_error(), 53u);
    EXPECT_EQ(h.rt.images.images_in_use(), images_before);
}

// -1, a released handle and a handle never given out each give 0 for width and height and raise
// error 258. Each error is answered before the next call.
TEST_F(ImageFilesTest, WidthAndHeightOfNoImageRaiseInvalidHandle) {
    write_png("a.png", 1, 1, {0xFFFFFFFFu});
    const int32_t released = load("a.png");
    h.rt.images.release_image(released);
    for (int32_t handle : {-1, released, -30000}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(h.rt.images.image_width(handle), 0);
        EXPECT_EQ(h.rt.errors.pending_error(), 258u);
        answer_dialog();
        EXPECT_EQ(h.rt.images.image_height(handle), 0);
        EXPECT_EQ(h.rt.errors.pending_error(), 258u);
        answer_dialog();
    }
}

// Without the set_screen call of the fixture, loading raises error 5 and gives 0.
TEST(ImageFilesTextPage, NoModeOnTheStartUpTextPageRaisesIllegalFunctionCall) {
    TempFolder dir;
    Headless h;  // no screen image yet: the destination is the start-up text page
    write_png("a.png", 1, 1, {0xFFFFFFFFu});
    const size_t images_before = h.rt.images.images_in_use();
    EXPECT_EQ(h.rt.image_files.load_image_file("a.png"), 0);
    EXPECT_EQ(h.rt.errors.pending_error(), 5u);
    EXPECT_EQ(h.rt.images.images_in_use(), images_before);
}

// A fresh Headless for each mode, so no error or image carries over from one case to the next.
// Modes 32, 256 and 33 load; 1, -1 and 34 raise error 5.
TEST(ImageFilesTextPage, ModeDecidesInsteadOfTheDestination) {
    TempFolder dir;
    write_png("a.png", 1, 1, {0xFFFFFFFFu});
    struct ModeCase {
        int32_t mode;
        bool loads;
    };
    for (const auto& c : {ModeCase{32, true}, ModeCase{256, true}, ModeCase{33, true}, ModeCase{1, false},
                          ModeCase{-1, false}, ModeCase{34, false}}) {
        SCOPED_TRACE(c.mode);
        Headless h;
        const int32_t handle = h.rt.image_files.load_image_file("a.png", c.mode);
        if (c.loads) {
            EXPECT_LE(handle, -2);
            EXPECT_FALSE(h.rt.errors.error_pending());
        } else {
            EXPECT_EQ(handle, 0);
            EXPECT_EQ(h.rt.errors.pending_error(), 5u);
        }
    }
}

// Tests of memory that AddressSanitizer's own use of memory defeats skip themselves under it.
#ifdef TAV_ADDRESS_SANITIZER
#define SKIP_UNDER_ADDRESS_SANITIZER(reason) GTEST_SKIP() << reason
#else
// An empty expression, so the macro still stands as a statement where the tests write it with a
// semicolon.
#define SKIP_UNDER_ADDRESS_SANITIZER(reason) static_cast<void>(0)
#endif

// The picture decoded from bytes, or nothing.
std::optional<DecodedPicture> decoded(const std::string& bytes) {
    // Decodes straight from memory, with no runtime, no handles and no file involved.
    DecodedPicture picture;
    if (!decode_image_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture)) return std::nullopt;
    return picture;
}

std::vector<uint32_t> pixels_of(const DecodedPicture& p) {
    // Both sides are widened to size_t before multiplying, so the pixel count cannot overflow int.
    return std::vector<uint32_t>(p.pixels.get(), p.pixels.get() + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
}

// Odd sizes (13 x 11) so that rows do not come out even in any block or padding. At most three
// wrong pixels are reported per sample, but every wrong pixel is counted, and each handle is
// released.
TEST_F(ImageFilesTest, EveryFormatAndCodingLoadsItsPicture) {
    for (const FormatSample& sample : format_samples(13, 11)) {
        SCOPED_TRACE(sample.name);
        write_bytes("tiles/sample.png", sample.bytes);
        const int32_t handle = load("tiles/sample.png");
        ASSERT_LE(handle, -2);
        EXPECT_EQ(h.rt.images.image_width(handle), sample.width);
        EXPECT_EQ(h.rt.images.image_height(handle), sample.height);
        const auto got = pixels(handle);
        ASSERT_EQ(got.size(), sample.pixels.size());
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            bool same = channel(got[i], 24) == channel(sample.pixels[i], 24);
            for (int shift : {16, 8, 0}) same = same && std::abs(channel(got[i], shift) - channel(sample.pixels[i], shift)) <= sample.tolerance;
            if (!same && ++wrong <= 3) ADD_FAILURE() << "pixel " << i << ": " << std::hex << got[i] << " for " << sample.pixels[i];
        }
        h.rt.images.release_image(handle);
    }
}

// Tries every prefix from one byte up. For example, with droppable 12 on a 100-byte file, cuts 1
// to 87 must fail and cuts 88 to 99 must decode to the whole picture.
TEST(ImageDecoding, AFileCutShortGivesNoPictureOrTheWholeOne) {
    // A decoder that reads past the end of the data must fail, not fill in whatever its buffers
    // held. Only bytes that hold no pixel (a trailer, a last row's padding) may go missing.
    for (const FormatSample& sample : format_samples(13, 11)) {
        SCOPED_TRACE(sample.name);
        const auto whole = decoded(sample.bytes);
        ASSERT_TRUE(whole);
        const std::vector<uint32_t> expected = pixels_of(*whole);
        for (size_t cut = 1; cut < sample.bytes.size(); ++cut) {
            const auto part = decoded(sample.bytes.substr(0, cut));
            if (cut < sample.bytes.size() - sample.droppable) {
                EXPECT_FALSE(part) << "cut to " << cut << " of " << sample.bytes.size() << " bytes";
            } else {
                // Decided: such a file is whole, as it holds every pixel.
                ASSERT_TRUE(part) << "cut to " << cut;
                EXPECT_EQ(pixels_of(*part), expected) << "cut to " << cut;
            }
        }
    }
}

// The process's resident memory and its high-water mark, in bytes; writing 5 to clear_refs
// sets the mark back to what is resident now.
uint64_t status_bytes(const char* key) {
    // Finds the first line that starts with `key` and converts its kB figure to bytes. It gives 0
    // when the key is absent.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10) * 1024;
    return 0;
}
// Needs write access to clear_refs; the count is taken again on the next read of status.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// In a child process: decodes the bytes and exits 0 when the decode gives `loads` and the
// resident memory never rose by more than `bound` bytes above where it stood.
void decode_within(const std::string& bytes, bool loads, uint64_t bound) {
    // The peak is reset first, so VmHWM afterwards measures only this decode's rise above the
    // resident memory it started from.
    reset_peak();
    const uint64_t before = status_bytes("VmRSS:");
    DecodedPicture picture;
    const bool loaded = decode_image_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture);
    const uint64_t rise = status_bytes("VmHWM:") - before;
    std::fprintf(stderr, "loaded %d, peak rise %llu KB, bound %llu KB\n", loaded,
                 static_cast<unsigned long long>(rise >> 10), static_cast<unsigned long long>(bound >> 10));
    // Runs in the death-test child. _Exit ends it at once, and its exit code carries the result
    // back to EXPECT_EXIT.
    std::_Exit(loaded == loads && rise <= bound ? 0 : 1);
}

// Sets the usable-memory override back after each test, so a limit a test set does not reach the
// next one.
class ImageClaimsDeathTest : public ::testing::Test {
protected:
    void TearDown() override { set_usable_memory_for_tests(std::nullopt); }
};

// Noise barely compresses, so a PNG of it makes lodepng use large buffers. The JPEGs use flat
// blocks, one coded progressively and one baseline, at 2048 x 2048.
TEST_F(ImageClaimsDeathTest, RealPicturesStayWithinThePeakTheirClaimGives) {
    SKIP_UNDER_ADDRESS_SANITIZER("AddressSanitizer's red zones and quarantine add to every allocation: resident "
                                 "memory no longer measures the decoders");
    // Big real pictures through lodepng and TurboJPEG, whose allocations cannot be counted from
    // here: the resident memory of a child process is.
    const int side = 2048;
    std::vector<uint32_t> noise(static_cast<size_t>(side) * side);
    uint32_t state = 12345;
    // The same linear congruential step as in the frame tests. The top byte is forced to 0xFF so
    // every pixel is opaque.
    for (auto& p : noise) p = (state = state * 1664525u + 1013904223u) | 0xFF000000u;
    std::vector<uint32_t> blocks(noise.size());
    // Alternates 8 x 8 squares: ((x / 8) + (y / 8)) % 2. Pixel (0, 0) gives 0 and 0xFF2040C0,
    // while (8, 0) gives 1 and 0xFFFF8040.
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = ((i % side) / 8 + (i / side) / 8) % 2 ? 0xFFFF8040u : 0xFF2040C0u;
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<unsigned char> rgb;
    // Three bytes per pixel, red, green, blue, taken from 0xAARRGGBB with the alpha dropped.
    for (uint32_t c : blocks) rgb.insert(rgb.end(), {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)});
    ASSERT_EQ(tjCompress2(tj, rgb.data(), side, side * 3, side, TJPF_RGB, &out, &size, TJSAMP_444, 90, TJFLAG_PROGRESSIVE), 0);
    const std::string progressive(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"PNG RGBA of noise (lodepng)", png_bytes(side, side, noise)},
        {"PNG RGB of noise (lodepng)", png_bytes(side, side, noise, false)},
        {"JPEG progressive (TurboJPEG)", progressive},
        {"JPEG baseline (TurboJPEG)", jpeg_bytes(side, side, blocks)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // The first byte 0x89 starts the PNG signature; every other case here is a JPEG.
        const auto claim = c.bytes[0] == '\x89' ? png_claim(b, c.bytes.size(), false) : jpeg_claim(b, c.bytes.size());
        ASSERT_TRUE(claim);
        EXPECT_EXIT(decode_within(c.bytes, true, claim->peak), ::testing::ExitedWithCode(0), "");
    }
}

// Samples at 301 x 203. Formats that stb_image does not read give StbFormat::none and are skipped.
TEST(ImageDecoding, StbImageNeverHoldsMoreThanTheClaimGives) {
    // stb_image's allocations are counted as it makes them.
    for (const FormatSample& sample : format_samples(301, 203)) {
        const auto* b = reinterpret_cast<const uint8_t*>(sample.bytes.data());
        const StbFormat format = stb_format_of(b, sample.bytes.size());
        if (format == StbFormat::none) continue;
        SCOPED_TRACE(sample.name);
        const auto claim = stb_claim(format, b, sample.bytes.size());
        ASSERT_TRUE(claim);
        StbPicture picture;
        // A budget of UINT64_MAX lets the decode finish, so stb_last_peak reports its full need.
        ASSERT_TRUE(stb_decode(format, b, sample.bytes.size(), UINT64_MAX, picture));
        EXPECT_GT(stb_last_peak(), 0u);
        EXPECT_LE(stb_last_peak(), claim->peak);
        // A budget below what the decoder needs is a failure, with nothing left held.
        StbPicture starved;
        // Half the measured peak must fail, and the picture must then hold no pixels.
        EXPECT_FALSE(stb_decode(format, b, sample.bytes.size(), stb_last_peak() / 2, starved));
        EXPECT_FALSE(starved.rgba);
    }
}

TEST_F(ImageFilesTest, ArithmeticCodedJpegOfAFlatColourLoads) {
    // A few hundred bytes for a megapixel: far less than a bit a block, which Huffman coding
    // cannot do and arithmetic coding can.
    const std::string flat = jpeg_arithmetic_bytes(1024, 1024, std::vector<uint32_t>(1024 * 1024, 0xFF405060u));
    // A megapixel is 1024 x 1024 / 64 = 16384 blocks. One bit each would be 16384 / 8 = 2048
    // bytes, and the file must be smaller than that.
    ASSERT_LT(flat.size(), 1024u * 1024 / 64 / 8);
    write_bytes("flat.jpg", flat);
    const int32_t handle = load("flat.jpg");
    ASSERT_LE(handle, -2);
    EXPECT_EQ(h.rt.images.image_width(handle), 1024);
    EXPECT_NEAR(channel(pixels(handle)[12345], 16), 0x40, 3);
}

// Sets a large memory allowance for the whole test and clears it again at the end, since this
// fixture resets nothing itself.
TEST_F(ImageFilesTest, AFailedLoadIsRememberedAndNotDecodedAgain) {
    set_usable_memory_for_tests(uint64_t{1} << 30);
    // Damaged: a GIF that stb_image starts on (and so counts its memory) and that ends early.
    const std::string damaged = gif_screen(64).substr(0, 32);  // one byte of its two of codes
    write_bytes("damaged.gif", damaged);
    write_bytes("good.gif", gif_screen(100));
    EXPECT_EQ(load("damaged.gif"), -1);
    const uint64_t damaged_peak = stb_last_peak();
    // At least 9 bytes per pixel of the 64 x 64 screen were counted, which shows that stb_image
    // really started on the damaged file.
    EXPECT_GE(damaged_peak, 9u * 64 * 64);
    const int32_t good = load("good.gif");
    ASSERT_LE(good, -2);
    const uint64_t good_peak = stb_last_peak();
    // The two peaks must differ, so that an unchanged stb_last_peak later shows no decoder has run
    // since the good file.
    ASSERT_NE(good_peak, damaged_peak);
    // The same bytes again, under another name too: -1 at once, no decoder started.
    EXPECT_EQ(load("damaged.gif"), -1);
    write_bytes("copy.gif", damaged);
    EXPECT_EQ(h.rt.image_files.load_image_file_replacing("copy.gif", -1), -1);
    // Still the good file's peak: the damaged bytes were refused without decoding, under the old
    // name and under the copy's name.
    EXPECT_EQ(stb_last_peak(), good_peak);
    EXPECT_FALSE(h.rt.errors.error_pending());

    // A picture refused for memory is decoded again once the memory is there.
    write_bytes("wide.gif", gif_screen(4000));
    // Under a 64 MB allowance the 4000-wide GIF is refused twice. Under 1 GB it loads, so a
    // refusal for memory is not remembered as a failure.
    set_usable_memory_for_tests(uint64_t{64} << 20);
    EXPECT_EQ(load("wide.gif"), -1);
    EXPECT_EQ(load("wide.gif"), -1);
    set_usable_memory_for_tests(uint64_t{1} << 30);
    const int32_t wide = load("wide.gif");
    EXPECT_LE(wide, -2);
    set_usable_memory_for_tests(std::nullopt);
}

using ImageFilesDeathTest = ImageFilesTest;

// Only the skip macro under AddressSanitizer reads this text, hence [[maybe_unused]].
[[maybe_unused]] constexpr const char* shadow_needs_address_space =
    "AddressSanitizer reserves terabytes of address space for its shadow memory: no address space limit leaves "
    "it room to run";

// From here on, allocations beyond `extra` more bytes of address space fail.
void limit_address_space_to_current_plus(rlim_t extra) {
    // The first field of statm is the total size of the address space in pages. Multiplied by the
    // page size it gives bytes, and both the soft and the hard limit become that plus `extra`.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{now + extra, now + extra};
    setrlimit(RLIMIT_AS, &limit);
}

// 4000 x 4000 x 4 = 64,000,000 bytes of pixels, more than the 40 MB allowed, so the child must get
// -1 with no error pending. Loading it first in the parent shows the file is good.
TEST_F(ImageFilesDeathTest, RunningOutOfMemoryGivesMinusOneNotACrash) {
    SKIP_UNDER_ADDRESS_SANITIZER(shadow_needs_address_space);
    // 4000 x 4000 run-length coded: a small file whose picture needs 64 MB, held once.
    write_bytes("big.tga", tga_bytes(4000, 4000, std::vector<uint32_t>(4000 * 4000, 0xFF336699u)));
    const int32_t control = load("big.tga");
    ASSERT_LE(control, -2);  // it loads when memory is there
    h.rt.images.release_image(control);
    // The limit is set only inside the death-test child, so the parent and later tests keep their
    // address space.
    EXPECT_EXIT(
        {
            limit_address_space_to_current_plus(40u << 20);
            const int32_t handle = load("big.tga");
            std::_Exit(handle == -1 && !h.rt.errors.error_pending() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// After the first 64 MB picture is held, only 40 MB more fits. So b.tga can load only if the image
// it replaces is released before the new picture is decoded.
TEST_F(ImageFilesDeathTest, ReplacingNeverHoldsTheOldAndTheNewPictureAtOnce) {
    SKIP_UNDER_ADDRESS_SANITIZER(shadow_needs_address_space);
    // Two 4000 x 4000 pictures of 64 MB each, in small run-length coded files.
    write_bytes("a.tga", tga_bytes(4000, 4000, std::vector<uint32_t>(4000 * 4000, 0xFF336699u)));
    write_bytes("b.tga", tga_bytes(4000, 4000, std::vector<uint32_t>(4000 * 4000, 0xFF996633u)));
    // The child checks that the first load worked, that the new handle finds an image, and that
    // its first pixel is b.tga's colour.
    EXPECT_EXIT(
        {
            const int32_t first = h.rt.image_files.load_image_file_replacing("a.tga", -1);
            // Room for less than a second picture beside the first.
            limit_address_space_to_current_plus(40u << 20);
            const int32_t second = h.rt.image_files.load_image_file_replacing("b.tga", first);
            const Image* image = h.rt.images.find(second);
            std::_Exit(first <= -2 && image && image->pixel_data()[0] == 0xFF996633u ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tav::test
