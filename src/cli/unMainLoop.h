#pragma once

#include "system/unWakeUp.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

// The tool's main thread as a small event loop: other threads post calls to it, and a wake-up
// (set by a poster or by an interrupt handler) ends its wait early.
class TMainLoop {
public:
    TMainLoop() = default;
    TMainLoop(const TMainLoop&) = delete;
    TMainLoop& operator=(const TMainLoop&) = delete;

    // Any thread: queues call for the loop's thread and wakes it. Never runs the call itself.
    void Post(std::function<void()> call);
    // What wakes the loop; an interrupt handler may set it.
    const TWakeUp& WakeUp() const noexcept { return FWakeUp; }

    // The loop's thread: waits until woken or until the deadline, then runs every queued call
    // in the order posted.
    void RunUntil(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
    TWakeUp FWakeUp;
};
