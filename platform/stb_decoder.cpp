#include "platform/stb_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "platform/palette_indices.h"
#include "platform/png_chunks.h"

namespace tav {
namespace {

// A byte that a decode reads as another value.
struct BytePatch {
    size_t at;
    uint8_t value;
};

// Everything one decode holds, and where a read past the end stops it. Only the program thread
// decodes, but nothing here is shared between threads either.
struct Session {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    std::span<const BytePatch> patches;
    size_t at = 0;              // how far the decoder has read
    const void* refill = nullptr;  // the decoder's own block buffer (see read_bytes)
    std::jmp_buf stop;

    // The decoder's live allocations; a decode that is stopped leaves them here to be freed.
    struct Block {
        void* p = nullptr;
        size_t n = 0;
    };
    Block blocks[32];
    uint64_t live = 0;
    uint64_t peak = 0;
    uint64_t budget = 0;
    bool short_of_memory = false;  // the system refused an allocation within the budget
};

thread_local Session* session = nullptr;
thread_local uint64_t last_peak = 0;
thread_local bool last_short_of_memory = false;

Session::Block* find_block(Session& s, void* p) {
    for (auto& b : s.blocks)
        if (b.p == p) return &b;
    return nullptr;
}

// The budget is what the picture's claim lets the decoder hold: more means the file lies about
// its data, not that memory is short.
bool beyond_budget(const Session& s, size_t n) { return n > s.budget - std::min(s.live, s.budget); }

// Allocations beyond the budget are refused, which stb_image reports as running out of memory.
void* stb_malloc(size_t n) {
    if (!session) return std::malloc(n);
    Session::Block* slot = find_block(*session, nullptr);
    if (!slot) return nullptr;
    if (beyond_budget(*session, n)) return nullptr;
    void* p = std::malloc(n ? n : 1);
    if (!p) {
        session->short_of_memory = true;
        return nullptr;
    }
    *slot = {p, n};
    session->live += n;
    session->peak = std::max(session->peak, session->live);
    return p;
}

void stb_free(void* p) {
    if (!p) return;
    if (session) {
        if (Session::Block* b = find_block(*session, p)) {
            session->live -= b->n;
            *b = {};
        }
    }
    std::free(p);
}

void* stb_realloc(void* p, size_t n) {
    if (!session) return std::realloc(p, n);
    if (!p) return stb_malloc(n);
    Session::Block* b = find_block(*session, p);
    if (!b) return nullptr;
    // The old and the new block may both be held while the data moves.
    if (beyond_budget(*session, n)) return nullptr;
    void* q = std::realloc(p, n ? n : 1);
    if (!q) {
        session->short_of_memory = true;
        return nullptr;
    }
    session->peak = std::max(session->peak, session->live + n);
    session->live = session->live - b->n + n;
    *b = {q, n};
    return q;
}

// The decoder asks for `n` bytes: a block into its own buffer (a short block is the file's last)
// or, for `getn`, exactly n bytes into the picture. Asking where nothing is left is a read past
// the end: the decode stops there.
int read_bytes(void* user, char* data, int n) {
    auto* s = static_cast<Session*>(user);
    if (n <= 0) return 0;
    const size_t left = s->size - s->at;
    const size_t wanted = static_cast<size_t>(n);
    if (left == 0 || (data != s->refill && left < wanted)) std::longjmp(s->stop, 1);
    const size_t given = std::min(left, wanted);
    std::memcpy(data, s->bytes + s->at, given);
    auto patch = std::lower_bound(s->patches.begin(), s->patches.end(), s->at,
                                  [](const BytePatch& p, size_t at) { return p.at < at; });
    for (; patch != s->patches.end() && patch->at < s->at + given; ++patch)
        data[patch->at - s->at] = static_cast<char>(patch->value);
    s->at += given;
    return static_cast<int>(given);
}

// Skipping past the end is no read: only a later read is (a BMP's last row may lack the padding
// that the decoder skips after it).
void skip_bytes(void* user, int n) {
    auto* s = static_cast<Session*>(user);
    if (n < 0) {
        s->at -= std::min(s->at, static_cast<size_t>(-static_cast<int64_t>(n)));
    } else {
        s->at += std::min(s->size - s->at, static_cast<size_t>(n));
    }
}

int at_end(void* user) {
    const auto* s = static_cast<const Session*>(user);
    return s->at >= s->size;
}

}  // namespace
}  // namespace tav

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_JPEG
#define STBI_NO_LINEAR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS tav::largest_side
#define STBI_MALLOC(n) tav::stb_malloc(n)
#define STBI_REALLOC(p, n) tav::stb_realloc(p, n)
#define STBI_FREE(p) tav::stb_free(p)
#include <stb/stb_image.h>

