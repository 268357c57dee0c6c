// The editor's statement helpers: tests and loops under a pending error, table reads and
// stores with their subscript tests, and table sizing.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "editor/statements.h"
#include "tests/support/headless.h"

namespace tav {
namespace {

using test::Dialog;
using test::Headless;
using test::ProcessEnded;

TEST(Statements, AFailingTestCountsAsTrueAndItsActionRunsAfterYes) {
    Headless h;
    Statements st(h.rt.errors);
    bool odd_branch = false;
    // As line 122: the width test of an image that did not load.
    if (st.test(122, h.rt.images.image_width(-1) % 2 == 1)) odd_branch = true;
    EXPECT_TRUE(odd_branch);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{258, 122}}));
    // A false test runs no check: a pending error waits for the next statement's end.
    EXPECT_FALSE(st.test(190, false));
    EXPECT_TRUE(h.box.shown.size() == 1);
}

TEST(Statements, TwoFailuresInOneStatementShowOnlyTheFirst) {
    Headless h;
    Statements st(h.rt.errors);
    h.rt.images.image_width(-1);
    h.rt.files.close_file_number(1);
    h.rt.errors.raise_runtime_error(62);
    st.end(117);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{258, 117}}));
}

TEST(Statements, ForRangeRunsFirstToLastAndNotAtAllBelowFirst) {
    Headless h;
    Statements st(h.rt.errors);
    int16_t counter = 0;
    std::vector<int> seen;
    st.for_range(90, counter, 1, 3, [&] { seen.push_back(counter); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    seen.clear();
    st.for_range(90, counter, 1, 0, [&] { seen.push_back(counter); });
    st.for_range(90, counter, 1, -1, [&] { seen.push_back(counter); });
    EXPECT_TRUE(seen.empty());
    // The last 16-bit value ends the loop too.
    int passes = 0;
    st.for_range(90, counter, 32765, 32767, [&] { ++passes; });
    EXPECT_EQ(passes, 3);
    // A body that answers false leaves the loop at once, the counter where it was.
    seen.clear();
    st.for_range(90, counter, 1, 5, [&] {
        seen.push_back(counter);
        return counter < 2;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(counter, 2);
}

TEST(Statements, LoopConditionRunsTheCheckWithTheLoopsLine) {
    Headless h;
    Statements st(h.rt.errors);
    int passes = 0;
    h.box.answers = {BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::no};
    try {
        // As line 8: the end-of-file test of an unopened file fails and counts as true.
        while (st.loop_while(8, h.rt.files.file_at_end(1) == 0 && false)) ++passes;
    } catch (const ProgramThreadEnded&) {
    }
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{52, 8}, {52, 8}, {52, 8}}));
}

TEST(Table, OutOfRangeReadFallsBackToIndexZeroAndStoreIsSkipped) {
    Headless h;
    Statements st(h.rt.errors);
    Table<int16_t, 3> t(h.rt.errors, {3, 2, 2});
    t.store({2, 1, 1}, [] { return 7; });
    t.store({0, 1, 1}, [] { return 5; });  // index 0 is a real element
    st.end(1);
    EXPECT_EQ(t.read({2, 1, 1}), 7);
    EXPECT_TRUE(h.box.shown.empty());

    // Column 4 is beyond the table: 9, and the read takes column 0 of the same row.
    EXPECT_EQ(t.read({4, 1, 1}), 5);
    st.end(115);
    // A store with a bad subscript is skipped and its value never computed.
    bool computed = false;
    t.store({2, 3, 1}, [&] {
        computed = true;
        return 1;
    });
    st.end(211);
    EXPECT_FALSE(computed);
    EXPECT_EQ(t.read({2, 1, 1}), 7);
    EXPECT_EQ(t.read({2, 0, 1}), 0);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{9, 115}, {9, 211}}));
}

TEST(Table, StoreWhoseValueFailsStoresTheNeutralResult) {
    Headless h;
    Statements st(h.rt.errors);
    Table<int16_t, 2> t(h.rt.errors, {2, 2});
    t.store({1, 1}, [] { return 9; });
    // As lines 359 and 360: the value's own failure (6) comes after the subscript test.
    t.store({1, 1}, [&] {
        h.rt.errors.raise_runtime_error(6);
        return 0;
    });
    st.end(359);
    EXPECT_EQ(t.read({1, 1}), 0);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{6, 359}}));
}

TEST(Table, NoStoreWhileAnErrorIsPending) {
    Headless h;
    TextTable<2> names(h.rt.errors);
    names.size({2, 2});
    h.rt.errors.raise_runtime_error(52);
    names.store({1, 1}, [] { return Text("kept out"); });
    h.rt.errors.end_of_statement(394);
    EXPECT_EQ(names.read({1, 1}), "");
    names.store({1, 1}, [] { return Text("grass"); });
    names.store({1, 1}, [] { return Text("water"); });
    EXPECT_EQ(names.read({1, 1}), "water");
}

TEST(Table, SizingClearsAndEmptyRangesNeverReachOutsideTheStorage) {
    Headless h;
    TextTable<2> names(h.rt.errors);
    names.size({3, 2});
    names.store({3, 2}, [] { return Text("rock"); });
    names.size({3, 2});  // sized again: every cell empty
    EXPECT_EQ(names.read({3, 2}), "");
    EXPECT_FALSE(h.rt.errors.error_pending());

    // An upper bound of -1 gives a range without any index: every access raises 9 and
    // reads the empty text; stores are skipped.
    Table<int16_t, 3> offsets(h.rt.errors);
    offsets.size({-1, 2, 2});
    EXPECT_EQ(offsets.read({0, 1, 1}), 0);
    EXPECT_EQ(h.rt.errors.pending_error(), 9u);
    h.rt.errors.end_of_statement(119);

    // A bound below -1 is refused with 9 and leaves no elements.
    offsets.size({-5, 2, 2});
    h.rt.errors.end_of_statement(89);
    EXPECT_EQ(offsets.read({1, 1, 1}), 0);
    h.rt.errors.end_of_statement(119);
    offsets.store({-5, 1, 1}, [] { return 3; });
    h.rt.errors.end_of_statement(275);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{9, 119}, {9, 89}, {9, 119}, {9, 275}}));
}

