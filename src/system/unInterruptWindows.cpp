// Ctrl+C on Windows: the system runs the console control handler on a thread of its own.
#include "unInterrupt.h"

#include "unConsole.h"
#include "unSystemFile.h"

#include <atomic>
#include <system_error>
#include <windows.h>

namespace {

std::atomic<int> Interrupts{0};
std::atomic<TFileHandle> WakeHandle{NoFileHandle};

constexpr int InterruptedStatus = 130;

BOOL WINAPI HandleControl(DWORD /*event*/) {
    if (Interrupts.fetch_add(1, std::memory_order_relaxed) > 0) {
        // The output file being written must not be left beside the list under its hidden name.
        RemoveUnfinishedFile();
        LeaveAtOnce(InterruptedStatus);
    }
    TWakeUp::SetBy(WakeHandle.load(std::memory_order_relaxed));
    // Handled: the system does not end the process. A closed console or a log-off ends it all
    // the same once this returns, after the run had its moment to stop.
    return TRUE;
}

} // namespace

void InstallInterruptHandlers(const TWakeUp& wakeUp) {
    WakeHandle.store(wakeUp.SetHandle(), std::memory_order_relaxed);
    // A parent may have started the tool with Ctrl+C ignored; the tool answers it all the same.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    if (::SetConsoleCtrlHandler(HandleControl, TRUE) == 0) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "SetConsoleCtrlHandler");
    }
}

bool InterruptRequested() noexcept {
    return Interrupts.load(std::memory_order_relaxed) > 0;
}

TBlockedInterrupts::TBlockedInterrupts() = default;

TBlockedInterrupts::~TBlockedInterrupts() = default;
