// Page memory on Windows.
#include "unPageMemorySystem.h"

#include <windows.h>

namespace pages {

std::size_t PageSize() noexcept {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}

void* Reserve(std::size_t bytes) noexcept {
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

// MEM_RELEASE takes the base that Reserve returned with a size of 0, and frees the whole
// reservation.
void Release(void* base, std::size_t /*bytes*/) noexcept {
    ::VirtualFree(base, 0, MEM_RELEASE);
}

bool Commit(void* from, std::size_t bytes) noexcept {
    // The pages count against the system's commit limit from here, so a shortage shows now, not at
    // first touch.
    return ::VirtualAlloc(from, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void Decommit(void* from, std::size_t bytes) noexcept {
    ::VirtualFree(from, bytes, MEM_DECOMMIT);
}

// Committed again at once, the pages take memory only when they are written to.
void Discard(void* from, std::size_t bytes) noexcept {
    ::VirtualFree(from, bytes, MEM_DECOMMIT);
    ::VirtualAlloc(from, bytes, MEM_COMMIT, PAGE_READWRITE);
}

} // namespace pages
