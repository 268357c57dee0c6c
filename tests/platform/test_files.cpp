// Numbered text files: the field reader, the end-of-file test, opening, writing, closing and
// the pending-error rule, on real files in a temporary folder.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/support/headless.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using test::Headless;
using test::TempFolder;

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
};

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

// The size is asked at each test, and a line is in the file as soon as its write returns: a
// reader on the same file sees each line while the writer still holds its number.
TEST_F(Files, ReaderSeesEachLineAsSoonAsItIsWritten) {
    files.open_file_number("shared.txt", FileMode::output, 1);
    files.open_file_number("shared.txt", FileMode::input, 2);
    EXPECT_EQ(files.file_at_end(2), -1);

    files.print_string_to_file(1, "first, 1");
    EXPECT_EQ(folder.read("shared.txt"), "first, 1\r\n");
    EXPECT_EQ(files.file_at_end(2), 0);
    std::string a, b;
    files.input_string_field_from_file(2, a);
    files.input_string_field_from_file(2, b);
    EXPECT_EQ(a, "first");
    EXPECT_EQ(b, "1");
    EXPECT_EQ(files.file_at_end(2), -1);

    // The end flag of the last look-ahead stays set until a read gets a byte, so the second
    // line is found by reading, not by the end-of-file test.
    files.print_string_to_file(1, "second");
    files.input_string_field_from_file(2, a);
    EXPECT_EQ(a, "second");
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

// Runs `work` on a thread that obeys permission bits even when the tests run as root: the
// capabilities that override them are dropped for that thread alone. False when they could not
// be dropped.
bool run_obeying_permissions(const std::function<void()>& work) {
    if (::geteuid() != 0) {
        work();
        return true;
    }
    bool dropped = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        if (::syscall(SYS_capset, &header, data) != 0) return;
        dropped = true;
        work();
    });
    thread.join();
    return dropped;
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
}

// ---------------------------------------------------------------------------------------------
// Writing.

TEST_F(Files, WritingEmptiesTheFileFirstAndEndsEveryLineWithCrLf) {
    folder.write("offsets.txt", "old line one\r\nold line two\r\n");
    files.open_file_number("offsets.txt", FileMode::output, 1);
    ASSERT_TRUE(files.is_bound(1));
    EXPECT_EQ(folder.read("offsets.txt"), "");

    files.print_string_to_file(1, "3, -4");
    EXPECT_EQ(folder.read("offsets.txt"), "3, -4\r\n");
    files.print_string_to_file(1, "");
    EXPECT_EQ(folder.read("offsets.txt"), "3, -4\r\n\r\n");
    const std::string bytes("\0\x1a\xff", 3);
    files.print_string_to_file(1, bytes);
    EXPECT_EQ(folder.read("offsets.txt"), "3, -4\r\n\r\n" + bytes + "\r\n");
    EXPECT_EQ(pending(), 0u);
    files.close_file_number(1);

    files.open_file_number("new.txt", FileMode::output, 1);
    EXPECT_TRUE(exists("new.txt"));
    EXPECT_EQ(folder.read("new.txt"), "");
}

TEST_F(Files, AWriteToAFullDeviceGives75) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    for (const std::string text : {"a line", ""}) {
        SCOPED_TRACE("text '" + text + "'");
        files.open_file_number("/dev/full", FileMode::output, 1);
        ASSERT_EQ(pending(), 0u);
        files.print_string_to_file(1, text);
        EXPECT_EQ(pending(), 75u);
        answer_yes();
        files.close_file_number(1);
    }
}

// A file size limit lets the first write take only part of the text: what it took stays, the
// line's CR LF is not written, and the line raises 75.
TEST_F(Files, AShortWriteGives75AndKeepsWhatWasTaken) {
    struct Limit {
        rlim_t bytes;
        std::string text;
        std::string kept;
    };
    for (const auto& c : {Limit{4, "abcdefgh", "abcd"}, Limit{8, "abcdefgh", "abcdefgh"}, Limit{9, "abcdefgh", "abcdefgh\r"}}) {
        SCOPED_TRACE("limit " + std::to_string(c.bytes));
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = c.bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

        files.open_file_number("limited.txt", FileMode::output, 1);
        files.print_string_to_file(1, c.text);
        const uint32_t error = pending();
        files.close_file_number(1);

        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previous_handler);
        EXPECT_EQ(error, 75u);
        EXPECT_EQ(folder.read("limited.txt"), c.kept);
        if (errors.error_pending()) answer_yes();
        files.close_file_number(1);
    }
}

// ---------------------------------------------------------------------------------------------
// Read failures, the pending-error rule and closing.

// The descriptor that the table holds for a file, found through /proc.
int descriptor_of(const fs::path& file) {
    const fs::path target = fs::canonical(file);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == target && !ec) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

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

TEST_F(Files, ClosingAndTheDestructorReleaseTheDescriptors) {
    folder.write("in.txt", "x");
    {
        test::ScriptedMessageBox box;
        test::ThrowingProcess process;
        ErrorModel own_errors(box, process);
        FileTable table(own_errors);
        table.open_file_number("in.txt", FileMode::input, 1);
        table.open_file_number("out.txt", FileMode::output, 2);
        EXPECT_GE(descriptor_of(folder.path() / "in.txt"), 0);
        EXPECT_GE(descriptor_of(folder.path() / "out.txt"), 0);
        table.close_file_number(1);
        EXPECT_FALSE(table.is_bound(1));
        EXPECT_EQ(descriptor_of(folder.path() / "in.txt"), -1);
        EXPECT_GE(descriptor_of(folder.path() / "out.txt"), 0);
        EXPECT_EQ(own_errors.pending_error(), 0u);
    }
    EXPECT_EQ(descriptor_of(folder.path() / "out.txt"), -1);
}

}  // namespace
}  // namespace tav
