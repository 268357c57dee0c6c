// Numbered text files over POSIX descriptors. Nothing is buffered and nothing is locked: each
// byte read is one pread at the number's position, each text written is handed to write(2) at
// once, so other processes see a line as soon as its write returns.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace tav {

namespace {

constexpr int tab = 9;
constexpr int lf = 10;
constexpr int cr = 13;
constexpr int ctrl_z = 26;
constexpr int space = 32;
constexpr int quote = 34;
constexpr int comma = 44;

constexpr int at_end_result = -1;
constexpr int failed_result = -2;

bool is_blank(int byte) { return byte == space || byte == tab; }
bool ends_plain_field(int byte) { return byte == comma || byte == cr || byte == lf; }

int open_retrying(const char* path, int flags) {
    int fd;
    do fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool folder_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that should hold the file named by `path`.
std::string parent_folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Why an open failed, as the error the editor shows. A missing file is told apart from a
// missing folder by looking at the folder that should hold it.
int32_t open_error(int reason, const std::string& path) {
    switch (reason) {
    case ENOENT: return folder_exists(parent_folder(path)) ? error::file_not_found : error::path_not_found;
    case ENOTDIR: return error::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EISDIR:  // a folder is no text file: refused like any other file we may not use
        return error::permission_denied;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
        return error::device_unavailable;
    default: return error::file_not_found;
    }
}

int32_t transfer_error(int reason) {
    return reason == EACCES || reason == EPERM ? error::permission_denied : error::path_file_access;
}

void close_descriptor(int fd) {
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    ::close(fd);
}

}  // namespace

FileTable::~FileTable() { close_all_files(); }

bool FileTable::is_bound(int32_t number) const { return numbers_.count(number) != 0; }

int64_t FileTable::file_position(int32_t number) const {
    const auto it = numbers_.find(number);
    return it == numbers_.end() ? -1 : static_cast<int64_t>(it->second.position);
}

FileTable::Bound* FileTable::bound(int32_t number) {
    const auto it = numbers_.find(number);
    return it == numbers_.end() ? nullptr : &it->second;
}

FileTable::Bound& FileTable::bind(int32_t number, int fd, FileMode mode) {
    try {
        Bound& b = numbers_[number];
        b.fd = fd;
        b.mode = mode;
        return b;
    } catch (const std::bad_alloc&) {
        close_descriptor(fd);
        errors_.out_of_storage(StorageKind::file_table);
    }
}

void FileTable::open_file_number(std::string_view path, FileMode mode, int32_t number) {
    if (errors_.error_pending()) return;
    if (number < 1) return errors_.raise_runtime_error(error::bad_file_name_or_number);
    if (mode != FileMode::input && mode != FileMode::output)
        return errors_.raise_runtime_error(error::illegal_function_call);
    if (is_bound(number)) return errors_.raise_runtime_error(file_already_open);
    // A NUL would silently cut the name short and open some other file.
    if (path.find('\0') != std::string_view::npos)
        return errors_.raise_runtime_error(error::bad_file_name_or_number);

    std::string name;
    try {
        name.assign(path);
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::text);
    }

    // Non-blocking, so that a named pipe in place of a file cannot hang the open.
    constexpr int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat st {};
    if (mode == FileMode::input) {
        const int fd = open_retrying(name.c_str(), O_RDONLY | common);
        if (fd < 0) return errors_.raise_runtime_error(open_error(errno, name));
        if (::fstat(fd, &st) != 0) {
            const int reason = errno;
            close_descriptor(fd);
            return errors_.raise_runtime_error(open_error(reason, name));
        }
        if (S_ISDIR(st.st_mode)) {
            close_descriptor(fd);
            return errors_.raise_runtime_error(open_error(EISDIR, name));
        }
        Bound& file = bind(number, fd, mode);
        // A Ctrl+Z as the very first byte makes the file read as empty. The position stays 0.
        if (st.st_size >= 1) {
            unsigned char first = 0;
            ssize_t got;
            do got = ::pread(fd, &first, 1, 0);
            while (got < 0 && errno == EINTR);
            if (got < 0) return errors_.raise_runtime_error(transfer_error(errno));
            if (got == 1 && first == ctrl_z) file.at_end = true;
        }
        return;
    }

    int fd = open_retrying(name.c_str(), O_WRONLY | O_CREAT | common);
    if (fd < 0) return errors_.raise_runtime_error(open_error(errno, name));
    if (::fstat(fd, &st) != 0) {
        const int reason = errno;
        close_descriptor(fd);
        return errors_.raise_runtime_error(open_error(reason, name));
    }
    // Only a file that holds something is opened again emptied; a new or empty file is left
    // untouched.
    if (st.st_size >= 1) {
        close_descriptor(fd);
        fd = open_retrying(name.c_str(), O_WRONLY | O_TRUNC | common);
        if (fd < 0) return errors_.raise_runtime_error(open_error(errno, name));
    }
    bind(number, fd, mode);
}

