#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A worker thread in the manner of Wexlin's jobs: created suspended, started once, its body in
// Execute, optionally releasing itself when the body returns, and able to run a call on the
// front end's thread and wait for it (Synchronize). The base knows nothing of any front end:
// each installs, through SetSynchronizer, how a call reaches its own thread.
class TThread {
public:
    // Runs call on the front end's thread and returns once it has run, or once the front end
    // can no longer run calls (then the call is skipped).
    using TSynchronizer = std::function<void(const std::function<void()>& call)>;

    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Begins Execute on a new thread. Called once.
    void Start();
    // Waits until Execute has returned; at once for a thread that releases itself. The base's
    // destructor can wait only after the parts of a derived object are gone, which its body may
    // still be using: the owner of a thread that does not release itself waits here first.
    void WaitFor();
    // When set before Start, the object deletes itself on its own thread once Execute returns;
    // it must then have been created with new, and nobody may use it after that.
    void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate = value; }
    // The way Synchronize reaches the front end. Without one, calls run on the worker itself.
    void SetSynchronizer(TSynchronizer synchronizer) { FSynchronizer = std::move(synchronizer); }

    // Waits until no thread body of this process runs any more, or the time is up. True when
    // none runs. Lets a front end give running jobs a moment to finish before the process ends.
    static bool WaitForAll(std::chrono::milliseconds timeout);

protected:
    virtual void Execute() = 0;
    // Runs call on the front end's thread while this thread waits for it.
    void Synchronize(const std::function<void()>& call);

private:
    void Run() noexcept;

    std::thread FThread;
    bool FStarted = false;
    bool FFreeOnTerminate = false;
    TSynchronizer FSynchronizer;
};
