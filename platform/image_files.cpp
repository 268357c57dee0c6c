#include "platform/image_files.h"

#include <fcntl.h>
#include <lodepng.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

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

namespace tav {

namespace {

// TurboJPEG writes straight into the pixels as B G R X bytes, which is 0x??RRGGBB only here.
static_assert(std::endian::native == std::endian::little, "pixels are held as the bytes B G R A");

constexpr int64_t largest_side = 65535;

struct FreeWithFree {
    void operator()(unsigned char* p) const { std::free(p); }
};
struct FreeWithStb {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};
struct DestroyTurbo {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Whether a decoder's size can become an image; the pixels are only taken for `picture`.
DecodeOutcome judge_size(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return DecodeOutcome::empty_picture;
    if (width > largest_side || height > largest_side) return DecodeOutcome::too_large;
    return DecodeOutcome::picture;
}

// 8-bit R G B A bytes to 0xAARRGGBB; `opaque` replaces every alpha with 255.
void take_rgba(const uint8_t* rgba, int32_t width, int32_t height, bool opaque, DecodedPicture& picture) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture.pixels.resize(count);
    const Colour alpha_or = opaque ? 0xFF000000u : 0u;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba + 4 * i;
        picture.pixels[i] = (Colour{p[3]} << 24 | Colour{p[0]} << 16 | Colour{p[1]} << 8 | Colour{p[2]}) | alpha_or;
    }
    picture.width = width;
    picture.height = height;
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
    const std::unique_ptr<unsigned char, FreeWithFree> out(raw);  // null or owned, also on failure
    if (failure || !out) return DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(width, height);
    if (outcome != DecodeOutcome::picture) return outcome;
    take_rgba(out.get(), static_cast<int32_t>(width), static_cast<int32_t>(height), false, picture);
    return DecodeOutcome::picture;
}

// stb_image on the whole buffer, four channels asked for; the BMP path makes every pixel opaque.
DecodeOutcome decode_stb(const uint8_t* bytes, size_t size, bool opaque, DecodedPicture& picture) {
    if (size > static_cast<size_t>(INT_MAX)) return DecodeOutcome::none;  // stb_image takes an int length
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<stbi_uc, FreeWithStb> out(
        stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4));
    if (!out) return DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(width, height);
    if (outcome != DecodeOutcome::picture) return outcome;
    take_rgba(out.get(), width, height, opaque, picture);
    return DecodeOutcome::picture;
}

// TurboJPEG, three-channel pictures only: a grey or CMYK JPEG counts as a failure, so that
// stb_image gets it. So does any complaint, a mere warning about damaged data included: the
// fallback then decides, and a half-decoded picture is never taken.
DecodeOutcome decode_jpeg(const uint8_t* bytes, size_t size, DecodedPicture& picture) {
    const std::unique_ptr<void, DestroyTurbo> tj(tjInitDecompress());
    if (!tj) return DecodeOutcome::none;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0)
        return DecodeOutcome::none;
    if (colourspace != TJCS_YCbCr && colourspace != TJCS_RGB) return DecodeOutcome::none;
    if (width <= 0 || height <= 0) return DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(width, height);
    if (outcome != DecodeOutcome::picture) return outcome;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // TJFLAG_LIMITSCANS: a progressive file of thousands of tiny scans is refused, not ground through.
    if (tjDecompress2(tj.get(), bytes, size, reinterpret_cast<unsigned char*>(picture.pixels.data()), width,
                      width * 4, height, TJPF_BGRX, TJFLAG_LIMITSCANS) != 0) {
        picture.pixels = {};
        return DecodeOutcome::none;
    }
    for (Colour& c : picture.pixels) c |= 0xFF000000u;
    picture.width = width;
    picture.height = height;
    return DecodeOutcome::picture;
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
            outcome = decode_jpeg(bytes, size, picture);
        }
        if (outcome == DecodeOutcome::none) outcome = decode_stb(bytes, size, false, picture);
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

int32_t ImageFiles::load(std::string_view path, bool mode_given, int32_t mode) {
    if (errors_.error_pending()) return 0;
    // Without a mode the picture is made for the destination, which must be a graphics image
    // (not the start-up text page).
    const Image* destination = images_.destination();
    const bool allowed = mode_given ? (mode == 32 || mode == 256) : (destination && !destination->text_only);
    if (!allowed) {
        errors_.raise_runtime_error(error::illegal_function_call);
        return 0;
    }
    if (path.empty()) return -1;
    // A name with a NUL byte in it cannot name a file; cut short it would name another one.
    if (path.find('\0') != std::string_view::npos) return -1;

    DecodedPicture picture;
    DecodeOutcome outcome = DecodeOutcome::none;
    try {  // the file's bytes live only in this block: released before the image is made
        FileBytes file;
        if (!read_whole_file(std::string(path), file)) return -1;
        outcome = decode_image(file.data.get(), file.size, picture);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    switch (outcome) {
        case DecodeOutcome::picture:
        case DecodeOutcome::empty_picture:
            return image_from_picture(picture);
        case DecodeOutcome::none:
        case DecodeOutcome::too_large:
            break;
    }
    return -1;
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
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The image keeps its size in 16 bits: a wider or taller picture cannot be shown.
    if (width > largest_side || height > largest_side || picture.pixels.size() != count) {
        picture = DecodedPicture{};
        return -1;
    }
    ensure_blend_tables(errors_);
    std::unique_ptr<Image> image(new (std::nothrow) Image);
    if (!image || !allocate_image(*image, width, height)) {
        picture = DecodedPicture{};
        return -1;
    }
    std::memcpy(image->pixel_data(), picture.pixels.data(), count * sizeof(Colour));
    picture = DecodedPicture{};
    return images_.adopt(std::move(image));
}

}  // namespace tav
