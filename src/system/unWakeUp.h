#pragma once

#include "unSystemHandle.h"

#include <chrono>

// What ends a thread's wait early: set by another thread, or by an interrupt handler, which may
// run at any moment and may do almost nothing. On POSIX systems a byte in a non-blocking pipe,
// on Windows an event.
class TWakeUp {
public:
    TWakeUp();
    ~TWakeUp();
    TWakeUp(const TWakeUp&) = delete;
    TWakeUp& operator=(const TWakeUp&) = delete;

    // Any thread, and a signal handler (POSIX) or console control handler (Windows): wakes the
    // waiter, or makes its next wait return at once. Never waits and never fails; errno is kept.
    void Set() const noexcept { SetBy(FSetHandle); }
    // The same through the handle alone, for an interrupt handler, which may come after the
    // wake-up is gone: it keeps a copy of the handle, never a reference to this object.
    TFileHandle SetHandle() const noexcept { return FSetHandle; }
    static void SetBy(TFileHandle setHandle) noexcept;
    // Waits until set or until the deadline, whichever comes first; an interrupted wait returns
    // early too, since the caller looks again anyway.
    void Wait(std::chrono::steady_clock::time_point deadline) const;
    // Forgets the wake-ups so far: the waiter has seen what they announced.
    void Clear() const noexcept;

private:
    TFileHandle FWaitHandle = NoFileHandle; // the read end of the pipe; the event on Windows
    TFileHandle FSetHandle = NoFileHandle;  // the write end of the pipe; the same event on Windows
};
