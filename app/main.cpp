// Tavrikel: the tile offset editor.
#include "editor/editor.h"
#include "platform/ending_signals.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    tav::ignore_write_signals();
    tav::install_ending_signal_handlers();
    // main returns whatever run_process returns; the editor is built and run only inside this
    // callback, on the Runtime it is handed.
    return tav::run_process(argc, argv, [](tav::Runtime& runtime) {
        tav::Editor editor(runtime);
        editor.editor_main();
    });
}