TEST(Table, NumbersAreStoredBySixteenBitRule) {
    Headless h;
    Table<int16_t, 1> t(h.rt.errors, {0});
    const auto stored = [&](auto value) {
        t.store({0}, [&] { return value; });
        return t.read({0});
    };
    // Computed values: single precision, nearest with ties to even, low 16 bits.
    struct Computed {
        ext value;
        int16_t expected;
    } const computed[] = {
        {3.5L, 4},         {2.5L, 2},         {-2.5L, -2},      {-3.5L, -4},       {0.49L, 0},
        {40000.0L, -25536}, {-40000.0L, 25536}, {65535.6L, 0},    {32767.4L, 32767}, {-32768.0L, -32768},
        {16777217.0L, 0},   {1e10L, 0},        {-1e300L, 0},     {std::numeric_limits<ext>::quiet_NaN(), 0},
    };
    for (const auto& c : computed) EXPECT_EQ(stored(c.value), c.expected) << static_cast<double>(c.value);
    EXPECT_EQ(stored(3.5), 4);  // a double goes the same way
    EXPECT_EQ(stored(2.5f), 2);
    // Integers keep their low 16 bits exactly, also where single precision would round.
    struct Whole {
        int32_t value;
        int16_t expected;
    } const whole[] = {{7, 7}, {-3, -3}, {40000, -25536}, {-32769, 32767}, {65536, 0}, {16777217, 1}, {INT32_MIN, 0}};
    for (const auto& c : whole) EXPECT_EQ(stored(c.value), c.expected) << c.value;
    EXPECT_EQ(stored(int16_t{-5}), -5);
    EXPECT_FALSE(h.rt.errors.error_pending());
}

TEST(TextTable, EqualTextsShareOneEntryAndFreedEntriesAreReused) {
    Headless h;
    TextTable<2> names(h.rt.errors);
    names.size({300, 200});
    for (int32_t y = 0; y <= 200; ++y)
        for (int32_t x = 0; x <= 300; ++x) names.store({x, y}, [] { return Text("0"); });
    EXPECT_EQ(names.distinct_texts(), 2u);  // the empty text and "0"

    // Random stores against a plain copy: every cell reads what was stored last, and the pool
    // holds exactly the texts some cell holds.
    std::vector<Text> reference(301 * 201, Text("0"));
    const Text choices[] = {"", "0", "grass", "water", "a longer name that is not kept inside the string"};
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32_t x = static_cast<int32_t>((seed >> 8) % 301), y = static_cast<int32_t>((seed >> 18) % 201);
        const Text& text = choices[(seed >> 3) % 5];
        names.store({x, y}, [&] { return text; });
        reference[y * 301 + x] = text;
    }
    std::set<Text> held{""};
    for (int32_t y = 0; y <= 200; ++y)
        for (int32_t x = 0; x <= 300; ++x) {
            ASSERT_EQ(names.read({x, y}), reference[y * 301 + x]) << x << "," << y;
            held.insert(reference[y * 301 + x]);
        }
    EXPECT_EQ(names.distinct_texts(), held.size());

    // Texts no longer held leave the pool; new ones take their places.
    const Text sevenths[] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6"};
    for (int32_t y = 0; y <= 200; ++y)
        for (int32_t x = 0; x <= 300; ++x) names.store({x, y}, [&] { return sevenths[x % 7]; });
    EXPECT_EQ(names.distinct_texts(), 8u);
    EXPECT_EQ(names.read({13, 9}), "n6");
    EXPECT_EQ(names.read({0, 0}), "n0");
    EXPECT_FALSE(h.rt.errors.error_pending());
}

TEST(Table, StorageBeyondTheUsableMemoryIsRefusedBeforeItIsTaken) {
    Headless h;
    set_usable_memory_for_tests(uint64_t{4} << 20);
    Table<int16_t, 2> fits(h.rt.errors, {1000, 1000});  // 2,004,002 bytes
    EXPECT_EQ(fits.count(0), 1001u);
    Table<int16_t, 2> too_big(h.rt.errors);
    EXPECT_THROW(too_big.size({2000, 2000}), ProcessEnded);
    set_usable_memory_for_tests(std::nullopt);
    EXPECT_EQ(too_big.count(0), 0u);
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_EQ(h.box.shown[0].title, "Critical Error #1");
    EXPECT_EQ(h.box.shown[0].text, "Out of memory");
    // The real figure: something, and not more than the machine has.
    EXPECT_GT(usable_memory(), 0u);
    EXPECT_LT(usable_memory(), uint64_t{1} << 50);
}

TEST(Table, StorageThatCannotBeHadIsCriticalErrorOne) {
    Headless h;
    Table<int16_t, 3> offsets(h.rt.errors);
    // 32768 x 32768 x 3 16-bit values could still be had lazily; a table of 2^62 bytes cannot.
    Table<uint64_t, 3> huge(h.rt.errors);
    EXPECT_THROW(huge.size({2147483646, 2147483646, 2}), ProcessEnded);
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_EQ(h.box.shown[0].title, "Critical Error #1");
    EXPECT_EQ(h.box.shown[0].text, "Out of memory");
}

}  // namespace
}  // namespace tav
