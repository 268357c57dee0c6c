// Numbered text files over POSIX descriptors. No file the editor names is ever locked (only a
// save's own temporary file is, while it is written) and nothing is kept between operations: a
// field input reads with pread at the number's position, in blocks that grow while the field
// goes on, and forgets what it read beyond its field when it returns; each text written is
// handed to write(2) at once, so other processes see a line as soon as its write returns.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#include "platform/ending_signals.h"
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

// What one look at the file a save writes gives when the file changed under the look.
constexpr int32_t look_again = -1;

// How long a write into a full pipe waits at a time before it looks whether the tool is to end.
constexpr int room_wait_ms = 10;

// Once open, a file that is read, or a plain file that is written, is read and written as any
// file is, waiting when it must. A pipe that is written stays non-blocking: it may wait for its
// reader for ever, and the wait is made in slices (FileTable::wait_for_room).
void make_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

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
    case ENOSPC:  // no room for a new file: no inode or no quota left
    case EDQUOT:
    case EIO:
    case EAGAIN:  // the file kept changing under a save that looked at it again and again
        return error::path_file_access;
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

// Whether a failure to make a save's temporary file says that the folder refuses new files to
// this user (or a name as long as the temporary file's): only then is the file written in place.
// Any other failure (no inode or no quota left, a failing disk) is the save's own: writing in
// place would empty the old file and then most likely fail as well.
bool folder_refuses_new_files(int reason) {
    return reason == EACCES || reason == EPERM || reason == EROFS || reason == ENAMETOOLONG;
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

void close_descriptor(int fd) {
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    ::close(fd);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A save writes its lines to a file named ".<name>.saving-<process>-<count>" beside the file
// <name> it replaces, and holds an exclusive lock on it from its creation until it has been put
// in place or removed. A file of that pattern whose lock can be taken is written by no one any
// more: its save was killed outright.
std::string temporary_prefix(const std::string& base) { return "." + base + ".saving-"; }

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_temporary_name(std::string_view name, const std::string& prefix) {
    if (name.substr(0, prefix.size()) != prefix) return false;
    const std::string_view numbers = name.substr(prefix.size());
    const auto dash = numbers.find('-');
    return dash != std::string_view::npos && all_digits(numbers.substr(0, dash)) && all_digits(numbers.substr(dash + 1));
}

// The lock that marks a new temporary file as being written, taken before anything is written to
// it. False when another save, sweeping, took it first: that save removes the file.
bool claim_temporary(int fd, const std::string& name) {
    int locked;
    do locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    // Where files take no locks at all, no sweep can take one either, and none removes the file.
    if (locked != 0 && errno == EWOULDBLOCK) return false;
    // A sweep may have taken the lock, removed the file and let go in the moment before ours:
    // the name must still be this file.
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && held.st_nlink >= 1 && ::lstat(name.c_str(), &named) == 0 && same_file(held, named);
}

// Removes the temporary files of saves of `path` that were killed outright. Only plain files of
// exactly the pattern are looked at, through no link; each is removed while this process holds
// its lock and only when its name still names the file locked, so that a save still writing
// (which holds the lock) loses nothing.
void remove_abandoned_temporaries(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string prefix = temporary_prefix(slash == std::string::npos ? path : path.substr(slash + 1));
    DIR* const folder = ::opendir(parent_folder(path).c_str());
    if (!folder) return;
    const int at = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const char* const name = entry->d_name;
        if (!is_temporary_name(name, prefix)) continue;
        struct stat named {}, opened {};
        if (::fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) continue;
        const int fd = ::openat(at, name, O_WRONLY | O_NOFOLLOW | common_flags);
        if (fd < 0) continue;
        if (::fstat(fd, &opened) == 0 && same_file(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named))
            ::unlinkat(at, name, 0);
        close_descriptor(fd);  // lets go of the lock
    }
    ::closedir(folder);
}

}  // namespace

FileTable::~FileTable() { close_all_files(); }

bool FileTable::is_bound(int32_t number) const { return numbers_.count(number) != 0; }

bool FileTable::read_failed(int32_t number) const {
    const auto it = numbers_.find(number);
    return it != numbers_.end() && it->second.read_failed;
}

bool FileTable::fails_for_test(FileStep step) {
    if (!test_hook) return false;
    const int reason = test_hook(step);
    if (reason == 0) return false;
    errno = reason;
    return true;
}

void FileTable::let_go_of_signals(HeldSignal then) {
    if (let_go_of_ending_signals(then)) errors_.close_request.store(true, std::memory_order_release);
}

void FileTable::let_go_of_signals(Bound& file, HeldSignal then) {
    if (!file.holds_signals) return;
    file.holds_signals = false;
    let_go_of_signals(then);
}

