#include "gui/unApplication.h"
#include "gui/unMain.h"
#include "system/unStandardStreams.h"

#include <cstdio>

// Wexlin's window program. It reads no command line: Qt sees the program's name only.
int main(int /*argc*/, char** argv) {
    // A window program takes no input from a terminal and writes no lines to one: an empty
    // output path fails the run ("Unable to open output file.") instead of sending the merged
    // lines to wherever the desktop happens to keep the program's output.
    ReplaceStandardStream(fileno(stdin));
    ReplaceStandardStream(fileno(stdout));
    // Standard error is kept for the toolkit's warnings; closed, it gets a stand-in, or the
    // display connection would take its number and receive those warnings.
    GuardStandardStreams();
    Q_INIT_RESOURCE(wexlin);
    int qtArgc = 1;
    TWexlinApplication application(qtArgc, argv);
    TfrmMain mainWindow;
    frmMain = &mainWindow;
    return application.Run(mainWindow);
}
