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
    FReadEnd = ends[0];
    FWriteEnd = ends[1];
}

TMainLoop::~TMainLoop() {
    ::close(FReadEnd);
    ::close(FWriteEnd);
}

void TMainLoop::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(FLock);
        FQueue.push_back(std::move(call));
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(FWriteEnd, &byte, 1);
}

void TMainLoop::RunUntil(std::chrono::steady_clock::time_point deadline) {
    Wait(deadline);
    DrainWakeUps();
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(FLock);
        calls.swap(FQueue);
    }
    for (const auto& call : calls) {
        call();
    }
}

void TMainLoop::Wait(std::chrono::steady_clock::time_point deadline) const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wake{FReadEnd, POLLIN, 0};
    // An interrupted wait (EINTR) returns early like a wake-up: the caller looks again anyway.
    ::poll(&wake, 1,
           static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000)));
}

void TMainLoop::DrainWakeUps() const noexcept {
    std::array<char, 64> bytes{};
    while (::read(FReadEnd, bytes.data(), bytes.size()) > 0) {
    }
}