void FileTable::give_up_save(Bound& file) {
    file.incomplete = true;
    if (!file.temporary.empty()) {
        ::unlink(file.temporary.c_str());  // still locked as ours
        file.temporary.clear();
    }
    let_go_of_signals(file, HeldSignal::end_now);
}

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
    make_blocking(fd);
    Bound& file = bind(number, fd, mode);
    // A Ctrl+Z as the very first byte makes the file read as empty. The position stays 0.
    if (st.st_size >= 1) {
        unsigned char first = 0;
        const ssize_t got = read_at(file, &first, 1, 0);
        if (got < 0) return errors_.raise_runtime_error(transfer_error(errno));
        if (got == 1 && first == ctrl_z) file.at_end = true;
    }
}

// A new file beside `path`, for the lines of a save until they are all written, locked as being
// written. Made with the permission bits a new file gets, so that a file that did not exist
// turns out as if written directly.
int FileTable::make_temporary(const std::string& path, std::string& made) {
    static std::atomic<unsigned> counter{0};
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string prefix = temporary_prefix(slash == std::string::npos ? path : path.substr(slash + 1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = folder + prefix + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        const int fd = fails_for_test(FileStep::make_temporary)
                           ? -1
                           : open_retrying(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno != EEXIST) return -1;
        if (fd >= 0 && claim_temporary(fd, made)) return fd;
        if (fd >= 0) close_descriptor(fd);
    }
    errno = EEXIST;
    return -1;
}

// Opens the file a save writes, as it is, so that a file we may not write is refused as the
// open refuses it, and makes sure that the descriptor holds the file the name names now: another
// program may rename a file over it, or remove it, between the open and the look. Such a file
// is looked at again, since whatever is decided must hold for the very file written. -1 with
// errno when it cannot be opened (ENOENT: there is none).
int FileTable::open_named_file(const std::string& target, struct stat& st) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open_retrying(target.c_str(), O_WRONLY | common_flags);
        if (fd >= 0 && fails_for_test(FileStep::opened_for_output)) {
            const int reason = errno;
            close_descriptor(fd);
            errno = reason;
            fd = -1;
        }
        if (fd < 0) return -1;
        struct stat named {};
        if (::fstat(fd, &st) != 0) {
            const int reason = errno;
            close_descriptor(fd);
            errno = reason;
            return -1;
        }
        if (st.st_nlink > 0 && ::stat(target.c_str(), &named) == 0 && same_file(st, named)) return fd;
        close_descriptor(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Writing: the file is created when it does not exist and emptied when it does. A regular file
// is not emptied at once, though: the lines go to a temporary file beside it, which takes its
// place at the close only when every line was written, so a save that fails half way, or that
// the end of the tool cuts short, leaves the previous file as it was. Where that cannot be done
// with the file's owner and permission bits kept, or several names share the file, or the
// folder refuses new files, the very file opened is emptied and written in place.
void FileTable::open_for_output(int32_t number, const std::string& name) {
    // The ending signals are held from the first look at the file on (no open here waits, not
    // even a pipe's), and let go again once a pipe is bound: it may wait for its reader for as
    // long as it likes, and nothing of it can be left half written.
    hold_ending_signals();
    int32_t outcome = look_again;
    for (int attempt = 0; attempt < 100 && outcome == look_again; ++attempt) outcome = open_output_once(number, name);
    if (outcome == 0) return;
    errors_.raise_runtime_error(outcome == look_again ? open_error(EAGAIN, name) : outcome);
    // The save failed before it began: a signal that came meanwhile ends the process now, not
    // once the box about the failure has been answered.
    let_go_of_signals(HeldSignal::end_now);
}

int32_t FileTable::open_output_once(int32_t number, const std::string& name) {
    const std::string target = link_target(name);
    struct stat st {};
    int fd = open_named_file(target, st);
    if (fd < 0 && errno != ENOENT) return open_error(errno, target);
    const bool exists = fd >= 0;
    const auto refuse = [&](int32_t error) {
        if (fd >= 0) close_descriptor(fd);
        return error;
    };
    if (exists && is_device(st)) return refuse(error::device_unavailable);

    remove_abandoned_temporaries(target);
    if (!exists || (S_ISREG(st.st_mode) && st.st_nlink == 1)) {
        std::string temporary;
        const int temp_fd = make_temporary(target, temporary);
        if (temp_fd < 0 && !folder_refuses_new_files(errno)) return refuse(open_error(errno, temporary));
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
                file.holds_signals = true;
                try {
                    file.temporary = std::move(temporary);
                    file.replaces = target;
                } catch (const std::bad_alloc&) {
                    errors_.out_of_storage(StorageKind::file_table);
                }
                return 0;
            }
            ::unlink(temporary.c_str());  // while it is still locked as ours
            close_descriptor(temp_fd);
        }
    }

    if (!exists) {
        // Nothing was there at the look, so only a file made now is the save's own. Whatever
        // another program put there in between (a file with its contents, a link to another file
        // or to a device, a pipe) is looked at again as a file replaced under the look is:
        // opened as it stands, it would be emptied or written unseen.
        fd = open_retrying(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | common_flags);
        if (fd < 0) return errno == EEXIST ? look_again : open_error(errno, target);
        if (::fstat(fd, &st) != 0) return refuse(open_error(errno, target));
    }
    // Only a file that holds something is emptied; a new or empty file is left untouched.
    if (S_ISREG(st.st_mode) && st.st_size >= 1 && ::ftruncate(fd, 0) != 0) return refuse(transfer_error(errno));
    if (S_ISREG(st.st_mode)) make_blocking(fd);
    Bound& file = bind(number, fd, FileMode::output);
    file.holds_signals = S_ISREG(st.st_mode);
    try {
        file.replaces = target;
    } catch (const std::bad_alloc&) {
        errors_.out_of_storage(StorageKind::file_table);
    }
    if (!file.holds_signals) let_go_of_signals(HeldSignal::ask_for_the_end);
    return 0;
}

