#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

// The tool's main thread as a small event loop: other threads post calls to it, and a wake-up
// byte in a pipe (written by a poster or by a signal handler) ends its wait early.
class TMainLoop {
public:
    TMainLoop();
    ~TMainLoop();
    TMainLoop(const TMainLoop&) = delete;
    TMainLoop& operator=(const TMainLoop&) = delete;

    // Any thread: queues call for the loop's thread and wakes it. Never runs the call itself.
    void Post(std::function<void()> call);
    // The descriptor whose write end wakes the loop; a signal handler may write one byte to it.
    int WakeHandle() const noexcept { return FWriteEnd; }

    // The loop's thread: waits until woken or until the deadline, then runs every queued call
    // in the order posted.
    void RunUntil(std::chrono::steady_clock::time_point deadline);

private:
    void Wait(std::chrono::steady_clock::time_point deadline) const;
    void DrainWakeUps() const noexcept;

    std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
    int FReadEnd = -1;
    int FWriteEnd = -1;
};
