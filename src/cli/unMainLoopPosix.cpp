// The main loop on POSIX systems: a byte in a non-blocking pipe wakes it.
#include "unMainLoop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

TMainLoop::TMainLoop() {
    std::array<int, 2> ends{};
    // Non-blocking, so that neither a poster nor a signal handler ever waits on a full pipe:
    // one byte in it is as good as many.
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    FWaitHandle = ends[0];
    FWakeHandle = ends[1];
}

TMainLoop::~TMainLoop() {
    ::close(FWaitHandle);
    ::close(FWakeHandle);
}

void TMainLoop::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(FLock);
        FQueue.push_back(std::move(call));
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(FWakeHandle, &byte, 1);
}

void TMainLoop::Wait(std::chrono::steady_clock::time_point deadline) const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wake{FWaitHandle, POLLIN, 0};
    // An interrupted wait (EINTR) returns early like a wake-up: the caller looks again anyway.
    ::poll(&wake, 1,
           static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000)));
}

void TMainLoop::DrainWakeUps() const noexcept {
    std::array<char, 64> bytes{};
    while (::read(FWaitHandle, bytes.data(), bytes.size()) > 0) {
    }
}
