#pragma once

#include "unWindowsApi.h"

#include <deque>
#include <functional>
#include <mutex>

// Hands calls from job threads to the window's thread, for as long as the window takes them.
// The calls wait in a queue of their own and the window's message queue carries only the
// request to run one (its message), so every call reaches the window's thread through this
// queue's lock, and a call posted after Close is dropped, never run.
class TWindowPoster {
public:
    TWindowPoster(HWND receiver, UINT message) : FReceiver(receiver), FMessage(message) {}

    // On a job's thread.
    void Post(std::function<void()> call) {
        const std::lock_guard lock(FLock);
        if (FReceiver != nullptr) {
            FCalls.push_back(std::move(call));
            ::PostMessageW(FReceiver, FMessage, 0, 0);
        }
    }

    // On the window's thread, for each of its messages: the oldest call not yet run, or none.
    std::function<void()> TakeCall() {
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
        FReceiver = nullptr;
        FCalls.clear();
    }

private:
    std::mutex FLock;
    HWND FReceiver;
    const UINT FMessage;
    std::deque<std::function<void()>> FCalls;
};
