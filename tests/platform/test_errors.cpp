// The error model: the pending error, the error dialog, pause, ending and critical errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "platform/errors.h"
#include "platform/runtime.h"
#include "tests/support/headless.h"
#include "tests/support/waiting.h"

namespace tav {
namespace {

using test::BoxRecord;
using test::Dialog;
using test::Headless;
using test::ProcessEnded;
using StatementEnd = test::StatementEndOnItsThread;

// A pending error blocks later ones: 53 is kept, 258 is dropped without being counted, and the
// dialog at end_of_statement(7) records the pair {53, 7}. After that, 0 and -3 each become error
// 5, which brings the count to 3.
TEST(ErrorModel, FirstErrorWinsAndZeroOrLessCountsAsFive) {
    Headless h;
    ErrorModel& e = h.rt.errors;
    EXPECT_FALSE(e.check_flag);
    e.raise_runtime_error(53);
    e.raise_runtime_error(258);
    EXPECT_EQ(e.pending_error(), 53u);
    EXPECT_TRUE(e.check_flag);
    EXPECT_EQ(e.errors_raised(), 1u);  // the dropped second error is not counted
    e.end_of_statement(7);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{53, 7}}));
    EXPECT_FALSE(e.error_pending());
    EXPECT_EQ(e.errors_raised(), 1u);  // the answer Yes does not take it back

    // Each pass must end its statement before the next raise. Otherwise the pending 5 from 0 would
    // make -3's raise a dropped duplicate, and the count would stop at 2 instead of 3.
    for (const int32_t n : {0, -3}) {
        e.raise_runtime_error(n);
        EXPECT_EQ(e.pending_error(), 5u);
        e.end_of_statement(1);
    }
    EXPECT_EQ(e.errors_raised(), 3u);
}

// The title carries the number, and the text joins the line, the message from error_message and
// the question. 1234 has no message of its own and gets "Unprintable error".
TEST(ErrorModel, DialogTextsAreExact) {
    Headless h;
    struct Case {
        int32_t number;
        unsigned line;
        const char* title;
        const char* text;
    } const cases[] = {
        {258, 439, "Unhandled Error #258", "Line: 439 (in main module)\nInvalid handle\nContinue?"},
        {76, 7, "Unhandled Error #76", "Line: 7 (in main module)\nPath not found\nContinue?"},
        {62, 100, "Unhandled Error #62", "Line: 100 (in main module)\nInput past end of file\nContinue?"},
        {5, 4, "Unhandled Error #5", "Line: 4 (in main module)\nIllegal function call\nContinue?"},
        {1234, 809, "Unhandled Error #1234", "Line: 809 (in main module)\nUnprintable error\nContinue?"},
    };
    for (const auto& c : cases) {
        h.rt.errors.raise_runtime_error(c.number);
        h.rt.errors.end_of_statement(c.line);
        // back() reads the newest record, so each case checks its own dialog even though the list
        // grows by one per case.
        const BoxRecord& box = h.box.shown.back();
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.buttons, BoxButtons::yes_no);
    }
    EXPECT_STREQ(error_message(6), "Overflow");
    EXPECT_STREQ(error_message(9), "Subscript out of range");
    EXPECT_STREQ(error_message(52), "Bad file name or number");
    EXPECT_STREQ(error_message(53), "File not found");
    EXPECT_STREQ(error_message(68), "Device unavailable");
    EXPECT_STREQ(error_message(70), "Permission denied");
    EXPECT_STREQ(error_message(75), "Path/File access error");
}

// With the box answering No once, end_of_statement throws ProgramThreadEnded instead of returning,
// and leaves stop_request set.
TEST(ErrorModel, NoEndsTheProgramThreadAndSetsTheStopRequest) {
    Headless h;
    h.box.answers = {BoxAnswer::no};
    h.rt.errors.raise_runtime_error(9);
    EXPECT_THROW(h.rt.errors.end_of_statement(115), ProgramThreadEnded);
    EXPECT_TRUE(h.rt.errors.stop_request);
}

// A not_shown answer is treated like Yes: the error is cleared and no stop is requested.
TEST(ErrorModel, ABoxThatCannotBeShownCountsAsYes) {
    Headless h;
    h.box.answers = {BoxAnswer::not_shown};
    h.rt.errors.raise_runtime_error(53);
    h.rt.errors.end_of_statement(7);
    EXPECT_FALSE(h.rt.errors.error_pending());
    EXPECT_FALSE(h.rt.errors.stop_request);
}

// With stop_signal set, end_of_statement throws before any box appears, so the pending 53 is never
// displayed.
TEST(ErrorModel, StopSignalEndsTheThreadWithoutShowingThePendingError) {
    Headless h;
    h.rt.errors.raise_runtime_error(53);
    h.rt.errors.stop_signal = true;
    EXPECT_THROW(h.rt.errors.end_of_statement(9), ProgramThreadEnded);
    EXPECT_TRUE(h.box.shown.empty());
}

// StatementEnd runs end_of_statement on its own thread, so the test can watch it wait in the
// pause. on_show samples pause_ended when the box appears, which proves the 258 dialog waited
// until pause_flag was cleared.
TEST(ErrorModel, PauseComesBeforeThePendingError) {
    Headless h;
    std::atomic<bool> pause_ended{false};
    bool shown_after_pause = false;
    h.box.on_show = [&](const BoxRecord&) { shown_after_pause = pause_ended; };
    h.rt.errors.raise_runtime_error(258);
    h.rt.errors.request_pause();
    StatementEnd program(h.rt.errors, 439);
    EXPECT_TRUE(program.held_in_the_pause());
    pause_ended = true;
    h.rt.errors.pause_flag = false;  // the key that ends the pause
    // finish waits for that thread, and reports passed because the default answer lets the program
    // go on.
    EXPECT_EQ(program.finish(), StatementEnd::Outcome::passed);
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(shown_after_pause);
}

