// The limit on open files on POSIX systems: the descriptors of RLIMIT_NOFILE.
#include "unOpenFiles.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Where the process's descriptors cannot be listed, the lowest ones are looked at one by one:
// a limit that high leaves room enough that the rest do not matter.
constexpr int ProbedDescriptors = 4096;

std::size_t AsCount(rlim_t limit) noexcept {
    if (limit == RLIM_INFINITY || limit > std::numeric_limits<std::size_t>::max()) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(limit);
}

} // namespace

std::size_t RaiseOpenFileLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return static_cast<std::size_t>(std::max(::sysconf(_SC_OPEN_MAX), 0L));
    }
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            return AsCount(raised.rlim_cur);
        }
    }
    return AsCount(limit.rlim_cur);
}

std::size_t OpenFileCount() noexcept {
    // Linux lists the process's descriptors; the listing holds one of its own while it is read.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/proc/self/fd"), ::closedir);
    if (listing) {
        std::size_t count = 0;
        while (const dirent* entry = ::readdir(listing.get())) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        return count > 0 ? count - 1 : 0;
    }
    std::size_t count = 0;
    for (int handle = 0; handle < ProbedDescriptors; ++handle) {
        if (::fcntl(handle, F_GETFD) != -1) {
            ++count;
        }
    }
    return count;
}
