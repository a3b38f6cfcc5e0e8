#include "gui/unApplication.h"
#include "gui/unMain.h"

// Wexlin's window program. It reads no command line: Qt sees the program's name only.
int main(int /*argc*/, char** argv) {
    Q_INIT_RESOURCE(wexlin);
    int qtArgc = 1;
    TWexlinApplication application(qtArgc, argv);
    TfrmMain mainWindow;
    frmMain = &mainWindow;
    return application.Run(mainWindow);
}
