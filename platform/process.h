#pragma once
// Process start and the threads: the executable's folder becomes the working directory, the
// program, timer and housekeeping threads start, then the window is made on the main thread,
// which runs the window event loop for the rest of the process.
#include <functional>

#include "platform/runtime.h"

namespace tav {

using ProgramEntry = std::function<void(Runtime&)>;

// For the whole process: a write beyond the file-size limit or into a pipe whose reader has
// gone fails like any other write, raising its error at its line, instead of ending the
// process by a signal in the middle of a save. Called first thing in main.
void ignore_write_signals();

// Never returns while the window exists; the exit sequence ends the process with status 0.
// Returns 1 when no suitable display mode exists or the window cannot be made.
int run_process(int argc, char** argv, ProgramEntry program);

// The program thread's entry: sets up its arithmetic and the arithmetic-fault handler, runs
// the program and, once the program thread has ended, marks it finished.
void program_thread_entry(Runtime& runtime, const ProgramEntry& program);

// The housekeeping thread: automatic pictures until the first display_frame, the close and
// stop requests, and the exit sequence.
[[noreturn]] void run_housekeeping(Runtime& runtime);

// Makes the folder of the executable the current directory; false when it cannot.
bool enter_executable_folder();

}  // namespace tav
