// The tile-set description and the tile tables: the marker search, the six values, the names,
// and every failure cascade, checked through the exact sequence of error dialogs.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/memory.h"
#include "platform/sanitizer.h"

#include "tests/support/editor_harness.h"
#include "tests/support/waiting.h"

namespace tav::test {
namespace {

using Dialogs = std::vector<Dialog>;

struct Described {
    int columns, rows;
    int even_x, even_y, odd_x, odd_y;
    std::vector<std::string> names;  // row by row
    Dialogs dialogs;
};

// Runs start-up on a description and reports what the editor made of it.
Described describe_start_up(const std::string& conf) {
    // EditorOnTileSet takes conf as the tile set's description; the later tests swap it with
    // set.conf or delete tiles/conf.txt, so the file on disk is what start_up reads.
    EditorOnTileSet t(conf);
    // Catching ProgramThreadEnded turns a case that ends the program into one recorded failure, so
    // the loop goes on to the remaining cases instead of stopping.
    try {
        t.editor.start_up();
    } catch (const ProgramThreadEnded&) {
        ADD_FAILURE() << "the program ended";
    }
    Editor& e = t.editor;
    // The grid and the four adjustments are copied whatever start-up met, so a failed reading
    // still shows which values it had set before it stopped.
    Described d{e.grid_columns, e.grid_rows, e.adjust_even_x, e.adjust_even_y, e.adjust_odd_x, e.adjust_odd_y,
                {}, dialogs(t.h.box)};
    // Names are gathered from index 1 only, row by row with the column varying fastest, matching
    // the order of the expected lists; with -1 columns the inner loop never runs and names stays
    // empty.
    for (int16_t y = 1; y <= e.grid_rows; ++y)
        for (int16_t x = 1; x <= e.grid_columns; ++x) d.names.push_back(e.tile_names.read({x, y}));
    // Handle 1 must be closed after start-up on every path, the failing ones included.
    EXPECT_FALSE(t.h.rt.files.is_bound(1)) << "the description was left open";
    return d;
}

// The same six dialogs follow whenever no field matches the marker exactly: lower case, extra text
// in the field, a marker inside an open quote, or an empty file.
const Dialogs no_marker = {{62, 13}, {62, 14}, {62, 15}, {62, 16}, {62, 17}, {62, 18}};

// Each case runs start-up on a fresh editor. The failing cases leave the grid at 0 x 0, or at
// whatever they had read, and show only the dialogs listed, in that order.
TEST(Description, CasesOfTheMarkerValuesAndNames) {
    struct Case {
        const char* what;
        std::string conf;
        Described expected;
    } const cases[] = {
        {"the example layout", "any comment\r\nTILEDATA_START\r\n0,0,0,0\r\n3,2\r\ngrass,water,rock\r\nsand,wall1,wall2\r\n",
         {3, 2, 0, 0, 0, 0, {"grass", "water", "rock", "sand", "wall1", "wall2"}, {}}},
        {"spaces and tabs around the marker", "free\n \t TILEDATA_START \t\n1,2,3,4\n1,1\nx\n", {1, 1, 1, 2, 3, 4, {"x"}, {}}},
        {"the marker in double quotes", "\"TILEDATA_START\"\n0,0,0,0\n2,1\na,b\n", {2, 1, 0, 0, 0, 0, {"a", "b"}, {}}},
        {"values on the marker's line", "TILEDATA_START,-1,2,-3,4,2,1,p,q", {2, 1, -1, 2, -3, 4, {"p", "q"}, {}}},
        {"2.5 columns round to 2, 3.5 rows to 4", "TILEDATA_START\n0,0,0,0\n2.5,3.5\na,b,c,d,e,f,g,h\n",
         {2, 4, 0, 0, 0, 0, {"a", "b", "c", "d", "e", "f", "g", "h"}, {}}},
        {"more names than cells", "TILEDATA_START\n0,0,0,0\n1,1\none,two,three\n", {1, 1, 0, 0, 0, 0, {"one"}, {}}},
        {"a field without a number is 0", "TILEDATA_START\nx,y,z,w\n1,1\nn\n", {1, 1, 0, 0, 0, 0, {"n"}, {}}},
        {"fewer names than cells", "TILEDATA_START\n0,0,0,0\n2,2\na,b,c",
         {2, 2, 0, 0, 0, 0, {"a", "b", "c", ""}, {{62, 100}}}},
        {"the marker in lower case", "tiledata_start\n0,0,0,0\n1,1\nx\n", {0, 0, 0, 0, 0, 0, {}, no_marker}},
        {"the marker with other text in its field", "TILEDATA_START now\n0,0,0,0\n1,1\nx\n",
         {0, 0, 0, 0, 0, 0, {}, no_marker}},
        {"a marker swallowed by an open quote", "\"comment\nTILEDATA_START\n0,0,0,0\n1,1\nx\n",
         {0, 0, 0, 0, 0, 0, {}, no_marker}},
        {"an empty file", "", {0, 0, 0, 0, 0, 0, {}, no_marker}},
        {"blanks after the last line end and no marker", "a,b\r\n  \t",
         {0, 0, 0, 0, 0, 0, {}, {{62, 9}, {62, 13}, {62, 14}, {62, 15}, {62, 16}, {62, 17}, {62, 18}}}},
        {"fewer than six fields after the marker", "TILEDATA_START\n5,6,7,8\n",
         {0, 0, 5, 6, 7, 8, {}, {{62, 17}, {62, 18}}}},
        {"a grid of -1 columns", "TILEDATA_START\n0,0,0,0\n-1,2\n", {-1, 2, 0, 0, 0, 0, {}, {}}},
    };
    // A new editor per case keeps the tables and dialogs of one case out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Described d = describe_start_up(c.conf);
        EXPECT_EQ(d.columns, c.expected.columns);
        EXPECT_EQ(d.rows, c.expected.rows);
        // The four adjustments are compared as one vector so that a mismatch prints all four side
        // by side.
        EXPECT_EQ(std::vector<int>({d.even_x, d.even_y, d.odd_x, d.odd_y}),
                  std::vector<int>({c.expected.even_x, c.expected.even_y, c.expected.odd_x, c.expected.odd_y}));
        EXPECT_EQ(d.names, c.expected.names);
        // describe renders the dialog list readably when the sequences differ.
        EXPECT_EQ(d.dialogs, c.expected.dialogs) << describe(d.dialogs);
    }
}

TEST(Description, TablesHoldEmptyNamesAndZerosAtIndexZero) {
    // Two rows of two names each, on separate lines, fill a 2 x 2 grid after the adjustments
    // 1,2,3,4.
    EditorOnTileSet t("TILEDATA_START\n1,2,3,4\n2,2\na,b\nc,d\n");
    t.editor.start_up();
    Editor& e = t.editor;
    // Two columns give three slots, 0 to 2, so index 0 exists beside the grid cells.
    EXPECT_EQ(e.tile_names.count(0), 3u);
    EXPECT_EQ(e.tile_names.count(1), 3u);
    // The offsets' third index also runs 0 to 2; 1 and 2 hold a cell's two offsets.
    EXPECT_EQ(e.tile_offsets.count(2), 3u);
    for (int16_t i = 0; i <= 2; ++i) {
        EXPECT_EQ(e.tile_names.read({0, i}), "");
        EXPECT_EQ(e.tile_names.read({i, 0}), "");
        for (int16_t k = 0; k <= 2; ++k) EXPECT_EQ(e.tile_offsets.read({i, 1, k}), 0);
    }
    EXPECT_EQ(e.tile_names.read({2, 2}), "d");
    // After a clean reading, config_field_5 still holds the text "2" and config_line the marker's
    // line without its line end.
    EXPECT_EQ(e.config_field_5, "2");
    EXPECT_EQ(e.config_line, "TILEDATA_START");
    EXPECT_TRUE(t.h.box.shown.empty());
}

// For a missing folder and for a missing conf.txt, only the first dialog differs (76 or 53 at 7).
// Each yes leads to the next dialog of the 8/9 pair, and the ninth dialog, answered no, ends the
// program.
TEST(Description, NoTilesFolderGives76ThenAlternating52UntilNo) {
    for (const bool folder_exists : {false, true}) {
        SCOPED_TRACE(folder_exists ? "no conf.txt" : "no folder tiles");
        TempFolder folder;
        if (folder_exists) std::filesystem::create_directory("tiles");
        EditorHarness t;
        // Eight yes answers followed by one no give exactly nine dialogs: the first, then four
        // pairs.
        t.h.box.answers.assign(8, BoxAnswer::yes);
        t.h.box.answers.push_back(BoxAnswer::no);
        EXPECT_FALSE(t.start());
        EXPECT_TRUE(t.ended());
        EXPECT_TRUE(t.h.rt.errors.stop_request);
        const unsigned first = folder_exists ? 53 : 76;
        EXPECT_EQ(dialogs(t.h.box), (Dialogs{{first, 7}, {52, 8}, {52, 9}, {52, 8}, {52, 9}, {52, 8}, {52, 9}, {52, 8}, {52, 9}}))
            << describe(dialogs(t.h.box));
        // The program ends before any description line is read, so config_line is still empty.
        EXPECT_EQ(t.editor.config_line, "");
    }
}

TEST(Description, ReloadWithTheFileGoneKeepsTheGridClearsOffsetsAndRepeatsTheLastName) {
    // Start-up must succeed here so that every dialog checked below comes from the reload.
    EditorOnTileSet t("TILEDATA_START\n1,2,3,4\n2,1\ngrass,water\n");
    t.editor.start_up();
    ASSERT_TRUE(t.h.box.shown.empty());
    // A nonzero offset shows whether the reload clears the offsets table.
    t.editor.tile_offsets.store({2, 1, 1}, [] { return 7; });
    std::filesystem::remove("tiles/conf.txt");

    t.editor.reload_config();
    Editor& e = t.editor;
    // With the file gone, each of the two name cells raises its own dialog at 393. Grid size and
    // adjustments keep their old values.
    EXPECT_EQ(dialogs(t.h.box), (Dialogs{{53, 367}, {52, 368}, {52, 369}, {52, 373}, {52, 374}, {52, 375}, {52, 376},
                                         {52, 377}, {52, 378}, {52, 393}, {52, 393}}))
        << describe(dialogs(t.h.box));
    EXPECT_EQ(e.grid_columns, 2);
    EXPECT_EQ(e.grid_rows, 1);
    EXPECT_EQ(e.adjust_odd_y, 4);
    EXPECT_EQ(e.tile_offsets.read({2, 1, 1}), 0);
    // Both cells now hold "water", the last name read before the file was removed, so (1,1) no
    // longer holds "grass".
    EXPECT_EQ(e.tile_names.read({1, 1}), "water");
    EXPECT_EQ(e.tile_names.read({2, 1}), "water");
}

TEST(Description, ReloadReadsTheFilesPresentContent) {
    EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n2,2\na,b,c,d\n");
    t.editor.start_up();
    // A selection in column 2 checks that reloading into a one-column grid leaves it unclamped.
    t.editor.selection_x = 2;
    t.editor.tile_offsets.store({1, 1, 2}, [] { return -3; });
    // The new description changes the grid from 2 x 2 to 1 x 3 and the odd adjustments to 1.
    t.set.conf("TILEDATA_START\n0,0,1,1\n1,3\nx,y,z\n");
    t.editor.reload_config();
    Editor& e = t.editor;
    EXPECT_TRUE(t.h.box.shown.empty());
    EXPECT_EQ(e.grid_columns, 1);
    EXPECT_EQ(e.grid_rows, 3);
    EXPECT_EQ(e.adjust_odd_x, 1);
    EXPECT_EQ(e.tile_names.read({1, 3}), "z");
    // The stored -3 is gone: a reload that succeeds also clears the offsets.
    EXPECT_EQ(e.tile_offsets.read({1, 1, 2}), 0);
    EXPECT_EQ(e.selection_x, 2);  // left as it was, now outside the grid
}

TEST(Description, ReloadAfterANoMarkerReadingAlternatesUntilNo) {
    EditorOnTileSet t("no marker here\n");
    t.editor.start_up();
    std::filesystem::remove("tiles/conf.txt");
    // Clearing the start-up dialogs leaves only those of the reload for the comparison.
    t.h.box.shown.clear();
    // Four yes answers keep the 368/369 pair repeating, and the fifth, a no, ends the program;
    // this is why reload_config throws.
    t.h.box.answers = {BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::no};
    EXPECT_THROW(t.editor.reload_config(), ProgramThreadEnded);
    EXPECT_EQ(dialogs(t.h.box), (Dialogs{{53, 367}, {52, 368}, {52, 369}, {52, 368}, {52, 369}}))
        << describe(dialogs(t.h.box));
}

// Start-up on a description of a huge grid in a child process whose address space is capped as a
// safety net, with the usable-memory figure set; the child reports what it saw and its peak.
// AddressSanitizer reserves terabytes of address space for its shadow and cannot start under
// such a cap, and its own bookkeeping would swamp the peaks measured here.
struct HugeGridOutcome {
    // True only when a single box appeared with exactly that title and text.
    bool critical_box;   // "Critical Error #1" / "Out of memory" and nothing else
    bool loaded;         // start-up finished without any box
    long peak_kib;       // the child's peak resident memory
};

// The child caps its address space, applies the figure, runs start-up and writes its outcome and
// peak memory into a pipe. The parent waits for the child, reads the struct, and requires exit
// status 0.
HugeGridOutcome start_up_in_child(const std::string& conf, std::optional<uint64_t> figure) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        // 8 << 30 sets both the soft and hard limit to 8 GiB.
        const rlimit cap{rlim_t{8} << 30, rlim_t{8} << 30};
        setrlimit(RLIMIT_AS, &cap);
        set_usable_memory_for_tests(figure);
        HugeGridOutcome out{false, false, 0};
        {
            EditorOnTileSet t(conf);
            try {
                t.editor.start_up();
                out.loaded = t.h.box.shown.empty();
            } catch (const ProcessEnded&) {
                out.critical_box = t.h.box.shown.size() == 1 && t.h.box.shown[0].title == "Critical Error #1" &&
                                   t.h.box.shown[0].text == "Out of memory";
            } catch (...) {
            }
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // On Linux ru_maxrss is in kilobytes, which gives peak_kib its unit.
        out.peak_kib = usage.ru_maxrss;
        (void)!write(pipe_fds[1], &out, sizeof out);
        // _exit skips exit handlers and gtest's teardown, which would otherwise run again in the
        // forked copy of the test process.
        _exit(0);
    }
    // The parent closes its write end so that only the child holds one.
    close(pipe_fds[1]);
    // The child's few bytes wait in the pipe once it has ended.
    const int status = test::wait_for_child(child);
    // The peak starts at -1 so that a short or failed read does not pass as a small peak.
    HugeGridOutcome out{false, false, -1};
    EXPECT_EQ(read(pipe_fds[0], &out, sizeof out), static_cast<ssize_t>(sizeof out));
    close(pipe_fds[0]);
    // A crash or signal in the child under the cap shows up here rather than as a hang.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return out;
}

