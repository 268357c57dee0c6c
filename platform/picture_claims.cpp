#include "platform/picture_claims.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/png_chunks.h"

namespace tav {
namespace {

constexpr uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The most that the coded data of each coding can stand for, which its least data and its
// expansion (data_expansion) both count with.
constexpr uint64_t deflate_most = 1032;       // bytes from a byte of deflate data: a 258-byte match in 2 bits
constexpr uint64_t packbits_longest = 128;    // PSD: a run of 2 bytes repeats one byte at most 128 times
constexpr uint64_t pic_run_longest = 255;     // PIC run-length: a count byte covers at most 255 pixels
constexpr uint64_t pic_mixed_longest = 65535; // PIC mixed: a 16-bit count covers at most 65535 pixels
constexpr uint64_t hdr_run_longest = 127;     // Radiance: a run of 2 bytes repeats one byte at most 127 times
constexpr uint64_t tga_run_longest = 128;     // TGA: a packet repeats one pixel at most 128 times

// Reads numbers from the header; past the end it gives 0 and notes that it ran short.
struct Reader {
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;
    bool short_of_data = false;

    uint32_t u8() {
        if (at >= size) {
            short_of_data = true;
            return 0;
        }
        return bytes[at++];
    }
    uint32_t u16le() { const uint32_t a = u8(); return a | u8() << 8; }
    uint32_t u16be() { const uint32_t a = u8(); return a << 8 | u8(); }
    uint32_t u32le() { const uint32_t a = u16le(); return a | u16le() << 16; }
    uint32_t u32be() { const uint32_t a = u16be(); return a << 16 | u16be(); }
    void skip(uint64_t n) { at += static_cast<size_t>(std::min<uint64_t>(n, left())); }
    size_t left() const { return size - std::min(at, size); }
};

// The filtered rows of a PNG: a filter byte and the packed pixels of each row of each pass.
uint64_t png_row_bytes(uint64_t w, uint64_t h, uint64_t bits, bool interlaced) {
    const auto rows = [&](uint64_t pw, uint64_t ph) { return pw && ph ? ph * (1 + ceil_div(pw * bits, 8)) : 0; };
    if (!interlaced) return rows(w, h);
    static constexpr uint64_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr uint64_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows(w > x0[p] ? ceil_div(w - x0[p], dx[p]) : 0, h > y0[p] ? ceil_div(h - y0[p], dy[p]) : 0);
    return total;
}

std::optional<Claim> bmp_claim(const uint8_t* bytes, size_t size) {
    Reader r{bytes, size, 10};
    const uint32_t offset = r.u32le();
    const uint32_t header = r.u32le();
    int64_t w = 0, h = 0;
    if (header == 12) {
        w = r.u16le();
        h = r.u16le();
    } else {
        w = static_cast<int32_t>(r.u32le());
        h = static_cast<int32_t>(r.u32le());
    }
    if (r.u16le() != 1) return std::nullopt;
    const uint32_t bits = r.u16le();
    const uint32_t compression = header == 12 ? 0 : r.u32le();
    if (r.short_of_data || static_cast<int32_t>(offset) < 0) return std::nullopt;
    // stb_image reads no run-length coded or embedded BMP, and reads masks only at 16 and 32 bits.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    h = std::abs(h);
    if (w < 0) return std::nullopt;
    Claim c{static_cast<uint64_t>(w), static_cast<uint64_t>(h)};
    c.coding = Coding::bmp;
    if (c.too_large()) return c;
    // Uncompressed: every row with its padding to four bytes, but the last row's, which carries
    // no pixel. The decoder writes four bytes a pixel straight away.
    const uint64_t row = ceil_div(c.width * bits, 8);
    c.least_data = c.height ? (c.height - 1) * ((row + 3) & ~uint64_t{3}) + row : 0;
    const uint64_t start = std::max<uint64_t>(offset, 14 + uint64_t{header});
    c.data_bytes = size - std::min<uint64_t>(start, size);
    c.peak = 4 * c.width * c.height;
    return c;
}

// Skips GIF data sub-blocks up to their terminator; the bytes they hold.
uint64_t gif_sub_blocks(Reader& r) {
    uint64_t total = 0;
    for (;;) {
        const uint32_t length = r.u8();
        if (r.short_of_data || length == 0) return total;
        total += std::min<uint64_t>(length, r.left());
        r.skip(length);
    }
}

// Follows stb_image's reading up to the first frame's codes: it refuses the same files.
std::optional<Claim> gif_claim(const uint8_t* bytes, size_t size) {
    Reader r{bytes, size, 6};
    Claim c{r.u16le(), r.u16le()};
    c.coding = Coding::gif;
    const uint32_t flags = r.u8();
    r.skip(2);
    if (flags & 0x80) r.skip(3 * (2u << (flags & 7)));
    for (;;) {
        const uint32_t tag = r.u8();
        if (r.short_of_data) return std::nullopt;
        if (tag == 0x2C) {
            const uint32_t x = r.u16le(), y = r.u16le(), w = r.u16le(), h = r.u16le();
            const uint32_t local = r.u8();
            if (x + w > c.width || y + h > c.height) return std::nullopt;
            // A frame of no pixel holds no pixel: the decoder would make a screen of nothing.
            if (w == 0 || h == 0) return std::nullopt;
            if (local & 0x80) {
                r.skip(3 * (2u << (local & 7)));
            } else if (!(flags & 0x80)) {
                return std::nullopt;  // no colour table
            }
            if (r.u8() > 12 || r.short_of_data) return std::nullopt;
            // Only the first frame is decoded. An LZW code of n bits (n at most 12) stands for at
            // most 2^n pixels, so a byte of codes gives at most 8192/3. The logical screen is not
            // coded at all: only memory bounds it, which stb_image holds as two pictures of four
            // bytes a pixel and one of one byte.
            c.least_data = ceil_div(3 * uint64_t{w} * h, 8192);
            c.data_bytes = gif_sub_blocks(r);
            c.peak = 9 * c.width * c.height;
            return c;
        }
        if (tag != 0x21) return std::nullopt;  // the trailer before any frame, or junk
        if (r.u8() == 0xF9) {
            const uint32_t length = r.u8();
            if (length != 4) {  // stb_image skips it and reads the next tag
                r.skip(length);
                continue;
            }
            r.skip(4);
        }
        gif_sub_blocks(r);
    }
}

// The bytes of PackBits runs that code at least one sample, in `planes` planes of `samples`
// samples each, read as stb_image reads them: a no-op (a length byte of 128) codes nothing, and
// a run past its plane's end stops the decoder, so nothing after it codes either. Counted only
// until they are `enough` (here and in the other walks): a claim is weighed by no more.
uint64_t packbits_coded(Reader& r, uint64_t planes, uint64_t samples, uint64_t enough) {
    uint64_t coded = 0;
    for (uint64_t plane = 0; plane < planes; ++plane) {
        for (uint64_t done = 0; done < samples && coded < enough;) {
            const uint32_t length = r.u8();
            if (r.short_of_data) return coded;
            if (length == 128) continue;
            const uint64_t run = length < 128 ? length + 1 : 257 - length;
            if (run > samples - done) return coded;
            const uint64_t stored = length < 128 ? run : 1;  // literal samples, or the one repeated
            if (r.left() < stored) return coded + 1 + r.left();
            r.skip(stored);
            coded += 1 + stored;
            done += run;
        }
    }
    return coded;
}

std::optional<Claim> psd_claim(const uint8_t* bytes, size_t size) {
    Reader r{bytes, size, 4};
    if (r.u16be() != 1) return std::nullopt;
    r.skip(6);
    const uint32_t channels = r.u16be();
    const uint32_t h = r.u32be(), w = r.u32be();
    const uint32_t depth = r.u16be();
    // A file of no channel holds no pixel: the decoder would make a black picture of nothing.
    if (channels == 0 || channels > 16 || (depth != 8 && depth != 16) || r.u16be() != 3) return std::nullopt;
    for (int section = 0; section < 3; ++section) r.skip(r.u32be());
    const uint32_t compression = r.u16be();
    if (r.short_of_data || compression > 1) return std::nullopt;
    Claim c{w, h};
    c.coding = Coding::psd;
    if (c.too_large()) return c;
    // The decoder reads the first four planes, each of every pixel, and writes four bytes a
    // pixel. PackBits data begins with a table of row lengths, two bytes a row of every
    // channel, and repeats one byte at most 128 times for two bytes; only its runs that code a
    // sample count as data.
    const uint64_t pixels = c.width * c.height;
    const uint64_t planes = std::min<uint32_t>(channels, 4);
    if (compression) {
        const uint64_t table = c.height * channels * 2;
        c.least_data = table + planes * 2 * ceil_div(pixels, packbits_longest);
        c.data_bytes = std::min<uint64_t>(table, r.left());
        r.skip(table);
        c.data_bytes += packbits_coded(r, planes, pixels, c.least_data - std::min(c.least_data, c.data_bytes));
    } else {
        c.least_data = planes * pixels * (depth / 8);
        c.data_bytes = r.left();
    }
    c.peak = 4 * pixels;
    return c;
}

// A packet of a PIC's rows: its coding and the channels it carries.
struct PicPacket {
    uint32_t type;
    uint64_t channels;
};

// The bytes of a PIC's rows that code a pixel, read as stb_image reads them: a run whose count
// is 0 codes nothing, and a mixed run past its row's end stops the decoder, so nothing after it
// codes either. A pure run-length count past the row's end codes the rest of the row.
uint64_t pic_coded(Reader& r, const PicPacket* packets, int count, uint64_t width, uint64_t height, uint64_t enough) {
    uint64_t coded = 0;
    // A run of `covers` pixels that stores `stored` bytes after its `head` bytes of count.
    const auto run = [&](uint64_t covers, uint64_t head, uint64_t stored) {
        if (r.left() < stored) {
            coded += head + r.left();
            r.skip(stored);
            return false;
        }
        r.skip(stored);
        if (covers > 0) coded += head + stored;
        return true;
    };
    for (uint64_t y = 0; y < height && coded < enough; ++y) {
        for (int p = 0; p < count; ++p) {
            const uint64_t n = packets[p].channels;
            if (packets[p].type == 0) {
                if (!run(width, 0, width * n)) return coded;
                continue;
            }
            for (uint64_t left = width; left > 0;) {
                uint64_t covers = r.u8(), head = 1, stored = n;
                if (r.short_of_data) return coded;
                if (packets[p].type == 1) {
                    covers = std::min(covers, left);
                } else if (covers >= 128) {  // repeated: 129 to 255 give 2 to 128 pixels, 128 a 16-bit count
                    if (covers == 128) {
                        covers = r.u16be();
                        head = 3;
                        if (r.short_of_data) return coded;
                    } else {
                        covers -= 127;
                    }
                    if (covers > left) return coded;
                } else {  // raw: 1 to 128 pixels, each stored
                    covers += 1;
                    if (covers > left) return coded;
                    stored = covers * n;
                }
                if (!run(covers, head, stored)) return coded;
                left -= covers;
            }
        }
    }
    return coded;
}

std::optional<Claim> pic_claim(const uint8_t* bytes, size_t size) {
    Reader r{bytes, size, 92};
    Claim c{r.u16be(), r.u16be()};
    c.coding = Coding::pic;
    r.skip(8);
    // Every row holds a row of every packet: uncompressed, its channels a pixel; a run of the
    // pure run-length coding covers at most 255 pixels and one of the mixed coding at most
    // 65535, each with a count and one pixel.
    PicPacket packets[10];
    int count = 0;
    uint64_t row_least = 0;
    uint32_t carried = 0;
    for (;; ++count) {
        if (count == 10) return std::nullopt;
        const uint32_t chained = r.u8(), sample_bits = r.u8(), type = r.u8(), channels = r.u8() & 0xF0u;
        if (r.short_of_data || sample_bits != 8 || type > 2) return std::nullopt;
        const uint64_t n = static_cast<uint64_t>(std::popcount(channels));
        packets[count] = {type, n};
        if (c.width > 0) row_least += type == 0 ? c.width * n : ceil_div(c.width, type == 1 ? pic_run_longest : pic_mixed_longest) * (1 + n);
        carried |= channels;
        if (!chained) {
            ++count;
            break;
        }
    }
    // Packets that carry no channel read no byte: the decoder would make a picture of nothing
    // but its white start.
    if (carried == 0) return std::nullopt;
    c.least_data = c.height * row_least;
    // Only the runs that code a pixel count as data.
    c.data_bytes = pic_coded(r, packets, count, c.width, c.height, c.least_data);
    c.peak = 4 * c.width * c.height;
    return c;
}

// A binary PNM header read as stb_image reads it. Samples of 16 bits are refused: stb_image 2.27
// converts them as if they were 8-bit and then reads twice the buffer it made. So is a header
// cut short or missing a number, which stb_image reads as a size of 0.
std::optional<Claim> pnm_claim(const uint8_t* bytes, size_t size) {
    size_t at = 2;
    const auto at_end = [&] { return at >= size; };
    const auto next = [&]() -> char { return at < size ? static_cast<char>(bytes[at++]) : '\0'; };
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    const auto skip_space = [&](char& c) {
        for (;;) {
            while (!at_end() && is_space(c)) c = next();
            if (at_end() || c != '#') break;
            while (!at_end() && c != '\n' && c != '\r') c = next();
        }
    };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    bool overlong = false;  // a number too long for stb_image's int
    bool whole = true;      // every number has its digits and a character after them
    const auto number = [&](char& c) {
        uint64_t value = 0;
        int digits = 0;
        while (!at_end() && is_digit(c)) {
            if (++digits > 9) overlong = true;
            if (!overlong) value = value * 10 + static_cast<uint64_t>(c - '0');
            c = next();
        }
        // At the end of the data the last digit is still in `c`, unread as stb_image leaves it.
        if (digits == 0 || is_digit(c)) whole = false;
        return value;
    };
    char c = next();
    skip_space(c);
    const uint64_t width = number(c);
    skip_space(c);
    const uint64_t height = number(c);
    skip_space(c);
    const uint64_t largest = number(c);
    if (!whole || overlong || largest > 255) return std::nullopt;
    Claim claim{width, height};
    claim.coding = Coding::pnm;
    if (claim.too_large()) return claim;
    // Uncompressed samples of one byte; the decoder holds its own channels and then four.
    const uint64_t channels = bytes[1] == '6' ? 3 : 1;
    claim.least_data = width * height * channels;
    // The pixels start right after the character that ended the maximum value.
    claim.data_bytes = size - std::min(at, size);
    claim.peak = (channels + 4) * width * height;
    return claim;
}

// The bytes of a Radiance file's run-length rows that code a pixel, read as stb_image reads them:
// each row a marker of 2, 2 and its width, then each of the four channels in runs. A dump of 0
// bytes codes nothing, and a run past the row's end or a marker of another width stops the
// decoder, so nothing after it codes either. A row without a marker turns the decoder to flat
// pixels of four bytes, every byte of which codes.
uint64_t hdr_coded(Reader& r, uint64_t width, uint64_t height, uint64_t enough) {
    uint64_t coded = 0;
    for (uint64_t y = 0; y < height && coded < enough; ++y) {
        const size_t row = r.at;
        const uint32_t c1 = r.u8(), c2 = r.u8(), high = r.u8(), low = r.u8();
        if (r.short_of_data) return coded;
        if (c1 != 2 || c2 != 2 || (high & 0x80)) return coded + (r.size - row);
        if ((high << 8 | low) != width) return coded;
        coded += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (uint64_t done = 0; done < width;) {
                const uint32_t count = r.u8();
                if (r.short_of_data) return coded;
                const uint64_t covers = count > 128 ? count - 128 : count;
                if (covers > width - done) return coded;
                const uint64_t stored = count > 128 ? 1 : count;
                if (r.left() < stored) return coded + 1 + r.left();
                r.skip(stored);
                if (covers > 0) coded += 1 + stored;
                done += covers;
            }
        }
    }
    return coded;
}

// A Radiance header read as stb_image reads it: lines of at most 1023 characters.
std::optional<Claim> hdr_claim(const uint8_t* bytes, size_t size) {
    Reader r{bytes, size};
    const auto line = [&] {
        std::string text;
        for (;;) {
            const auto c = static_cast<char>(r.u8());
            if (r.short_of_data || c == '\n') return text;
            text += c;
            if (text.size() == 1023) {
                while (!r.short_of_data && r.u8() != '\n') {
                }
                return text;
            }
        }
    };
    const std::string first = line();
    if (first != "#?RADIANCE" && first != "#?RGBE") return std::nullopt;
    bool valid = false;
    for (;;) {
        const std::string token = line();
        if (token.empty() || token[0] == '\0') break;
        if (token.c_str() == std::string_view("FORMAT=32-bit_rle_rgbe")) valid = true;
    }
    const std::string layout = line();
    if (!valid || layout.compare(0, 3, "-Y ") != 0) return std::nullopt;
    char* rest = nullptr;
    const long height = std::strtol(layout.c_str() + 3, &rest, 10);
    while (*rest == ' ') ++rest;
    if (std::strncmp(rest, "+X ", 3) != 0) return std::nullopt;
    const long width = std::strtol(rest + 3, nullptr, 10);
    if (width < 0 || height < 0) return std::nullopt;
    Claim c{static_cast<uint64_t>(width), static_cast<uint64_t>(height)};
    c.coding = Coding::hdr;
    if (c.too_large()) return c;
    c.data_bytes = r.left();
    // Uncompressed, a pixel takes four bytes. Rows from 8 to 32767 pixels wide may be
    // run-length coded instead, as the first row's marker says: each row a four-byte marker,
    // then four channels whose runs repeat one byte at most 127 times for two bytes.
    bool run_length = false;
    if (c.width >= 8 && c.width < 32768 && r.left() >= 4) {
        const uint8_t* p = bytes + r.at;
        run_length = p[0] == 2 && p[1] == 2 && !(p[2] & 0x80);
    }
    c.least_data = run_length ? c.height * (4 + 4 * 2 * ceil_div(c.width, hdr_run_longest)) : 4 * c.width * c.height;
    // Only the runs that code a pixel count as data.
    if (run_length) c.data_bytes = hdr_coded(r, c.width, c.height, c.least_data);
    // Four floats a pixel and a row of four bytes a pixel, then the four bytes a pixel made of them.
    c.peak = 20 * c.width * c.height + 4 * c.width;
    return c;
}

// The channels stb_image makes of a TGA pixel of so many bits, and whether they are 16-bit colour.
uint32_t tga_channels(uint32_t bits, bool grey, bool& colour16) {
    colour16 = false;
    switch (bits) {
        case 8: return 1;
        case 16:
            if (grey) return 2;
            colour16 = true;
            return 3;
        case 15: colour16 = true; return 3;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

std::optional<Claim> tga_claim(const uint8_t* bytes, size_t size) {
    Reader r{bytes, size};
    const uint32_t id_length = r.u8(), indexed = r.u8(), type = r.u8();
    const uint32_t palette_start = r.u16le(), palette_length = r.u16le(), palette_bits = r.u8();
    r.skip(4);
    const uint32_t w = r.u16le(), h = r.u16le(), bits = r.u8();
    if (r.short_of_data) return std::nullopt;
    const bool run_length = type >= 8;
    bool colour16 = false;
    const uint32_t channels =
        indexed ? tga_channels(palette_bits, false, colour16) : tga_channels(bits, (type & 7) == 3, colour16);
    if (channels == 0 || (indexed && palette_length == 0)) return std::nullopt;
    Claim c{w, h};
    c.coding = Coding::tga;
    uint64_t start = 18 + uint64_t{id_length};
    if (indexed) start += palette_start + uint64_t{palette_length} * (colour16 ? 2 : channels);
    c.data_bytes = size - std::min<uint64_t>(start, size);
    // A pixel is stored in `unit` bytes (a palette index, 16-bit colour or the channels); a
    // run-length packet of one header byte and one pixel repeats that pixel at most 128 times.
    const uint64_t pixels = uint64_t{w} * h;
    const uint64_t unit = indexed ? (bits == 8 ? 1 : 2) : colour16 ? 2 : channels;
    c.least_data = run_length ? (1 + unit) * ceil_div(pixels, tga_run_longest) : unit * pixels;
    // The decoder holds its own channels, then four, and the palette.
    const uint64_t palette = indexed ? uint64_t{palette_length} * channels : 0;
    c.peak = (channels + (channels == 4 ? 0 : 4)) * pixels + palette;
    return c;
}

}  // namespace

std::optional<Claim> png_claim(const uint8_t* bytes, size_t size, bool for_stb) {
    Reader r{bytes, size, 8};
    const uint32_t length = r.u32be(), type = r.u32be();
    const uint32_t w = r.u32be(), h = r.u32be(), depth = r.u8(), colour = r.u8();
    r.skip(2);
    const uint32_t interlace = r.u8();
    if (r.short_of_data || length != 13 || type != 0x49484452u || w == 0 || h == 0 || interlace > 1)
        return std::nullopt;
    static constexpr uint32_t channels_of[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint32_t channels = colour < 7 ? channels_of[colour] : 0;
    const bool depth_fits = colour == 0 ? std::has_single_bit(depth) && depth <= 16
                                        : colour == 3 ? std::has_single_bit(depth) && depth <= 8
                                                      : depth == 8 || depth == 16;
    if (channels == 0 || !depth_fits) return std::nullopt;
    Claim c{w, h};
    if (c.too_large()) return c;
    // The compressed data is the IDAT chunks', up to IEND. stb_image reserves as much as a chunk
    // claims before it finds the data missing: a chunk that runs past the end refuses the file.
    const auto chunks = visit_png_chunks(bytes, size, [&](uint32_t chunk, const uint8_t*, uint32_t chunk_length) {
        if (chunk == png_chunk_type("IDAT")) c.data_bytes += chunk_length;
    });
    if (chunks == PngChunks::cut && for_stb) return std::nullopt;
    // Deflate gives at most 1032 bytes a byte: a 258-byte match in a 1-bit length code and a
    // 1-bit distance code.
    c.inflated = png_row_bytes(w, h, uint64_t{channels} * depth, interlace == 1);
    c.least_data = ceil_div(c.inflated, deflate_most);
    const uint64_t pixels = c.width * c.height, data = c.data_bytes;
    if (for_stb) {
        // stb_image gathers the IDAT data in a buffer of at least 4 KB that doubles as it grows,
        // the old one held while the new one is filled; it inflates into a buffer that doubles
        // from its guess of the rows, then holds a picture of up to 8 bytes a pixel beside the
        // rows, a deinterlaced one beside each pass's, and converts to four channels and to 8
        // bits, each beside the one before.
        c.peak = data + std::max<uint64_t>(4096, 2 * data) + 3 * c.inflated + 16 * pixels;
    } else {
        // lodepng grows its copy of the IDAT data chunk by chunk, the old copy held while the
        // new one is filled, reserves the rows beside it, then holds the unfiltered pixels (no
        // more bytes than the rows) beside the rows and then beside their 8-bit RGBA copy; its
        // inflater's code tables and the palette take some 12 KB besides.
        c.peak = 2 * data + 2 * c.inflated + 4 * pixels + (16 << 10);
    }
    return c;
}

std::optional<Claim> stb_claim(StbFormat format, const uint8_t* bytes, size_t size) {
    switch (format) {
        case StbFormat::png: return png_claim(bytes, size, true);
        case StbFormat::bmp: return bmp_claim(bytes, size);
        case StbFormat::gif: return gif_claim(bytes, size);
        case StbFormat::psd: return psd_claim(bytes, size);
        case StbFormat::pic: return pic_claim(bytes, size);
        case StbFormat::pnm: return pnm_claim(bytes, size);
        case StbFormat::hdr: return hdr_claim(bytes, size);
        case StbFormat::tga: return tga_claim(bytes, size);
        case StbFormat::none: break;
    }
    return std::nullopt;
}

namespace {

// The entropy-coded data of every scan, counted as the bytes it codes: from the end of each
// scan's header (at `at`) up to the next marker other than a restart marker, one byte for each
// byte other than FF and one for each FF stuffed as FF 00 (with any fill bytes before it). The
// restart markers and the fill bytes before any marker code nothing, nor does anything between
// the scans: comments and application data hold no pixel.
uint64_t jpeg_coded_bytes(const uint8_t* bytes, size_t size, size_t at) {
    uint64_t coded = 0;
    for (;;) {
        for (;;) {  // one scan's data, up to the marker that ends it
            const auto* ff = static_cast<const uint8_t*>(std::memchr(bytes + at, 0xFF, size - at));
            if (!ff) return coded + (size - at);
            const auto first = static_cast<size_t>(ff - bytes);
            coded += first - at;
            size_t after = first + 1;
            while (after < size && bytes[after] == 0xFF) ++after;
            if (after == size) return coded;
            if (bytes[after] == 0x00) {
                ++coded;  // a stuffed FF
            } else if (bytes[after] < 0xD0 || bytes[after] > 0xD7) {
                at = first;
                break;
            }
            at = after + 1;
        }
        // The markers up to the next scan's header, whose end starts the next scan.
        for (;;) {
            while (at < size && bytes[at] == 0xFF) ++at;
            if (at + 2 >= size) return coded;
            const uint8_t marker = bytes[at];
            ++at;
            if (marker == 0xD9) return coded;  // the end of the picture
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
            const size_t length = size_t{bytes[at]} << 8 | bytes[at + 1];
            if (length < 2 || length > size - at) return coded;
            at += length;
            if (marker == 0xDA) break;
        }
    }
}

}  // namespace

// The frame header and the first scan's header, read as libjpeg reads its markers.
std::optional<Claim> jpeg_claim(const uint8_t* bytes, size_t size) {
    struct Component {
        uint32_t h, v;
    };
    Component components[10];
    uint32_t count = 0, frame = 0;
    uint64_t w = 0, h = 0;
    Reader r{bytes, size, 2};
    for (;;) {
        if (r.u8() != 0xFF) return std::nullopt;
        uint32_t marker = r.u8();
        while (marker == 0xFF) marker = r.u8();
        if (r.short_of_data || marker == 0xD9) return std::nullopt;  // no scan
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        const size_t start = r.at;
        const uint32_t length = r.u16be();
        if (length < 2 || length > r.left() + 2) return std::nullopt;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            frame = marker;
            r.u8();  // sample precision
            h = r.u16be();
            w = r.u16be();
            count = r.u8();
            if (count == 0 || count > 10) return std::nullopt;
            for (uint32_t i = 0; i < count; ++i) {
                r.u8();
                const uint32_t factors = r.u8();
                r.u8();
                components[i] = {factors >> 4, factors & 15};
                if (components[i].h < 1 || components[i].h > 4 || components[i].v < 1 || components[i].v > 4)
                    return std::nullopt;
            }
        } else if (marker == 0xDA) {
            if (frame == 0) return std::nullopt;
            const uint32_t in_scan = r.u8();
            if (r.short_of_data) return std::nullopt;
            // Lossless and hierarchical coding are not read; a height of 0 waits for a DNL marker,
            // which is not read either.
            if (frame == 0xC3 || (frame >= 0xC5 && frame <= 0xC7) || frame == 0xCB || frame >= 0xCD || h == 0 || w == 0)
                return std::nullopt;
            const bool arithmetic = frame >= 0xC8;
            const bool progressive = frame == 0xC2 || frame == 0xC6 || frame == 0xCA;
            const bool buffered = progressive || in_scan < count;
            Claim c{w, h};
            c.coding = arithmetic ? Coding::jpeg_arithmetic : Coding::jpeg_huffman;
            if (c.too_large()) return c;
            uint32_t hmax = 1, vmax = 1, per_mcu = 0;
            for (uint32_t i = 0; i < count; ++i) {
                hmax = std::max(hmax, components[i].h);
                vmax = std::max(vmax, components[i].v);
                per_mcu += components[i].h * components[i].v;
            }
            uint64_t smallest = UINT64_MAX, coefficients = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint64_t bw = ceil_div(ceil_div(w * components[i].h, hmax), 8);
                const uint64_t bh = ceil_div(ceil_div(h * components[i].v, vmax), 8);
                smallest = std::min(smallest, bw * bh);
                coefficients += ceil_div(bw, components[i].h) * components[i].h * ceil_div(bh, components[i].v) *
                                components[i].v * 64 * 2;
            }
            if (arithmetic) {
                // No bound: an adaptive arithmetic coder spends far less than a bit on a likely
                // decision, so a flat picture takes a few bytes; memory alone bounds it.
                c.least_data = 0;
            } else if (buffered) {
                // Progressive, or a scan a component: the first scan may cover only one
                // component, its DC coefficients at least a bit a block.
                c.least_data = ceil_div(smallest, 8);
            } else {
                // One scan codes every block of every component, each with a DC code and an
                // end-of-block code or coefficients, at least a bit each.
                const uint64_t blocks = count == 1 ? smallest : ceil_div(w, 8 * hmax) * ceil_div(h, 8 * vmax) * per_mcu;
                c.least_data = ceil_div(2 * blocks, 8);
            }
            c.data_bytes = jpeg_coded_bytes(bytes, size, start + length);
            // TurboJPEG writes the pixels straight into the picture and holds a few rows besides;
            // a buffered picture's decoder also holds every coefficient, two bytes each.
            c.peak = 4 * w * h + (buffered ? coefficients : 0) + 1024 * w + (1u << 20);
            return c;
        }
        r.at = start;
        r.skip(length);
    }
}

ClaimVerdict weigh_claim(const Claim& claim, uint64_t usable) {
    if (claim.too_large()) return ClaimVerdict::too_large;
    if (claim.least_data > claim.data_bytes) return ClaimVerdict::too_little_data;
    return claim.peak > usable ? ClaimVerdict::too_costly : ClaimVerdict::fits;
}

uint64_t Expansion::most(uint64_t size) const {
    if (size != 0 && per_byte > (UINT64_MAX - besides) / size) return UINT64_MAX;
    return per_byte * size + besides;
}

// Each claim's peak, written for its densest picture: the least data at its smallest for the
// pixels (and the width) it stands for, every figure of the peak then at most so many times a
// byte of the file.
std::optional<Expansion> data_expansion(Coding coding) {
    switch (coding) {
        case Coding::png: {
            // The rows inflate from at most deflate_most bytes a byte, and hold at least a bit a
            // pixel. stb_image's peak, data + max(4096, 2 data) + 3 rows + 16 pixels, is the
            // larger of the two decoders' (lodepng's is 2 data + 2 rows + 4 pixels + 16 KB).
            const uint64_t rows = deflate_most, pixels = 8 * rows;
            return Expansion{3 + 3 * rows + 16 * pixels, 16 << 10};
        }
        case Coding::bmp: return Expansion{4 * 8, 0};  // four bytes a pixel, a bit a pixel
        case Coding::psd:
            // Four bytes a pixel; at least one plane, whose PackBits runs of 2 bytes repeat a
            // byte at most packbits_longest times.
            return Expansion{4 * packbits_longest / 2, 0};
        case Coding::pic:
            // Four bytes a pixel; at least one packet carries a channel, and a run of its mixed
            // coding, a count and a byte at least, covers at most pic_mixed_longest pixels.
            return Expansion{4 * pic_mixed_longest / 2, 0};
        case Coding::pnm: return Expansion{1 + 4, 0};  // its own byte and then four, of a byte of grey
        case Coding::hdr:
            // 20 bytes a pixel and 4 a column; a run-length row holds 8 bytes (a run of 2 bytes in
            // each of the four channels) for every hdr_run_longest pixels.
            return Expansion{ceil_div((20 + 4) * hdr_run_longest, 8), 0};
        case Coding::tga:
            // Three channels and then four a pixel (a palette index expanded), a packet of 2
            // bytes for every tga_run_longest pixels; and a palette of up to 65535 entries of 4.
            return Expansion{(3 + 4) * tga_run_longest / 2, 65535 * 4};
        case Coding::jpeg_huffman:
            // A block of the smallest component takes at least a bit. It covers at most 32 x 32
            // pixels of four bytes (sampled 1 in 4 each way), its row 32 columns of the 1024
            // bytes a column, and at most 10 components of 4 x 4 blocks of 64 coefficients of 2
            // bytes go with it; TurboJPEG holds 1 MB besides.
            return Expansion{8 * (4 * 32 * 32 + 1024 * 32 + 10 * 16 * 64 * 2), 1 << 20};
        case Coding::gif:
        case Coding::jpeg_arithmetic: break;
    }
    return std::nullopt;
}

}  // namespace tav
