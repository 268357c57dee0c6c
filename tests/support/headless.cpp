/*
 * Implements the scripted message box, the parsing of its recorded boxes into error dialogs, a
 * runner that drops file-permission capabilities for one thread, and a temporary working folder.
 * Each box is recorded before it is answered, so `dialogs` can later turn the record into (number,
 * line) pairs in the same order.
 */
#include "tests/support/headless.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tav::test {

BoxAnswer ScriptedMessageBox::show(const std::string& title, const std::string& text, BoxButtons buttons) {
    shown.push_back({title, text, buttons});
    if (on_show) on_show(shown.back());
    // OK boxes never take an answer from the queue; past `limit` boxes a Yes/No box gets No even
    // while answers remain.
    if (buttons == BoxButtons::ok) return BoxAnswer::ok;
    if (shown.size() > limit) return BoxAnswer::no;
    if (!answers.empty()) {
        const BoxAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    return fallback;
}

std::vector<Dialog> dialogs(const ScriptedMessageBox& box) {
    std::vector<Dialog> out;
    for (const auto& b : box.shown) {
        unsigned number = 0, line = 0;
        // Both patterns must match from the start of the title and the text; anything else yields
        // {0, 0}, keeping one entry per recorded box.
        if (std::sscanf(b.title.c_str(), "Unhandled Error #%u", &number) == 1 &&
            std::sscanf(b.text.c_str(), "Line: %u", &line) == 1)
            out.push_back({number, line});
        else
            out.push_back({0, 0});
    }
    return out;
}

std::string describe(const std::vector<Dialog>& dialogs) {
    std::ostringstream s;
    for (const auto& d : dialogs) s << "(" << d.number << " at " << d.line << ") ";
    return s.str();
}

bool run_obeying_permissions(const std::function<void()>& work) {
    if (::geteuid() != 0) {
        work();
        return true;
    }
    bool dropped = false;
    std::thread thread([&] {
        // Linux capabilities belong to each thread, so changing them on this fresh thread leaves
        // the caller's untouched; pid 0 in the header names the calling thread, and version 3
        // takes two data words.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        // All three capabilities are numbered below 32, so the first data word holds them.
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        if (::syscall(SYS_capset, &header, data) != 0) return;
        dropped = true;
        work();
    });
    thread.join();
    return dropped;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrikel-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the string becomes the new folder's name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing; the previous working directory
    // is restored before the folder is removed.
    std::filesystem::current_path(previous_, ec);
    // Folders made read-only by a test must become writable again to be removed.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::write(const std::string& relative, const std::string& bytes) const {
    // Paths are taken under the folder itself, not under whatever the current working directory
    // is.
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tav::test
