#pragma once
// Numbered sequential text files, read field by field and written line by line. Nothing is
// kept between two operations: a field input may read its bytes in blocks, but what it read
// beyond its field is forgotten when it returns, and every line written goes straight to the
// operating system.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ending_signals.h"
#include "platform/errors.h"

namespace tav {

enum class FileMode : int { input = 3, output = 4 };

// The steps of the file work at which a test may step in (FileTable::test_hook).
enum class FileStep {
    opened_for_output,  // a save's file has just been opened, not yet looked at
    make_temporary,     // the creation of a save's temporary file
    read,               // a read of a file being read
    write,              // a write of a file being written
    sync_folder,        // the sync of the folder that a save's new file was put in
};

class FileTable {
public:
    explicit FileTable(ErrorModel& errors) : errors_(errors) {}
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    void open_file_number(std::string_view path, FileMode mode, int32_t number);
    void input_string_field_from_file(int32_t number, std::string& destination);
    void end_input_statement() {}
    // -1 at the end of the file, else 0. Answers also while an error is pending.
    int32_t file_at_end(int32_t number);
    // The text, then CR LF, in two writes. When either fails, a regular file written in place is
    // cut back to where the line began. A pipe without room waits for its reader as long as it
    // takes, unless the stop signal comes meanwhile: the line is then left unfinished, with no
    // error, for the program thread to end at the end of the statement.
    void print_string_to_file(int32_t number, std::string_view text);
    // A number that is not bound is ignored.
    void close_file_number(int32_t number);
    // Every bound number, also while an error is pending: the end of the process. A file being
    // written through a temporary file is discarded, so the file it replaces stays as it was.
    void close_all_files();

    bool is_bound(int32_t number) const;
    // True once a read of the file bound to the number has failed (an end of the file is no
    // failure); false for a free number.
    bool read_failed(int32_t number) const;
    // The byte offset of a bound number, -1 for a free one (for checks; the editor never asks).
    int64_t file_position(int32_t number) const;

    // Opening a number that is already bound: refused, the first file stays bound.
    static constexpr int32_t file_already_open = 55;

    // For tests only: called at each step. What it returns, when not 0, is the errno with which
    // the step's system call then fails, as a full disk, a quota or a failing device would make
    // it fail; meanwhile it may act as another program would. The tool never sets it.
    std::function<int(FileStep)> test_hook;

private:
    struct Bound {
        int fd = -1;
        FileMode mode = FileMode::input;
        uint64_t position = 0;
        bool at_end = false;
        // Writing a regular file: the lines go to a temporary file beside it, which replaces it
        // at the close only when every line was written. The descriptor holds a lock on it
        // meanwhile, by which other saves know it is still being written.
        std::string temporary;  // empty when writing in place, or once the save has failed
        std::string replaces;   // the file the save is for, by name (its links followed)
        bool incomplete = false;  // a line is missing: the save has failed
        bool read_failed = false;
        // A save of a regular file holds the ending signals until its file is closed, or until
        // it fails.
        bool holds_signals = false;
    };
    // The bytes one field input has read ahead of its position; valid only within that input.
    struct ReadAhead {
        uint64_t start = 0;
        size_t length = 0;
        size_t next_read = 0;
    };
    Bound* bound(int32_t number);
    // Binds an open descriptor; on storage failure closes it and ends the process.
    Bound& bind(int32_t number, int fd, FileMode mode);
    void open_for_output(int32_t number, const std::string& name);
    // One look at the file a save writes and, when it holds, the binding of the number: 0, the
    // error of a failed open, or look_again when the file changed under the look.
    int32_t open_output_once(int32_t number, const std::string& name);
    // The file a save writes, opened as it is and known to be the file its name names: the
    // descriptor and its status, or -1 with errno (ENOENT: there is none).
    int open_named_file(const std::string& target, struct stat& st);
    // The descriptor of a temporary file beside `path` (its name in `made`), or -1 with errno.
    int make_temporary(const std::string& path, std::string& made);
    // fsync of a folder: 0, or the errno of a failure that leaves the folder unsynced.
    int sync_folder(const std::string& folder);
    // pread at the position, again when interrupted; a failure marks the file.
    ssize_t read_at(Bound& file, void* buffer, size_t size, uint64_t position);
    // True when the test hook makes the system call of this step fail; errno then holds why.
    bool fails_for_test(FileStep step);
    // Lets go of a save's hold on the ending signals; one that came meanwhile ends the tool: as
    // the close button does, or at once (then). The second form lets go of a bound file's hold,
    // if it still has one.
    void let_go_of_signals(HeldSignal then);
    void let_go_of_signals(Bound& file, HeldSignal then);
    // A save that failed (a line missing): its temporary file goes at once and its hold on the
    // ending signals is let go, a signal that came meanwhile ending the process now. Nothing of
    // the save is left to finish, and the box about the failure may wait long for its answer.
    void give_up_save(Bound& file);
    // Waits in slices for room in a pipe written; false once the stop signal has come (the close
    // button, Ctrl+Break), which a pipe that nobody reads must not keep from ending the tool.
    bool wait_for_room(const Bound& file);
    // One byte at the position: 0 to 255, -1 at the end or on a Ctrl+Z, -2 after a failure.
    int read_file_byte(Bound& file, ReadAhead& ahead);
    void finish_line_end(Bound& file, ReadAhead& ahead, int terminator);
    // Hands bytes to the operating system; false (error raised) when it takes not all of them.
    bool write_bytes(Bound& file, const char* data, size_t size);
    // Closes the file of a number; the error of a replacement that failed, else 0.
    int32_t release(Bound& file, bool keep_written);

    ErrorModel& errors_;
    std::map<int32_t, Bound> numbers_;  // bound numbers only
    std::vector<unsigned char> block_;  // the read-ahead's storage
};

}  // namespace tav
