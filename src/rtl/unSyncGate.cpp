#include "unSyncGate.h"

struct TSyncGate::TState {
    explicit TState(TPoster poster) : Poster(std::move(poster)) {}

    const TPoster Poster;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Open = true;
};

namespace {
struct TTicket {
    bool Done = false;
    bool Ran = false;
};
} // namespace

TSyncGate::TSyncGate(TPoster poster) : FState(std::make_shared<TState>(std::move(poster))) {}

TSyncGate::~TSyncGate() {
    Close();
}

bool TSyncGate::Deliver(const std::function<void()>& call) {
    // The gate itself may be destroyed by the front end while this worker posts or waits (its
    // loop has ended): from here on only the shared state is touched.
    const std::shared_ptr<TState> state = FState;
    const auto ticket = std::make_shared<TTicket>();
    {
        const std::lock_guard lock(state->Lock);
        if (!state->Open) {
            return false;
        }
    }
    // The posted function may outlive this call (a front end that ends without running its
    // queue): it holds the state and the ticket, and touches the call only while the gate is
    // open, which means the worker is still waiting here and the call still exists.
    state->Poster([state, ticket, &call] {
        {
            const std::lock_guard lock(state->Lock);
            if (!state->Open || ticket->Done) {
                return;
            }
        }
        try {
            call();
        } catch (...) {
            const std::lock_guard lock(state->Lock);
            ticket->Done = true;
            ticket->Ran = true;
            state->Changed.notify_all();
            throw;
        }
        const std::lock_guard lock(state->Lock);
        ticket->Done = true;
        ticket->Ran = true;
        state->Changed.notify_all();
    });
    std::unique_lock lock(state->Lock);
    state->Changed.wait(lock, [&] { return ticket->Done || !state->Open; });
    ticket->Done = true;
    return ticket->Ran;
}

void TSyncGate::Close() {
    {
        const std::lock_guard lock(FState->Lock);
        FState->Open = false;
    }
    FState->Changed.notify_all();
}

bool TSyncGate::IsOpen() const {
    const std::lock_guard lock(FState->Lock);
    return FState->Open;
}
