// The memory a process may use on Windows: the machine's physical memory.
#include "unSystemMemory.h"

#include <windows.h>

std::uint64_t UsableMemory() noexcept {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// A process's address space on 64-bit Windows is far beyond any file's lines.
std::optional<std::uint64_t> AddressSpaceLeft() noexcept {
    return std::nullopt;
}

// The size that threads get by default, as the linker sets it.
std::uint64_t ThreadStackBytes() noexcept {
    return std::uint64_t{2} << 20;
}
