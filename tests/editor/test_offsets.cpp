// The offsets file: the exact bytes of a save, loading by position, hand-edited files, and the
// user's previous file kept whole by every save that cannot finish.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/editor_harness.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;
using Dialogs = std::vector<Dialog>;
using Offsets = std::vector<std::pair<int, int>>;  // (X, Y) per cell, row by row

// The editor after start-up on a description of the given grid and names; no tile is placed,
// so no picture is needed.
struct OffsetsEditor : EditorOnTileSet {
    explicit OffsetsEditor(const std::string& grid_and_names)
        : EditorOnTileSet("TILEDATA_START\r\n0,0,0,0\r\n" + grid_and_names) {
        editor.start_up();
        h.box.shown.clear();
    }
    void set(const Offsets& offsets) {
        size_t i = 0;
        for (int16_t y = 1; y <= editor.grid_rows; ++y)
            for (int16_t x = 1; x <= editor.grid_columns; ++x, ++i) {
                editor.tile_offsets.store({x, y, 1}, [&] { return static_cast<int16_t>(offsets.at(i).first); });
                editor.tile_offsets.store({x, y, 2}, [&] { return static_cast<int16_t>(offsets.at(i).second); });
            }
    }
    Offsets offsets() const {
        Offsets out;
        for (int16_t y = 1; y <= editor.grid_rows; ++y)
            for (int16_t x = 1; x <= editor.grid_columns; ++x)
                out.emplace_back(editor.tile_offsets.read({x, y, 1}), editor.tile_offsets.read({x, y, 2}));
        return out;
    }
    // Runs a routine as the key would; false when the program thread ended in it.
    bool run(void (Editor::*routine)()) {
        try {
            (editor.*routine)();
            return true;
        } catch (const ProgramThreadEnded&) {
            return false;
        }
    }
    bool save() { return run(&Editor::save_offsets); }
    bool load() { return run(&Editor::load_offsets); }
    Dialogs shown() const { return dialogs(h.box); }
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename().string());
        return names;
    }
};

const std::set<std::string> tile_set_files = {"tiles", "writetile.png", "offsets.txt"};

TEST(OffsetsFile, SavedLinesAreTheSampleLinesByteForByte) {
    OffsetsEditor t("3,1\r\nwall1,wall1,floor\r\n");
    t.set({{3, -2}, {0, 0}, {-5, 7}});
    ASSERT_TRUE(t.save());
    EXPECT_EQ(t.folder.read("offsets.txt"),
              " 3,-2,tilefromtexture wall1 { file \"/tiles/wall1.png\" xoffset-3 yoffset  2 }\r\n"
              " 0, 0,tilefromtexture wall1 { file \"/tiles/wall1.png\" xoffset 0 yoffset  0 }\r\n"
              "-5, 7,tilefromtexture floor { file \"/tiles/floor.png\" xoffset 5 yoffset -7 }\r\n");
    EXPECT_EQ(t.shown(), Dialogs{});
    EXPECT_FALSE(t.h.rt.files.is_bound(1));
    EXPECT_EQ(t.listing(), tile_set_files);
}

// Every offset comes back, the extremes included; -32768 negates to itself in 16 bits.
TEST(OffsetsFile, SaveThenLoadGivesBackEveryOffset) {
    OffsetsEditor t("3,2\r\na,b,c\r\nd,e,f\r\n");
    const Offsets written = {{-32768, 32767}, {32767, -32768}, {1, -1}, {0, 0}, {-32767, 12345}, {-1, 2}};
    t.set(written);
    ASSERT_TRUE(t.save());
    const std::string bytes = t.folder.read("offsets.txt");
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")),
              "-32768, 32767,tilefromtexture a { file \"/tiles/a.png\" xoffset-32768 yoffset -32767 }");
    t.set({{9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}});
    ASSERT_TRUE(t.load());
    EXPECT_EQ(t.offsets(), written);
    EXPECT_EQ(t.shown(), Dialogs{});
    EXPECT_FALSE(t.h.rt.files.is_bound(1));
}

