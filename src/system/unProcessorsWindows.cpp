// The processors a process may run on, on Windows: those of its affinity mask.
#include "unProcessors.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <windows.h>

unsigned UsableProcessors() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}
