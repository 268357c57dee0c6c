#include "platform/image_files.h"

#include <fcntl.h>
#include <lodepng.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/blend.h"
#include "platform/paths.h"

namespace tav {

namespace {

// TurboJPEG writes straight into the pixels as B G R X bytes, which is 0x??RRGGBB only here.
static_assert(std::endian::native == std::endian::little, "pixels are held as the bytes B G R A");

constexpr int64_t largest_side = 65535;

struct DestroyTurbo {
    void operator()(void* handle) const { tjDestroy(handle); }
};

void release_stb(void* p) { stbi_image_free(p); }

// Whether a decoder's size can become an image; the pixels are only taken for `picture`.
DecodeOutcome judge_size(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return DecodeOutcome::empty_picture;
    if (width > largest_side || height > largest_side) return DecodeOutcome::too_large;
    return DecodeOutcome::picture;
}

// A decoder's 8-bit R G B A bytes become 0xAARRGGBB where they lie, and the buffer becomes the
// picture's pixels; `opaque` replaces every alpha with 255.
void take_rgba(PixelStorage rgba, int32_t width, int32_t height, bool opaque, DecodedPicture& picture) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* bytes = reinterpret_cast<unsigned char*>(rgba.get());
    const Colour alpha_or = opaque ? 0xFF000000u : 0u;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v;  // the bytes R G B A, read as one little-endian number: 0xAABBGGRR
        std::memcpy(&v, bytes + 4 * i, 4);
        v = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu) | alpha_or;
        std::memcpy(bytes + 4 * i, &v, 4);
    }
    picture.width = width;
    picture.height = height;
    picture.pixels = std::move(rgba);
}

bool has_png_signature(const uint8_t* b, size_t size) {
    static constexpr uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::memcmp(b, signature, 8) == 0;
}

// "BM" and a file size field that matches the bytes we hold.
bool has_bmp_signature(const uint8_t* b, size_t size) {
    if (size < 6 || b[0] != 'B' || b[1] != 'M') return false;
    const uint32_t field = uint32_t{b[2]} | uint32_t{b[3]} << 8 | uint32_t{b[4]} << 16 | uint32_t{b[5]} << 24;
    return static_cast<int64_t>(static_cast<int32_t>(field)) == static_cast<int64_t>(size);
}

bool has_jpeg_signature(const uint8_t* b, size_t size) { return size >= 2 && b[0] == 0xFF && b[1] == 0xD8; }

// lodepng keeps the file's own alpha.
DecodeOutcome decode_png(const uint8_t* bytes, size_t size, DecodedPicture& picture) {
    unsigned char* raw = nullptr;
    unsigned width = 0, height = 0;
    const unsigned failure = lodepng_decode32(&raw, &width, &height, bytes, size);
    // Null or owned, also on failure; lodepng allocates with malloc.
    PixelStorage out(reinterpret_cast<Colour*>(raw), PixelRelease{std::free});
    if (failure || !out) return DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(width, height);
    if (outcome != DecodeOutcome::picture) return outcome;
    take_rgba(std::move(out), static_cast<int32_t>(width), static_cast<int32_t>(height), false, picture);
    return DecodeOutcome::picture;
}

// stb_image on the whole buffer, four channels asked for; the BMP path makes every pixel opaque.
DecodeOutcome decode_stb(const uint8_t* bytes, size_t size, bool opaque, DecodedPicture& picture) {
    if (size > static_cast<size_t>(INT_MAX)) return DecodeOutcome::none;  // stb_image takes an int length
    int width = 0, height = 0, channels = 0;
    PixelStorage out(
        reinterpret_cast<Colour*>(stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4)),
        PixelRelease{release_stb});
    if (!out) return DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(width, height);
    if (outcome != DecodeOutcome::picture) return outcome;
    take_rgba(std::move(out), width, height, opaque, picture);
    return DecodeOutcome::picture;
}

