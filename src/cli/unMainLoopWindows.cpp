// The main loop on Windows: an auto-reset event wakes it.
#include "unMainLoop.h"

#include <algorithm>
#include <system_error>
#include <windows.h>

TMainLoop::TMainLoop() {
    const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
    }
    FWaitHandle = FWakeHandle = event;
}

TMainLoop::~TMainLoop() {
    ::CloseHandle(FWaitHandle);
}

void TMainLoop::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(FLock);
        FQueue.push_back(std::move(call));
    }
    ::SetEvent(FWakeHandle);
}

void TMainLoop::Wait(std::chrono::steady_clock::time_point deadline) const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ::WaitForSingleObject(
        FWaitHandle,
        static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000)));
}

// Every call posted so far is run in this round: the wake-ups that announced them are spent.
void TMainLoop::DrainWakeUps() const noexcept {
    ::ResetEvent(FWaitHandle);
}
