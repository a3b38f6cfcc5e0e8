#pragma once

#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

// A virtual X display (Xvfb) of 1024 x 768 pixels for the tests that need a real X server, and
// on demand a window manager (openbox) on it. Both end with this object. Where either cannot be
// started, Failure says why, so that the tests that need it can skip with that reason.
class TVirtualDisplay {
public:
    // Starts the X server on a free display number and waits until it takes clients.
    TVirtualDisplay();
    ~TVirtualDisplay();
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    bool Started() const { return FServer > 0; }
    // ":N", the value for DISPLAY.
    const QString& Name() const { return FName; }
    const QString& Failure() const { return FFailure; }

    // Starts the window manager on the display that DISPLAY names and waits until it manages
    // windows; false when it cannot be started (Failure says why). Starting it a second time does
    // nothing.
    bool StartWindowManager();

private:
    pid_t FServer = -1;
    pid_t FWindowManager = -1;
    QTemporaryDir FWindowManagerHome;
    QString FName;
    QString FFailure;
};
