#pragma once
// Waiting in a test for what another thread or process must bring about: a state polled until
// it comes, given up only after a limit that a fault alone reaches, so that no test sleeps to
// guess and none waits for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <thread>

#include "platform/errors.h"

namespace tav::test {

inline constexpr std::chrono::seconds patience{60};

// One thread's wait for another's progress: given up only once nothing has come for the whole
// patience, counted from the last thing that came, not from the start, so that a long transfer
// on a busy machine is never cut short and only a side that has stopped (an event lost, a queue
// full for ever) reaches it. While nothing comes, the waiting thread gives way: it yields at
// first, so that on a single core the other side runs at once, and sleeps once the wait has
// lasted a while, so that it takes no core from a busy machine.
class ProgressWait {
public:
    // Something came: the patience starts afresh.
    void progress() { waiting_ = false; }

    // Nothing came this time: gives way, then says whether to go on waiting (false once nothing
    // has come for the whole patience).
    bool keep_waiting() {
        const Clock::time_point now = Clock::now();
        if (!waiting_) {
            waiting_ = true;
            since_ = now;
        }
        if (now - since_ > patience) return false;
        if (now - since_ < spin) std::this_thread::yield();
        else std::this_thread::sleep_for(nap);
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds spin{1}, nap{1};
    bool waiting_ = false;
    Clock::time_point since_;
};

// True once `seen` holds; false when it has not within the patience.
inline bool eventually(const std::function<bool()>& seen) {
    ProgressWait wait;
    while (!seen())
        if (!wait.keep_waiting()) return false;
    return true;
}

// The wait status of child process `child` once it has ended. One still there after the patience
// is a fault of its own (it holds on to something, or waits for what never comes): it fails the
// test and is killed, so that no test waits on it for ever.
inline int wait_for_child(pid_t child) {
    int status = 0;
    const bool ended = eventually([&] {
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        return reaped == child || (reaped < 0 && errno != EINTR);
    });
    if (!ended) {
        ADD_FAILURE() << "child process " << child << " still runs after the patience; killed";
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return status;
}

// One end of statement on a thread of its own, as the program thread meets it, watched from
// the test's thread as the window's thread would act on it.
class StatementEndOnItsThread {
public:
    enum class Outcome { waiting, passed, ended };
    friend std::ostream& operator<<(std::ostream& out, Outcome o) {
        return out << (o == Outcome::waiting ? "still waiting" : o == Outcome::passed ? "passed" : "ended the thread");
    }

    StatementEndOnItsThread(ErrorModel& errors, unsigned line)
        : errors_(errors), thread_([this, line] {
              try {
                  errors_.end_of_statement(line);
                  outcome_ = Outcome::passed;
              } catch (const ProgramThreadEnded&) {
                  outcome_ = Outcome::ended;
              }
          }) {}
    ~StatementEndOnItsThread() { finish(); }

    Outcome outcome() const { return outcome_.load(); }

    // Once the thread has slept twice in the pause and not gone on, it is held there; false
    // when it went on instead (or never came to the pause within the patience).
    bool held_in_the_pause() {
        eventually([&] { return errors_.pause_sleeps.load() >= 2 || outcome() != Outcome::waiting; });
        return errors_.pause_sleeps.load() >= 2 && outcome() == Outcome::waiting;
    }

    // How the statement's end came out, once it has. A thread still held after the patience is
    // let go (pause off, stop signal on) and counts as waiting; one that not even that lets go
    // ends the test program, which would otherwise hang on it.
    Outcome finish() {
        if (!thread_.joinable()) return outcome();
        const auto gone_on = [&] { return outcome() != Outcome::waiting; };
        const bool came = eventually(gone_on);
        if (!came) {
            errors_.pause_flag = false;
            errors_.stop_signal = true;
            if (!eventually(gone_on)) {
                ADD_FAILURE() << "the statement's end holds its thread even against the stop signal";
                std::abort();
            }
        }
        thread_.join();
        return came ? outcome() : Outcome::waiting;
    }

private:
    ErrorModel& errors_;
    std::atomic<Outcome> outcome_{Outcome::waiting};
    std::thread thread_;
};

}  // namespace tav::test
