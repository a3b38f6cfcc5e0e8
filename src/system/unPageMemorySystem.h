#pragma once

// The system's calls for page memory, under TReservedPages (unPageMemory.cpp): one file per
// system, unPageMemoryPosix.cpp (mmap, mprotect, madvise) and unPageMemoryWindows.cpp
// (VirtualAlloc, VirtualFree).

#include <cstddef>

namespace pages {

std::size_t PageSize() noexcept;
// The size of the large pages that the system puts behind memory on request, with one entry of
// the processor's address cache for each; 0 where it gives none so.
std::size_t LargePageSize() noexcept;
// Address space without memory behind it, starting at a multiple of alignment (a power of two;
// at most the page size asks for none); nullptr when the system refuses it. The system is asked
// for large pages there when largePages is set (a hint: it may give small ones).
void* Reserve(std::size_t bytes, std::size_t alignment, bool largePages) noexcept;
void Release(void* base, std::size_t bytes) noexcept;
// Puts memory behind reserved pages; false when the system has none left.
bool Commit(void* from, std::size_t bytes) noexcept;
// Gives the memory behind the pages back; they stay reserved.
void Decommit(void* from, std::size_t bytes) noexcept;

} // namespace pages
