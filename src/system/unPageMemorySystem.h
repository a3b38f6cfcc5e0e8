#pragma once

// The system's calls for page memory, under TReservedPages (unPageMemory.cpp): one file per
// system, unPageMemoryPosix.cpp (mmap, mprotect, madvise) and unPageMemoryWindows.cpp
// (VirtualAlloc, VirtualFree).

#include <cstddef>

namespace pages {

std::size_t PageSize() noexcept;
// Address space without memory behind it; nullptr when the system refuses it.
void* Reserve(std::size_t bytes) noexcept;
void Release(void* base, std::size_t bytes) noexcept;
// Puts memory behind reserved pages; false when the system has none left.
bool Commit(void* from, std::size_t bytes) noexcept;
// Gives the memory behind the pages back; they stay reserved.
void Decommit(void* from, std::size_t bytes) noexcept;
// Gives the memory behind committed pages back; they stay usable, and read as zero.
void Discard(void* from, std::size_t bytes) noexcept;

} // namespace pages