// 0 to 255 times 0 to 255 over 255, rounded, without a division.
inline uint32_t scale_by(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// TurboJPEG reads every JPEG, whatever its colour space. stb_image 2.27's JPEG reader reads
// outside its tables on damaged files and on some that TurboJPEG reads without complaint, so
// no JPEG is handed to it. Grey pictures come out with equal red, green and blue; CMYK and
// YCCK ones (stored inverted, as Adobe writes them) become red = C x K / 255 and so on, as
// stb_image made them. Any complaint, a mere warning about damaged data included, is a
// failure: a half-decoded picture is never taken. Alpha is 255.
DecodeOutcome decode_jpeg(const uint8_t* bytes, size_t size, DecodedPicture& picture) {
    const std::unique_ptr<void, DestroyTurbo> tj(tjInitDecompress());
    if (!tj) return DecodeOutcome::none;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0)
        return DecodeOutcome::none;
    if (width <= 0 || height <= 0) return DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(width, height);
    if (outcome != DecodeOutcome::picture) return outcome;
    const bool inked = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    // Not cleared first: the decoder writes every pixel, or fails and the storage goes.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    PixelStorage pixels = allocate_pixels(count, false);
    if (!pixels) return DecodeOutcome::none;
    // TJFLAG_LIMITSCANS: a progressive file of thousands of tiny scans is refused, not ground through.
    if (tjDecompress2(tj.get(), bytes, size, reinterpret_cast<unsigned char*>(pixels.get()), width, width * 4,
                      height, inked ? TJPF_CMYK : TJPF_BGRX, TJFLAG_LIMITSCANS) != 0)
        return DecodeOutcome::none;
    if (inked) {
        auto* p = reinterpret_cast<unsigned char*>(pixels.get());
        for (size_t i = 0; i < count; ++i, p += 4) {
            const uint32_t k = p[3];
            const Colour c = 0xFF000000u | scale_by(p[0], k) << 16 | scale_by(p[1], k) << 8 | scale_by(p[2], k);
            std::memcpy(p, &c, 4);
        }
    } else {
        for (size_t i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
    }
    picture.width = width;
    picture.height = height;
    picture.pixels = std::move(pixels);
    return DecodeOutcome::picture;
}

// Every 8 x 8 block of a JPEG's largest component costs at least one bit of coded data (a
// Huffman code is never shorter). A file with fewer bits than blocks cannot hold the picture
// it claims, and the decoder would allocate the whole claimed picture before finding that out.
bool jpeg_too_small_for_its_size(const uint8_t* bytes, size_t size) {
    const std::unique_ptr<void, DestroyTurbo> tj{tjInitDecompress()};
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (!tj || tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0 ||
        width <= 0 || height <= 0)
        return false;
    const uint64_t blocks = static_cast<uint64_t>((width + 7) / 8) * static_cast<uint64_t>((height + 7) / 8);
    return static_cast<uint64_t>(size) < blocks / 8;
}

// stb_image takes a buffer for a JPEG when it begins with FF bytes (fill, to it) and then D8, and
// its JPEG reader is not safe on such data (see decode_jpeg).
bool stb_reads_as_jpeg(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    while (at < size && bytes[at] == 0xFF) ++at;
    return at > 0 && at < size && bytes[at] == 0xD8;
}

// stb_image 2.27 reads a binary PNM (P5, P6) in a way that is unsafe for two kinds of file:
// samples of 16 bits (a maximum value above 255), where it converts the channels as if they
// were 8-bit and then reads twice the buffer it made; and pixel data shorter than the header
// says, where it returns its buffer without having written it. Its header reading is followed
// here step by step to find both. A number too long for an int is refused too (stb_image
// would overflow it).
bool stb_mishandles_pnm(const uint8_t* bytes, size_t size) {
    if (size < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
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
    bool overlong = false;
    const auto number = [&](char& c) {
        int64_t value = 0;
        int digits = 0;
        while (!at_end() && c >= '0' && c <= '9') {
            if (++digits > 9) overlong = true;
            if (!overlong) value = value * 10 + (c - '0');
            c = next();
        }
        return value;
    };
    const uint64_t channels = bytes[1] == '6' ? 3 : 1;
    char c = next();
    skip_space(c);
    const int64_t width = number(c);
    skip_space(c);
    const int64_t height = number(c);
    skip_space(c);
    const int64_t largest = number(c);
    if (overlong || largest > 255) return true;
    // stb_image starts the pixel data right after the character that ended the maximum value.
    const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * channels;
    return needed > size - std::min(at, size);
}

// stb_image 2.27's Radiance (HDR) reader loops for ever on a run-length scanline whose count is
// 0, which is also what it reads past the end of the data, and takes pixels it never read when
// flat data ends early. Its reading is followed here; true when the file would do either.
bool stb_mishandles_hdr(const uint8_t* bytes, size_t size) {
    const auto starts_with = [&](const char* signature) {
        const size_t n = std::strlen(signature);
        return size >= n && std::memcmp(bytes, signature, n) == 0;
    };
    if (!starts_with("#?RADIANCE\n") && !starts_with("#?RGBE\n")) return false;
    size_t at = 0;
    const auto at_end = [&] { return at >= size; };
    const auto next = [&]() -> int { return at < size ? bytes[at++] : 0; };
    // One header line, as stb_image cuts it: at most 1023 characters, the rest skipped.
    const auto line = [&] {
        std::string text;
        int c = next();
        while (!at_end() && c != '\n') {
            text += static_cast<char>(c);
            if (text.size() == 1023) {
                while (!at_end() && next() != '\n') {
                }
                break;
            }
            c = next();
        }
        return text;
    };
    const std::string first = line();
    if (std::strcmp(first.c_str(), "#?RADIANCE") != 0 && std::strcmp(first.c_str(), "#?RGBE") != 0) return false;
    bool valid = false;
    for (;;) {
        const std::string token = line();
        if (token.c_str()[0] == 0) break;
        if (std::strcmp(token.c_str(), "FORMAT=32-bit_rle_rgbe") == 0) valid = true;
    }
    if (!valid) return false;
    const std::string layout = line();
    const char* p = layout.c_str();
    if (std::strncmp(p, "-Y ", 3) != 0) return false;
    char* rest = nullptr;
    const auto height = static_cast<int>(std::strtol(p + 3, &rest, 10));
    p = rest;
    while (*p == ' ') ++p;
    if (std::strncmp(p, "+X ", 3) != 0) return false;
    const auto width = static_cast<int>(std::strtol(p + 3, nullptr, 10));
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24)) return false;  // no pixel is read

    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const auto short_of = [&](uint64_t n) { return static_cast<uint64_t>(size - std::min(at, size)) < n; };
    if (width < 8 || width >= 32768) return short_of(pixels * 4);  // flat data, four bytes a pixel
    for (int row = 0; row < height; ++row) {
        if (short_of(4)) return true;
        const int c1 = next(), c2 = next(), high = next();
        if (c1 != 2 || c2 != 2 || (high & 0x80) != 0) {
            // Not run-length coded: these four bytes are the first pixel, and the whole picture
            // is then read flat from its second pixel on.
            next();
            return short_of((pixels - 1) * 4);
        }
        if ((high << 8 | next()) != width) return false;  // refused by stb_image
        for (int channel = 0; channel < 4; ++channel)
            for (int x = 0; x < width;) {
                if (short_of(1)) return true;
                int count = next();
                if (count > 128) {
                    count -= 128;
                    if (short_of(1)) return true;
                    next();
                    if (count > width - x) return false;  // refused
                } else {
                    if (count == 0) return true;
                    if (count > width - x) return false;  // refused
                    if (short_of(static_cast<uint64_t>(count))) return true;
                    at += static_cast<size_t>(count);
                }
                x += count;
            }
    }
    return false;
}

