// Page memory on Windows.
#include "unPageMemorySystem.h"

#include <windows.h>

namespace pages {

std::size_t PageSize() noexcept {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}

// Windows gives large pages only to a user who holds the right to lock memory, and then never
// pages them out: Wexlin keeps to the ordinary ones.
std::size_t LargePageSize() noexcept {
    return 0;
}

// Reservations start at the system's allocation granularity (64 KiB), which is all the alignment
// asked for where there are no large pages.
void* Reserve(std::size_t bytes, std::size_t /*alignment*/, bool /*largePages*/) noexcept {
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

void Release(void* base, std::size_t /*bytes*/) noexcept {
    ::VirtualFree(base, 0, MEM_RELEASE);
}

bool Commit(void* from, std::size_t bytes) noexcept {
    return ::VirtualAlloc(from, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void Decommit(void* from, std::size_t bytes) noexcept {
    ::VirtualFree(from, bytes, MEM_DECOMMIT);
}

} // namespace pages
