#pragma once
// Numbered sequential text files, read field by field and written line by line, with no
// buffering: every read and write goes straight to the operating system.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // -1 at the end of the file, else 0.
    int32_t file_at_end(int32_t number);
    // The text, then CR LF, in two writes.
    void print_string_to_file(int32_t number, std::string_view text);
    void close_file_number(int32_t number);
    // Every bound number, also while an error is pending: the end of the process.
    void close_all_files();

    bool is_bound(int32_t number) const;

private:
    struct Bound {
        int fd = -1;
        FileMode mode = FileMode::input;
        uint64_t position = 0;
        bool at_end = false;
    };
    Bound* bound(int32_t number);
    int read_file_byte(Bound& file);
    void finish_line_end(Bound& file, int terminator);

    ErrorModel& errors_;
    std::vector<Bound> numbers_;  // index = number - 1; fd -1 when free
};

}  // namespace tav
