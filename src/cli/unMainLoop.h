#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

// What wakes the main loop: the write end of a pipe on POSIX systems, an event on Windows.
#if defined(_WIN32)
using TWakeHandle = void*;
#else
using TWakeHandle = int;
#endif

// The tool's main thread as a small event loop: other threads post calls to it, and a wake-up
// (a byte in a pipe, or an event set, by a poster or by an interrupt handler) ends its wait
// early.
class TMainLoop {
public:
    TMainLoop();
    ~TMainLoop();
    TMainLoop(const TMainLoop&) = delete;
    TMainLoop& operator=(const TMainLoop&) = delete;

    // Any thread: queues call for the loop's thread and wakes it. Never runs the call itself.
    void Post(std::function<void()> call);
    // The handle that wakes the loop; a signal handler may write one byte to it (POSIX), a
    // console control handler may set it (Windows).
    TWakeHandle WakeHandle() const noexcept { return FWakeHandle; }

    // The loop's thread: waits until woken or until the deadline, then runs every queued call
    // in the order posted.
    void RunUntil(std::chrono::steady_clock::time_point deadline);

private:
    void Wait(std::chrono::steady_clock::time_point deadline) const;
    void DrainWakeUps() const noexcept;

    std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
    TWakeHandle FWaitHandle{}; // the read end of the pipe; the event on Windows
    TWakeHandle FWakeHandle{}; // the write end of the pipe; the same event on Windows
};
