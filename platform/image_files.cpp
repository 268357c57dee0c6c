#include "platform/image_files.h"

#include <fcntl.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/blend.h"
#include "platform/memory.h"
#include "platform/palette_indices.h"
#include "platform/paths.h"
#include "platform/picture_claims.h"
#include "platform/stb_decoder.h"

namespace tav {

namespace {

// TurboJPEG writes straight into the pixels as B G R X bytes, which is 0x??RRGGBB only here.
static_assert(std::endian::native == std::endian::little, "pixels are held as the bytes B G R A");

struct DestroyTurbo {
    void operator()(void* handle) const { tjDestroy(handle); }
};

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

// lodepng keeps the file's own alpha. It inflates no more than the `inflated` bytes that the
// header claims: data that would give more is corrupt, and is not inflated to its end. A
// paletted picture comes out as its indices, coloured here from the palette that lodepng read
// (which would give an index beyond the palette opaque black); `beyond_palette` tells that one
// lies beyond it.
DecodeOutcome decode_png(const uint8_t* bytes, size_t size, uint64_t inflated, DecodedPicture& picture,
                         bool& beyond_palette) {
    beyond_palette = false;
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.decoder.zlibsettings.max_output_size = inflated;
    // Text and unknown chunks are of no use here.
    state.decoder.read_text_chunks = 0;
    state.decoder.remember_unknown_chunks = 0;
    unsigned char* raw = nullptr;
    unsigned width = 0, height = 0;
    unsigned failure = lodepng_inspect(&width, &height, &state, bytes, size);
    const bool paletted = failure == 0 && state.info_png.color.colortype == LCT_PALETTE;
    Palette palette;
    uint32_t depth = 0;
    if (failure == 0) {
        state.decoder.color_convert = paletted ? 0 : 1;
        failure = lodepng_decode(&raw, &width, &height, &state, bytes, size);
        const LodePNGColorMode& mode = state.info_png.color;
        depth = mode.bitdepth;
        palette.entries = paletted ? static_cast<uint32_t>(std::min<size_t>(mode.palettesize, 256)) : 0;
        for (uint32_t i = 0; i < palette.entries; ++i) {
            const unsigned char* rgba = mode.palette + 4 * i;
            palette.colours[i] = Colour{rgba[3]} << 24 | Colour{rgba[0]} << 16 | Colour{rgba[1]} << 8 | rgba[2];
        }
    }
    lodepng_state_cleanup(&state);
    // Null or owned, also on failure; lodepng allocates with malloc.
    PixelStorage out(reinterpret_cast<Colour*>(raw), PixelRelease{std::free});
    constexpr unsigned lodepng_out_of_memory = 83;
    if (failure == lodepng_out_of_memory) return DecodeOutcome::too_costly;
    if (failure || !out) return DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(width, height);
    if (outcome != DecodeOutcome::picture) return outcome;
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    if (!paletted) {
        take_rgba(std::move(out), w, h, false, picture);
        return DecodeOutcome::picture;
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Not cleared first: every pixel is written, or the storage goes.
    PixelStorage pixels = allocate_pixels(count, false);
    if (!pixels) return DecodeOutcome::too_costly;
    beyond_palette = !colour_packed_indices(raw, depth, count, palette, pixels.get());
    if (beyond_palette) return DecodeOutcome::none;
    picture.width = w;
    picture.height = h;
    picture.pixels = std::move(pixels);
    return DecodeOutcome::picture;
}

// Weighs the claims of one decode against the memory that the process can have, and keeps what
// a refused one needed.
class Weighing {
    static constexpr uint64_t unweighed = uint64_t{1} << 20;

public:
    // The outcome for a claim that must not be decoded; nothing when the decoder may go ahead,
    // which means that the claim's peak is within the memory there is.
    std::optional<DecodeOutcome> refuses(const std::optional<Claim>& claim) {
        if (!claim) return DecodeOutcome::none;  // a header that the decoder refuses anyway
        // A small picture is not weighed against memory: the figure takes longer to read than
        // such a picture takes to decode.
        claimed_ = claim->peak;
        switch (weigh_claim(*claim, claim->peak <= unweighed ? UINT64_MAX : usable())) {
            case ClaimVerdict::fits: return std::nullopt;
            case ClaimVerdict::too_large: return DecodeOutcome::too_large;
            case ClaimVerdict::too_little_data: return DecodeOutcome::none;
            case ClaimVerdict::too_costly: needed = claim->peak; return DecodeOutcome::too_costly;
        }
        return DecodeOutcome::none;
    }

    // A decoder ran out of memory that the claim said was there: it is worth trying again once
    // there is a claim's worth more than now.
    void ran_short() { needed = usable() + std::min(claimed_, UINT64_MAX - usable()); }

    uint64_t needed = 0;  // the peak of a claim refused for its cost, or what a decoder lacked

private:
    uint64_t usable() {
        if (!usable_) usable_ = usable_memory();
        return *usable_;
    }
    std::optional<uint64_t> usable_;
    uint64_t claimed_ = 0;  // the peak of the last claim weighed
};

// stb_image: its own tests choose the format, the header's claim is weighed, and then the
// format's reader runs, holding no more than the claim's peak; the BMP path makes every pixel
// opaque. A PNG's data must inflate to the rows its header claims, however far the budget would
// let stb_image's growing buffers go.
DecodeOutcome decode_stb(const uint8_t* bytes, size_t size, bool opaque, Weighing& weighing, DecodedPicture& picture) {
    const StbFormat format = stb_format_of(bytes, size);
    if (format == StbFormat::none) return DecodeOutcome::none;
    const auto claim = stb_claim(format, bytes, size);
    if (const auto refused = weighing.refuses(claim)) return *refused;
    if (format == StbFormat::png && !stb_png_inflates_to(bytes, size, claim->inflated)) return DecodeOutcome::none;
    StbPicture out;
    if (!stb_decode(format, bytes, size, claim->peak, out))
        return stb_last_short_of_memory() ? DecodeOutcome::too_costly : DecodeOutcome::none;
    const DecodeOutcome outcome = judge_size(out.width, out.height);
    if (outcome != DecodeOutcome::picture) return outcome;
    take_rgba(std::move(out.rgba), out.width, out.height, opaque, picture);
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
    if (!pixels) return DecodeOutcome::too_costly;
    // TJFLAG_LIMITSCANS: a progressive file of thousands of tiny scans is refused, not ground through.
    if (tjDecompress2(tj.get(), bytes, size, reinterpret_cast<unsigned char*>(pixels.get()), width, width * 4,
                      height, inked ? TJPF_CMYK : TJPF_BGRX, TJFLAG_LIMITSCANS) != 0) {
        // Only its message tells that it ran out of memory: libjpeg's "Insufficient memory" or
        // TurboJPEG's own "Memory allocation failure".
        const std::string_view message = tjGetErrorStr2(tj.get());
        const bool short_of_memory = message.find("nsufficient memory") != std::string_view::npos ||
                                     message.find("emory allocation failure") != std::string_view::npos;
        return short_of_memory ? DecodeOutcome::too_costly : DecodeOutcome::none;
    }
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

DecodeOutcome decode_image(const uint8_t* bytes, size_t size, DecodedPicture& picture, uint64_t* needed) {
    picture = DecodedPicture{};
    if (!bytes) size = 0;
    Weighing weighing;
    const auto decide = [&]() -> DecodeOutcome {
        if (has_png_signature(bytes, size)) {
            const auto claim = png_claim(bytes, size, false);
            if (const auto refused = weighing.refuses(claim)) return *refused;
            bool beyond_palette = false;
            const DecodeOutcome outcome = decode_png(bytes, size, claim->inflated, picture, beyond_palette);
            // stb_image would read the same indices and the same palette from bytes that lodepng
            // read whole, check sums and all: they are corrupt, whoever reads them.
            if (outcome != DecodeOutcome::none || beyond_palette) return outcome;
            // What lodepng refuses as damaged, stb_image may still read.
            picture = DecodedPicture{};
            return decode_stb(bytes, size, false, weighing, picture);
        }
        if (has_bmp_signature(bytes, size)) return decode_stb(bytes, size, true, weighing, picture);
        if (has_jpeg_signature(bytes, size)) {
            // stb_image's own JPEG reader is left out, so nothing else is tried.
            if (const auto refused = weighing.refuses(jpeg_claim(bytes, size))) return *refused;
            return decode_jpeg(bytes, size, picture);
        }
        return decode_stb(bytes, size, false, weighing, picture);
    };
    DecodeOutcome outcome = DecodeOutcome::none;
    try {
        outcome = decide();
    } catch (const std::bad_alloc&) {
        outcome = DecodeOutcome::too_costly;
    } catch (const std::length_error&) {
        outcome = DecodeOutcome::none;
    }
    if (outcome != DecodeOutcome::picture) picture = DecodedPicture{};
    // A decoder's own want of memory is remembered as a refusal by the estimate is. The memory
    // figure is read without allocating, so it can be asked now, with memory short.
    if (outcome == DecodeOutcome::too_costly && weighing.needed == 0) weighing.ran_short();
    if (needed) *needed = outcome == DecodeOutcome::too_costly ? weighing.needed : 0;
    return outcome;
}

bool decode_image_bytes(const uint8_t* bytes, size_t size, DecodedPicture& picture) {
    return decode_image(bytes, size, picture) == DecodeOutcome::picture;
}

FileFingerprint fingerprint_of(const FileBytes& file) {
    const XXH128_hash_t hash = XXH3_128bits(file.data.get(), file.size);
    return {file.size, hash.high64, hash.low64};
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
        outcome = decode_remembering(file, fingerprint_of(file), picture);
    }
    if (outcome != DecodeOutcome::picture && outcome != DecodeOutcome::empty_picture) return -1;
    return image_from_picture(picture);
}

int32_t ImageFiles::load_image_file_replacing(std::string_view path, int32_t previous) {
    // The caller is done with `previous` whatever this load gives; the image that is drawn
    // into is never given up this way.
    Image* const old = previous == images_.destination_handle() ? nullptr : images_.find(previous);
    const bool old_is_kept = old && kept_ && old->serial == kept_serial_ && !old->ever_drawn_into;
    const auto release_old = [&] {
        if (old) images_.release_image(previous);
    };
    const auto forget = [&] {
        kept_.reset();
        kept_serial_ = 0;
    };
    if (errors_.error_pending() || !load_allowed(false, 0)) {
        release_old();
        forget();
        return 0;
    }
    DecodedPicture picture;
    {  // the file's bytes live only in this block: released before the image is made
        FileBytes file;
        if (!read_named_file(path, file)) {
            release_old();
            forget();
            return -1;
        }
        const FileFingerprint print = fingerprint_of(file);
        if (old_is_kept && print == *kept_) {
            // The same bytes decode to the same picture, which the previous image still holds
            // untouched: its pixels pass to the new image.
            picture.width = old->width;
            picture.height = old->height;
            picture.pixels = old->take_pixels();
            release_old();
        } else {
            release_old();
            forget();
            const DecodeOutcome outcome = decode_remembering(file, print, picture);
            if (outcome != DecodeOutcome::picture && outcome != DecodeOutcome::empty_picture) return -1;
            kept_ = print;
        }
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

DecodeOutcome ImageFiles::decode_remembering(const FileBytes& file, const FileFingerprint& print,
                                             DecodedPicture& picture) {
    picture = DecodedPicture{};
    const auto first = failed_.begin();
    const auto end = first + static_cast<std::ptrdiff_t>(failed_count_);
    const auto found = std::find_if(first, end, [&](const FailedFile& f) { return f.print == print; });
    const bool known = found != end;
    if (known) {
        std::rotate(first, found, found + 1);  // the one met most recently comes first
        if (failed_[0].need == 0 || usable_memory() < failed_[0].need) return DecodeOutcome::none;
    }
    uint64_t needed = 0;
    const DecodeOutcome outcome = decode_image(file.data.get(), file.size, picture, &needed);
    const bool failed = outcome != DecodeOutcome::picture && outcome != DecodeOutcome::empty_picture;
    if (known && !failed) {
        std::rotate(first, first + 1, end);
        --failed_count_;
    } else if (!known && failed) {
        // A free place, or else the least recent one's, becomes the first.
        if (failed_count_ < failed_.size()) ++failed_count_;
        std::rotate(first, first + static_cast<std::ptrdiff_t>(failed_count_ - 1),
                    first + static_cast<std::ptrdiff_t>(failed_count_));
        failed_[0].print = print;
    }
    if (failed) failed_[0].need = needed;
    return outcome;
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
