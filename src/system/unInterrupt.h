#pragma once

#include "unWakeUp.h"

#if !defined(_WIN32)
#include <csignal>
#endif

// Ctrl+C, termination requests and a closed terminal (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl+C, Ctrl+Break and a closed console). The first one is only noted and wakes the main
// loop, which then asks the run to stop; a second one ends the process at once with status 130,
// after removing the hidden file of an output being replaced (RemoveUnfinishedFile).
void InstallInterruptHandlers(const TWakeUp& wakeUp);
// True once one of them has arrived.
bool InterruptRequested() noexcept;

// Blocks them on the calling thread while it lives. Threads started meanwhile
// inherit the block, so the signals are always handled on the main thread, whose wait they cut
// short, and never interrupt a system call of the job's threads. Windows runs its handler on a
// thread of its own and interrupts nothing: there it blocks nothing.
class TBlockedInterrupts {
public:
    TBlockedInterrupts();
    ~TBlockedInterrupts();
    TBlockedInterrupts(const TBlockedInterrupts&) = delete;
    TBlockedInterrupts& operator=(const TBlockedInterrupts&) = delete;

#if !defined(_WIN32)
private:
    sigset_t FPrevious{};
#endif
};
