/*
 * Makes pixel storage and images, and keeps the table that maps negative handles to places. An
 * image gets its size and start values from give_pixels, then enters the table through adopt,
 * which reuses released places before growing the vector. A released place holds null until it is
 * given out again, so find answers nullptr for a freed handle.
 */
#include "platform/image.h"

#include <cstdint>
#include <new>

#include "platform/blend.h"

namespace tav {

PixelStorage allocate_pixels(size_t count, bool zeroed) {
    // Null for no pixels, and for a count whose byte size would overflow size_t.
    if (count == 0 || count > SIZE_MAX / sizeof(Colour)) return PixelStorage();
    void* p = zeroed ? std::calloc(count, sizeof(Colour)) : std::malloc(count * sizeof(Colour));
    return PixelStorage(static_cast<Colour*>(p));
}

bool allocate_image(Image& image, int32_t width, int32_t height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    return give_pixels(image, width, height, allocate_pixels(count));
}

bool give_pixels(Image& image, int32_t width, int32_t height, PixelStorage pixels) {
    if (!pixels) return false;
    image.pixels_ = std::move(pixels);
    image.clear_pending_ = false;
    image.width = width;
    image.height = height;
    image.view_first = 1;
    // One text row is 16 pixels, kept at least 1: a height of 480 gives 29; a height of 20 gives
    // 0, raised to 1.
    image.view_last = static_cast<int16_t>(height / 16 - 1 < 1 ? 1 : height / 16 - 1);
    image.graphics_x = static_cast<float>(width) / 2;
    image.graphics_y = static_cast<float>(height) / 2;
    return true;
}

int32_t ImageTable::new_image(int32_t width, int32_t height, int32_t mode) {
    // No error is raised here; the pending one stands.
    if (errors_.error_pending()) return 0;
    if (width < 1 || height < 1 || width > largest_side || height > largest_side || (mode != 32 && mode != 256)) {
        errors_.raise_runtime_error(error::illegal_function_call);
        return 0;
    }
    ensure_blend_tables(errors_);
    auto image = std::make_unique<Image>();
    // A lack of memory gives -1, with no error raised.
    if (!allocate_image(*image, width, height)) return -1;
    return adopt(std::move(image));
}

int32_t ImageTable::adopt(std::unique_ptr<Image> image) {
    image->serial = next_serial_++;
    try {
        // Released places go out last in, first out: after releasing -3 and then -5, the next
        // image gets -5.
        if (!released_.empty()) {
            const int32_t place = released_.back();
            released_.pop_back();
            places_[static_cast<size_t>(place)] = std::move(image);
            return -place;
        }
        places_.push_back(std::move(image));
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::image_table);
    }
    return -static_cast<int32_t>(places_.size() - 1);
}

void ImageTable::release_image(int32_t handle) {
    // A handle naming no image is ignored, so a second release cannot list a place twice.
    if (!find(handle)) return;
    const int32_t place = -handle;
    places_[static_cast<size_t>(place)].reset();
    try {
        released_.push_back(place);
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::image_table);
    }
    // A later image that gets this handle does not become the destination.
    if (destination_ == handle) destination_ = -1;
}

Image* ImageTable::find(int32_t handle) {
    if (handle > -2) return nullptr;
    // Computed in 64 bits: negating INT32_MIN would overflow int32_t.
    const int64_t place = -static_cast<int64_t>(handle);
    if (place >= static_cast<int64_t>(places_.size())) return nullptr;
    return places_[static_cast<size_t>(place)].get();
}

Image* ImageTable::require(int32_t handle) {
    Image* image = find(handle);
    if (!image) errors_.raise_runtime_error(error::invalid_handle);
    return image;
}

int32_t ImageTable::image_width(int32_t handle) {
    if (errors_.error_pending()) return 0;
    const Image* image = require(handle);
    return image ? image->width : 0;
}

int32_t ImageTable::image_height(int32_t handle) {
    if (errors_.error_pending()) return 0;
    const Image* image = require(handle);
    return image ? image->height : 0;
}

size_t ImageTable::images_in_use() const {
    size_t n = 0;
    for (const auto& p : places_) n += p ? 1 : 0;
    return n;
}

}  // namespace tav
