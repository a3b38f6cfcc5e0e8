#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The door through which worker threads run calls on a front end's thread (its event loop or
// its main loop). While open, Deliver posts the call to that thread and waits until it has run.
// Once the front end's loop has ended it closes the gate: every waiting worker is released, a
// call posted but not yet run is skipped, and nothing is delivered any more, so no call ever
// reaches a window that is being destroyed and no worker waits forever.
class TSyncGate {
public:
    // Queues a function for the front end's thread; must not block or run it at once.
    using TPoster = std::function<void(std::function<void()>)>;

    explicit TSyncGate(TPoster poster);
    ~TSyncGate();
    TSyncGate(const TSyncGate&) = delete;
    TSyncGate& operator=(const TSyncGate&) = delete;

    // Called on a worker: runs call on the front end's thread and returns when it has run, or
    // at once when the gate is (or gets) closed. True when the call ran.
    bool Deliver(const std::function<void()>& call);
    // Called on the front end's thread.
    void Close();
    bool IsOpen() const;

private:
    // Everything a waiting worker touches, the poster included, lives here and is shared with
    // the workers, so the gate can be destroyed while they are still in Deliver.
    struct TState;
    std::shared_ptr<TState> FState;
};
