#include "unApplication.h"

#include "rtl/unThread.h"
#include "unMain.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

// How long a job still running when the window closes may take to end its run.
constexpr auto JobGrace = 1s;

void Dispatch(TfrmMain& mainWindow, MSG& message) {
    if (mainWindow.PreTranslateMessage(message)) {
        return;
    }
    // Tab and Shift+Tab move through the window's controls, as in a dialog.
    if (::IsWindow(mainWindow.Handle()) && ::IsDialogMessageW(mainWindow.Handle(), &message)) {
        return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

} // namespace

int RunApplication(TfrmMain& mainWindow, int showCommand) {
    mainWindow.Show(showCommand);
    MSG message;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            break;
        }
        Dispatch(mainWindow, message);
    }
    mainWindow.ReleaseJob();
    if (!TThread::WaitForAll(JobGrace)) {
        ::ExitProcess(0);
    }
    return 0;
}

bool ProcessMessage(TfrmMain& mainWindow) {
    MSG message;
    if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) == FALSE) {
        return false;
    }
    if (message.message == WM_QUIT) {
        // Kept for the caller's own loop, which ends on it.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    }
    Dispatch(mainWindow, message);
    return true;
}