ssize_t FileTable::read_at(Bound& file, void* buffer, size_t size, uint64_t position) {
    ssize_t got;
    do got = fails_for_test(FileStep::read) ? -1 : ::pread(file.fd, buffer, size, static_cast<off_t>(position));
    while (got < 0 && errno == EINTR);
    if (got < 0) file.read_failed = true;
    return got;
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
        const ssize_t got = read_at(file, block_.data(), ahead.next_read, file.position);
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

bool FileTable::wait_for_room(const Bound& file) {
    for (;;) {
        if (errors_.stop_signal.load(std::memory_order_acquire)) return false;
        pollfd room{file.fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, room_wait_ms);
        // Room, or a failure (a reader gone) that the next write reports.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    }
}

bool FileTable::write_bytes(Bound& file, const char* data, size_t size) {
    // write(2) may take part of the bytes and be called again for the rest; a call that takes
    // nothing or fails ends the line there, leaving what was taken in the file.
    while (size > 0) {
        const ssize_t took = fails_for_test(FileStep::write) ? -1 : ::write(file.fd, data, size);
        if (took < 0 && errno == EINTR) continue;
        if (took < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for_room(file)) continue;
            // The tool is ending: the line stays unfinished, and no box is due.
            file.incomplete = true;
            return false;
        }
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
        if (file) give_up_save(*file);
        return;
    }
    if (!file) return errors_.raise_runtime_error(error::bad_file_name_or_number);
    const uint64_t line_start = file->position;
    if (write_bytes(*file, text.data(), text.size()) && write_bytes(*file, "\r\n", 2)) return;
    // A file written in place keeps whole lines only: the part of this line that fitted would
    // read back as the fields of a cell that was never written.
    struct stat st {};
    if (file->temporary.empty() && ::fstat(file->fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(file->fd, static_cast<off_t>(line_start)) == 0 &&
        ::lseek(file->fd, static_cast<off_t>(line_start), SEEK_SET) >= 0)
        file->position = line_start;
    give_up_save(*file);
}

int FileTable::sync_folder(const std::string& folder) {
    const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;  // a folder we may not read cannot be synced: nothing more can be done
    const int reason = fails_for_test(FileStep::sync_folder) || ::fsync(fd) != 0 ? errno : 0;
    close_descriptor(fd);
    return reason == EINVAL ? 0 : reason;  // EINVAL: a file system without anything to sync there
}

int32_t FileTable::release(Bound& file, bool keep_written) {
    // The new contents replace the old file only once they are all on the disk, and the folder
    // that names them too: until then a power cut can bring the old file back. Otherwise the
    // temporary file goes and the old file stays. The descriptor, and with it the lock that
    // keeps other saves from taking the file for abandoned, is let go only after either.
    int reason = 0;
    if (!file.temporary.empty()) {
        bool replaced = false;
        if (keep_written && !file.incomplete) {
            if (::fsync(file.fd) != 0) reason = errno;
            if (reason == 0 && ::rename(file.temporary.c_str(), file.replaces.c_str()) != 0) reason = errno;
            replaced = reason == 0;
            if (replaced) reason = sync_folder(parent_folder(file.replaces));
        }
        if (!replaced) ::unlink(file.temporary.c_str());
    } else if (keep_written && file.mode == FileMode::output && !file.incomplete) {
        // A file written in place holds the save only while its name still names it: another
        // program may have removed it meanwhile, or renamed its own file over the name (the
        // file written then lives on under its other name only). Looked at once the last line
        // is written, so that whatever came before is seen, and what comes after is a change
        // made to a saved file.
        struct stat st {}, named {};
        if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_nlink == 0 || ::stat(file.replaces.c_str(), &named) != 0 || !same_file(st, named)))
            reason = ENOENT;
    }
    close_descriptor(file.fd);
    let_go_of_signals(file, keep_written && reason != 0 ? HeldSignal::end_now : HeldSignal::ask_for_the_end);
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
