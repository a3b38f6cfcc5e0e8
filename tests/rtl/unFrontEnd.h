#pragma once

// A front end's thread as the tests play it: calls posted by the gate's poster wait in a queue
// that the test's own thread drains, as a window's event loop would.

#include "rtl/unSyncGate.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class TFrontEnd {
public:
    TFrontEnd()
        : Gate([this](std::function<void()> call) {
              {
                  const std::lock_guard lock(FLock);
                  FQueue.push_back(std::move(call));
              }
              FChanged.notify_all();
          }) {}

    // Waits for the next posted call; empty when none comes in time (the test then fails
    // instead of hanging).
    std::optional<std::function<void()>>
    Take(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(FLock);
        if (!FChanged.wait_for(lock, timeout, [this] { return !FQueue.empty(); })) {
            return std::nullopt;
        }
        auto call = std::move(FQueue.front());
        FQueue.pop_front();
        return call;
    }

    // Runs the next posted call on this thread; false when none came.
    bool RunOne() {
        auto call = Take();
        if (!call) {
            return false;
        }
        (*call)();
        return true;
    }

    std::size_t Waiting() {
        const std::lock_guard lock(FLock);
        return FQueue.size();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FQueue;

public:
    TSyncGate Gate; // last: closed and gone before the queue it posts into
};
