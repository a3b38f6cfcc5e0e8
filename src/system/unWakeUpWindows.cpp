// The wake-up on Windows: an auto-reset event.
#include "unWakeUp.h"

#include <algorithm>
#include <system_error>
#include <windows.h>

TWakeUp::TWakeUp() {
    // Auto-reset and unset at first: a wait that the event ends also clears it, and several sets
    // before that wait count as one.
    const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
    }
    // One handle under both names, so the destructor closes it only once.
    FWaitHandle = FSetHandle = event;
}

TWakeUp::~TWakeUp() {
    ::CloseHandle(FWaitHandle);
}

void TWakeUp::SetBy(TFileHandle setHandle) noexcept {
    ::SetEvent(setHandle);
}

void TWakeUp::Wait(std::chrono::steady_clock::time_point deadline) const {
    // Rounded up, so 0.3 ms left waits 1 ms; a past deadline gives 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ::WaitForSingleObject(
        FWaitHandle,
        static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000)));
}

void TWakeUp::Clear() const noexcept {
    ::ResetEvent(FWaitHandle);
}
