/*
 * Builds every part of the runtime, handing each the parts it works with, and ends with the start
 * page. It also sets up the program thread's arithmetic: extended x87 precision, rounding to
 * nearest, and floating-point exceptions masked. A SIGFPE handler turns an arithmetic fault into a
 * division-by-zero error.
 */
#include "platform/runtime.h"

#include <fenv.h>
#include <fpu_control.h>
#include <signal.h>

namespace tav {

Runtime::Runtime(MessageBox& box, ProcessControl& process, bool threaded)
    : errors(box, process),
      images(errors),
      display(errors, images, threaded),
      drawing(errors, images),
      image_files(errors, images),
      files(errors),
      input(errors, display, images),
      text(errors, images) {
    display.make_start_page();
}

namespace {
Runtime* fault_runtime = nullptr;
// Only valid once install_arithmetic_fault_handler has set fault_runtime, which it does before
// registering this handler.
void on_arithmetic_fault(int) { fault_runtime->errors.raise_division_by_zero(); }
}  // namespace

void install_arithmetic_fault_handler(Runtime& runtime) {
    fault_runtime = &runtime;
    struct sigaction action {};
    action.sa_handler = on_arithmetic_fault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

void prepare_program_thread_arithmetic() {
    fpu_control_t cw;
    _FPU_GETCW(cw);
    // Each field's bits are cleared before its new value is set, so no earlier precision or
    // rounding bits mix in.
    cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED & ~_FPU_DOUBLE & ~_FPU_SINGLE) | _FPU_EXTENDED);
    cw = static_cast<fpu_control_t>((cw & ~(_FPU_RC_DOWN | _FPU_RC_UP | _FPU_RC_ZERO)) | _FPU_RC_NEAREST);
    cw |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
    _FPU_SETCW(cw);
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
}

}  // namespace tav