TEST(Description, AGridThatWouldNotFitIsCriticalErrorOneBeforeAnyStorageIsTouched) {
#ifdef TAV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address-space cap and the peak memory do not hold under AddressSanitizer";
#endif
    struct Case {
        const char* what;
        const char* grid;
        uint64_t figure;
    } const cases[] = {
        // Ten gigabytes and more: refused by the first table's own sizing.
        {"32767 x 32767", "32767,32767", uint64_t{256} << 20},
        // 144 MB of names and 216 MB of offsets: each fits alone, both together do not.
        {"6000 x 6000, weighed together", "6000,6000", uint64_t{256} << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HugeGridOutcome out =
            start_up_in_child(std::string("TILEDATA_START\n0,0,0,0\n") + c.grid + "\na,b,c\n", c.figure);
        EXPECT_TRUE(out.critical_box);
        // A peak under 64 MiB shows that neither table was allocated at full size before the
        // refusal.
        EXPECT_LT(out.peak_kib, 64 * 1024) << "peak " << out.peak_kib << " KiB";
    }
    // Both tables of a 1000 x 1000 grid take 10,020,010 bytes: a figure just above that loads.
    const HugeGridOutcome room =
        start_up_in_child("TILEDATA_START\n0,0,0,0\n1000,1000\n" + std::string(999999, ',') + "z\n", 10100000);
    EXPECT_TRUE(room.loaded);
    EXPECT_LT(room.peak_kib, 200 * 1024);
}

TEST(Description, AGridOfTwoThousandSquareLoadsWithTheRealFigure) {
    // An empty description is overwritten below, before start_up reads it.
    EditorOnTileSet t("");
    {
        // Binary mode writes each "\n" unchanged.
        std::ofstream conf("tiles/conf.txt", std::ios::binary);
        conf << "TILEDATA_START\n0,0,0,0\n2000,2000\n";
        for (int y = 1; y <= 2000; ++y) {
            // The diagonal test comes first, so (x, x) is "d"; elsewhere odd x gives "a" and even
            // x "b": (1999, 2000) is "a", (2000, 1999) is "b".
            for (int x = 1; x <= 2000; ++x) conf << (x == 1 ? "" : ",") << (x == y ? "d" : x % 2 ? "a" : "b");
            conf << "\n";
        }
    }
    t.editor.start_up();
    EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
    Editor& e = t.editor;
    EXPECT_EQ(e.grid_columns, 2000);
    EXPECT_EQ(e.tile_names.read({1, 1}), "d");
    EXPECT_EQ(e.tile_names.read({2000, 2000}), "d");
    EXPECT_EQ(e.tile_names.read({1999, 2000}), "a");
    EXPECT_EQ(e.tile_names.read({2000, 1999}), "b");
    // With no figure set, start-up works against the real usable memory.
    EXPECT_EQ(e.tile_names.distinct_texts(), 4u);  // "", "a", "b", "d": one each, whatever the grid
}

}  // namespace
}  // namespace tav::test
