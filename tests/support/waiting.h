#pragma once
// Waiting in a test for what another thread must bring about: a state polled until it comes,
// given up only after a limit that a fault alone reaches, so that no test sleeps to guess and
// none waits for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <thread>

#include "platform/errors.h"

namespace tav::test {

inline constexpr std::chrono::seconds patience{60};

// The patience from now: a loop that spins on another thread's progress gives up once it is
// over, as only a fault makes it wait that long.
class Deadline {
public:
    bool over() const { return std::chrono::steady_clock::now() > limit_; }

private:
    std::chrono::steady_clock::time_point limit_ = std::chrono::steady_clock::now() + patience;
};

// True once `seen` holds; false when it has not within the patience.
inline bool eventually(const std::function<bool()>& seen) {
    const Deadline deadline;
    while (!seen()) {
        if (deadline.over()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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
