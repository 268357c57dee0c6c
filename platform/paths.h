#pragma once
// Paths as the tool writes them: "/" and "\" both separate folders, so that tile sets made on
// Windows load unchanged. Every "\" becomes "/" before a file is opened.
#include <string>
#include <string_view>

namespace tav {

inline std::string native_path(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace tav
