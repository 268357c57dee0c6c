// Numbered text files over POSIX descriptors. Nothing is locked and nothing is kept between
// operations: a field input reads with pread at the number's position, in blocks that grow
// while the field goes on, and forgets what it read beyond its field when it returns; each text
// written is handed to write(2) at once, so other processes see a line as soon as its write
// returns.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#include "platform/paths.h"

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

// Non-blocking, so that a named pipe in place of a file cannot hang the open.
constexpr int common_flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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

bool is_device(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode); }

// A field input reads ahead in blocks that start small, so that a short field costs little,
// and grow fourfold while the field goes on.
constexpr size_t first_read = 256;
constexpr size_t largest_read = size_t{1} << 16;

// The file that a path names once its symbolic links are followed: a save replaces that file,
// so the link itself stays a link. The path itself when the links cannot be followed.
std::string link_target(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') target = parent_folder(current) + "/" + target;
        current = target;
    }
    return path;
}

// A new file beside `path`, for the lines of a save until they are all written. Made with the
// permission bits a new file gets, so that a file that did not exist turns out as if written
// directly. -1 when the folder takes no new file.
int make_temporary(const std::string& path, std::string& made) {
    static std::atomic<unsigned> counter{0};
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = folder + "." + base + ".saving-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        const int fd = open_retrying(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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
        name = native_path(path);
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::text);
    }

    // A device is no text file: /dev/zero would give one endless field, and opening some
    // devices does something by itself. Refused before it is opened.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && is_device(st)) return errors_.raise_runtime_error(error::device_unavailable);

    if (mode == FileMode::output) return open_for_output(number, name);

    const int fd = open_retrying(name.c_str(), O_RDONLY | common_flags);
    if (fd < 0) return errors_.raise_runtime_error(open_error(errno, name));
    if (::fstat(fd, &st) != 0) {
        const int reason = errno;
        close_descriptor(fd);
        return errors_.raise_runtime_error(open_error(reason, name));
    }
    if (S_ISDIR(st.st_mode) || is_device(st)) {
        close_descriptor(fd);
        return errors_.raise_runtime_error(S_ISDIR(st.st_mode) ? open_error(EISDIR, name) : error::device_unavailable);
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
}

