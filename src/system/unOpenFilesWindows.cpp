// The limit on open files on Windows: the files Wexlin opens are system handles, which are not
// counted against a limit that a run could reach.
#include "unOpenFiles.h"

#include <limits>

std::size_t RaiseOpenFileLimit() noexcept {
    return std::numeric_limits<std::size_t>::max();
}

std::size_t OpenFileCount() noexcept {
    return 0;
}
