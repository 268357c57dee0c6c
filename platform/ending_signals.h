#pragma once
// SIGTERM, SIGHUP and SIGINT end the tool at once, except while a save writes a file: ended
// then, the save would leave its temporary file behind, or a file written in place cut short.
// While any save holds them, these signals are held, whichever thread the system gives them to,
// and the last save to let go acts on what came meanwhile: a save that went through asks for the
// end of the tool as the close button does; one that failed has nothing left to finish, and the
// signal ends the process as it would have outside a save.

namespace tav {

// Installs the handlers, once, at the start of the process. A signal that the process was
// started with ignored (nohup) stays ignored.
void install_ending_signal_handlers();

// A save begins to hold the signals. Never returns when a signal is already ending the process.
void hold_ending_signals();

// What the last save to let go does with an ending signal that came while the signals were held.
enum class HeldSignal {
    ask_for_the_end,  // the save went through: the caller asks for the end of the tool
    end_now,          // the save failed: the signal's own action ends the process at once
};
// A save lets go of its hold; true when it was the last hold and an ending signal came while the
// signals were held, and `then` asks for the end: the caller then asks for it. With end_now, such
// a signal ends the process before this returns.
bool let_go_of_ending_signals(HeldSignal then);

}  // namespace tav
