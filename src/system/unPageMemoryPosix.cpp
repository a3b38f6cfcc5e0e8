// Page memory on POSIX systems.
#include "unPageMemorySystem.h"

#include <sys/mman.h>
#include <unistd.h>

namespace pages {

std::size_t PageSize() noexcept {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void* Reserve(std::size_t bytes) noexcept {
    // PROT_NONE makes any touch fault until Commit opens the pages.
    void* base =
        ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    return base == MAP_FAILED ? nullptr : base;
}

void Release(void* base, std::size_t bytes) noexcept {
    ::munmap(base, bytes);
}

bool Commit(void* from, std::size_t bytes) noexcept {
    // Only access rights change here; the kernel supplies zeroed pages at first touch.
    return ::mprotect(from, bytes, PROT_READ | PROT_WRITE) == 0;
}

// mprotect alone would keep the memory occupied, so madvise drops the contents first.
void Decommit(void* from, std::size_t bytes) noexcept {
    ::madvise(from, bytes, MADV_DONTNEED);
    ::mprotect(from, bytes, PROT_NONE);
}

void Discard(void* from, std::size_t bytes) noexcept {
    ::madvise(from, bytes, MADV_DONTNEED);
}

} // namespace pages
