// The main loop's part that is the same on every system; the wake-up is in unMainLoopPosix.cpp
// and unMainLoopWindows.cpp.
#include "unMainLoop.h"

void TMainLoop::RunUntil(std::chrono::steady_clock::time_point deadline) {
    Wait(deadline);
    DrainWakeUps();
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(FLock);
        calls.swap(FQueue);
    }
    for (const auto& call : calls) {
        call();
    }
}
