// Interrupts on POSIX systems: SIGINT, SIGTERM and SIGHUP.
#include "unInterrupt.h"

#include "unSystemFile.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace {

// Touched by the signal handler: only lock-free atomics and async-signal-safe calls.
std::atomic<int> Interrupts{0};
std::atomic<TFileHandle> WakeHandle{NoFileHandle};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int InterruptedStatus = 130;

void HandleInterrupt(int /*signal*/) {
    if (Interrupts.fetch_add(1, std::memory_order_relaxed) > 0) {
        // The output file being written must not be left beside the list under its hidden name.
        RemoveUnfinishedFile();
        ::_exit(InterruptedStatus);
    }
    TWakeUp::SetBy(WakeHandle.load(std::memory_order_relaxed));
}

sigset_t InterruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

} // namespace

void InstallInterruptHandlers(const TWakeUp& wakeUp) {
    WakeHandle.store(wakeUp.SetHandle(), std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = HandleInterrupt;
    action.sa_mask = InterruptSignals();
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "sigaction");
        }
    }
    // A parent may have left them blocked; the tool answers them all the same.
    const sigset_t signals = InterruptSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

bool InterruptRequested() noexcept {
    return Interrupts.load(std::memory_order_relaxed) > 0;
}

TBlockedInterrupts::TBlockedInterrupts() {
    const sigset_t signals = InterruptSignals();
    const int error = ::pthread_sigmask(SIG_BLOCK, &signals, &FPrevious);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
}

TBlockedInterrupts::~TBlockedInterrupts() {
    ::pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
}
