#pragma once
// Numbered sequential text files, read field by field and written line by line, with no
// buffering: every read and write goes straight to the operating system.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace tav {

enum class FileMode : int { input = 3, output = 4 };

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
    // The text, then CR LF, in two writes.
    void print_string_to_file(int32_t number, std::string_view text);
    // A number that is not bound is ignored.
    void close_file_number(int32_t number);
    // Every bound number, also while an error is pending: the end of the process.
    void close_all_files();

    bool is_bound(int32_t number) const;
    // The byte offset of a bound number, -1 for a free one (for checks; the editor never asks).
    int64_t file_position(int32_t number) const;

    // Opening a number that is already bound: refused, the first file stays bound.
    static constexpr int32_t file_already_open = 55;

private:
    struct Bound {
        int fd = -1;
        FileMode mode = FileMode::input;
        uint64_t position = 0;
        bool at_end = false;
    };
    Bound* bound(int32_t number);
    // Binds an open descriptor; on storage failure closes it and ends the process.
    Bound& bind(int32_t number, int fd, FileMode mode);
    // One byte at the position: 0 to 255, -1 at the end or on a Ctrl+Z, -2 after a failure.
    int read_file_byte(Bound& file);
    void finish_line_end(Bound& file, int terminator);
    // Hands bytes to the operating system; false (error raised) when it takes not all of them.
    bool write_bytes(Bound& file, const char* data, size_t size);

    ErrorModel& errors_;
    std::map<int32_t, Bound> numbers_;  // bound numbers only
};

}  // namespace tav
