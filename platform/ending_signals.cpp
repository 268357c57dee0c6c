// The holds, the signal that came while they were held and the end under way share one word, so
// that the handler, on whatever thread it runs, and a save that begins or ends never miss each
// other: a signal either finds a hold and is recorded, or finds none and ends the process before
// any new hold can begin.
#include "platform/ending_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace tav {

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT};

constexpr unsigned came = 1u << 30;    // a signal came while the signals were held
constexpr unsigned ending = 1u << 31;  // a signal is ending the process
constexpr unsigned holds_mask = came - 1;

std::atomic<unsigned> state{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "used in a signal handler");

extern "C" void on_ending_signal(int number) {
    const int saved_errno = errno;
    unsigned s = state.load(std::memory_order_acquire);
    while (!(s & ending)) {
        const bool held = (s & holds_mask) != 0;
        if (state.compare_exchange_weak(s, held ? s | came : ending, std::memory_order_acq_rel)) {
            if (!held) {
                // The signal's own action, as if no handler had been installed. It goes to the
                // whole process, not to this thread: this thread may go back to blocking it when
                // the handler returns (as in sigsuspend), and a signal pending on it alone would
                // then never end the process.
                struct sigaction action {};
                action.sa_handler = SIG_DFL;
                ::sigaction(number, &action, nullptr);
                ::kill(::getpid(), number);
            }
            break;
        }
    }
    errno = saved_errno;
}

}  // namespace

void install_ending_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int number : ending_signals) sigaddset(&action.sa_mask, number);
    for (const int number : ending_signals) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL)
            ::sigaction(number, &action, nullptr);
    }
}

void hold_ending_signals() {
    unsigned s = state.load(std::memory_order_acquire);
    for (;;) {
        // The process ends in a moment; nothing may be begun meanwhile.
        while (s & ending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            s = state.load(std::memory_order_acquire);
        }
        if (state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel)) return;
    }
}

bool let_go_of_ending_signals() {
    unsigned s = state.load(std::memory_order_acquire);
    for (;;) {
        const bool last_with_signal = (s & holds_mask) == 1 && (s & came);
        if (state.compare_exchange_weak(s, last_with_signal ? 0 : s - 1, std::memory_order_acq_rel))
            return last_with_signal;
    }
}

}  // namespace tav
