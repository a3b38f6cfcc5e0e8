#pragma once

#include <csignal>

// Ctrl+C, termination requests and a closed terminal (SIGINT, SIGTERM, SIGHUP). The first one is
// only noted and wakes the main loop, which then asks the run to stop; a second one ends the
// process at once with status 130.
void InstallInterruptHandlers(int wakeHandle);
// True once one of them has arrived.
bool InterruptRequested() noexcept;

// Blocks them on the calling thread while it lives. Threads started meanwhile
// inherit the block, so the signals are always handled on the main thread, whose wait they cut
// short, and never interrupt a system call of the job's threads.
class TBlockedInterrupts {
public:
    TBlockedInterrupts();
    ~TBlockedInterrupts();
    TBlockedInterrupts(const TBlockedInterrupts&) = delete;
    TBlockedInterrupts& operator=(const TBlockedInterrupts&) = delete;

private:
    sigset_t FPrevious{};
};
