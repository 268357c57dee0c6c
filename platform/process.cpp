#include "platform/process.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/sanitizer.h"
#include "platform/window.h"
#include "platform/x11_errors.h"
#include "platform/x11_keyboard.h"
#include "platform/x11_message_box.h"

#ifdef TAV_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace tav {

namespace {

using std::chrono::milliseconds;

// The process ends by _Exit while its threads still run. That skips the exit handlers, and with
// them the leak check of a build with AddressSanitizer: there it is made here, and a leak ends
// the process with the sanitizer's error status instead.
[[noreturn]] void end_now(int status) {
#ifdef TAV_ADDRESS_SANITIZER
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

class ExitingProcess final : public ProcessControl {
public:
    [[noreturn]] void end_process(int status) override { end_now(status); }
};

void run_timer_thread(Runtime& rt) {
    // Serves timer events, which the editor does not use, until the stop signal.
    while (!rt.errors.stop_signal.load(std::memory_order_acquire)) std::this_thread::sleep_for(milliseconds(1));
    rt.errors.timer_finished.store(true, std::memory_order_release);
}

[[noreturn]] void exit_sequence(Runtime& rt) {
    rt.errors.stop_signal.store(true, std::memory_order_release);
    rt.errors.check_flag.store(true, std::memory_order_release);
    while (!rt.errors.program_finished.load(std::memory_order_acquire) ||
           !rt.errors.timer_finished.load(std::memory_order_acquire))
        std::this_thread::sleep_for(milliseconds(16));
    rt.files.close_all_files();
    end_now(0);
}

}  // namespace

void ignore_write_signals() {
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

bool enter_executable_folder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return false;
    path.resize(static_cast<size_t>(n));
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return false;
    path.resize(cut == 0 ? 1 : cut);
    return chdir(path.c_str()) == 0;
}

void program_thread_entry(Runtime& rt, const ProgramEntry& program) {
    prepare_program_thread_arithmetic();
    install_arithmetic_fault_handler(rt);
    try {
        program(rt);
    } catch (const ProgramThreadEnded&) {
    } catch (const std::bad_alloc&) {
        rt.errors.out_of_storage(StorageKind::text);
    }
    rt.errors.program_finished.store(true, std::memory_order_release);
    for (;;) std::this_thread::sleep_for(milliseconds(16));  // the exit sequence ends the process
}

void run_housekeeping(Runtime& rt) {
    LockKeyWatcher locks;  // its own X connection
    for (unsigned pass = 0;; ++pass) {
        if (rt.errors.close_request.load(std::memory_order_acquire)) break;
        rt.display.housekeeping_sleep(milliseconds(15));
        std::this_thread::sleep_for(milliseconds(1));
        if (rt.errors.stop_request.load(std::memory_order_acquire)) break;
        if ((pass % 2 == 0 || rt.display.picture_awaited()) &&
            rt.display.automatic.load(std::memory_order_acquire) != AutomaticDisplay::off)
            rt.display.make_automatic_picture();
        if (pass % 2 == 1) locks.update(rt.input);
    }
    exit_sequence(rt);
}

int run_process(int argc, char** argv, ProgramEntry program) {
    // freeglut on the main thread and the message box on the program thread both use Xlib.
    XInitThreads();
    install_x_error_handler();
    enter_executable_folder();

    // Never destroyed: the process ends by _Exit while the threads still run.
    auto* box = new X11MessageBox;
    auto* process = new ExitingProcess;
    auto* rt = new Runtime(*box, *process, true);
    auto* entry = new ProgramEntry(std::move(program));
    seed_held_keys(rt->input);  // before the window exists

    std::thread([rt, entry] { program_thread_entry(*rt, *entry); }).detach();
    std::thread([rt] { run_timer_thread(*rt); }).detach();
    std::thread([rt] { run_housekeeping(*rt); }).detach();

    return run_window(argc, argv, *rt);
}

}  // namespace tav
