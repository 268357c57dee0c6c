#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace tav {
namespace {

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

// UINT64_MAX stands for "not set".
std::atomic<uint64_t> figure_for_tests{unlimited};

// The first number of a file, or nothing when it cannot be read ("max" reads as nothing too).
std::optional<uint64_t> read_number(const std::string& path) {
    std::ifstream in(path);
    uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

uint64_t mem_available() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemAvailable:") return kib * 1024;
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

// Room under one group's limit and under each of its ancestors' limits.
uint64_t group_room(const std::string& root, std::string path, const char* limit_file, const char* usage_file) {
    uint64_t room = unlimited;
    for (;;) {
        const std::string dir = root + path;
        const auto limit = read_number(dir + "/" + limit_file);
        const auto usage = read_number(dir + "/" + usage_file);
        if (limit && usage) room = std::min(room, *limit > *usage ? *limit - *usage : 0);
        if (path.empty() || path == "/") break;
        const size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return room;
}

uint64_t control_group_room() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    uint64_t room = unlimited;
    while (std::getline(in, line)) {
        // "id:controllers:path"; the unified hierarchy has id 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            room = std::min(room, group_room("/sys/fs/cgroup", path, "memory.max", "memory.current"));
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            // Inside a container the group's own folder is often the mount's root.
            room = std::min(room, group_room("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
            room = std::min(room, group_room("/sys/fs/cgroup/memory", "", "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
        }
    }
    return room;
}

}  // namespace

uint64_t usable_memory() {
    const uint64_t set = figure_for_tests.load(std::memory_order_relaxed);
    if (set != unlimited) return set;
    return std::min({mem_available(), address_space_room(), control_group_room()});
}

void set_usable_memory_for_tests(std::optional<uint64_t> bytes) {
    figure_for_tests.store(bytes.value_or(unlimited), std::memory_order_relaxed);
}

}  // namespace tav
