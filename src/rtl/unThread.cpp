#include "unThread.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {
// Thread bodies still running, for WaitForAll. Never destroyed: a detached body may still be
// leaving while the process ends and its static objects are torn down.
struct TRunningThreads {
    std::mutex Lock;
    std::condition_variable Changed;
    int Count = 0;
};

TRunningThreads& RunningThreads() {
    static auto* const running = new TRunningThreads();
    return *running;
}
} // namespace

TThread::~TThread() {
    // The last resort for an owner that did not call WaitFor: the thread's own resources at
    // least are never destroyed under it.
    WaitFor();
}

void TThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
        FThread.join();
    }
}

void TThread::Start() {
    if (FStarted) {
        throw std::logic_error("thread started twice");
    }
    FStarted = true;
    {
        const std::lock_guard lock(RunningThreads().Lock);
        ++RunningThreads().Count;
    }
    // A thread that releases itself may be gone before std::thread's constructor has returned
    // here: it is detached through the local object, and nothing of this object is touched
    // after the thread has begun.
    const bool freeOnTerminate = FFreeOnTerminate;
    std::thread thread;
    try {
        thread = std::thread([this] { Run(); });
    } catch (...) {
        TRunningThreads& running = RunningThreads();
        const std::lock_guard lock(running.Lock);
        --running.Count;
        FStarted = false;
        throw;
    }
    if (freeOnTerminate) {
        thread.detach();
    } else {
        FThread = std::move(thread);
    }
}

void TThread::Run() noexcept {
    try {
        Execute();
    } catch (...) {
        // The body's own failures are its business; one that escapes ends the thread quietly
        // rather than the process.
    }
    if (FFreeOnTerminate) {
        delete this;
    }
    // Notified under the lock: once WaitForAll has seen the count reach 0, the process may end
    // and destroy the condition variable, which this thread must no longer touch by then.
    TRunningThreads& running = RunningThreads();
    const std::lock_guard lock(running.Lock);
    --running.Count;
    running.Changed.notify_all();
}

bool TThread::WaitForAll(std::chrono::milliseconds timeout) {
    TRunningThreads& running = RunningThreads();
    std::unique_lock lock(running.Lock);
    return running.Changed.wait_for(lock, timeout, [&running] { return running.Count == 0; });
}

void TThread::Synchronize(const std::function<void()>& call) {
    if (FSynchronizer) {
        FSynchronizer(call);
    } else {
        call();
    }
}
