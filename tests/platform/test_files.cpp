// Numbered text files: the field reader, the end-of-file test, opening, writing, closing and
// the pending-error rule, on real files in a temporary folder.
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ending_signals.h"
#include "platform/files.h"
#include "tests/support/editor_harness.h"
#include "tests/support/headless.h"
#include "tests/support/waiting.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using test::Headless;
using test::TempFolder;
using test::run_obeying_permissions;

constexpr int32_t none = 0;

class Files : public ::testing::Test {
protected:
    TempFolder folder;
    Headless h;
    FileTable& files = h.rt.files;
    ErrorModel& errors = h.rt.errors;

    uint32_t pending() const { return errors.pending_error(); }
    // The answer Yes in the error dialog: the pending error is cleared.
    void answer_yes() {
        errors.show_error_dialog(1);
        ASSERT_FALSE(errors.error_pending());
    }
    bool exists(const std::string& name) const { return fs::exists(folder.path() / name); }
    // A named pipe "pipe.txt" that a save has opened as number 1, and a reader's end of the
    // test's own, which takes nothing out of it until asked: its descriptor, the pipe's capacity.
    void open_pipe_for_save(int& reader, int& capacity) {
        ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
        reader = ::open("pipe.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        files.open_file_number("pipe.txt", FileMode::output, 1);
        ASSERT_EQ(pending(), 0u);
        capacity = ::fcntl(reader, F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
    }
    // The names in a folder of the working folder: a save leaves nothing of its own behind.
    std::set<std::string> listing(const std::string& relative = ".") const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path() / relative)) names.insert(entry.path().filename().string());
        return names;
    }
};

// The descriptor that the table holds for a file, found through /proc.
int descriptor_of(const fs::path& file) {
    const fs::path target = fs::canonical(file);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == target && !ec) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The field reader: each file is read field by field; after every field the end-of-file test
// and the pending error are looked at, and the error is answered with Yes.

struct Step {
    std::string field;
    int32_t at_end;
    uint32_t error;
};

struct FieldCase {
    const char* name;
    std::string bytes;
    int32_t at_end_after_open;
    std::vector<Step> steps;
};

const std::string crlf = "\r\n";
const std::string ctrl_z = "\x1a";

const std::vector<FieldCase> field_cases = {
    {"empty file", "", -1, {{"", -1, 62}, {"", -1, 62}}},
    {"first byte Ctrl+Z", ctrl_z + "abc" + crlf, -1, {{"", -1, 62}}},
    {"comma, no line end", "a,b", 0, {{"a", 0, none}, {"b", -1, none}, {"", -1, 62}}},
    {"comma, CR LF", "a,b" + crlf, 0, {{"a", 0, none}, {"b", -1, none}}},
    {"empty last line", "a" + crlf + crlf, 0, {{"a", 0, none}, {"", -1, none}}},
    {"only blanks after the line", "a" + crlf + "   ", 0, {{"a", 0, none}, {"", -1, 62}}},
    {"LF CR is one line end", "a\n\rb", 0, {{"a", 0, none}, {"b", -1, none}}},
    {"CR CR is two line ends", "a\r\rb", 0, {{"a", 0, none}, {"", 0, none}, {"b", -1, none}}},
    {"LF LF is two line ends", "a\n\nb", 0, {{"a", 0, none}, {"", 0, none}, {"b", -1, none}}},
    {"LF CR LF", "a\n\r\nb", 0, {{"a", 0, none}, {"", 0, none}, {"b", -1, none}}},
    {"lone CR at the end", "a\r", 0, {{"a", -1, none}}},
    {"lone LF at the end", "a\n", 0, {{"a", -1, none}}},
    {"LF CR at the end", "a\n\r", 0, {{"a", -1, none}}},
    {"line end then Ctrl+Z", "a" + crlf + ctrl_z + "b", 0, {{"a", -1, none}, {"", -1, 62}}},
    {"comma line", "," + crlf, 0, {{"", 0, none}, {"", -1, none}}},
    {"trailing comma", "a," + crlf, 0, {{"a", 0, none}, {"", -1, none}}},
    {"only a comma", ",", 0, {{"", -1, none}, {"", -1, 62}}},
    {"blank line first", crlf + "b", 0, {{"", 0, none}, {"b", -1, none}}},
    {"blanks around a plain field", " x y\t,", 0, {{"x y", -1, none}}},
    {"inner blanks stay, trailing go", "\ta \t b \t" + crlf + "c", 0, {{"a \t b", 0, none}, {"c", -1, none}}},
    {"quoted comma, rest dropped", "\"a,b\"c,d", 0, {{"a,b", 0, none}, {"d", -1, none}}},
    {"quoted line ends", "\"x\r\ny\"" + crlf + "z", 0, {{"x\r\ny", 0, none}, {"z", -1, none}}},
    {"quoted then blanks and line end", "\"q\"  " + crlf + "r", 0, {{"q", 0, none}, {"r", -1, none}}},
    {"unclosed quote", "\"ab", 0, {{"ab", -1, none}, {"", -1, 62}}},
    {"Ctrl+Z inside quotes", "\"ab" + ctrl_z + "cd\"", 0, {{"ab", -1, none}, {"", -1, 62}}},
    {"empty quotes", "\"\",x", 0, {{"", 0, none}, {"x", -1, none}}},
    {"quote inside a plain field", "a\"b,c", 0, {{"a\"b", 0, none}, {"c", -1, none}}},
    {"Ctrl+Z ends everything", "a" + ctrl_z + "b", 0, {{"a", -1, none}, {"", -1, 62}, {"", -1, 62}}},
    {"bytes are not characters", std::string("\0\xff\x80 z", 5) + crlf, 0, {{std::string("\0\xff\x80 z", 5), -1, none}}},
    {"only blanks", " \t ", 0, {{"", -1, 62}}},
};

TEST_F(Files, FieldsEndOfFileAnswersAndErrors) {
    for (const auto& c : field_cases) {
        SCOPED_TRACE(c.name);
        folder.write("fields.txt", c.bytes);
        files.open_file_number("fields.txt", FileMode::input, 1);
        ASSERT_EQ(pending(), 0u);
        EXPECT_EQ(files.file_at_end(1), c.at_end_after_open);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("field " + std::to_string(i + 1));
            std::string field = "<old>";
            files.input_string_field_from_file(1, field);
            files.end_input_statement();
            EXPECT_EQ(field, c.steps[i].field);
            EXPECT_EQ(pending(), c.steps[i].error);
            if (errors.error_pending()) answer_yes();
            EXPECT_EQ(files.file_at_end(1), c.steps[i].at_end);
            EXPECT_EQ(pending(), 0u);
        }
        files.close_file_number(1);
        EXPECT_FALSE(files.is_bound(1));
    }
}

