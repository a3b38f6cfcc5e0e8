// The wake-up on POSIX systems: a byte in a non-blocking pipe.
#include "unWakeUp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

TWakeUp::TWakeUp() {
    std::array<int, 2> ends{};
    // Non-blocking, so that neither a poster nor a signal handler ever waits on a full pipe:
    // one byte in it is as good as many.
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    FWaitHandle = ends[0];
    FSetHandle = ends[1];
}

TWakeUp::~TWakeUp() {
    ::close(FWaitHandle);
    ::close(FSetHandle);
}

// Only async-signal-safe calls: a signal handler calls this.
void TWakeUp::SetBy(TFileHandle setHandle) noexcept {
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(setHandle, &byte, 1);
    errno = savedErrno;
}

void TWakeUp::Wait(std::chrono::steady_clock::time_point deadline) const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wake{FWaitHandle, POLLIN, 0};
    ::poll(&wake, 1,
           static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000)));
}

void TWakeUp::Clear() const noexcept {
    std::array<char, 64> bytes{};
    while (::read(FWaitHandle, bytes.data(), bytes.size()) > 0) {
    }
}
