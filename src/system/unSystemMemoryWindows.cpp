// The memory a process may use on Windows: the machine's physical memory.
#include "unSystemMemory.h"

#include <windows.h>

std::uint64_t UsableMemory() noexcept {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}