// The size is asked at each test and nothing read ahead outlives its field input: a reader sees
// what another program appends or changes between two field inputs.
TEST_F(Files, ReaderSeesOtherProgramsChangesBetweenFields) {
    folder.write("shared.txt", "");
    const int other = ::open("shared.txt", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const auto append = [&](const std::string& bytes) { ASSERT_EQ(::write(other, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); };
    files.open_file_number("shared.txt", FileMode::input, 1);
    EXPECT_EQ(files.file_at_end(1), -1);

    append("first, 1\r\n");
    EXPECT_EQ(files.file_at_end(1), 0);
    std::string a, b;
    files.input_string_field_from_file(1, a);
    files.input_string_field_from_file(1, b);
    EXPECT_EQ(a, "first");
    EXPECT_EQ(b, "1");
    EXPECT_EQ(files.file_at_end(1), -1);

    // The end flag of the last look-ahead stays set until a read gets a byte, so the second
    // line is found by reading, not by the end-of-file test.
    append("second,third,fourth");
    files.input_string_field_from_file(1, a);
    EXPECT_EQ(a, "second");
    // The bytes after the field were read ahead with it; changed now, the next field shows the
    // change.
    ASSERT_EQ(::pwrite(other, "THIRD", 5, 17), 5);
    files.input_string_field_from_file(1, a);
    EXPECT_EQ(a, "THIRD");
    ASSERT_EQ(::ftruncate(other, 25), 0);
    files.input_string_field_from_file(1, a);
    EXPECT_EQ(a, "fo");
    EXPECT_EQ(files.file_at_end(1), -1);
    EXPECT_EQ(pending(), 0u);
    ::close(other);
}

// Fields far longer than one block of the read-ahead, and a Ctrl+Z deep inside one.
TEST_F(Files, LongFieldsAcrossManyBlocks) {
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    folder.write("long.txt", "  " + big + " \t,\"" + big + "\"" + big + "\r\n" + big + "\x1a" + "after");
    files.open_file_number("long.txt", FileMode::input, 1);
    std::string field;
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(field, big);
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(field, big);
    EXPECT_EQ(files.file_at_end(1), 0);
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(field, big);
    EXPECT_EQ(files.file_at_end(1), -1);
    EXPECT_EQ(files.file_position(1), static_cast<int64_t>(2 + big.size() + 3 + 2 + 2 * big.size() + 2 + big.size()));
    EXPECT_EQ(pending(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Opening.

struct OpenCase {
    const char* name;
    std::string path;
    FileMode mode;
    int32_t number;
    uint32_t error;
};

TEST_F(Files, OpeningFailuresLeaveTheNumberFree) {
    folder.write("plain.txt", "x");
    folder.write("tiles/other.txt", "x");
    fs::create_directory(folder.path() / "folder");
    const std::vector<OpenCase> cases = {
        {"missing file", "missing.txt", FileMode::input, 1, 53},
        {"missing file in a folder that exists", "tiles/conf.txt", FileMode::input, 1, 53},
        {"missing folder", "maps/conf.txt", FileMode::input, 1, 76},
        {"missing folder, writing", "maps/offsets.txt", FileMode::output, 1, 76},
        {"missing folders deep down", "a/b/c.txt", FileMode::input, 1, 76},
        {"a file used as a folder", "plain.txt/conf.txt", FileMode::input, 1, 76},
        {"a file used as a folder, writing", "plain.txt/conf.txt", FileMode::output, 1, 76},
        {"a folder read as a file", "folder", FileMode::input, 1, 70},
        {"a folder written as a file", "folder", FileMode::output, 1, 70},
        {"number 0", "plain.txt", FileMode::input, 0, 52},
        {"negative number", "plain.txt", FileMode::output, -3, 52},
        {"NUL inside the name", std::string("plain.txt\0x", 11), FileMode::input, 1, 52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.open_file_number(c.path, c.mode, c.number);
        EXPECT_EQ(pending(), c.error);
        EXPECT_FALSE(files.is_bound(c.number));
        if (errors.error_pending()) answer_yes();
    }
    EXPECT_FALSE(exists("maps"));
    EXPECT_EQ(folder.read("plain.txt"), "x");
}

// A device is refused at once in either mode, also through a link: /dev/zero would otherwise
// read as one endless field.
TEST_F(Files, DevicesAreUnavailable) {
    fs::create_symlink("/dev/zero", folder.path() / "zero.txt");
    const std::vector<OpenCase> cases = {
        {"reading /dev/zero", "/dev/zero", FileMode::input, 1, 68},
        {"reading a link to /dev/zero", "zero.txt", FileMode::input, 1, 68},
        {"writing /dev/null", "/dev/null", FileMode::output, 1, 68},
        {"writing /dev/full", "/dev/full", FileMode::output, 1, 68},
        {"writing through a link to /dev/zero", "zero.txt", FileMode::output, 1, 68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fs::exists(c.path)) continue;
        files.open_file_number(c.path, c.mode, c.number);
        EXPECT_EQ(pending(), c.error);
        EXPECT_FALSE(files.is_bound(c.number));
        if (errors.error_pending()) answer_yes();
    }
    EXPECT_TRUE(fs::is_symlink(folder.path() / "zero.txt"));
}

// A read that fails is told apart from the end of the file: both leave the field as it was, but
// only the failure (75) marks the number, by which a load knows to stop. A named pipe opens
// without waiting and cannot be read at a position: its first read fails at once, also while a
// writer holds it open with nothing written, though its descriptor waits on reads once open.
TEST_F(Files, AReadFailureIsToldApartFromTheEndOfTheFile) {
    struct Case {
        const char* what;
        const char* bytes;  // nullptr: a named pipe
        bool writer;        // a writer holds the pipe open
        int failing_read;   // the read, counted from 1, that fails with EIO; 0 for none
        uint32_t error;
        bool failed;
    } const cases[] = {
        {"an empty file", "", false, 0, 62, false},
        {"a disk failing at the field's read", "a,b", false, 2, 75, true},
        {"a named pipe", nullptr, false, 0, 75, true},
        {"a named pipe that a writer holds open", nullptr, true, 0, 75, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("in.txt");
        int writer = -1;
        if (c.bytes) {
            folder.write("in.txt", c.bytes);
        } else {
            ASSERT_EQ(::mkfifo("in.txt", 0600), 0);
            if (c.writer) writer = ::open("in.txt", O_RDWR);
        }
        int reads = 0;
        files.test_hook = [&](FileStep step) { return step == FileStep::read && ++reads == c.failing_read ? EIO : 0; };
        files.open_file_number("in.txt", FileMode::input, 1);
        ASSERT_EQ(pending(), 0u);
        std::string field = "kept";
        files.input_string_field_from_file(1, field);
        EXPECT_EQ(pending(), c.error);
        EXPECT_EQ(field, c.error == 62 ? "" : "kept");
        EXPECT_EQ(files.read_failed(1), c.failed);
        answer_yes();
        files.close_file_number(1);
        EXPECT_FALSE(files.read_failed(1));
        files.test_hook = nullptr;
        if (writer >= 0) ::close(writer);
    }
    // Written without a reader, a pipe is unavailable.
    files.open_file_number("in.txt", FileMode::output, 1);
    EXPECT_EQ(pending(), 68u);
    EXPECT_FALSE(files.is_bound(1));
}

// "\" separates folders as "/" does, in both modes.
TEST_F(Files, BackslashesAreFolderSeparators) {
    folder.write("sub/name.txt", "inside");
    files.open_file_number("sub\\name.txt", FileMode::input, 1);
    std::string field;
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(field, "inside");
    files.close_file_number(1);

    files.open_file_number("sub\\out.txt", FileMode::output, 1);
    files.print_string_to_file(1, "x");
    files.close_file_number(1);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(folder.read("sub/out.txt"), "x\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"sub"}));
}

TEST_F(Files, AFreeNumberRefusesInputAndEndOfFileButNotClosing) {
    files.open_file_number("missing.txt", FileMode::input, 1);
    EXPECT_EQ(pending(), 53u);
    answer_yes();

    std::string field = "kept";
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(pending(), 52u);
    EXPECT_EQ(field, "kept");
    answer_yes();

    EXPECT_EQ(files.file_at_end(1), 0);
    EXPECT_EQ(pending(), 52u);
    answer_yes();

    files.print_string_to_file(1, "text");
    EXPECT_EQ(pending(), 52u);
    answer_yes();
    EXPECT_FALSE(exists("missing.txt"));

    files.close_file_number(1);
    files.close_file_number(7);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(Files, OpeningABoundNumberAgainKeepsTheFirstFile) {
    folder.write("one.txt", "one");
    folder.write("two.txt", "two");
    files.open_file_number("one.txt", FileMode::input, 1);
    files.open_file_number("two.txt", FileMode::output, 1);
    EXPECT_EQ(pending(), static_cast<uint32_t>(FileTable::file_already_open));
    answer_yes();
    EXPECT_EQ(folder.read("two.txt"), "two");
    std::string field;
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(field, "one");
}

TEST_F(Files, PermissionBitsThatRefuseTheModeGive70) {
    folder.write("read-only.txt", "keep me");
    folder.write("write-only.txt", "secret");
    fs::permissions(folder.path() / "read-only.txt", fs::perms::owner_read);
    fs::permissions(folder.path() / "write-only.txt", fs::perms::owner_write);

    bool refused_by_os = false;
    uint32_t writing = 0, reading = 0;
    bool bound_after = true;
    const bool ran = run_obeying_permissions([&] {
        // Only a check that the operating system really refuses these opens means anything.
        const int probe_w = ::open("read-only.txt", O_WRONLY);
        const int probe_r = ::open("write-only.txt", O_RDONLY);
        refused_by_os = probe_w < 0 && errno == EACCES && probe_r < 0;
        if (probe_w >= 0) ::close(probe_w);
        if (probe_r >= 0) ::close(probe_r);

        files.open_file_number("read-only.txt", FileMode::output, 1);
        writing = pending();
        bound_after = files.is_bound(1);
        answer_yes();
        files.open_file_number("write-only.txt", FileMode::input, 1);
        reading = pending();
        bound_after = bound_after || files.is_bound(1);
        answer_yes();
    });
    if (!ran || !refused_by_os) GTEST_SKIP() << "this system does not enforce permission bits for the tests";
    EXPECT_EQ(writing, 70u);
    EXPECT_EQ(reading, 70u);
    EXPECT_FALSE(bound_after);
    EXPECT_EQ(folder.read("read-only.txt"), "keep me");
    EXPECT_EQ(listing(), (std::set<std::string>{"read-only.txt", "write-only.txt"}));
}

// A folder that takes no new file, holding a file that may be written: the file is emptied at
// the open and written in place, line by line.
TEST_F(Files, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    folder.write("locked/offsets.txt", "old line\r\n");
    fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    bool refused_by_os = false;
    std::string after_open, after_line;
    uint32_t error = 0;
    const bool ran = run_obeying_permissions([&] {
        const int probe = ::open("locked/probe.txt", O_WRONLY | O_CREAT, 0600);
        refused_by_os = probe < 0 && errno == EACCES;
        if (probe >= 0) ::close(probe);
        files.open_file_number("locked/offsets.txt", FileMode::output, 1);
        after_open = folder.read("locked/offsets.txt");
        files.print_string_to_file(1, "new");
        after_line = folder.read("locked/offsets.txt");
        files.close_file_number(1);
        error = pending();
    });
    fs::permissions(folder.path() / "locked", fs::perms::owner_all);
    if (!ran || !refused_by_os) GTEST_SKIP() << "this system does not enforce permission bits for the tests";
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(after_open, "");
    EXPECT_EQ(after_line, "new\r\n");
    EXPECT_EQ(listing("locked"), (std::set<std::string>{"offsets.txt"}));
}

// ---------------------------------------------------------------------------------------------
// Writing.

// A save writes beside the file and replaces it at the close: until then the old contents stay
// whole, and the new file has exactly the lines written, each ending in CR LF.
TEST_F(Files, WritingReplacesTheFileAtTheCloseWithEveryLineEndingInCrLf) {
    folder.write("offsets.txt", "old line one\r\nold line two\r\n");
    files.open_file_number("offsets.txt", FileMode::output, 1);
    ASSERT_TRUE(files.is_bound(1));
    files.print_string_to_file(1, "3, -4");
    files.print_string_to_file(1, "");
    const std::string bytes("\0\x1a\xff", 3);
    files.print_string_to_file(1, bytes);
    EXPECT_EQ(files.file_position(1), 7 + 2 + 5);
    EXPECT_EQ(folder.read("offsets.txt"), "old line one\r\nold line two\r\n");
    files.close_file_number(1);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(folder.read("offsets.txt"), "3, -4\r\n\r\n" + bytes + "\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));

    // A save of nothing leaves an empty file; a new file gets the usual permission bits.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    files.open_file_number("new.txt", FileMode::output, 1);
    files.close_file_number(1);
    EXPECT_EQ(folder.read("new.txt"), "");
    struct stat st {};
    ASSERT_EQ(::stat("new.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

// What a user of the file relies on stays: its permission bits, and a link stays a link with
// its target rewritten, in the target's folder.
TEST_F(Files, ASaveKeepsPermissionsAndLinks) {
    folder.write("offsets.txt", "old\r\n");
    ASSERT_EQ(::chmod("offsets.txt", 0640), 0);
    folder.write("data/real.txt", "old\r\n");
    fs::create_symlink("data/real.txt", folder.path() / "linked.txt");
    fs::create_symlink("linked.txt", folder.path() / "chain.txt");

    for (const char* name : {"offsets.txt", "chain.txt"}) {
        SCOPED_TRACE(name);
        files.open_file_number(name, FileMode::output, 1);
        files.print_string_to_file(1, std::string("new ") + name);
        files.close_file_number(1);
        EXPECT_EQ(pending(), 0u);
    }
    struct stat st {};
    ASSERT_EQ(::stat("offsets.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.read("offsets.txt"), "new offsets.txt\r\n");
    EXPECT_TRUE(fs::is_symlink(folder.path() / "chain.txt"));
    EXPECT_TRUE(fs::is_symlink(folder.path() / "linked.txt"));
    EXPECT_EQ(folder.read("data/real.txt"), "new chain.txt\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt", "data", "linked.txt", "chain.txt"}));
    EXPECT_EQ(listing("data"), (std::set<std::string>{"real.txt"}));
}

// Runs `work` with the size of every file this process writes limited to `bytes`, the signal
// of that limit ignored: a write beyond it takes what fits, or fails.
void with_file_size_limit(rlim_t bytes, const std::function<void()>& work) {
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    work();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previous_handler);
}

// A write that takes part of its bytes, or none, raises 75; then the close throws the new
// contents away and the old file stays byte for byte, with nothing left beside it.
TEST_F(Files, AFailedWriteGives75AndTheCloseKeepsTheOldFile) {
    const std::string old = "old line one\r\nold line two\r\n";
    struct Limit {
        rlim_t bytes;
        std::string text;
    };
    for (const auto& c : {Limit{4, "abcdefgh"}, Limit{8, "abcdefgh"}, Limit{9, "abcdefgh"}, Limit{0, ""}}) {
        SCOPED_TRACE("limit " + std::to_string(c.bytes));
        folder.write("offsets.txt", old);
        uint32_t error = 0;
        with_file_size_limit(c.bytes, [&] {
            files.open_file_number("offsets.txt", FileMode::output, 1);
            files.print_string_to_file(1, c.text);
            error = pending();
            if (errors.error_pending()) errors.show_error_dialog(345);
            files.print_string_to_file(1, "");
            if (errors.error_pending()) errors.show_error_dialog(345);
            files.close_file_number(1);
        });
        EXPECT_EQ(error, 75u);
        EXPECT_EQ(pending(), 0u);
        EXPECT_FALSE(files.is_bound(1));
        EXPECT_EQ(folder.read("offsets.txt"), old);
        EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
    }
}

// The end of the tool closes every file without finishing a save, and a file that cannot take
// the new contents at the close is a 75 there: either way the old file stays.
TEST_F(Files, ASaveCutShortOrNotPutInPlaceKeepsTheOldFile) {
    folder.write("offsets.txt", "old\r\n");
    files.open_file_number("offsets.txt", FileMode::output, 1);
    files.print_string_to_file(1, "new");
    files.close_all_files();
    EXPECT_EQ(folder.read("offsets.txt"), "old\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));

    // Another program puts a folder in the file's place meanwhile: the rename fails.
    files.open_file_number("offsets.txt", FileMode::output, 1);
    files.print_string_to_file(1, "new");
    fs::remove(folder.path() / "offsets.txt");
    folder.write("offsets.txt/inside.txt", "x");
    files.close_file_number(1);
    EXPECT_EQ(pending(), 75u);
    EXPECT_FALSE(files.is_bound(1));
    EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
    EXPECT_EQ(folder.read("offsets.txt/inside.txt"), "x");
}

// A save of "offsets.txt" by another process, left half way: it has written its line to its
// temporary file and waits. finish() lets it close the file, which puts it in place; kill()
// ends it outright, as a power loss would, leaving its temporary file behind.
class SaveInAnotherProcess {
public:
    explicit SaveInAnotherProcess(const std::string& line) {
        int ready[2], go[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            test::ScriptedMessageBox box;
            test::ThrowingProcess process;
            ErrorModel errors(box, process);
            FileTable table(errors);
            table.open_file_number("offsets.txt", FileMode::output, 1);
            table.print_string_to_file(1, line);
            const char state = errors.error_pending() ? 'e' : 'w';
            char go_on = 0;
            if (::write(ready[1], &state, 1) == 1 && ::read(go[0], &go_on, 1) == 1) table.close_file_number(1);
            ::_exit(errors.error_pending() ? 1 : 0);  // no destructor: it would discard the save
        }
        ::close(ready[1]);
        ::close(go[0]);
        ready_ = ready[0];
        go_ = go[1];
        // The child tells its state once it has written, or ends; one that does neither within
        // the patience is a fault, and the constructor does not wait on it for ever.
        char state = 0;
        pollfd told{ready_, POLLIN, 0};
        const bool answered = pid_ > 0 && test::eventually([&] { return ::poll(&told, 1, 0) != 0; });
        writing_ = answered && ::read(ready_, &state, 1) == 1 && state == 'w';
    }
    ~SaveInAnotherProcess() {
        if (pid_ > 0) kill();
        ::close(ready_);
        ::close(go_);
    }
    bool writing() const { return writing_; }
    // The exit status of the finished save: 0 when its file was put in place.
    int finish() {
        const char go_on = 'g';
        if (::write(go_, &go_on, 1) != 1) return -1;
        return reap();
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        reap();
    }

private:
    int reap() {
        const int status = test::wait_for_child(pid_);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid_ = -1;
    int ready_ = -1, go_ = -1;
    bool writing_ = false;
};

// The names in the working folder that are temporary files of a save of "offsets.txt".
std::set<std::string> temporaries(const std::set<std::string>& names) {
    std::set<std::string> found;
    for (const auto& name : names)
        if (name.rfind(".offsets.txt.saving-", 0) == 0) found.insert(name);
    return found;
}

// A save removes what saves killed outright left behind, and never the temporary file of a save
// still writing (it holds that file's lock), in another process or in this one.
TEST_F(Files, ASaveRemovesTheTemporaryFilesOfKilledSavesOnly) {
    folder.write("offsets.txt", "old\r\n");
    SaveInAnotherProcess killed("killed");
    SaveInAnotherProcess still_writing("still writing");
    ASSERT_TRUE(killed.writing());
    ASSERT_TRUE(still_writing.writing());
    // A save of this process, still writing too, through a table of its own. Its open looks
    // for abandoned files as well and finds none.
    test::ScriptedMessageBox box;
    test::ThrowingProcess process;
    ErrorModel own_errors(box, process);
    FileTable own(own_errors);
    own.open_file_number("offsets.txt", FileMode::output, 1);
    own.print_string_to_file(1, "this process");
    const std::set<std::string> with_own = temporaries(listing());
    ASSERT_EQ(with_own.size(), 3u);
    killed.kill();

    files.open_file_number("offsets.txt", FileMode::output, 1);
    std::set<std::string> during = temporaries(listing());
    EXPECT_EQ(during.size(), 3u) << "the killed save's file is gone, the three saves' files stay";
    for (const auto& name : with_own) during.erase(name);
    EXPECT_EQ(during.size(), 1u) << "only the new save's own file is new";
    files.print_string_to_file(1, "new");
    files.close_file_number(1);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(folder.read("offsets.txt"), "new\r\n");

    // The saves still writing lose nothing: each puts its file in place when it closes.
    EXPECT_EQ(still_writing.finish(), 0);
    EXPECT_EQ(folder.read("offsets.txt"), "still writing\r\n");
    own.close_file_number(1);
    EXPECT_EQ(own_errors.pending_error(), 0u);
    EXPECT_EQ(folder.read("offsets.txt"), "this process\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
}

// Only plain files of exactly the pattern, for the very file being saved, are taken for
// abandoned; nothing is followed through a link.
TEST_F(Files, ASaveTakesOnlyItsOwnPatternForAbandoned) {
    folder.write("offsets.txt", "old\r\n");
    folder.write("elsewhere.txt", "keep\r\n");
    const std::vector<std::string> removed = {".offsets.txt.saving-123-0", ".offsets.txt.saving-4194304-17"};
    const std::vector<std::string> kept_files = {
        ".offsets.txt.saving-123-", ".offsets.txt.saving--0", ".offsets.txt.saving-12a-0", ".offsets.txt.saving-123-0.bak",
        ".offsets.txt.saving-123", "offsets.txt.saving-123-0", ".other.txt.saving-123-0", ".offsets.txt.saving-+1-0",
    };
    for (const auto& name : removed) folder.write(name, "abandoned");
    for (const auto& name : kept_files) folder.write(name, "not ours");
    fs::create_symlink("elsewhere.txt", folder.path() / ".offsets.txt.saving-123-1");
    fs::create_directory(folder.path() / ".offsets.txt.saving-123-2");
    ASSERT_EQ(::mkfifo(".offsets.txt.saving-123-3", 0600), 0);
    folder.write("sub/.offsets.txt.saving-123-4", "another folder's");

    files.open_file_number("offsets.txt", FileMode::output, 1);
    files.close_file_number(1);
    EXPECT_EQ(pending(), 0u);
    std::set<std::string> expected(kept_files.begin(), kept_files.end());
    expected.insert({"offsets.txt", "elsewhere.txt", "sub", ".offsets.txt.saving-123-1", ".offsets.txt.saving-123-2",
                     ".offsets.txt.saving-123-3"});
    EXPECT_EQ(listing(), expected);
    EXPECT_TRUE(fs::is_symlink(folder.path() / ".offsets.txt.saving-123-1"));
    EXPECT_EQ(folder.read("elsewhere.txt"), "keep\r\n");
    EXPECT_TRUE(exists("sub/.offsets.txt.saving-123-4"));
}

// Another program renames its own file over the one a save has just opened, or removes it, before
// the save has looked at what it opened. The save looks again and writes to whatever the name
// names now, through a temporary file: until the close, offsets.txt stays what the other program
// left, then it holds the save's lines. Going on with the file first opened would write into a
// removed file (success reported, the save lost), or open the name again emptied and cut the
// other program's file.
TEST_F(Files, ASaveLooksAgainAtAFileReplacedOrRemovedAsItOpens) {
    struct Case {
        const char* what;
        const char* old;
        bool replaced;  // else removed
    } const cases[] = {
        {"a file renamed over it", "old\r\n", true},
        {"a file renamed over an empty one", "", true},
        {"removed", "old\r\n", false},
        {"an empty one removed", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("offsets.txt", c.old);
        int opens = 0;
        files.test_hook = [&](FileStep step) {
            if (step == FileStep::opened_for_output && ++opens == 1) {
                if (c.replaced) {
                    folder.write("theirs.txt", "theirs\r\n");
                    fs::rename(folder.path() / "theirs.txt", folder.path() / "offsets.txt");
                } else {
                    fs::remove(folder.path() / "offsets.txt");
                }
            }
            return 0;
        };
        files.open_file_number("offsets.txt", FileMode::output, 1);
        files.print_string_to_file(1, "ours");
        EXPECT_EQ(pending(), 0u);
        if (c.replaced) {
            EXPECT_EQ(folder.read("offsets.txt"), "theirs\r\n");
        } else {
            EXPECT_FALSE(exists("offsets.txt"));
        }
        files.close_file_number(1);
        EXPECT_EQ(pending(), 0u);
        EXPECT_EQ(folder.read("offsets.txt"), "ours\r\n");
        EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
        files.test_hook = nullptr;
    }

    // A file replaced at every look is a failed open: nothing is written, nothing left behind.
    files.test_hook = [&](FileStep step) {
        if (step == FileStep::opened_for_output) {
            folder.write("theirs.txt", "theirs\r\n");
            fs::rename(folder.path() / "theirs.txt", folder.path() / "offsets.txt");
        }
        return 0;
    };
    files.open_file_number("offsets.txt", FileMode::output, 1);
    EXPECT_EQ(pending(), 75u);
    EXPECT_FALSE(files.is_bound(1));
    EXPECT_EQ(folder.read("offsets.txt"), "theirs\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
}

// A file written in place (it has a second name) that stops being offsets.txt while the save
// writes: another program removes both names (the lines went with the file), or renames its own
// file over offsets.txt once the save has looked (the lines live on under the second name only).
// The close says so; the other program's file stays as it left it.
TEST_F(Files, AFileWrittenInPlaceThatLosesItsNameMeanwhileIsAFailedSave) {
    for (const bool renamed_over : {false, true}) {
        SCOPED_TRACE(renamed_over ? "another file renamed over it" : "both names removed");
        for (const auto& name : listing()) fs::remove(folder.path() / name);
        folder.write("offsets.txt", "old\r\n");
        fs::create_hard_link(folder.path() / "offsets.txt", folder.path() / "second.txt");
        int writes = 0;
        files.test_hook = [&](FileStep step) {
            if (step == FileStep::write && ++writes == 1) {
                if (renamed_over) {
                    folder.write("theirs.txt", "theirs\r\n");
                    fs::rename(folder.path() / "theirs.txt", folder.path() / "offsets.txt");
                } else {
                    fs::remove(folder.path() / "offsets.txt");
                    fs::remove(folder.path() / "second.txt");
                }
            }
            return 0;
        };
        files.open_file_number("offsets.txt", FileMode::output, 1);
        files.print_string_to_file(1, "new");
        EXPECT_EQ(pending(), 0u);
        files.close_file_number(1);
        EXPECT_EQ(pending(), 75u);
        EXPECT_FALSE(files.is_bound(1));
        if (renamed_over) {
            EXPECT_EQ(folder.read("offsets.txt"), "theirs\r\n");
            EXPECT_EQ(folder.read("second.txt"), "new\r\n");
        }
        files.test_hook = nullptr;
        answer_yes();
    }
}

// No offsets.txt, and the folder will not take the save's temporary file: the file is made by the
// save itself, and only a file that it makes is treated as new. Whatever another program puts
// there in between is looked at again, as a file replaced under the look is: a plain file goes
// through a temporary file once the folder takes one, so it stays whole until the close (opened
// as it stood, it was emptied at once); a link to a device is refused (written, the save went
// into the device and was reported as saved).
TEST_F(Files, AFileMadeByAnotherProgramAsTheSaveMakesItsOwnIsLookedAtAgain) {
    struct Case {
        const char* what;
        bool device;  // else a plain file
        uint32_t error;
        const char* at_open;  // offsets.txt once the save has opened
    } const cases[] = {
        {"another program's file", false, 0, "theirs\r\n"},
        {"a link to a device", true, 68, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& name : listing()) fs::remove(folder.path() / name);
        int tries = 0;
        files.test_hook = [&](FileStep step) {
            if (step != FileStep::make_temporary) return 0;
            if (++tries > 1) return c.device ? EACCES : 0;
            if (c.device)
                fs::create_symlink("/dev/null", folder.path() / "offsets.txt");
            else
                folder.write("offsets.txt", "theirs\r\n");
            return EACCES;
        };
        files.open_file_number("offsets.txt", FileMode::output, 1);
        EXPECT_EQ(pending(), c.error);
        EXPECT_EQ(files.is_bound(1), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(folder.read("offsets.txt"), c.at_open);
            files.print_string_to_file(1, "ours");
            files.close_file_number(1);
            EXPECT_EQ(pending(), 0u);
            EXPECT_EQ(folder.read("offsets.txt"), "ours\r\n");
            EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
        } else {
            answer_yes();
            EXPECT_TRUE(fs::is_symlink(folder.path() / "offsets.txt"));
        }
        files.test_hook = nullptr;
    }
}

// The folder cannot take the save's temporary file. Only a folder that refuses new files to this
// user lets the save empty the file and write it in place; out of inodes or quota, or on a
// failing disk, the save fails at the open with 75 and the old file stays as it was.
TEST_F(Files, OnlyAFolderThatRefusesNewFilesLetsASaveWriteInPlace) {
    struct Case {
        const char* what;
        int reason;
        uint32_t error;  // 0: written in place
    } const cases[] = {
        {"no inode left", ENOSPC, 75}, {"over quota", EDQUOT, 75},     {"a failing disk", EIO, 75},
        {"no permission", EACCES, 0},  {"not permitted", EPERM, 0},    {"a read-only file system", EROFS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("offsets.txt", "old\r\n");
        files.test_hook = [&](FileStep step) { return step == FileStep::make_temporary ? c.reason : 0; };
        files.open_file_number("offsets.txt", FileMode::output, 1);
        EXPECT_EQ(pending(), c.error);
        if (c.error != 0) {
            EXPECT_FALSE(files.is_bound(1));
            EXPECT_EQ(folder.read("offsets.txt"), "old\r\n");
            answer_yes();
        } else {
            EXPECT_EQ(folder.read("offsets.txt"), "");
            files.print_string_to_file(1, "new");
            files.close_file_number(1);
            EXPECT_EQ(pending(), 0u);
            EXPECT_EQ(folder.read("offsets.txt"), "new\r\n");
        }
        EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
        files.test_hook = nullptr;
    }
}

// The same on a real file system without a free inode: a tmpfs mounted in a mount namespace of a
// process of its own, which needs the right to mount (root with CAP_SYS_ADMIN). The case above
// covers the same behaviour wherever that right is missing.
TEST_F(Files, AFileSystemWithoutAFreeInodeFailsTheSaveAndKeepsTheFile) {
    fs::create_directory(folder.path() / "disk");
    constexpr int skipped = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "disk", "tmpfs", 0, "size=1m,nr_inodes=8") != 0)
            ::_exit(skipped);
        const std::string old(700, 'o');
        folder.write("disk/offsets.txt", old);
        // Every inode taken: the files made until the file system says it is full.
        int made = 0;
        for (int fd; made < 100 && (fd = ::open(("disk/fill" + std::to_string(made)).c_str(), O_WRONLY | O_CREAT, 0600)) >= 0; ++made)
            ::close(fd);
        if (made == 100 || errno != ENOSPC) ::_exit(skipped);
        test::ScriptedMessageBox box;
        test::ThrowingProcess process;
        ErrorModel own_errors(box, process);
        FileTable table(own_errors);
        table.open_file_number("disk/offsets.txt", FileMode::output, 1);
        const bool kept = own_errors.pending_error() == 75 && !table.is_bound(1) && folder.read("disk/offsets.txt") == old;
        ::_exit(kept ? 0 : 1);
    }
    const int status = test::wait_for_child(child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == skipped) GTEST_SKIP() << "this system does not let the test mount a tmpfs without free inodes";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with 75 at the open, or the old file changed";
}

// Once the new file has taken the old one's place, the folder is synced, so that a power cut
// cannot bring the old file back. A sync that fails makes the save a failed one (75 at the
// close), though the new file is in place by then.
TEST_F(Files, TheFolderIsSyncedOnceTheNewFileTookItsPlace) {
    folder.write("offsets.txt", "old\r\n");
    std::string at_sync = "not synced";
    files.test_hook = [&](FileStep step) {
        if (step != FileStep::sync_folder) return 0;
        at_sync = folder.read("offsets.txt");
        return EIO;
    };
    files.open_file_number("offsets.txt", FileMode::output, 1);
    files.print_string_to_file(1, "new");
    files.close_file_number(1);
    EXPECT_EQ(at_sync, "new\r\n");
    EXPECT_EQ(pending(), 75u);
    EXPECT_EQ(folder.read("offsets.txt"), "new\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"offsets.txt"}));
}

// Once open, a file waits as any file does: a save into a named pipe whose reader starts reading
// only once the pipe is full goes through whole, where a write that gave up on a full pipe failed
// with 75 as soon as the pipe had filled. A file read has a descriptor that waits.
TEST_F(Files, DescriptorsWaitOnceOpen) {
    int reader = -1, capacity = 0;
    ASSERT_NO_FATAL_FAILURE(open_pipe_for_save(reader, capacity));
    const std::string line(static_cast<size_t>(capacity) * 2, 'x');
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        files.print_string_to_file(1, line);
        returned = true;
    });
    int queued = 0;
    test::eventually([&] { return returned || ::ioctl(reader, FIONREAD, &queued) != 0 || queued >= capacity; });
    // Read until all has come, or the writer had returned before a read found nothing (nothing
    // more comes), or nothing came for the whole patience.
    std::string received;
    char block[65536];
    test::ProgressWait arrival;
    while (received.size() < line.size() + 2) {
        const bool writer_done = returned;
        const ssize_t got = ::read(reader, block, sizeof block);
        if (got > 0) {
            received.append(block, static_cast<size_t>(got));
            arrival.progress();
        } else if (writer_done || !arrival.keep_waiting()) {
            break;
        }
    }
    writer.join();
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(received.size(), line.size() + 2);
    EXPECT_TRUE(received == line + "\r\n");
    files.close_file_number(1);
    ::close(reader);

    folder.write("in.txt", "x");
    files.open_file_number("in.txt", FileMode::input, 1);
    const int fd = descriptor_of(folder.path() / "in.txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

// Runs `work` on a thread of its own and `meanwhile` on this one: true when `work` returns within
// the patience after `meanwhile`. Otherwise `release` frees it (as the far end of a pipe, opened
// or closed, frees a call that waits on it) before it is joined.
bool returns_in_time(const std::function<void()>& work, const std::function<void()>& meanwhile,
                     const std::function<void()>& release) {
    std::atomic<bool> returned{false};
    std::thread thread([&] {
        work();
        returned = true;
    });
    meanwhile();
    const bool in_time = test::eventually([&] { return returned.load(); });
    if (!in_time) release();
    thread.join();
    return in_time;
}

// A pipe that never moves. With no one at its far end, a save's open fails at once (68) and a
// load's open succeeds at once. A save whose reader never reads waits for room for as long as it
// takes, except that the stop signal (the close button, Ctrl+Break) ends the wait, the line left
// unfinished with no error, for the program thread to end at the end of its statement. A read of
// a pipe whose writer never writes fails at once (a pipe cannot be read at a position).
TEST_F(Files, APipeThatNeverMovesHoldsNoWayOut) {
    // As in the tool, a write into a pipe that lost its reader fails instead of ending the process.
    const auto previous_handler = ::signal(SIGPIPE, SIG_IGN);
    const auto nothing = [] {};
    const auto free_by_opening = [] { ::close(::open("lone.txt", O_RDWR | O_CLOEXEC)); };
    ASSERT_EQ(::mkfifo("lone.txt", 0600), 0);
    EXPECT_TRUE(returns_in_time([&] { files.open_file_number("lone.txt", FileMode::output, 1); }, nothing,
                                free_by_opening));
    EXPECT_EQ(pending(), 68u);
    EXPECT_FALSE(files.is_bound(1));
    answer_yes();
    EXPECT_TRUE(returns_in_time([&] { files.open_file_number("lone.txt", FileMode::input, 1); }, nothing,
                                free_by_opening));
    EXPECT_EQ(pending(), 0u);
    files.close_file_number(1);

    int reader = -1, capacity = 0;
    ASSERT_NO_FATAL_FAILURE(open_pipe_for_save(reader, capacity));
    bool full = false;
    const bool ended = returns_in_time(
        [&] { files.print_string_to_file(1, std::string(static_cast<size_t>(capacity) * 2, 'x')); },
        [&] {
            full = test::eventually([&] {
                int queued = 0;
                return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= capacity;
            });
            errors.stop_signal = true;
        },
        [&] { ::close(reader); });
    if (ended) ::close(reader);
    EXPECT_TRUE(full) << "the pipe never filled";
    EXPECT_TRUE(ended) << "the stop signal did not end the wait for room";
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(files.file_position(1), capacity);
    files.close_file_number(1);
    EXPECT_EQ(pending(), 0u);
    errors.stop_signal = false;

    int holder = ::open("pipe.txt", O_RDWR | O_CLOEXEC);  // a writer that never writes
    ASSERT_GE(holder, 0);
    files.open_file_number("pipe.txt", FileMode::input, 1);
    ASSERT_EQ(pending(), 0u);
    std::string field = "kept";
    EXPECT_TRUE(returns_in_time([&] { files.input_string_field_from_file(1, field); }, nothing,
                                [&] { ::close(std::exchange(holder, -1)); }))
        << "the read waited for the pipe's writer";
    EXPECT_EQ(pending(), 75u);
    EXPECT_EQ(field, "kept");
    if (holder >= 0) ::close(holder);
    ::signal(SIGPIPE, previous_handler);
}

// ---------------------------------------------------------------------------------------------
// Read failures, the pending-error rule and closing.

TEST_F(Files, AReadFailureGives75AndLeavesTheDestination) {
    folder.write("in.txt", "abc,def");
    folder.write("other.txt", "");
    files.open_file_number("in.txt", FileMode::input, 1);
    const int fd = descriptor_of(folder.path() / "in.txt");
    ASSERT_GE(fd, 0);
    // Put a write-only descriptor in its place: every later read fails in the operating system.
    const int write_only = ::open("other.txt", O_WRONLY);
    ASSERT_GE(write_only, 0);
    ASSERT_EQ(::dup2(write_only, fd), fd);
    ::close(write_only);

    std::string field = "kept";
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(pending(), 75u);
    EXPECT_EQ(field, "kept");
}

TEST_F(Files, WhileAnErrorIsPendingOnlyTheEndOfFileTestAndCloseAllAct) {
    folder.write("in.txt", "a,b");
    folder.write("empty.txt", "");
    files.open_file_number("in.txt", FileMode::input, 1);
    files.open_file_number("empty.txt", FileMode::input, 2);
    files.open_file_number("out.txt", FileMode::output, 3);
    ASSERT_EQ(pending(), 0u);

    errors.raise_runtime_error(error::illegal_function_call);
    files.open_file_number("late.txt", FileMode::output, 4);
    EXPECT_FALSE(files.is_bound(4));
    EXPECT_FALSE(exists("late.txt"));
    std::string field = "kept";
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(field, "kept");
    EXPECT_EQ(files.file_position(1), 0);
    files.input_string_field_from_file(2, field);  // would raise 62
    EXPECT_EQ(field, "kept");
    files.print_string_to_file(3, "text");
    EXPECT_EQ(folder.read("out.txt"), "");
    files.close_file_number(1);
    EXPECT_TRUE(files.is_bound(1));

    EXPECT_EQ(files.file_at_end(1), 0);
    EXPECT_EQ(files.file_at_end(2), -1);
    EXPECT_EQ(files.file_at_end(9), 0);
    EXPECT_EQ(pending(), 5u);

    answer_yes();
    files.input_string_field_from_file(1, field);
    EXPECT_EQ(field, "a");

    errors.raise_runtime_error(error::illegal_function_call);
    files.close_all_files();
    EXPECT_FALSE(files.is_bound(1));
    EXPECT_FALSE(files.is_bound(2));
    EXPECT_FALSE(files.is_bound(3));
}

size_t open_descriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Closing releases the descriptor; the destructor releases the rest and, like the end of the
// tool, discards a save in progress.
TEST_F(Files, ClosingAndTheDestructorReleaseTheDescriptors) {
    folder.write("in.txt", "x");
    const size_t before = open_descriptors();
    {
        test::ScriptedMessageBox box;
        test::ThrowingProcess process;
        ErrorModel own_errors(box, process);
        FileTable table(own_errors);
        table.open_file_number("in.txt", FileMode::input, 1);
        table.open_file_number("out.txt", FileMode::output, 2);
        EXPECT_GE(descriptor_of(folder.path() / "in.txt"), 0);
        EXPECT_EQ(open_descriptors(), before + 2);
        table.close_file_number(1);
        EXPECT_FALSE(table.is_bound(1));
        EXPECT_EQ(descriptor_of(folder.path() / "in.txt"), -1);
        EXPECT_EQ(open_descriptors(), before + 1);
        table.print_string_to_file(2, "unfinished");
        EXPECT_EQ(own_errors.pending_error(), 0u);
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(listing(), (std::set<std::string>{"in.txt"}));
}

// ---------------------------------------------------------------------------------------------
// Ending signals and saves.

// What lies where the save writes before it begins.
enum class Before { old_file, no_file, second_name };
// When the signal is sent: at the n-th write of the save (1 and 2 are the first line's text and
// its CR LF, 3 and 4 the second line's), as a failed step's box shows, after the save, or with
// no save at all.
enum class SignalAt { write_2, box, after_save, no_save };
enum class SentTo { process, other_thread };
// The step of the save that fails, with EFBIG as at a file-size limit.
enum class Fails { nothing, temporary_file, write_3 };

struct SignalCase {
    const char* what;
    int number;
    Before before;
    SignalAt at;
    SentTo to;
    Fails fails;
    bool ignored_at_start;  // as nohup starts a process
    int ended_by;           // the signal that ends the process; 0 when it runs to its end
    bool close_asked;       // the end of the tool asked for, as by the close button
};

// Exit statuses of a case's process that ran to its end.
constexpr int ran_to_end = 0;
constexpr int ran_to_end_close_asked = 3;

// One case in a process of its own, which the signal may end: a save of two lines, every failed
// step's box answered Yes. Ended in the middle, a save in place would leave a line cut short, and
// one through a temporary file would leave that file behind. The signal is sent to the process,
// or to another thread of it, then waited for until its handler returned.
int run_signal_case(const SignalCase& c) {
    const pid_t child = ::fork();
    if (child != 0) return child > 0 ? test::wait_for_child(child) : 0;
    // As the case says, whatever the test program was started with: a shell starts a command
    // run in the background with SIGINT ignored, and nohup one with SIGHUP ignored.
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) ::signal(number, SIG_DFL);
    if (c.ignored_at_start) ::signal(c.number, SIG_IGN);
    install_ending_signal_handlers();
    int handled[2];
    if (::pipe2(handled, O_CLOEXEC) != 0) ::_exit(1);
    // The other thread is born with the signals blocked and takes one signal only, inside
    // sigsuspend, which returns once the handler has returned there. It then keeps them blocked
    // for good: a signal that the handler left pending on this thread alone (directed at the
    // thread, not the process) would stay pending, and the process would run to its end.
    std::thread other;
    if (c.to == SentTo::other_thread) {
        sigset_t ending, before;
        sigemptyset(&ending);
        for (const int number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, number);
        ::pthread_sigmask(SIG_BLOCK, &ending, &before);
        other = std::thread([&] {
            sigset_t open_to_all;
            sigemptyset(&open_to_all);
            ::sigsuspend(&open_to_all);
            if (::write(handled[1], "h", 1) != 1) return;
            for (;;) ::pause();
        });
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    const auto send = [&] {
        if (c.to == SentTo::process) {
            ::kill(::getpid(), c.number);
            return;
        }
        ::pthread_kill(other.native_handle(), c.number);
        pollfd taken{handled[0], POLLIN, 0};
        if (::poll(&taken, 1, 60000) != 1) ::_exit(1);
    };

    test::ScriptedMessageBox box;
    if (c.at == SignalAt::box) box.on_show = [&](const test::BoxRecord&) { send(); };
    test::ThrowingProcess process;
    ErrorModel errors(box, process);
    FileTable table(errors);
    const auto end_of_statement = [&](unsigned line) {
        if (errors.error_pending()) errors.show_error_dialog(line);
    };
    if (c.at != SignalAt::no_save) {
        int writes = 0;
        table.test_hook = [&](FileStep step) {
            if (step == FileStep::make_temporary) return c.fails == Fails::temporary_file ? EFBIG : 0;
            if (step != FileStep::write) return 0;
            ++writes;
            if (writes == 2 && c.at == SignalAt::write_2) send();
            return writes == 3 && c.fails == Fails::write_3 ? EFBIG : 0;
        };
        table.open_file_number("offsets.txt", FileMode::output, 1);
        end_of_statement(340);
        table.print_string_to_file(1, "line one");
        end_of_statement(345);
        table.print_string_to_file(1, "line two");
        end_of_statement(345);
        table.close_file_number(1);
        end_of_statement(348);
    }
    if (c.at == SignalAt::no_save || c.at == SignalAt::after_save) send();
    ::_exit(errors.error_pending() ? 1 : errors.close_request.load() ? ran_to_end_close_asked : ran_to_end);
}

// SIGTERM, SIGHUP and SIGINT during a save are held while the save writes a plain file (a new one
// too), on whatever thread they arrive. When the save goes through, they then ask for the end of
// the tool as the close button does. Once it has failed (or failed to begin), nothing is left to
// finish: its temporary file is gone, and a signal that came, or comes while the failure's box
// waits, ends the process at once, as outside a save. Outside a save they end the process at
// once, and one the process was started with ignored stays ignored.
TEST_F(Files, EndingSignalsWaitForTheSaveThenAskForTheEnd) {
    const SignalCase cases[] = {
        {"SIGTERM during a save through a temporary file", SIGTERM, Before::old_file, SignalAt::write_2,
         SentTo::process, Fails::nothing, false, 0, true},
        {"SIGTERM during a save of a file that did not exist", SIGTERM, Before::no_file, SignalAt::write_2,
         SentTo::process, Fails::nothing, false, 0, true},
        {"SIGHUP to another thread during a save in place", SIGHUP, Before::second_name, SignalAt::write_2,
         SentTo::other_thread, Fails::nothing, false, 0, true},
        {"SIGINT during a save in place", SIGINT, Before::second_name, SignalAt::write_2, SentTo::process,
         Fails::nothing, false, 0, true},
        {"SIGTERM during a save that then fails", SIGTERM, Before::old_file, SignalAt::write_2, SentTo::process,
         Fails::write_3, false, SIGTERM, false},
        {"SIGHUP to another thread during a first save that then fails", SIGHUP, Before::no_file,
         SignalAt::write_2, SentTo::other_thread, Fails::write_3, false, SIGHUP, false},
        {"SIGINT during a save in place that then fails", SIGINT, Before::second_name, SignalAt::write_2,
         SentTo::process, Fails::write_3, false, SIGINT, false},
        {"SIGTERM while the box of a failed save waits", SIGTERM, Before::old_file, SignalAt::box, SentTo::process,
         Fails::write_3, false, SIGTERM, false},
        {"SIGINT to another thread while the box of a failed save in place waits", SIGINT, Before::second_name,
         SignalAt::box, SentTo::other_thread, Fails::write_3, false, SIGINT, false},
        {"SIGTERM while the box of a save that could not begin waits", SIGTERM, Before::old_file, SignalAt::box,
         SentTo::process, Fails::temporary_file, false, SIGTERM, false},
        {"SIGTERM outside a save", SIGTERM, Before::old_file, SignalAt::no_save, SentTo::process, Fails::nothing,
         false, SIGTERM, false},
        {"SIGINT to another thread after a save", SIGINT, Before::old_file, SignalAt::after_save,
         SentTo::other_thread, Fails::nothing, false, SIGINT, false},
        {"SIGHUP ignored from the start", SIGHUP, Before::old_file, SignalAt::no_save, SentTo::process,
         Fails::nothing, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& name : listing()) fs::remove(folder.path() / name);
        std::set<std::string> names = {"offsets.txt"};
        if (c.before != Before::no_file) folder.write("offsets.txt", "old\r\n");
        if (c.before == Before::second_name) {
            fs::create_hard_link(folder.path() / "offsets.txt", folder.path() / "second.txt");
            names.insert("second.txt");
        }
        const int status = run_signal_case(c);
        if (c.ended_by != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ended_by) << "status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WEXITSTATUS(status), c.close_asked ? ran_to_end_close_asked : ran_to_end);
        }
        // What a save that failed leaves: the old file through a temporary file (none when there
        // was none), the whole lines that fitted in place.
        std::string expected = "line one\r\nline two\r\n";
        if (c.at == SignalAt::no_save || c.fails == Fails::temporary_file) expected = "old\r\n";
        if (c.fails == Fails::write_3) expected = c.before == Before::second_name ? "line one\r\n" : "old\r\n";
        if (c.before == Before::no_file && c.fails != Fails::nothing) {
            names.erase("offsets.txt");
        } else {
            EXPECT_EQ(folder.read("offsets.txt"), expected);
        }
        EXPECT_EQ(listing(), names);
    }
}

// ---------------------------------------------------------------------------------------------
// The description when "tiles/conf.txt" is no file.

// A device: the open fails at once with 68 and the reading goes on as for any file that did not
// open, the dialogs of lines 8 and 9 alternating until the answer No.
TEST(Description, ADeviceGives68ThenTheCascadeOfAFileThatDidNotOpen) {
    test::EditorOnTileSet t("");
    fs::remove(t.folder.path() / "tiles" / "conf.txt");
    fs::create_symlink("/dev/zero", t.folder.path() / "tiles" / "conf.txt");
    t.h.box.answers = {BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::no};
    EXPECT_FALSE(t.start());
    EXPECT_TRUE(t.ended());
    const std::vector<test::Dialog> expected = {{68, 7}, {52, 8}, {52, 9}, {52, 8}, {52, 9}, {52, 8}};
    EXPECT_EQ(test::dialogs(t.h.box), expected) << test::describe(test::dialogs(t.h.box));
}

// A named pipe opens, reads as empty, and every one of the six fields gives 75 at once.
TEST(Description, ANamedPipeGives75AtLines13To18) {
    test::EditorOnTileSet t("");
    fs::remove(t.folder.path() / "tiles" / "conf.txt");
    ASSERT_EQ(::mkfifo((t.folder.path() / "tiles" / "conf.txt").c_str(), 0600), 0);
    t.start();
    const auto shown = test::dialogs(t.h.box);
    ASSERT_GE(shown.size(), 6u) << test::describe(shown);
    const std::vector<test::Dialog> first(shown.begin(), shown.begin() + 6);
    const std::vector<test::Dialog> expected = {{75, 13}, {75, 14}, {75, 15}, {75, 16}, {75, 17}, {75, 18}};
    EXPECT_EQ(first, expected) << test::describe(shown);
    EXPECT_EQ(t.editor.grid_columns, 0);
    EXPECT_EQ(t.editor.grid_rows, 0);
}

}  // namespace
}  // namespace tav