int FileTable::read_file_byte(Bound& file) {
    unsigned char byte = 0;
    ssize_t got;
    do got = ::pread(file.fd, &byte, 1, static_cast<off_t>(file.position));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        errors_.raise_runtime_error(transfer_error(errno));
        return failed_result;
    }
    if (got == 0 || byte == ctrl_z) {
        // The position stays on a Ctrl+Z, so every later read meets it again.
        file.at_end = true;
        return at_end_result;
    }
    file.at_end = false;
    ++file.position;
    return byte;
}

void FileTable::finish_line_end(Bound& file, int terminator) {
    const int next = read_file_byte(file);
    if (next < 0) return;
    if ((terminator == cr && next == lf) || (terminator == lf && next == cr)) {
        // One line end of two bytes. Look one byte further so that the end-of-file test knows
        // at once whether the file ends right after this line.
        if (read_file_byte(file) < 0) return;
    }
    --file.position;  // the byte looked at stays unread
}

void FileTable::input_string_field_from_file(int32_t number, std::string& destination) {
    if (errors_.error_pending()) return;
    Bound* const file = bound(number);
    if (!file) return errors_.raise_runtime_error(error::bad_file_name_or_number);

    int byte;
    do byte = read_file_byte(*file);
    while (is_blank(byte));
    if (byte == failed_result) return;
    if (byte == at_end_result) {
        destination.clear();
        return errors_.raise_runtime_error(error::input_past_end);
    }

    std::string field;
    int terminator = at_end_result;
    try {
        if (byte == quote) {
            for (byte = read_file_byte(*file); byte >= 0 && byte != quote; byte = read_file_byte(*file))
                field.push_back(static_cast<char>(byte));
            if (byte == failed_result) return;
            if (byte == quote) {
                // Whatever follows the closing quote up to the field's end is dropped.
                do byte = read_file_byte(*file);
                while (byte >= 0 && !ends_plain_field(byte));
                if (byte == failed_result) return;
            }
            terminator = byte;
        } else {
            for (; byte >= 0 && !ends_plain_field(byte); byte = read_file_byte(*file))
                field.push_back(static_cast<char>(byte));
            if (byte == failed_result) return;
            terminator = byte;
            while (!field.empty() && is_blank(static_cast<unsigned char>(field.back()))) field.pop_back();
        }
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::text);
    }

    // A failure while looking past the line end is raised, but the field has been read whole.
    if (terminator == cr || terminator == lf) finish_line_end(*file, terminator);
    destination.swap(field);
}

int32_t FileTable::file_at_end(int32_t number) {
    Bound* const file = bound(number);
    if (!file) {
        errors_.raise_runtime_error(error::bad_file_name_or_number);
        return 0;
    }
    if (file->at_end) return -1;
    // The size is asked each time: another process may be writing the file meanwhile.
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) {
        errors_.raise_runtime_error(transfer_error(errno));
        return 0;
    }
    return file->position >= static_cast<uint64_t>(st.st_size) ? -1 : 0;
}

bool FileTable::write_bytes(Bound& file, const char* data, size_t size) {
    // write(2) may take part of the bytes and be called again for the rest; a call that takes
    // nothing or fails ends the line there, leaving what was taken in the file.
    while (size > 0) {
        const ssize_t took = ::write(file.fd, data, size);
        if (took < 0 && errno == EINTR) continue;
        if (took <= 0) {
            errors_.raise_runtime_error(took < 0 ? transfer_error(errno) : error::path_file_access);
            return false;
        }
        file.position += static_cast<uint64_t>(took);
        data += took;
        size -= static_cast<size_t>(took);
    }
    return true;
}

void FileTable::print_string_to_file(int32_t number, std::string_view text) {
    if (errors_.error_pending()) return;
    Bound* const file = bound(number);
    if (!file) return errors_.raise_runtime_error(error::bad_file_name_or_number);
    if (!write_bytes(*file, text.data(), text.size())) return;
    write_bytes(*file, "\r\n", 2);
}

void FileTable::close_file_number(int32_t number) {
    if (errors_.error_pending()) return;
    const auto it = numbers_.find(number);
    if (it == numbers_.end()) return;
    close_descriptor(it->second.fd);
    numbers_.erase(it);
}

void FileTable::close_all_files() {
    for (auto& [number, file] : numbers_) close_descriptor(file.fd);
    numbers_.clear();
}

}  // namespace tav