// A stop_signal raised while the statement waits in the pause makes it end rather than pass, even
// with no error pending.
TEST(ErrorModel, StopSignalDuringAPauseEndsTheThread) {
    Headless h;
    h.rt.errors.request_pause();
    StatementEnd program(h.rt.errors, 190);
    EXPECT_TRUE(program.held_in_the_pause());
    h.rt.errors.stop_signal = true;
    EXPECT_EQ(program.finish(), StatementEnd::Outcome::ended);
}

// A fresh Headless per case keeps earlier boxes out of the count. A critical number shows one OK
// box and ends the process with status 0 from inside raise_runtime_error. Storage numbers show
// their offset from storage_base in the title, while division by zero has no number.
TEST(ErrorModel, CriticalErrorsShowTheirBoxAndEndTheProcessEvenWithAnErrorPending) {
    struct Case {
        int32_t number;
        const char* title;
        const char* text;
    } const cases[] = {
        {error::out_of_memory, "Critical Error #1", "Out of memory"},
        {error::storage_base + 2, "Critical Error #2", "Out of memory"},
        {error::storage_base + 18, "Critical Error #18", "Out of memory"},
        {error::division_by_zero, "Critical Error", "Division by zero"},
    };
    for (const auto& c : cases) {
        Headless h;
        h.rt.errors.raise_runtime_error(53);
        try {
            h.rt.errors.raise_runtime_error(c.number);
            // This line is reached only if raise_runtime_error returned, which a critical number
            // must not do.
            ADD_FAILURE() << "the process did not end for " << c.number;
        } catch (const ProcessEnded& end) {
            EXPECT_EQ(end.status, 0);
        }
        ASSERT_EQ(h.box.shown.size(), 1u);  // the pending 53 is never shown
        EXPECT_EQ(h.box.shown[0].title, c.title);
        EXPECT_EQ(h.box.shown[0].text, c.text);
        EXPECT_EQ(h.box.shown[0].buttons, BoxButtons::ok);
    }
}

// tables maps to Critical Error #1 and blend_tables to #4, and each ends the process.
TEST(ErrorModel, StorageFailuresUseTheirOwnNumbers) {
    Headless h;
    EXPECT_THROW(h.rt.errors.out_of_storage(StorageKind::tables), ProcessEnded);
    EXPECT_THROW(h.rt.errors.out_of_storage(StorageKind::blend_tables), ProcessEnded);
    ASSERT_EQ(h.box.shown.size(), 2u);
    EXPECT_EQ(h.box.shown[0].title, "Critical Error #1");
    EXPECT_EQ(h.box.shown[1].title, "Critical Error #4");
}

// check_array_index returns the index when it is below the count, and otherwise returns 0 and
// raises 9; index 3 with count 3 is already out. The end_of_statement call clears that 9, so the
// second check raises its own error rather than being dropped as a duplicate.
TEST(ErrorModel, CheckArrayIndex) {
    Headless h;
    ErrorModel& e = h.rt.errors;
    EXPECT_EQ(e.check_array_index(2, 3), 2u);
    EXPECT_FALSE(e.error_pending());
    EXPECT_EQ(e.check_array_index(3, 3), 0u);
    EXPECT_EQ(e.pending_error(), 9u);
    e.end_of_statement(1);
    // A subscript below the lower bound wraps to a very large offset.
    EXPECT_EQ(e.check_array_index(static_cast<uint32_t>(-1), 3), 0u);
    EXPECT_EQ(e.pending_error(), 9u);
}

// An arithmetic fault on the program thread: the critical box, then status 0.
class PrintingBox final : public MessageBox {
public:
    // Writes the title and text to stderr so the death test's pattern can match them, then answers
    // OK.
    BoxAnswer show(const std::string& title, const std::string& text, BoxButtons) override {
        std::fprintf(stderr, "[%s|%s]\n", title.c_str(), text.c_str());
        return BoxAnswer::ok;
    }
};
class ExitingProcess final : public ProcessControl {
public:
    // _Exit ends the child at once with the given status, skipping destructors and atexit
    // handlers.
    [[noreturn]] void end_process(int status) override { std::_Exit(status); }
};

// A division whose fault the processor raises: the undefined-behaviour checker, when the build
// has it, would stop the process before the fault.
[[gnu::no_sanitize("integer-divide-by-zero")]] int divide(int dividend, int divisor) { return dividend / divisor; }

// The threadsafe style re-runs the test binary in a fresh child instead of only forking. The
// installed handler must turn the processor's fault into the critical box and a status 0 exit.
// volatile keeps the compiler from folding the division away.
TEST(ErrorModelDeathTest, DivisionByZeroIsACriticalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PrintingBox box;
            ExitingProcess process;
            Runtime rt(box, process, false);
            install_arithmetic_fault_handler(rt);
            volatile int zero = 0;
            volatile int result = divide(100, zero);
            (void)result;
        },
        testing::ExitedWithCode(0), "\\[Critical Error\\|Division by zero\\]");
}

}  // namespace
}  // namespace tav
