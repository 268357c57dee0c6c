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

// The word: the number of holds, the first signal that came while they were held, and whether a
// signal is ending the process.
constexpr unsigned came_shift = 24;
constexpr unsigned holds_mask = (1u << came_shift) - 1;
constexpr unsigned came_mask = 0x3fu << came_shift;
constexpr unsigned ending = 1u << 31;
static_assert(SIGTERM < 64 && SIGHUP < 64 && SIGINT < 64, "a signal's number fits in the word");

std::atomic<unsigned> state{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "used in a signal handler");

unsigned signal_that_came(unsigned s) { return (s & came_mask) >> came_shift; }

// The signal's own action, as if no handler had been installed. It goes to the whole process,
// not to this thread: this thread may go back to blocking it (as a handler's thread does in
// sigsuspend), and a signal pending on it alone would then never end the process.
void take_default_action(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(number, &action, nullptr);
    ::kill(::getpid(), number);
}

extern "C" void on_ending_signal(int number) {
    const int saved_errno = errno;
    unsigned s = state.load(std::memory_order_acquire);
    while (!(s & ending)) {
        const bool held = (s & holds_mask) != 0;
        const unsigned next = !held                     ? ending
                              : signal_that_came(s) != 0 ? s
                                                         : s | static_cast<unsigned>(number) << came_shift;
        if (state.compare_exchange_weak(s, next, std::memory_order_acq_rel)) {
            if (!held) take_default_action(number);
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

bool let_go_of_ending_signals(HeldSignal then) {
    unsigned s = state.load(std::memory_order_acquire);
    for (;;) {
        const unsigned came = (s & holds_mask) == 1 ? signal_that_came(s) : 0;
        const bool end_now = came != 0 && then == HeldSignal::end_now;
        const unsigned next = end_now ? ending : came != 0 ? 0 : s - 1;
        if (!state.compare_exchange_weak(s, next, std::memory_order_acq_rel)) continue;
        if (!end_now) return came != 0;
        take_default_action(static_cast<int>(came));
        // The signal is pending on the process; this thread takes it should every other thread
        // block it.
        sigset_t none;
        sigemptyset(&none);
        for (;;) ::sigsuspend(&none);
    }
}

}  // namespace tav
