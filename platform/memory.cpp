#include "platform/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace tav {
namespace {

// The figure is asked for right after a decoder ran out of memory, so nothing here allocates:
// files are read into buffers on the stack, and paths are put together there.

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

// UINT64_MAX stands for "not set".
std::atomic<uint64_t> figure_for_tests{unlimited};

// The start of a file, at most `room` - 1 bytes of it, ended by a NUL; empty when it cannot be read.
std::string_view read_start(const char* path, char* buffer, size_t room) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    size_t done = 0;
    while (done + 1 < room) {
        const ssize_t n = ::read(fd, buffer + done, room - 1 - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    buffer[done] = '\0';
    return {buffer, done};
}

// The number at the start of `text` after blanks, moving past it; nothing when there is none or
// it does not fit in 64 bits ("max" is no number either).
std::optional<uint64_t> take_number(std::string_view& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
    const size_t first = at;
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const auto digit = static_cast<uint64_t>(text[at] - '0');
        if (value > (unlimited - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (at == first) return std::nullopt;
    text.remove_prefix(at);
    return value;
}

// The first number of a file.
std::optional<uint64_t> read_number(const char* path) {
    char buffer[64];
    std::string_view text = read_start(path, buffer, sizeof buffer);
    return take_number(text);
}

uint64_t mem_available() {
    char buffer[8192];
    const std::string_view info = read_start("/proc/meminfo", buffer, sizeof buffer);
    constexpr std::string_view key = "MemAvailable:";
    for (size_t at = 0; at < info.size();) {
        const size_t end = std::min(info.find('\n', at), info.size());
        std::string_view line = info.substr(at, end - at);
        if (line.substr(0, key.size()) == key) {
            line.remove_prefix(key.size());
            const auto kib = take_number(line);
            return kib && *kib <= unlimited / 1024 ? *kib * 1024 : unlimited;
        }
        at = end + 1;
    }
    return unlimited;
}

uint64_t address_space_room() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    const auto pages = read_number("/proc/self/statm");  // first field: the whole address space
    const uint64_t used = pages ? *pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// A path put together from parts on the stack; one that does not fit names no file.
class Path {
public:
    Path() { text_[0] = '\0'; }
    Path& add(std::string_view part) {
        if (fits_ && part.size() < sizeof text_ - length_) {
            std::memcpy(text_ + length_, part.data(), part.size());
            length_ += part.size();
        } else {
            fits_ = false;
        }
        text_[fits_ ? length_ : 0] = '\0';
        return *this;
    }
    const char* c_str() const { return text_; }

private:
    char text_[4096];
    size_t length_ = 0;
    bool fits_ = true;
};

std::optional<uint64_t> read_group_number(std::string_view root, std::string_view group, const char* file) {
    Path path;
    path.add(root).add(group).add("/").add(file);
    return read_number(path.c_str());
}

// Room under one group's limit and under each of its ancestors' limits.
uint64_t group_room(std::string_view root, std::string_view group, const char* limit_file, const char* usage_file) {
    uint64_t room = unlimited;
    for (;;) {
        const auto limit = read_group_number(root, group, limit_file);
        const auto usage = read_group_number(root, group, usage_file);
        if (limit && usage) room = std::min(room, *limit > *usage ? *limit - *usage : 0);
        if (group.empty() || group == "/") break;
        const size_t slash = group.find_last_of('/');
        group = slash == std::string_view::npos ? std::string_view() : group.substr(0, slash);
    }
    return room;
}

// Whether a comma-separated list of controllers names `name`.
bool names_controller(std::string_view controllers, std::string_view name) {
    while (!controllers.empty()) {
        const size_t comma = std::min(controllers.find(','), controllers.size());
        if (controllers.substr(0, comma) == name) return true;
        controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
    return false;
}

uint64_t control_group_room() {
    char buffer[8192];
    const std::string_view groups = read_start("/proc/self/cgroup", buffer, sizeof buffer);
    uint64_t room = unlimited;
    for (size_t at = 0; at < groups.size();) {
        const size_t end = std::min(groups.find('\n', at), groups.size());
        const std::string_view line = groups.substr(at, end - at);
        at = end + 1;
        // "id:controllers:path"; the unified hierarchy has id 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (controllers.empty()) {
            room = std::min(room, group_room("/sys/fs/cgroup", group, "memory.max", "memory.current"));
        } else if (names_controller(controllers, "memory")) {
            // Inside a container the group's own folder is often the mount's root.
            room = std::min(room, group_room("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
            room = std::min(room, group_room("/sys/fs/cgroup/memory", "", "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
        }
    }
    return room;
}

}  // namespace

uint64_t usable_memory() noexcept {
    const uint64_t set = figure_for_tests.load(std::memory_order_relaxed);
    if (set != unlimited) return set;
    return std::min({mem_available(), address_space_room(), control_group_room()});
}

void set_usable_memory_for_tests(std::optional<uint64_t> bytes) {
    figure_for_tests.store(bytes.value_or(unlimited), std::memory_order_relaxed);
}

}  // namespace tav