// stb_image 2.27 reserves room for a PNG chunk as long as the chunk claims, up to 4 GB, before
// finding the data missing. It cannot read a PNG whose chunks run past the end before IEND
// anyway, so such a file is refused before it is handed over.
bool stb_png_chunks_overrun(const uint8_t* bytes, size_t size) {
    if (!has_png_signature(bytes, size)) return false;
    const auto big_endian = [&](size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    for (size_t at = 8;;) {
        if (size - at < 8) return true;
        const uint32_t length = big_endian(at);
        const uint32_t type = big_endian(at + 4);
        at += 8;
        if (type == 0x49454E44u) return false;  // IEND: stb_image reads no further
        if (length > size - at || size - at - length < 4) return true;
        at += length + 4;  // the data and its check value
    }
}

// The file's bytes, read whole.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// Closes the descriptor whatever happens.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool read_whole_file(const std::string& path, FileBytes& file) {
    // O_NONBLOCK only so that a FIFO does not hang the open; such a file is refused below.
    const Descriptor d{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (d.fd < 0) return false;
    struct stat st {};
    if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    const auto size = static_cast<size_t>(st.st_size);
    file.data.reset(new (std::nothrow) uint8_t[size]);
    if (!file.data) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(d.fd, file.data.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // a failed read, or the file came up short
        done += static_cast<size_t>(n);
    }
    file.size = size;
    return true;
}

}  // namespace

