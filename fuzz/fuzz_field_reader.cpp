// The field reader on arbitrary file contents: it always ends, never gives a field longer than
// the file, and a plain field is the file's bytes from its first non-blank byte, holding no
// comma or line end and ending in no blank. Beside it runs a model that reads one byte at a
// time, as the reader did before it read in blocks: every field, error, end-of-file answer and
// position must be the same.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace {

class SilentBox final : public tav::MessageBox {
public:
    tav::BoxAnswer show(const std::string&, const std::string&, tav::BoxButtons) override { return tav::BoxAnswer::yes; }
};

class AbortingProcess final : public tav::ProcessControl {
public:
    [[noreturn]] void end_process(int) override { std::abort(); }
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// An unlinked temporary file, reached through /proc so that nothing is left behind even when
// the run ends in a crash.
int scratch_fd = -1;
std::string scratch_path;

void write_scratch(const uint8_t* data, size_t size) {
    if (scratch_fd < 0) {
        char pattern[] = "/tmp/tavrikel-fuzz-XXXXXX";
        scratch_fd = ::mkstemp(pattern);
        if (scratch_fd < 0) fail("no temporary file");
        ::unlink(pattern);
        scratch_path = "/proc/self/fd/" + std::to_string(scratch_fd);
    }
    if (::ftruncate(scratch_fd, 0) != 0) fail("cannot empty the temporary file");
    for (size_t done = 0; done < size;) {
        const ssize_t took = ::pwrite(scratch_fd, data + done, size - done, static_cast<off_t>(done));
        if (took <= 0) fail("short write of the temporary file");
        done += static_cast<size_t>(took);
    }
}

bool blank(uint8_t byte) { return byte == ' ' || byte == '\t'; }

// The field reader one byte at a time over bytes that do not change.
class ByteModel {
public:
    ByteModel(const uint8_t* data, size_t size) : data_(data), size_(size) { at_end_ = size >= 1 && data[0] == 26; }

    int32_t file_at_end() const { return at_end_ || position_ >= size_ ? -1 : 0; }
    size_t position() const { return position_; }

    // The error it raises (0 or 62) and the field into `destination`.
    uint32_t field(std::string& destination) {
        int byte;
        do byte = read();
        while (byte == ' ' || byte == '\t');
        if (byte < 0) {
            destination.clear();
            return tav::error::input_past_end;
        }
        std::string field;
        if (byte == '"') {
            for (byte = read(); byte >= 0 && byte != '"'; byte = read()) field.push_back(static_cast<char>(byte));
            if (byte == '"') {
                do byte = read();
                while (byte >= 0 && byte != ',' && byte != '\r' && byte != '\n');
            }
        } else {
            for (; byte >= 0 && byte != ',' && byte != '\r' && byte != '\n'; byte = read()) field.push_back(static_cast<char>(byte));
            while (!field.empty() && blank(static_cast<uint8_t>(field.back()))) field.pop_back();
        }
        if (byte == '\r' || byte == '\n') {
            const int next = read();
            if (next >= 0) {
                const bool pair = (byte == '\r' && next == '\n') || (byte == '\n' && next == '\r');
                if (!pair || read() >= 0) --position_;
            }
        }
        destination = field;
        return 0;
    }

private:
    int read() {
        if (position_ >= size_ || data_[position_] == 26) {
            at_end_ = true;
            return -1;
        }
        at_end_ = false;
        return data_[position_++];
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool at_end_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_scratch(data, size);
    SilentBox box;
    AbortingProcess process;
    tav::ErrorModel errors(box, process);
    tav::FileTable files(errors);
    files.open_file_number(scratch_path, tav::FileMode::input, 1);
    if (errors.error_pending()) fail("the file did not open");

    ByteModel model(data, size);

    // Every field without an error consumes a byte or meets the end, so size + 1 fields end it.
    size_t fields = 0;
    for (;;) {
        const int32_t at_end = files.file_at_end(1);
        if (at_end != model.file_at_end()) fail("the end-of-file test differs from the byte model");
        if (at_end != 0 || errors.error_pending()) break;
        if (++fields > size + 1) fail("the reader does not come to an end");
        const int64_t before = files.file_position(1);
        if (before < 0 || static_cast<uint64_t>(before) > size) fail("position outside the file");
        size_t first = static_cast<size_t>(before);
        while (first < size && blank(data[first])) ++first;

        std::string field = "\x01<old>";
        files.input_string_field_from_file(1, field);
        std::string expected = "\x01<old>";
        const uint32_t expected_error = model.field(expected);
        if (field != expected) fail("a field differs from the byte model");
        if (errors.pending_error() != expected_error) fail("an error differs from the byte model");
        const int64_t after = files.file_position(1);
        if (after < 0 || static_cast<size_t>(after) != model.position()) fail("the position differs from the byte model");
        if (after < before || static_cast<uint64_t>(after) > size) fail("position went backwards or past the end");
        if (field.size() > size) fail("field longer than the file");
        if (field.find('\x1a') != std::string::npos) fail("a Ctrl+Z inside a field");

        const bool nothing_left = first == size || data[first] == 0x1a;
        if (nothing_left) {
            if (errors.pending_error() != tav::error::input_past_end || !field.empty())
                fail("the end of the file did not give 62 and the empty text");
            break;
        }
        if (errors.error_pending()) fail("an error on a field that has bytes");
        if (after == before) fail("a field consumed nothing");
        if (data[first] == '"') {
            if (first + 1 + field.size() > size) fail("a quoted field longer than what follows its quote");
            if (field.find('"') != std::string::npos) fail("a quote inside a quoted field");
            if (field.compare(0, std::string::npos, reinterpret_cast<const char*>(data) + first + 1, field.size()) != 0)
                fail("a quoted field is not the bytes after its quote");
            continue;
        }
        if (first + field.size() > size) fail("a plain field longer than what is left");
        if (field.find_first_of(",\r\n") != std::string::npos) fail("a plain field holds a comma or line end");
        if (!field.empty() && blank(static_cast<uint8_t>(field.back()))) fail("a plain field ends in a blank");
        if (field.compare(0, std::string::npos, reinterpret_cast<const char*>(data) + first, field.size()) != 0)
            fail("a plain field is not the file's bytes");
    }
    files.close_all_files();
    return 0;
}
