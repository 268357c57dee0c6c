#pragma once
// The runtime object: owns every piece of platform state. The editor receives it by
// reference and calls its parts; nothing in the platform calls the editor.
#include "platform/display.h"
#include "platform/drawing.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/image_files.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace tav {

class Runtime {
public:
    // threaded: the real program, whose housekeeping thread makes the first pictures;
    // headless tests run the program thread's code alone.
    Runtime(MessageBox& box, ProcessControl& process, bool threaded);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    ErrorModel errors;
    ImageTable images;
    Display display;
    Drawing drawing;
    ImageFiles image_files;
    FileTable files;
    Input input;
    TextOutput text;
};

// Sets the calling thread up for the editor: x87 arithmetic with 64-bit significands, no
// floating-point traps.
void prepare_program_thread_arithmetic();

// Turns an arithmetic fault (SIGFPE) into the critical error "Division by zero" of this
// runtime. The editor's own arithmetic never faults.
void install_arithmetic_fault_handler(Runtime& runtime);

}  // namespace tav