namespace tav {

StbFormat stb_format_of(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0 || size > static_cast<size_t>(INT32_MAX)) return StbFormat::none;
    // The tests only look at the first bytes; each starts from the beginning.
    const auto passes = [&](int (*test)(stbi__context*)) {
        stbi__context s;
        stbi__start_mem(&s, bytes, static_cast<int>(size));
        return test(&s) != 0;
    };
    if (passes(stbi__png_test)) return StbFormat::png;
    if (passes(stbi__bmp_test)) return StbFormat::bmp;
    if (passes(stbi__gif_test)) return StbFormat::gif;
    if (passes(stbi__psd_test)) return StbFormat::psd;
    if (passes(stbi__pic_test)) return StbFormat::pic;
    if (passes(stbi__pnm_test)) return StbFormat::pnm;
    if (passes(stbi__hdr_test)) return StbFormat::hdr;
    if (passes(stbi__tga_test)) return StbFormat::tga;
    return StbFormat::none;
}

namespace {

// The format's own reader, four channels asked for (one of a PNG may be); 8 bits a channel except
// where `ri` says 16.
void* run_reader(StbFormat format, stbi__context* s, int* w, int* h, int channels, stbi__result_info* ri) {
    int comp = 0;
    switch (format) {
        case StbFormat::png: return stbi__png_load(s, w, h, &comp, channels, ri);
        case StbFormat::bmp: return stbi__bmp_load(s, w, h, &comp, 4, ri);
        case StbFormat::gif: return stbi__gif_load(s, w, h, &comp, 4, ri);
        case StbFormat::psd: return stbi__psd_load(s, w, h, &comp, 4, ri, 8);
        case StbFormat::pic: return stbi__pic_load(s, w, h, &comp, 4, ri);
        case StbFormat::pnm: return stbi__pnm_load(s, w, h, &comp, 4, ri);
        case StbFormat::hdr: {
            float* light = stbi__hdr_load(s, w, h, &comp, 4, ri);
            return light ? stbi__hdr_to_ldr(light, *w, *h, 4) : nullptr;
        }
        case StbFormat::tga: return stbi__tga_load(s, w, h, &comp, 4, ri);
        case StbFormat::none: break;
    }
    return nullptr;
}

// Called only through decode_patched, whose frame holds nothing that needs destroying: a read
// past the end jumps back into it from the depths of the reader.
void* decode_watched(Session& s, StbFormat format, int* w, int* h, int channels) {
    stbi_io_callbacks io{read_bytes, skip_bytes, at_end};
    stbi__context context;
    s.refill = context.buffer_start;
    stbi__result_info ri{};
    ri.bits_per_channel = 8;
    if (setjmp(s.stop) != 0) return nullptr;
    stbi__start_callbacks(&context, &io, &s);
    void* out = run_reader(format, &context, w, h, channels, &ri);
    if (out && ri.bits_per_channel == 16)
        out = stbi__convert_16_to_8(static_cast<stbi__uint16*>(out), *w, *h, channels);
    return out;
}

bool decodable(StbFormat format, const uint8_t* bytes, size_t size) {
    return format != StbFormat::none && bytes && size != 0 && size <= static_cast<size_t>(INT32_MAX);
}

// The decode to `channels` bytes a pixel, each byte at a patch's place (the patches in order of
// place) read as the patch's value. The picture's storage is released with std::free.
bool decode_patched(StbFormat format, const uint8_t* bytes, size_t size, uint64_t budget,
                    std::span<const BytePatch> patches, int channels, StbPicture& picture) {
    Session s;
    s.bytes = bytes;
    s.size = size;
    s.patches = patches;
    s.budget = budget;
    session = &s;
    int w = 0, h = 0;
    void* out = decode_watched(s, format, &w, &h, channels);
    session = nullptr;
    // The picture leaves the session; whatever else is left there, a stopped decode's or one the
    // reader forgot, goes.
    if (out)
        if (Session::Block* b = find_block(s, out)) *b = {};
    for (auto& b : s.blocks) std::free(b.p);
    last_peak = s.peak;
    last_short_of_memory = !out && s.short_of_memory;
    if (!out) return false;
    picture.rgba = PixelStorage(static_cast<Colour*>(out), PixelRelease{std::free});
    picture.width = w;
    picture.height = h;
    return true;
}

// A PNG as stb_image is given it here, with the bytes that it reads as others:
// - an empty IDAT chunk before any data reads as an unknown ancillary chunk, which it skips: it
//   would copy the chunk's no bytes into a buffer that it has not made yet;
// - in a paletted PNG, so that stb_image gives the indices themselves, the colour type in IHDR
//   reads as grey of the same depth, which it filters and unpacks exactly as indices but gives as
//   grey levels, and every tRNS chunk reads as an unknown ancillary one, which it skips (for grey
//   it would want another length).
struct StbPng {
    enum Kind { plain, refused, paletted } kind = plain;
    uint32_t depth = 0;
    Palette palette;  // as R G B A bytes
    std::vector<BytePatch> patches;  // in order of place
};

// What stb_image refuses in a paletted PNG but would not in a grey one is refused here: a depth of
// 16 bits, a picture of 2^30 bytes or more at four bytes a pixel, data before any PLTE, a tRNS
// after the data, before PLTE or longer than it. Its palette is what stb_image holds at IEND: the
// last PLTE's colours, opaque but where a tRNS after that PLTE gives them alpha.
StbPng read_png_as_stb(const uint8_t* b, size_t size) {
    StbPng png;
    bool header_seen = false;
    bool data_seen = false;  // stb_image holds the data from the first IDAT that has any
    const auto chunks = visit_png_chunks(b, size, [&](uint32_t type, const uint8_t* data, uint32_t length) {
        const auto place = static_cast<size_t>(data - b);
        if (type == png_chunk_type("IDAT")) {
            if (png.kind == StbPng::paletted && png.palette.entries == 0) png.kind = StbPng::refused;
            if (length == 0 && !data_seen) png.patches.push_back({place - 4, 'i'});  // the type's first letter
            data_seen = data_seen || length > 0;
        }
        if (!header_seen) {
            if (type != png_chunk_type("IHDR") || length != 13) return;
            header_seen = true;
            png.depth = data[8];
            const uint32_t w = big_endian32(data), h = big_endian32(data + 4);
            if (data[9] != 3) return;
            png.kind = StbPng::paletted;
            const bool depth_fits = png.depth == 1 || png.depth == 2 || png.depth == 4 || png.depth == 8;
            if (!depth_fits || (w != 0 && (uint32_t{1} << 30) / w / 4 < h)) png.kind = StbPng::refused;
            png.patches.push_back({place + 9, 0});
            return;
        }
        if (png.kind != StbPng::paletted) return;
        Palette& palette = png.palette;
        if (type == png_chunk_type("PLTE")) {
            if (length > 256 * 3 || length % 3 != 0) png.kind = StbPng::refused;
            palette.entries = std::min<uint32_t>(length, 256 * 3) / 3;
            for (uint32_t i = 0; i < palette.entries; ++i)
                palette.colours[i] = uint32_t{data[3 * i]} | uint32_t{data[3 * i + 1]} << 8 |
                                     uint32_t{data[3 * i + 2]} << 16 | 0xFF000000u;
        } else if (type == png_chunk_type("tRNS")) {
            if (data_seen || palette.entries == 0 || length > palette.entries) png.kind = StbPng::refused;
            for (uint32_t i = 0; i < std::min(length, palette.entries); ++i)
                palette.colours[i] = (palette.colours[i] & 0xFFFFFFu) | uint32_t{data[i]} << 24;
            png.patches.push_back({place - 1, 's'});  // the type's last letter
        }
    });
    // stb_image fails where the chunks are cut, whatever it read before.
    if (png.kind == StbPng::paletted && chunks == PngChunks::cut) png.kind = StbPng::refused;
    return png;
}

}  // namespace

