// The tile-set description and the tile tables: the marker search, the six values, the names,
// and every failure cascade, checked through the exact sequence of error dialogs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/editor_harness.h"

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
    EditorOnTileSet t(conf);
    try {
        t.editor.start_up();
    } catch (const ProgramThreadEnded&) {
        ADD_FAILURE() << "the program ended";
    }
    Editor& e = t.editor;
    Described d{e.grid_columns, e.grid_rows, e.adjust_even_x, e.adjust_even_y, e.adjust_odd_x, e.adjust_odd_y,
                {}, dialogs(t.h.box)};
    for (int16_t y = 1; y <= e.grid_rows; ++y)
        for (int16_t x = 1; x <= e.grid_columns; ++x) d.names.push_back(e.tile_names.read({x, y}));
    EXPECT_FALSE(t.h.rt.files.is_bound(1)) << "the description was left open";
    return d;
}

const Dialogs no_marker = {{62, 13}, {62, 14}, {62, 15}, {62, 16}, {62, 17}, {62, 18}};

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Described d = describe_start_up(c.conf);
        EXPECT_EQ(d.columns, c.expected.columns);
        EXPECT_EQ(d.rows, c.expected.rows);
        EXPECT_EQ(std::vector<int>({d.even_x, d.even_y, d.odd_x, d.odd_y}),
                  std::vector<int>({c.expected.even_x, c.expected.even_y, c.expected.odd_x, c.expected.odd_y}));
        EXPECT_EQ(d.names, c.expected.names);
        EXPECT_EQ(d.dialogs, c.expected.dialogs) << describe(d.dialogs);
    }
}

TEST(Description, TablesHoldEmptyNamesAndZerosAtIndexZero) {
    EditorOnTileSet t("TILEDATA_START\n1,2,3,4\n2,2\na,b\nc,d\n");
    t.editor.start_up();
    Editor& e = t.editor;
    EXPECT_EQ(e.tile_names.count(0), 3u);
    EXPECT_EQ(e.tile_names.count(1), 3u);
    EXPECT_EQ(e.tile_offsets.count(2), 3u);
    for (int16_t i = 0; i <= 2; ++i) {
        EXPECT_EQ(e.tile_names.read({0, i}), "");
        EXPECT_EQ(e.tile_names.read({i, 0}), "");
        for (int16_t k = 0; k <= 2; ++k) EXPECT_EQ(e.tile_offsets.read({i, 1, k}), 0);
    }
    EXPECT_EQ(e.tile_names.read({2, 2}), "d");
    EXPECT_EQ(e.config_field_5, "2");
    EXPECT_EQ(e.config_line, "TILEDATA_START");
    EXPECT_TRUE(t.h.box.shown.empty());
}

TEST(Description, NoTilesFolderGives76ThenAlternating52UntilNo) {
    for (const bool folder_exists : {false, true}) {
        SCOPED_TRACE(folder_exists ? "no conf.txt" : "no folder tiles");
        TempFolder folder;
        if (folder_exists) std::filesystem::create_directory("tiles");
        EditorHarness t;
        t.h.box.answers.assign(8, BoxAnswer::yes);
        t.h.box.answers.push_back(BoxAnswer::no);
        EXPECT_FALSE(t.start());
        EXPECT_TRUE(t.ended());
        EXPECT_TRUE(t.h.rt.errors.stop_request);
        const unsigned first = folder_exists ? 53 : 76;
        EXPECT_EQ(dialogs(t.h.box), (Dialogs{{first, 7}, {52, 8}, {52, 9}, {52, 8}, {52, 9}, {52, 8}, {52, 9}, {52, 8}, {52, 9}}))
            << describe(dialogs(t.h.box));
        EXPECT_EQ(t.editor.config_line, "");
    }
}

TEST(Description, ReloadWithTheFileGoneKeepsTheGridClearsOffsetsAndRepeatsTheLastName) {
    EditorOnTileSet t("TILEDATA_START\n1,2,3,4\n2,1\ngrass,water\n");
    t.editor.start_up();
    ASSERT_TRUE(t.h.box.shown.empty());
    t.editor.tile_offsets.store({2, 1, 1}, [] { return 7; });
    std::filesystem::remove("tiles/conf.txt");

    t.editor.reload_config();
    Editor& e = t.editor;
    EXPECT_EQ(dialogs(t.h.box), (Dialogs{{53, 367}, {52, 368}, {52, 369}, {52, 373}, {52, 374}, {52, 375}, {52, 376},
                                         {52, 377}, {52, 378}, {52, 393}, {52, 393}}))
        << describe(dialogs(t.h.box));
    EXPECT_EQ(e.grid_columns, 2);
    EXPECT_EQ(e.grid_rows, 1);
    EXPECT_EQ(e.adjust_odd_y, 4);
    EXPECT_EQ(e.tile_offsets.read({2, 1, 1}), 0);
    EXPECT_EQ(e.tile_names.read({1, 1}), "water");
    EXPECT_EQ(e.tile_names.read({2, 1}), "water");
}

TEST(Description, ReloadReadsTheFilesPresentContent) {
    EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n2,2\na,b,c,d\n");
    t.editor.start_up();
    t.editor.selection_x = 2;
    t.editor.tile_offsets.store({1, 1, 2}, [] { return -3; });
    t.set.conf("TILEDATA_START\n0,0,1,1\n1,3\nx,y,z\n");
    t.editor.reload_config();
    Editor& e = t.editor;
    EXPECT_TRUE(t.h.box.shown.empty());
    EXPECT_EQ(e.grid_columns, 1);
    EXPECT_EQ(e.grid_rows, 3);
    EXPECT_EQ(e.adjust_odd_x, 1);
    EXPECT_EQ(e.tile_names.read({1, 3}), "z");
    EXPECT_EQ(e.tile_offsets.read({1, 1, 2}), 0);
    EXPECT_EQ(e.selection_x, 2);  // left as it was, now outside the grid
}

TEST(Description, ReloadAfterANoMarkerReadingAlternatesUntilNo) {
    EditorOnTileSet t("no marker here\n");
    t.editor.start_up();
    std::filesystem::remove("tiles/conf.txt");
    t.h.box.shown.clear();
    t.h.box.answers = {BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::no};
    EXPECT_THROW(t.editor.reload_config(), ProgramThreadEnded);
    EXPECT_EQ(dialogs(t.h.box), (Dialogs{{53, 367}, {52, 368}, {52, 369}, {52, 368}, {52, 369}}))
        << describe(dialogs(t.h.box));
}

}  // namespace
}  // namespace tav::test
