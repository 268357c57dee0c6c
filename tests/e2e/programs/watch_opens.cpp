// Prints one line per opening of a file in the given folders, as "<milliseconds since the
// epoch> <folder>/<name>", flushed at once, after a first line "ready" once every watch is in
// place. The end-to-end tests count passes of the tool with it: the selected tile's picture is
// read again every 100 passes, and after every key.
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: watch_opens FOLDER...\n");
        return 2;
    }
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        std::perror("watch_opens: inotify_init1");
        return 1;
    }
    std::map<int, std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const int wd = inotify_add_watch(fd, argv[i], IN_OPEN);
        if (wd < 0) {
            std::perror(argv[i]);
            return 1;
        }
        folders[wd] = argv[i];
    }
    std::printf("ready\n");
    std::fflush(stdout);

    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return got == 0 ? 0 : 1;
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && !(event->mask & IN_ISDIR))
                std::printf("%lld %s/%s\n", now, folders[event->wd].c_str(), event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (std::fflush(stdout) != 0) return 0;
    }
}
