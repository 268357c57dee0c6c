// Placeholder until the numbered files land.
#include "platform/files.h"

#include <unistd.h>

namespace tav {
FileTable::~FileTable() { close_all_files(); }
void FileTable::close_all_files() {
    for (auto& b : numbers_)
        if (b.fd >= 0) ::close(b.fd), b.fd = -1;
}
}  // namespace tav
