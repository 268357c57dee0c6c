#pragma once
// Image files: the decoder is chosen by the file's first bytes, with stb_image as the one
// fallback; the result is a new 32-bit image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace tav {

// A decoded picture: width x height 0xAARRGGBB pixels, rows from the top, in storage that an
// image can keep as it is.
struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    PixelStorage pixels;
};

// What became of a file's bytes.
enum class DecodeOutcome {
    picture,        // width and height 1 to 65535, width x height pixels
    none,           // no decoder reads them: damaged, cut short, or too little data for their size
    empty_picture,  // a decoder gave a width or height of 0
    too_large,      // the picture has a width or height above 65535
    too_costly,     // its decoder would hold more memory than the process can have, or ran out of it
};

// Decodes a whole file's bytes: PNG by lodepng, a BMP whose size field is the buffer's length
// by stb_image's BMP reader (alpha 255), a JPEG by TurboJPEG alone (alpha 255); then, if that
// failed or nothing matched, stb_image. The header's claim is weighed first (picture_claims.h):
// a file that cannot hold the pixels it claims, or whose decoder would need more memory than
// there is, reaches no decoder. A decoder that reads past the end of the bytes fails. Bytes
// that stb_image reads unsafely (a PNM of 16-bit samples, a PNG whose chunks claim more than
// there is) reach no decoder either. `needed` gets the memory a too_costly picture asked for;
// when its decoder ran out of memory, what there was then and its claim's peak more.
// Never throws.
DecodeOutcome decode_image(const uint8_t* bytes, size_t size, DecodedPicture& picture, uint64_t* needed = nullptr);

// Decodes a whole file's bytes; false when no decoder reads them or the picture does not fit
// an image (width or height outside 1 to 65535).
bool decode_image_bytes(const uint8_t* bytes, size_t size, DecodedPicture& picture);

// A file's bytes, read whole.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// What tells a file's bytes from others once they are gone: their length and their 128-bit
// xxHash (XXH3), which two different files share by a chance of one in 2^128.
struct FileFingerprint {
    uint64_t size = 0;
    uint64_t hash_high = 0;
    uint64_t hash_low = 0;
    bool operator==(const FileFingerprint&) const = default;
};
FileFingerprint fingerprint_of(const FileBytes& file);

class ImageFiles {
public:
    // How many failed files are known again without being decoded. A tile set may hold several
    // broken tiles that the user selects in turn, and a failure can cost seconds of decoding;
    // an entry is 32 bytes and is looked for only after the file has been read and hashed,
    // which costs far more than going through them all.
    static constexpr size_t failures_kept = 64;

    ImageFiles(ErrorModel& errors, ImageTable& images) : errors_(errors), images_(images) {}

    // The handle of a new image holding the file's picture; -1 when the file cannot be read
    // or decoded (no error raised); 0 while an error is pending. The destination must be a
    // graphics image, else 5 and 0.
    int32_t load_image_file(std::string_view path);
    // With a mode: 32 and 256 both give a 32-bit image, any other value raises 5 and gives 0;
    // the destination is not looked at.
    // 33 (an image kept by the display side) gives the same 32-bit image: this platform shows
    // only the frames copied from the screen image, so there is no other place to keep it.
    int32_t load_image_file(std::string_view path, int32_t mode);

    // As load_image_file(path) for a caller that is done with the image `previous` (-1 or any
    // handle of no image when there is none): it is released before the file is decoded, so
    // the two pictures are never held at once and the new image takes its handle. When the
    // file's bytes are those of the load that made `previous`, and nothing has been drawn into
    // it since, the new image takes over its pixels instead of decoding them again.
    int32_t load_image_file_replacing(std::string_view path, int32_t previous);

    // Makes a new image from a decoded picture, as new_image makes one, keeping the picture's
    // pixel storage: its handle; 5 and 0 for a width or height of 0; -1 for a picture above
    // 65535 or without pixels, or when the image cannot be made.
    int32_t image_from_picture(DecodedPicture& picture);

private:
    // Whether the destination (or the mode) allows a load; raises 5 when not.
    bool load_allowed(bool mode_given, int32_t mode);
    int32_t load(std::string_view path, bool mode_given, int32_t mode);
    // decode_image, unless the bytes are those of a failed load still remembered, which fail
    // again without being decoded (unless they failed for want of memory that is now there). A
    // failure is remembered by the file's fingerprint.
    DecodeOutcome decode_remembering(const FileBytes& file, const FileFingerprint& print, DecodedPicture& picture);

    ErrorModel& errors_;
    ImageTable& images_;
    // The file behind the image of the last load_image_file_replacing, and which image that is.
    std::optional<FileFingerprint> kept_;
    uint64_t kept_serial_ = 0;
    // The files of the loads that failed, the one met most recently first; when there are more,
    // the one met least recently is forgotten. Each keeps the memory it lacked (0 when it lacked
    // none).
    struct FailedFile {
        FileFingerprint print;
        uint64_t need = 0;
    };
    std::array<FailedFile, failures_kept> failed_{};
    size_t failed_count_ = 0;
};

}  // namespace tav
