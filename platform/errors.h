#pragma once
// Run-time errors and the end of every statement: the pending error (first one wins), the
// check flag, pause, the stop and close requests, critical errors and the end of the program
// thread. The flags are shared with the main and housekeeping threads and only polled.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/message_box.h"

namespace tav {

// Thrown by end_program_thread and caught at the program thread's entry, so that the editor's
// stack unwinds there and a test can watch the program end.
struct ProgramThreadEnded {};

// How the process ends after a critical error: the program exits, tests observe it.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    [[noreturn]] virtual void end_process(int status) = 0;
};

// The platform's own storage failures, shown as "Critical Error #" and the number.
enum class StorageKind : int {
    tables = 1,        // the editor's tile tables
    text = 2,          // texts and the editor's other storage
    image_table = 3,   // places in the image table
    blend_tables = 4,  // the blend and alpha combine tables
    frame_slots = 5,   // pixel storage of the frame slots
    file_table = 6,    // the table of file numbers
    dialog_text = 7,   // title or text of a message box
};

namespace error {
inline constexpr int32_t illegal_function_call = 5;
inline constexpr int32_t overflow = 6;
inline constexpr int32_t division_by_zero = 11;
inline constexpr int32_t subscript_out_of_range = 9;
inline constexpr int32_t bad_file_name_or_number = 52;
inline constexpr int32_t file_not_found = 53;
inline constexpr int32_t input_past_end = 62;
inline constexpr int32_t device_unavailable = 68;
inline constexpr int32_t permission_denied = 70;
inline constexpr int32_t path_file_access = 75;
inline constexpr int32_t path_not_found = 76;
inline constexpr int32_t out_of_memory = 257;  // "Critical Error #1"
inline constexpr int32_t invalid_handle = 258;
inline constexpr int32_t storage_base = 500;   // 500 + n: "Critical Error #n"
}  // namespace error

// The message of the error dialog for an error number ("Unprintable error" when it has none).
const char* error_message(uint32_t number);

class ErrorModel {
public:
    ErrorModel(MessageBox& box, ProcessControl& process) : box_(box), process_(process) {}
    ErrorModel(const ErrorModel&) = delete;
    ErrorModel& operator=(const ErrorModel&) = delete;

    // Records an error: a critical number shows its box and ends the process; any other
    // number becomes the pending error unless one is already pending. 0 or less counts as 5.
    void raise_runtime_error(int32_t number);
    bool error_pending() const { return pending_.load(std::memory_order_relaxed) != 0; }
    uint32_t pending_error() const { return pending_.load(std::memory_order_relaxed); }
    // How many errors have become pending so far: a step that compares it before and after
    // knows whether it met any, also once the answer Yes has cleared them.
    uint64_t errors_raised() const { return raised_.load(std::memory_order_relaxed); }

    // The end of every statement: one flag test when nothing needs attention.
    void end_of_statement(unsigned line) {
        if (check_flag.load(std::memory_order_acquire)) per_statement_check(line);
    }
    // Pause, stop signal and the error dialog, in that order.
    void per_statement_check(unsigned line);
    // Shows the pending error; Yes clears it, No ends the program thread.
    void show_error_dialog(unsigned line);

    // The subscript test of every table access: the offset when below the count, else 9 and 0.
    uint32_t check_array_index(uint32_t offset, uint32_t count);

    // Ends the editor's work on the program thread (unwinds to its entry); never returns.
    [[noreturn]] void end_program_thread();
    // Esc and the answer No: the stop request, then the end of the program thread.
    [[noreturn]] void stop_program();

    // Critical errors: a box with OK, then the process ends with status 0 at once.
    [[noreturn]] void critical_error(int32_t number);
    [[noreturn]] void out_of_storage(StorageKind kind);
    [[noreturn]] void raise_division_by_zero();

    // The Pause key: the program thread waits at its next end of statement. Unless a box waits:
    // the pause would outlast it and swallow the first key after the answer. The box may open
    // just as the pause is asked for: the box is marked as waiting before the pause is looked at
    // once more (ask), and the pause looks at the mark after it is set, so that either the pause
    // comes before the box or it is taken back.
    void request_pause() {
        if (pause_flag.exchange(true, std::memory_order_seq_cst)) return;
        if (box_waiting()) {
            pause_flag.store(false, std::memory_order_seq_cst);
            return;
        }
        check_flag.store(true, std::memory_order_release);
    }

    // True while a box of this model waits for its answer. Keys typed into the window meanwhile
    // are dropped: the user meant them for the box, and kept they would act after the answer.
    bool box_waiting() const { return boxes_waiting_.load(std::memory_order_seq_cst) != 0; }

    MessageBox& message_box() { return box_; }
    ProcessControl& process() { return process_; }

    // Shared flags; each is written whole and polled by the other side.
    std::atomic<bool> check_flag{false};
    std::atomic<bool> pause_flag{false};
    std::atomic<bool> stop_request{false};
    std::atomic<bool> close_request{false};
    std::atomic<bool> stop_signal{false};
    std::atomic<bool> program_finished{false};
    std::atomic<bool> timer_finished{false};
    // How many times the program thread has slept in a pause, held at the end of a statement:
    // what shows another thread that it is held there.
    std::atomic<uint64_t> pause_sleeps{0};

private:
    // Shows a box and waits for its answer, keys typed into the window meanwhile dropped. With
    // pause_first, a pause asked for until the box is up is waited out before it shows.
    BoxAnswer ask(const std::string& title, const std::string& text, BoxButtons buttons, bool pause_first = false);
    void wait_out_pause();

    std::atomic<uint32_t> pending_{0};
    std::atomic<int> boxes_waiting_{0};
    std::atomic<uint64_t> raised_{0};
    MessageBox& box_;
    ProcessControl& process_;
};

}  // namespace tav