// Writing: the file is created when it does not exist and emptied when it does. A regular file
// is not emptied at once, though: the lines go to a temporary file beside it, which takes its
// place at the close only when every line was written, so a save that fails half way, or that
// the end of the tool cuts short, leaves the previous file as it was. Where that cannot be done
// with the file's owner and permission bits kept, or several names share the file, or the
// folder takes no new file, the file is emptied and written in place.
void FileTable::open_for_output(int32_t number, const std::string& name) {
    const std::string target = link_target(name);
    struct stat st {};
    // Opened first as it is, so that a file we may not write is refused as the open refuses it.
    int fd = open_retrying(target.c_str(), O_WRONLY | common_flags);
    if (fd < 0 && errno != ENOENT) return errors_.raise_runtime_error(open_error(errno, target));
    const bool exists = fd >= 0;
    if (exists && ::fstat(fd, &st) != 0) {
        const int reason = errno;
        close_descriptor(fd);
        return errors_.raise_runtime_error(open_error(reason, target));
    }
    if (exists && is_device(st)) {
        close_descriptor(fd);
        return errors_.raise_runtime_error(error::device_unavailable);
    }

    if (!exists || (S_ISREG(st.st_mode) && st.st_nlink == 1)) {
        std::string temporary;
        const int temp_fd = make_temporary(target, temporary);
        if (temp_fd >= 0) {
            bool faithful = true;
            if (exists) {
                faithful = ::fchmod(temp_fd, st.st_mode & 07777) == 0;
                struct stat made {};
                if (faithful && ::fstat(temp_fd, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
                    faithful = ::fchown(temp_fd, st.st_uid, st.st_gid) == 0;
            }
            if (faithful) {
                if (exists) close_descriptor(fd);
                Bound& file = bind(number, temp_fd, FileMode::output);
                try {
                    file.temporary = std::move(temporary);
                    file.replaces = target;
                } catch (const std::bad_alloc&) {
                    errors_.out_of_storage(StorageKind::file_table);
                }
                return;
            }
            close_descriptor(temp_fd);
            ::unlink(temporary.c_str());
        }
    }

    if (!exists) {
        fd = open_retrying(target.c_str(), O_WRONLY | O_CREAT | common_flags);
        if (fd < 0) return errors_.raise_runtime_error(open_error(errno, target));
        if (::fstat(fd, &st) != 0) {
            const int reason = errno;
            close_descriptor(fd);
            return errors_.raise_runtime_error(open_error(reason, target));
        }
    }
    // Only a file that holds something is opened again emptied; a new or empty file is left
    // untouched.
    if (st.st_size >= 1) {
        close_descriptor(fd);
        fd = open_retrying(target.c_str(), O_WRONLY | O_TRUNC | common_flags);
        if (fd < 0) return errors_.raise_runtime_error(open_error(errno, target));
    }
    bind(number, fd, FileMode::output);
}

int FileTable::read_file_byte(Bound& file, ReadAhead& ahead) {
    if (file.position < ahead.start || file.position - ahead.start >= ahead.length) {
        if (ahead.next_read == 0) ahead.next_read = first_read;
        if (block_.size() < ahead.next_read) {
            try {
                block_.resize(ahead.next_read);
            } catch (const std::bad_alloc&) {
                errors_.out_of_storage(StorageKind::text);
            }
        }
        ssize_t got;
        do got = ::pread(file.fd, block_.data(), ahead.next_read, static_cast<off_t>(file.position));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            errors_.raise_runtime_error(transfer_error(errno));
            return failed_result;
        }
        ahead.start = file.position;
        ahead.length = static_cast<size_t>(got);
        ahead.next_read = std::min(ahead.next_read * 4, largest_read);
        if (got == 0) {
            file.at_end = true;
            return at_end_result;
        }
    }
    const unsigned char byte = block_[file.position - ahead.start];
    if (byte == ctrl_z) {
        // The position stays on a Ctrl+Z, so every later read meets it again.
        file.at_end = true;
        return at_end_result;
    }
    file.at_end = false;
    ++file.position;
    return byte;
}

void FileTable::finish_line_end(Bound& file, ReadAhead& ahead, int terminator) {
    const int next = read_file_byte(file, ahead);
    if (next < 0) return;
    if ((terminator == cr && next == lf) || (terminator == lf && next == cr)) {
        // One line end of two bytes. Look one byte further so that the end-of-file test knows
        // at once whether the file ends right after this line.
        if (read_file_byte(file, ahead) < 0) return;
    }
    --file.position;  // the byte looked at stays unread
}

void FileTable::input_string_field_from_file(int32_t number, std::string& destination) {
    if (errors_.error_pending()) return;
    Bound* const file = bound(number);
    if (!file) return errors_.raise_runtime_error(error::bad_file_name_or_number);
    // What this input reads ahead serves only this input: the next one reads the file again,
    // so a change made meanwhile by another program is seen as it would be byte by byte.
    ReadAhead ahead;

    int byte;
    do byte = read_file_byte(*file, ahead);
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
            for (byte = read_file_byte(*file, ahead); byte >= 0 && byte != quote; byte = read_file_byte(*file, ahead))
                field.push_back(static_cast<char>(byte));
            if (byte == failed_result) return;
            if (byte == quote) {
                // Whatever follows the closing quote up to the field's end is dropped.
                do byte = read_file_byte(*file, ahead);
                while (byte >= 0 && !ends_plain_field(byte));
                if (byte == failed_result) return;
            }
            terminator = byte;
        } else {
            for (; byte >= 0 && !ends_plain_field(byte); byte = read_file_byte(*file, ahead))
                field.push_back(static_cast<char>(byte));
            if (byte == failed_result) return;
            terminator = byte;
            while (!field.empty() && is_blank(static_cast<unsigned char>(field.back()))) field.pop_back();
        }
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::text);
    }

    // A failure while looking past the line end is raised, but the field has been read whole.
    if (terminator == cr || terminator == lf) finish_line_end(*file, ahead, terminator);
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
            file.incomplete = true;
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
    Bound* const file = bound(number);
    if (errors_.error_pending()) {
        // A line left out is a line missing from the new file just as a line that failed.
        if (file) file->incomplete = true;
        return;
    }
    if (!file) return errors_.raise_runtime_error(error::bad_file_name_or_number);
    if (!write_bytes(*file, text.data(), text.size())) return;
    write_bytes(*file, "\r\n", 2);
}

int32_t FileTable::release(Bound& file, bool keep_written) {
    if (file.temporary.empty()) {
        close_descriptor(file.fd);
        return 0;
    }
    // The new contents replace the old file only once they are all on the disk; otherwise the
    // temporary file goes and the old file stays.
    bool replaced = false;
    int reason = 0;
    if (keep_written && !file.incomplete) {
        if (::fsync(file.fd) != 0) reason = errno;
        close_descriptor(file.fd);
        if (reason == 0 && ::rename(file.temporary.c_str(), file.replaces.c_str()) != 0) reason = errno;
        replaced = reason == 0;
    } else {
        close_descriptor(file.fd);
    }
    if (!replaced) ::unlink(file.temporary.c_str());
    return reason == 0 ? 0 : error::path_file_access;
}

void FileTable::close_file_number(int32_t number) {
    if (errors_.error_pending()) return;
    const auto it = numbers_.find(number);
    if (it == numbers_.end()) return;
    const int32_t failure = release(it->second, true);
    numbers_.erase(it);
    if (failure != 0) errors_.raise_runtime_error(failure);
}

void FileTable::close_all_files() {
    for (auto& [number, file] : numbers_) release(file, false);
    numbers_.clear();
}

}  // namespace tav
