#include "unMainLoop.h"

void TMainLoop::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(FLock);
        FQueue.push_back(std::move(call));
    }
    FWakeUp.Set();
}

// Every call posted so far is run in this round: the wake-ups that announced them are spent.
void TMainLoop::RunUntil(std::chrono::steady_clock::time_point deadline) {
    FWakeUp.Wait(deadline);
    FWakeUp.Clear();
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(FLock);
        calls.swap(FQueue);
    }
    for (const auto& call : calls) {
        call();
    }
}
