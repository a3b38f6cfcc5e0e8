// The memory a process may use on POSIX systems: the machine's pages, and on Linux the limits of
// the process's control groups.
#include "unSystemMemory.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::uint64_t PhysicalMemory() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

// The smallest limit on the way from the process's control group up to the root: a limit set
// on a group above holds for every group below it. Version 2 names the group on a line "0::",
// version 1 on the line of its memory controller.
std::optional<std::uint64_t> ControlGroupLimit() {
    std::optional<std::uint64_t> smallest;
    const auto take = [&smallest](const std::string& file) {
        if (const auto limit = ParseMemoryLimit(FileText(file))) {
            smallest = std::min(smallest.value_or(*limit), *limit);
        }
    };
    std::istringstream groups(FileText("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string group = line.substr(second + 1);
        const bool unified = controllers.empty();
        if (!unified && controllers.find("memory") == std::string::npos) {
            continue;
        }
        const std::string root = unified ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        const std::string file = unified ? "/memory.max" : "/memory.limit_in_bytes";
        for (;;) {
            take(root + group + file);
            const auto slash = group.find_last_of('/');
            if (group.empty() || slash == std::string::npos) {
                break;
            }
            group.erase(slash);
        }
    }
    return smallest;
}

} // namespace

std::uint64_t UsableMemory() noexcept {
    std::uint64_t memory = PhysicalMemory();
    try {
        if (const auto limit = ControlGroupLimit(); limit && *limit > 0) {
            memory = memory == 0 ? *limit : std::min(memory, *limit);
        }
    } catch (...) {
        // The limit could not be read (memory, an odd file): the machine's memory stands.
    }
    return memory;
}

namespace {

// What the process has mapped, from the kernel's account of it ("VmSize:  123456 kB").
std::optional<std::uint64_t> MappedBytes() {
    std::istringstream status(FileText("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            std::istringstream value(line.substr(7));
            std::uint64_t kib = 0;
            if (value >> kib) {
                return kib << 10;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> AddressSpaceLeft() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    const auto most = static_cast<std::uint64_t>(limit.rlim_cur);
    try {
        const std::uint64_t mapped = MappedBytes().value_or(0);
        return most > mapped ? most - mapped : 0;
    } catch (...) {
        return most;
    }
}

// Threads get the size of the main thread's stack limit, as the C library gives them by
// default, and 8 MiB where that limit is none.
std::uint64_t ThreadStackBytes() noexcept {
    rlimit limit{};
    constexpr std::uint64_t fallback = std::uint64_t{8} << 20;
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return fallback;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}
