#include "platform/errors.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <utility>

namespace tav {

const char* error_message(uint32_t number) {
    switch (number) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 9: return "Subscript out of range";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 62: return "Input past end of file";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 258: return "Invalid handle";
    default: return "Unprintable error";
    }
}

namespace {
bool is_critical(int32_t number) {
    return number == error::out_of_memory || number == error::division_by_zero ||
           (number >= error::storage_base + 2 && number <= error::storage_base + 18);
}
}  // namespace

void ErrorModel::raise_runtime_error(int32_t number) {
    if (is_critical(number)) critical_error(number);
    if (number <= 0) number = error::illegal_function_call;
    uint32_t none = 0;
    if (pending_.compare_exchange_strong(none, static_cast<uint32_t>(number), std::memory_order_relaxed)) {
        raised_.fetch_add(1, std::memory_order_relaxed);
        check_flag.store(true, std::memory_order_release);
    }
}

uint32_t ErrorModel::check_array_index(uint32_t offset, uint32_t count) {
    if (offset < count) return offset;
    raise_runtime_error(error::subscript_out_of_range);
    return 0;
}

void ErrorModel::per_statement_check(unsigned line) {
    check_flag.store(false, std::memory_order_release);
    wait_out_pause();
    if (error_pending()) show_error_dialog(line);
}

void ErrorModel::wait_out_pause() {
    while (pause_flag.load(std::memory_order_acquire) || stop_signal.load(std::memory_order_acquire)) {
        if (stop_signal.load(std::memory_order_acquire)) end_program_thread();
        pause_sleeps.fetch_add(1, std::memory_order_release);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ErrorModel::show_error_dialog(unsigned line) {
    std::string title;
    std::string text;
    try {
        const uint32_t number = pending_error();
        title = "Unhandled Error #" + std::to_string(number);
        char line_text[64];
        std::snprintf(line_text, sizeof line_text, "Line: %u (in %s)\n", line, "main module");
        text = std::string(line_text) + error_message(number) + "\nContinue?";
    } catch (const std::bad_alloc&) {
        process_.end_process(0);
    }
    // A box that cannot be shown counts as Yes.
    if (ask(title, text, BoxButtons::yes_no, true) == BoxAnswer::no) stop_program();
    pending_.store(0, std::memory_order_relaxed);
}

BoxAnswer ErrorModel::ask(const std::string& title, const std::string& text, BoxButtons buttons, bool pause_first) {
    // Keys typed into the window count as the box's, and are dropped, from the moment the box is
    // marked as waiting until it has its answer. A pause asked for just before that moment, once
    // the statement's end had looked, still comes first: the key that ends it could not reach
    // it once the box is up (request_pause).
    for (;;) {
        boxes_waiting_.fetch_add(1, std::memory_order_seq_cst);
        if (!pause_first || !pause_flag.load(std::memory_order_seq_cst)) break;
        boxes_waiting_.fetch_sub(1, std::memory_order_seq_cst);
        wait_out_pause();
    }
    struct Mark {
        std::atomic<int>& waiting;
        bool on = true;
        void answered() {
            if (std::exchange(on, false)) waiting.fetch_sub(1, std::memory_order_seq_cst);
        }
        ~Mark() { answered(); }
    } mark{boxes_waiting_};
    return box_.show(title, text, buttons, [&mark] { mark.answered(); });
}

void ErrorModel::end_program_thread() { throw ProgramThreadEnded{}; }

void ErrorModel::stop_program() {
    stop_request.store(true, std::memory_order_release);
    end_program_thread();
}

void ErrorModel::critical_error(int32_t number) {
    // Never becomes the pending error: the box shows at once and the process ends.
    if (number == error::division_by_zero) {
        ask("Critical Error", "Division by zero", BoxButtons::ok);
    } else {
        const int32_t shown = number == error::out_of_memory ? 1 : number - error::storage_base;
        char title[40];
        std::snprintf(title, sizeof title, "Critical Error #%d", static_cast<int>(shown));
        ask(title, "Out of memory", BoxButtons::ok);
    }
    process_.end_process(0);
    std::abort();  // end_process does not return
}

void ErrorModel::out_of_storage(StorageKind kind) {
    critical_error(kind == StorageKind::tables ? error::out_of_memory
                                               : error::storage_base + static_cast<int32_t>(kind));
}

void ErrorModel::raise_division_by_zero() { critical_error(error::division_by_zero); }

}  // namespace tav
