// Stand-ins for the standard streams on POSIX systems, where a closed descriptor's number is
// given to the next file opened.
#include "unStandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool IsStandardStreamOpen(int stream) noexcept {
    return ::fcntl(stream, F_GETFD) != -1 || errno != EBADF;
}

bool ReplaceStandardStream(int stream) noexcept {
    const int standIn = stream == STDIN_FILENO ? ::open("/dev/null", O_RDONLY)
                                               : ::open("/", O_RDONLY | O_DIRECTORY);
    if (standIn < 0) {
        return false;
    }
    if (standIn == stream) {
        return true;
    }
    const bool replaced = ::dup2(standIn, stream) == stream;
    ::close(standIn);
    return replaced;
}

void GuardStandardStreams() noexcept {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (!IsStandardStreamOpen(stream)) {
            ReplaceStandardStream(stream);
        }
    }
}
