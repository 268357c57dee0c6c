// Tavrikel: the tile offset editor.
#include "editor/editor.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    tav::ignore_write_signals();
    return tav::run_process(argc, argv, [](tav::Runtime& runtime) {
        tav::Editor editor(runtime);
        editor.editor_main();
    });
}