DecodeOutcome decode_image(const uint8_t* bytes, size_t size, DecodedPicture& picture) {
    picture = DecodedPicture{};
    if (!bytes) size = 0;
    try {
        DecodeOutcome outcome = DecodeOutcome::none;
        if (has_png_signature(bytes, size)) {
            outcome = decode_png(bytes, size, picture);
        } else if (has_bmp_signature(bytes, size)) {
            // stb_image reads a buffer that begins "BM" as a BMP or not at all (none of its
            // other formats' tests accepts those two bytes), so trying it again as the general
            // fallback could only fail the same way.
            return decode_stb(bytes, size, true, picture);
        } else if (has_jpeg_signature(bytes, size)) {
            if (jpeg_too_small_for_its_size(bytes, size)) return DecodeOutcome::none;
            return decode_jpeg(bytes, size, picture);
        }
        if (outcome == DecodeOutcome::none) {
            picture = DecodedPicture{};
            if (stb_reads_as_jpeg(bytes, size) || stb_mishandles_pnm(bytes, size) ||
                stb_mishandles_hdr(bytes, size) || stb_png_chunks_overrun(bytes, size))
                return DecodeOutcome::none;
            outcome = decode_stb(bytes, size, false, picture);
        }
        return outcome;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    picture = DecodedPicture{};
    return DecodeOutcome::none;
}

bool decode_image_bytes(const uint8_t* bytes, size_t size, DecodedPicture& picture) {
    return decode_image(bytes, size, picture) == DecodeOutcome::picture;
}

int32_t ImageFiles::load_image_file(std::string_view path) { return load(path, false, 0); }

int32_t ImageFiles::load_image_file(std::string_view path, int32_t mode) { return load(path, true, mode); }

bool ImageFiles::load_allowed(bool mode_given, int32_t mode) {
    // Without a mode the picture is made for the destination, which must be a graphics image
    // (not the start-up text page).
    const Image* destination = images_.destination();
    const bool allowed =
        mode_given ? (mode == 32 || mode == 33 || mode == 256) : (destination && !destination->text_only);
    if (!allowed) errors_.raise_runtime_error(error::illegal_function_call);
    return allowed;
}

namespace {

// The file a name gives, read whole; false when the name names none or it cannot be read.
bool read_named_file(std::string_view path, FileBytes& file) {
    if (path.empty()) return false;
    // A name with a NUL byte in it cannot name a file; cut short it would name another one.
    if (path.find('\0') != std::string_view::npos) return false;
    try {
        return read_whole_file(native_path(path), file);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

int32_t ImageFiles::load(std::string_view path, bool mode_given, int32_t mode) {
    if (errors_.error_pending()) return 0;
    if (!load_allowed(mode_given, mode)) return 0;
    DecodedPicture picture;
    DecodeOutcome outcome = DecodeOutcome::none;
    {  // the file's bytes live only in this block: released before the image is made
        FileBytes file;
        if (!read_named_file(path, file)) return -1;
        outcome = decode_image(file.data.get(), file.size, picture);
    }
    if (outcome != DecodeOutcome::picture && outcome != DecodeOutcome::empty_picture) return -1;
    return image_from_picture(picture);
}

int32_t ImageFiles::load_image_file_replacing(std::string_view path, int32_t previous) {
    // The caller is done with `previous` whatever this load gives; the image that is drawn
    // into is never given up this way.
    Image* const old = previous == images_.destination_handle() ? nullptr : images_.find(previous);
    const bool old_is_kept = old && kept_bytes_ && old->serial == kept_serial_ && !old->ever_drawn_into;
    const auto release_old = [&] {
        if (old) images_.release_image(previous);
    };
    const auto forget = [&] {
        kept_bytes_.reset();
        kept_size_ = 0;
        kept_serial_ = 0;
    };
    if (errors_.error_pending() || !load_allowed(false, 0)) {
        release_old();
        forget();
        return 0;
    }
    FileBytes file;
    if (!read_named_file(path, file)) {
        release_old();
        forget();
        return -1;
    }
    DecodedPicture picture;
    if (old_is_kept && file.size == kept_size_ && std::memcmp(file.data.get(), kept_bytes_.get(), file.size) == 0) {
        // The same bytes decode to the same picture, which the previous image still holds
        // untouched: its pixels pass to the new image.
        picture.width = old->width;
        picture.height = old->height;
        picture.pixels = old->take_pixels();
        release_old();
    } else {
        release_old();
        forget();
        const DecodeOutcome outcome = decode_image(file.data.get(), file.size, picture);
        if (outcome != DecodeOutcome::picture && outcome != DecodeOutcome::empty_picture) return -1;
        kept_bytes_ = std::move(file.data);
        kept_size_ = file.size;
    }
    const int32_t handle = image_from_picture(picture);
    const Image* made = images_.find(handle);
    if (made) {
        kept_serial_ = made->serial;
    } else {
        forget();
    }
    return handle;
}

int32_t ImageFiles::image_from_picture(DecodedPicture& picture) {
    if (errors_.error_pending()) return 0;
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    if (width < 1 || height < 1) {
        picture = DecodedPicture{};
        errors_.raise_runtime_error(error::illegal_function_call);
        return 0;
    }
    // The image keeps its size in 16 bits: a wider or taller picture cannot be shown.
    if (width > largest_side || height > largest_side || !picture.pixels) {
        picture = DecodedPicture{};
        return -1;
    }
    ensure_blend_tables(errors_);
    std::unique_ptr<Image> image(new (std::nothrow) Image);
    if (!image || !give_pixels(*image, width, height, std::move(picture.pixels))) {
        picture = DecodedPicture{};
        return -1;
    }
    picture = DecodedPicture{};
    return images_.adopt(std::move(image));
}

}  // namespace tav
