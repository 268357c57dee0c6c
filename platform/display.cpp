/*
 * Carries out the program thread's display operations and hands pictures of the display page to
 * the frame slots. The page is kept both as a handle in page_ and as its Image pointer in
 * page_image_, which the housekeeping thread reads instead of the image table. set_screen and
 * make_automatic_picture coordinate through hold_ and picture_busy_, so a page change waits out a
 * picture in progress. display_frame moves automatic from on through switching_off to off, and
 * build_software_frame makes the last step.
 */
#include "platform/display.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace tav {

Display::Display(ErrorModel& errors, ImageTable& images, bool threaded)
    : errors_(errors), images_(images), threaded_(threaded) {}

void Display::make_start_page() {
    auto page = std::make_unique<Image>();
    if (!allocate_image(*page, 640, 400)) errors_.out_of_storage(StorageKind::image_table);
    page->text_only = true;  // every cell a space: black
    // The pointer is taken before the image moves into the table, which then owns it.
    const Image* image = page.get();
    const int32_t handle = images_.adopt(std::move(page));
    images_.set_destination(handle);
    page_image_.store(image, std::memory_order_release);
    page_.store(handle, std::memory_order_release);
}

void Display::set_window_title(std::string_view title) {
    if (errors_.error_pending()) return;
    try {
        std::lock_guard<std::mutex> lock(title_mutex_);
        title_.assign(title);
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::text);
    }
    title_generation_.fetch_add(1, std::memory_order_release);
}

bool Display::title_changed(uint64_t& seen, std::string& title) {
    // The generation is read without the lock, so an unchanged title costs no mutex. A change
    // landing between this load and the lock is copied anyway, and because seen only reaches now,
    // the next call reports it again.
    const uint64_t now = title_generation_.load(std::memory_order_acquire);
    if (now == seen) return false;
    std::lock_guard<std::mutex> lock(title_mutex_);
    title = title_;
    seen = now;
    return true;
}

void Display::set_screen(int32_t handle) {
    if (errors_.error_pending()) return;
    if (!images_.require(handle)) return;
    const int32_t old = page_.load(std::memory_order_acquire);
    if (old == handle) return;
    const bool hold = automatic.load(std::memory_order_acquire) != AutomaticDisplay::off;
    if (hold) {
        // hold_ is raised before picture_busy_ is polled, while make_automatic_picture raises busy
        // before reading hold_. In sequentially consistent order at least one side sees the other,
        // so no picture is made while page_image_ changes.
        hold_.store(true, std::memory_order_seq_cst);
        while (picture_busy_.load(std::memory_order_seq_cst)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The new page has no earlier picture, so the next build must not compare against one.
    previous_picture.store(false, std::memory_order_release);
    page_image_.store(images_.find(handle), std::memory_order_release);
    page_.store(handle, std::memory_order_release);
    images_.set_destination(handle);
    if (old != handle) images_.release_image(old);  // the start-up text page is freed
    if (hold) hold_.store(false, std::memory_order_seq_cst);
}

void Display::clear_screen() {
    if (errors_.error_pending()) return;
    Image* image = images_.destination();
    if (!image || image->text_only) return;
    image->clear_to(image->background);
    // While the housekeeping thread may still make pictures of the page, the clear is carried
    // out at once; afterwards only this thread reads the pixels.
    if (automatic.load(std::memory_order_acquire) != AutomaticDisplay::off) image->pixel_data();
    // The cursor returns to the first view row, and the graphics point moves to the centre: 320,
    // 200 on a 640 x 400 page.
    image->cursor_row = image->view_first;
    image->cursor_column = 1;
    image->wrap_pending = false;
    image->graphics_x = static_cast<float>(image->width) / 2;
    image->graphics_y = static_cast<float>(image->height) / 2;
}

void Display::build_software_frame() {
    const Image* page = page_image_.load(std::memory_order_acquire);
    if (!page) return;
    // A picture is compared with the previous one only if one exists and no full-screen step
    // forced a whole picture.
    const bool compare = previous_picture.load(std::memory_order_acquire) && !force_picture.load(std::memory_order_acquire);
    BuildResult result;
    try {
        result = slots_.build(*page, compare);
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::frame_slots);
    }
    if (result == BuildResult::no_slot) {
        errors_.message_box().show("", "Software frame buffer: Failed to find available frame", BoxButtons::ok);
    } else if (result == BuildResult::made) {
        previous_picture.store(true, std::memory_order_release);
        force_picture.store(false, std::memory_order_release);
    }
    AutomaticDisplay switching = AutomaticDisplay::switching_off;
    // Only switching_off becomes off, so a build while automatic is on or already off leaves it
    // unchanged.
    automatic.compare_exchange_strong(switching, AutomaticDisplay::off, std::memory_order_acq_rel);
}

void Display::housekeeping_sleep(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(wake_mutex_);
    // The predicate ends the sleep as soon as display_frame sets switching_off.
    wake_.wait_for(lock, duration, [this] { return picture_awaited(); });
}

void Display::make_automatic_picture() {
    picture_busy_.store(true, std::memory_order_seq_cst);
    // busy is raised before hold_ is read; see set_screen.
    if (!hold_.load(std::memory_order_seq_cst) && automatic.load(std::memory_order_acquire) != AutomaticDisplay::off)
        build_software_frame();
    picture_busy_.store(false, std::memory_order_seq_cst);
}

void Display::display_frame() {
    if (automatic.load(std::memory_order_acquire) == AutomaticDisplay::off) {
        build_software_frame();
        return;
    }
    if (!threaded_) {  // no housekeeping thread to hand over to
        automatic.store(AutomaticDisplay::switching_off, std::memory_order_release);
        build_software_frame();
        return;
    }
    // The housekeeping thread makes the next picture and switches automatic display off. An
    // ending process must not be kept waiting here.
    {
        // Storing under wake_mutex_ means the housekeeping thread cannot check the predicate, miss
        // this store, and then sleep through the notify.
        std::lock_guard<std::mutex> lock(wake_mutex_);
        automatic.store(AutomaticDisplay::switching_off, std::memory_order_release);
    }
    wake_.notify_all();
    // The wait ends once the housekeeping thread's build sets off, or when the process is
    // stopping.
    while (automatic.load(std::memory_order_acquire) != AutomaticDisplay::off &&
           !errors_.stop_signal.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace tav
