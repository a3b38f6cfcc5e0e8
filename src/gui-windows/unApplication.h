#pragma once

class TfrmMain;

// Shows the main window as the process was asked to and runs the window thread's message loop
// until the window closes. A job still running then is asked to abort and given about a second
// to close its output; it is not waited for longer: if it still runs, the process ends at once
// (ExitProcess) with exit code 0. Otherwise the result is the process's exit code: always 0.
int RunApplication(TfrmMain& mainWindow, int showCommand);

// Takes and dispatches one message of the window thread's queue the way the loop does (the
// window's own keys, then the dialog keys that move the focus), without waiting. False when
// the queue was empty. For a loop of the caller's, such as a test's.
bool ProcessMessage(TfrmMain& mainWindow);
