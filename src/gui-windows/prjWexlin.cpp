#include "gui-windows/unApplication.h"
#include "gui-windows/unMain.h"

// Wexlin's window program on Windows. It reads no command line.
int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    try {
        TfrmMain mainWindow;
        frmMain = &mainWindow;
        return RunApplication(mainWindow, showCommand);
    } catch (const std::exception& failure) {
        // The window could not be made: the process ends, saying why.
        ::MessageBoxW(nullptr, WideOf(failure.what()).c_str(), L"Wexlin", MB_OK | MB_ICONERROR);
        return 1;
    }
}