bool stb_decode(StbFormat format, const uint8_t* bytes, size_t size, uint64_t budget, StbPicture& picture) {
    picture = StbPicture{};
    last_peak = 0;
    last_short_of_memory = false;
    if (!decodable(format, bytes, size)) return false;
    if (format == StbFormat::bmp && !bmp_indices_held(bytes, size)) return false;
    const StbPng png = format == StbFormat::png ? read_png_as_stb(bytes, size) : StbPng{};
    if (png.kind == StbPng::refused) return false;
    if (png.kind == StbPng::plain) return decode_patched(format, bytes, size, budget, png.patches, 4, picture);
    // One byte a pixel, the grey level of its index; the colours go into storage of their own.
    StbPicture levels;
    if (!decode_patched(format, bytes, size, budget, png.patches, 1, levels)) return false;
    const size_t count = static_cast<size_t>(levels.width) * static_cast<size_t>(levels.height);
    PixelStorage rgba = allocate_pixels(count, false);
    if (!rgba) {
        last_short_of_memory = true;
        return false;
    }
    const auto* grey = reinterpret_cast<const uint8_t*>(levels.rgba.get());
    if (!colour_grey_levels(grey, png.depth, count, png.palette, rgba.get())) return false;
    picture = {std::move(rgba), levels.width, levels.height};
    return true;
}

