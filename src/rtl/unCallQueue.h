#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

// Calls handed from job threads to a front end's thread, for as long as the front end takes
// them. The calls wait here; the front end's own queue (its event loop, its message queue)
// carries only a wake-up per call, which the front end answers by taking the oldest call. So
// every call reaches the front end's thread through this queue's lock, and a call posted after
// Close is dropped, never run.
class TCallQueue {
public:
    // Asks the front end's thread to take a call; must not block or run it at once.
    using TWake = std::function<void()>;

    explicit TCallQueue(TWake wake) : FWake(std::move(wake)) {}

    // On a job's thread.
    void Post(std::function<void()> call) {
        const std::lock_guard lock(FLock);
        if (!FClosed) {
            FCalls.push_back(std::move(call));
            FWake();
        }
    }

    // On the front end's thread, for each wake-up: the oldest call not yet run, or none.
    std::function<void()> Take() {
        const std::lock_guard lock(FLock);
        if (FCalls.empty()) {
            return {};
        }
        std::function<void()> call = std::move(FCalls.front());
        FCalls.pop_front();
        return call;
    }

    void Close() {
        const std::lock_guard lock(FLock);
        FClosed = true;
        FCalls.clear();
    }

private:
    std::mutex FLock;
    const TWake FWake;
    bool FClosed = false;
    std::deque<std::function<void()>> FCalls;
};