TEST(OffsetsFile, AGridWithoutCellsSavesAnEmptyFileAndLoadsNothing) {
    OffsetsEditor t("0,2\r\n");
    t.folder.write("offsets.txt", "old\r\n");
    ASSERT_TRUE(t.save());
    EXPECT_EQ(t.folder.read("offsets.txt"), "");
    ASSERT_TRUE(t.load());
    EXPECT_EQ(t.shown(), Dialogs{});
}

// Hand-edited files on a grid of two cells whose offsets were (11, 12) and (13, 14).
TEST(OffsetsFile, LoadingTakesThreeFieldsPerCellByPosition) {
    struct Case {
        const char* what;
        std::string file;
        Offsets expected;
        Dialogs dialogs;
    } const cases[] = {
        {"blanks, a sign, a fraction, wrapping and a based number", " +3 , -2.5 ,anything\r\n40000,&HFFFF,x\r\n",
         {{3, -2}, {-25536, -1}}, {}},
        {"halves go to the even value", "2.5,3.5,x\r\n-1.5,1.49999999,y\r\n", {{2, 4}, {-2, 2}}, {}},
        {"a blank line is one empty field and shifts the rest", " 1, 2,a\r\n\r\n 3, 4,b\r\n", {{1, 2}, {0, 3}}, {}},
        {"a last line without CR LF", " 1, 2,a\r\n-5, 7,b", {{1, 2}, {-5, 7}}, {}},
        {"more lines than cells", " 1, 2,a\r\n 3, 4,b\r\n 5, 6,c\r\n", {{1, 2}, {3, 4}}, {}},
        {"fewer lines than cells", " 1, 2,a\r\n", {{1, 2}, {0, 0}}, {{62, 356}, {62, 357}, {62, 358}}},
        {"an empty file", "", {{0, 0}, {0, 0}},
         {{62, 356}, {62, 357}, {62, 358}, {62, 356}, {62, 357}, {62, 358}}},
        {"a based number too long for 64 bits", "&H10000000000000000, 5,a\r\n 1,&B1&H,b\r\n", {{0, 5}, {1, 1}}, {{6, 359}}},
        {"fields without a number", "abc,def,x\r\n 1, 2,b\r\n", {{0, 0}, {1, 2}}, {}},
        {"LF line ends and quoted fields", "\"7\",\"8\",\"x,y\"\n 9,10,z\n", {{7, 8}, {9, 10}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OffsetsEditor t("2,1\r\na,b\r\n");
        t.set({{11, 12}, {13, 14}});
        t.folder.write("offsets.txt", c.file);
        ASSERT_TRUE(t.load());
        EXPECT_EQ(t.offsets(), c.expected);
        EXPECT_EQ(t.shown(), c.dialogs) << describe(t.shown());
        EXPECT_FALSE(t.h.rt.files.is_bound(1));
        EXPECT_EQ(t.folder.read("offsets.txt"), c.file);
    }
}

// A name holding a comma splits its definition into more fields, and every later cell reads
// from the wrong place.
TEST(OffsetsFile, ANameWithACommaShiftsTheLaterCells) {
    OffsetsEditor t("2,1\r\n\"a,b\",c\r\n");
    t.set({{1, 2}, {3, 4}});
    ASSERT_TRUE(t.save());
    EXPECT_EQ(t.folder.read("offsets.txt").substr(0, 32), " 1, 2,tilefromtexture a,b { file");
    ASSERT_TRUE(t.load());
    EXPECT_EQ(t.offsets(), (Offsets{{1, 2}, {0, 0}}));
    EXPECT_EQ(t.shown(), Dialogs{});
}

// "l" without an offsets file: one dialog, and the work not yet saved stays.
TEST(OffsetsFile, LoadingWithoutAFileKeepsEveryOffset) {
    OffsetsEditor t("2,2\r\na,b\r\nc,d\r\n");
    const Offsets work = {{1, 2}, {-3, 4}, {5, -6}, {7, 8}};
    t.set(work);
    ASSERT_TRUE(t.load());
    EXPECT_EQ(t.offsets(), work);
    EXPECT_EQ(t.shown(), (Dialogs{{53, 353}}));
    EXPECT_FALSE(t.h.rt.files.is_bound(1));
}

// A read that fails ends the load at once with one dialog, and every offset stays as it was: a
// named pipe in the file's place (it cannot be read at a position), a disk that fails after the
// first field, or one that fails at the open. A file that ends early is no such failure (see
// LoadingTakesThreeFieldsPerCellByPosition).
TEST(OffsetsFile, AReadFailureEndsTheLoadAndKeepsEveryOffset) {
    struct Case {
        const char* what;
        bool pipe;
        int failing_read;  // counted from 1, the first being the open's look at the first byte
        Dialogs dialogs;
    } const cases[] = {
        {"a named pipe", true, 0, {{75, 356}}},
        {"a disk failing after the first field", false, 3, {{75, 357}}},
        {"a disk failing at the open", false, 1, {{75, 353}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OffsetsEditor t("3,2\r\na,b,c\r\nd,e,f\r\n");
        if (c.pipe) {
            ASSERT_EQ(::mkfifo((t.folder.path() / "offsets.txt").c_str(), 0600), 0);
        } else {
            t.folder.write("offsets.txt", " 0, 0,a\r\n 0, 0,b\r\n 0, 0,c\r\n 0, 0,d\r\n 0, 0,e\r\n 0, 0,f\r\n");
        }
        int reads = 0;
        t.h.rt.files.test_hook = [&](FileStep step) { return step == FileStep::read && ++reads == c.failing_read ? EIO : 0; };
        const Offsets work = {{1, 2}, {-3, 4}, {5, -6}, {7, 8}, {-9, -10}, {11, 12}};
        t.set(work);
        ASSERT_TRUE(t.load());
        EXPECT_EQ(t.offsets(), work);
        EXPECT_EQ(t.shown(), c.dialogs) << describe(t.shown());
        EXPECT_EQ(t.editor.file_failed, -1);
        EXPECT_FALSE(t.h.rt.files.is_bound(1));
    }
}

// A save that cannot open the file shows that one dialog and writes nothing.
TEST(OffsetsFile, ASaveThatCannotOpenTheFileShowsOneDialog) {
    OffsetsEditor t("2,2\r\na,b\r\nc,d\r\n");
    fs::create_directory(t.folder.path() / "offsets.txt");
    t.set({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    ASSERT_TRUE(t.save());
    EXPECT_EQ(t.shown(), (Dialogs{{70, 340}}));
    EXPECT_TRUE(fs::is_directory(t.folder.path() / "offsets.txt"));
    EXPECT_TRUE(fs::is_empty(t.folder.path() / "offsets.txt"));
    EXPECT_EQ(t.listing(), tile_set_files);
}

TEST(OffsetsFile, AReadOnlyFileKeepsItsBytes) {
    OffsetsEditor t("2,1\r\na,b\r\n");
    const std::string old = " 1, 1,tilefromtexture a { file \"/tiles/a.png\" xoffset-1 yoffset -1 }\r\n";
    t.folder.write("offsets.txt", old);
    fs::permissions(t.folder.path() / "offsets.txt", fs::perms::owner_read);
    t.set({{5, 6}, {7, 8}});
    bool saved = false, refused_by_os = false;
    const bool ran = run_obeying_permissions([&] {
        const int probe = ::open("offsets.txt", O_WRONLY);
        refused_by_os = probe < 0 && errno == EACCES;
        if (probe >= 0) ::close(probe);
        saved = t.save();
    });
    if (!ran || !refused_by_os) GTEST_SKIP() << "this system does not enforce permission bits for the tests";
    EXPECT_TRUE(saved);
    EXPECT_EQ(t.shown(), (Dialogs{{70, 340}}));
    EXPECT_EQ(t.folder.read("offsets.txt"), old);
    EXPECT_EQ(t.listing(), tile_set_files);
}

TEST(OffsetsFile, ALinkedFileStaysALink) {
    OffsetsEditor t("1,1\r\na\r\n");
    t.folder.write("work/offsets.txt", "old\r\n");
    fs::create_symlink("work/offsets.txt", t.folder.path() / "offsets.txt");
    t.set({{4, -4}});
    ASSERT_TRUE(t.save());
    EXPECT_TRUE(fs::is_symlink(t.folder.path() / "offsets.txt"));
    EXPECT_EQ(t.folder.read("work/offsets.txt"), " 4,-4,tilefromtexture a { file \"/tiles/a.png\" xoffset-4 yoffset  4 }\r\n");
    EXPECT_EQ(t.listing(), (std::set<std::string>{"tiles", "writetile.png", "offsets.txt", "work"}));
    EXPECT_EQ(t.shown(), Dialogs{});
}

// The save runs with every file of the process limited to `bytes` (the signal of the limit
// ignored), so that writes beyond the limit really fail: a full disk. With `freed`, the limit
// is lifted as the first dialog shows, as if room were made before the user answers.
bool save_with_file_size_limit(OffsetsEditor& t, rlim_t bytes, bool freed = false) {
    rlimit previous{};
    if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) return false;
    const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    if (freed) t.h.box.on_show = [&](const BoxRecord&) { ::setrlimit(RLIMIT_FSIZE, &previous); };
    const bool saved = t.save();
    t.h.box.on_show = nullptr;
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previous_handler);
    return saved;
}

// A save whose write fails half way shows one dialog and writes nothing after the failure,
// whether the disk stays full or room is made before the answer, and whether the user goes on
// or ends the tool there. Through a temporary file the previous file stays byte for byte; a
// file written in place (it has a second name) keeps the whole lines written before the failure.
// Either way the save counts as failed.
TEST(OffsetsFile, ASaveThatFailsHalfWayShowsOneDialogAndWritesNothingMore) {
    const Offsets before = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    const Offsets after = {{-1, -1}, {-2, -2}, {-3, -3}, {-4, -4}, {-5, -5}, {-6, -6}};
    enum class Answer { yes_disk_full, yes_room_made, no };
    for (const bool in_place : {false, true})
        for (const Answer answer : {Answer::yes_disk_full, Answer::yes_room_made, Answer::no}) {
            SCOPED_TRACE(std::string(in_place ? "in place, " : "through a temporary file, ") +
                         (answer == Answer::yes_disk_full   ? "Yes with the disk still full"
                          : answer == Answer::yes_room_made ? "Yes once room was made"
                                                            : "No"));
            OffsetsEditor t("3,2\r\ngrass,water,rock\r\nsand,wall1,wall2\r\n");
            t.set(after);
            ASSERT_TRUE(t.save());
            const std::string complete = t.folder.read("offsets.txt");
            t.set(before);
            ASSERT_TRUE(t.save());
            const std::string previous = t.folder.read("offsets.txt");
            std::set<std::string> files = tile_set_files;
            if (in_place) {
                fs::create_hard_link(t.folder.path() / "offsets.txt", t.folder.path() / "second.txt");
                files.insert("second.txt");
            }
            t.set(after);
            const bool go_on = answer != Answer::no;
            if (!go_on) t.h.box.answers = {BoxAnswer::no};

            // The first line fits; the second is cut short at the limit.
            EXPECT_EQ(save_with_file_size_limit(t, 100, answer == Answer::yes_room_made), go_on);
            EXPECT_EQ(t.shown(), (Dialogs{{75, 345}})) << describe(t.shown());
            if (go_on) {
                EXPECT_EQ(t.editor.file_failed, -1);
            } else {
                t.h.rt.files.close_all_files();  // the end of the process: the exit sequence
            }
            EXPECT_FALSE(t.h.rt.files.is_bound(1));
            // In place, the line cut short at the limit is taken out again: only whole lines stay.
            const std::string kept = in_place ? complete.substr(0, complete.rfind('\n', 99) + 1) : previous;
            EXPECT_EQ(t.folder.read("offsets.txt"), kept);
            if (in_place) {
                EXPECT_EQ(t.folder.read("second.txt"), kept);
            }
            EXPECT_EQ(t.listing(), files);
            if (!go_on) continue;

            // The next save, with room, writes the whole file and counts as saved.
            t.h.box.shown.clear();
            ASSERT_TRUE(t.save());
            EXPECT_EQ(t.editor.file_failed, 0);
            EXPECT_EQ(t.folder.read("offsets.txt"), complete);
            EXPECT_EQ(t.shown(), Dialogs{});
        }
}

}  // namespace
}  // namespace tav::test
