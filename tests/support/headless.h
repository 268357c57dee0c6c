#pragma once
// The headless runtime: the program thread's code without a window or threads, with a
// scripted message box that records every box and answers from a queue.
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime.h"

namespace tav::test {

// Thrown where the real program would end the process.
struct ProcessEnded {
    int status;
};

class ThrowingProcess final : public ProcessControl {
public:
    [[noreturn]] void end_process(int status) override { throw ProcessEnded{status}; }
};

struct BoxRecord {
    std::string title;
    std::string text;
    BoxButtons buttons;
};

class ScriptedMessageBox final : public MessageBox {
public:
    BoxAnswer show(const std::string& title, const std::string& text, BoxButtons buttons) override;

    std::vector<BoxRecord> shown;
    // Answers in order; once they run out, `fallback` (Yes, or OK for an OK box). After
    // `limit` boxes every Yes/No box is answered No, so that an endless cascade ends.
    std::deque<BoxAnswer> answers;
    BoxAnswer fallback = BoxAnswer::yes;
    size_t limit = 10000;
    std::function<void(const BoxRecord&)> on_show;
};

// One error dialog as (error number, line); {0, 0} for a box that is not an error dialog.
struct Dialog {
    unsigned number;
    unsigned line;
    bool operator==(const Dialog&) const = default;
};
std::vector<Dialog> dialogs(const ScriptedMessageBox& box);
std::string describe(const std::vector<Dialog>& dialogs);

struct Headless {
    ScriptedMessageBox box;
    ThrowingProcess process;
    Runtime rt{box, process, false};
};

// Runs `work` on a thread that obeys permission bits even when the tests run as root: the
// capabilities that override them are dropped for that thread alone. False when they could not
// be dropped (then `work` has not run).
bool run_obeying_permissions(const std::function<void()>& work);

// A fresh folder that becomes the working directory for the test's lifetime.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file (folders made as needed) with exactly these bytes.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace tav::test