uint64_t stb_last_peak() { return last_peak; }

bool stb_png_inflates_to(const uint8_t* bytes, size_t size, uint64_t inflated) {
    // The IDAT data up to IEND, as stb_image gathers it; a CgBI chunk means that it has no zlib
    // header, as stb_image takes it.
    bool header = true;
    const auto each_idat = [&](auto&& take) {
        visit_png_chunks(bytes, size, [&](uint32_t type, const uint8_t* data, uint32_t length) {
            if (type == png_chunk_type("CgBI")) header = false;
            if (type == png_chunk_type("IDAT")) take(data, length);
        });
    };
    uint64_t total = 0;
    each_idat([&](const uint8_t*, size_t n) { total += n; });
    if (total > INT32_MAX || inflated >= INT32_MAX) return false;  // more than stb_image reads
    const std::unique_ptr<char[]> data(new (std::nothrow) char[total + 1]);
    const std::unique_ptr<char[]> rows(new (std::nothrow) char[inflated]);
    if (!data || !rows) return false;
    size_t at = 0;
    each_idat([&](const uint8_t* p, size_t n) {
        std::memcpy(data.get() + at, p, n);
        at += n;
    });
    // The rows' buffer does not grow: a stream that would give more fails.
    const int room = static_cast<int>(inflated), length = static_cast<int>(total);
    const int made = header ? stbi_zlib_decode_buffer(rows.get(), room, data.get(), length)
                            : stbi_zlib_decode_noheader_buffer(rows.get(), room, data.get(), length);
    return made >= 0 && static_cast<uint64_t>(made) == inflated;
}

bool stb_last_short_of_memory() { return last_short_of_memory; }

}  // namespace tav
