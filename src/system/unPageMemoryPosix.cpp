// Page memory on POSIX systems.
#include "unPageMemorySystem.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace pages {

namespace {

// Linux puts its transparent large pages behind memory marked for them unless they are switched
// off altogether; their size is the one a page table's middle level maps.
std::size_t ReadLargePageSize() noexcept {
    try {
        std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string modes;
        if (!std::getline(enabled, modes) || modes.find("[never]") != std::string::npos) {
            return 0;
        }
        std::ifstream size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        std::size_t bytes = 0;
        if (!(size >> bytes) || bytes <= PageSize() || (bytes & (bytes - 1)) != 0) {
            return 0;
        }
        return bytes;
    } catch (...) {
        return 0;
    }
}

} // namespace

std::size_t PageSize() noexcept {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t LargePageSize() noexcept {
    static const std::size_t size = ReadLargePageSize();
    return size;
}

// An aligned reservation is cut from a larger one, the ends given back.
void* Reserve(std::size_t bytes, std::size_t alignment, bool largePages) noexcept {
    const std::size_t extra = alignment > PageSize() ? alignment : 0;
    void* const base = ::mmap(nullptr, bytes + extra, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    char* aligned = static_cast<char*>(base);
    if (extra > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        const std::size_t before = (alignment - address % alignment) % alignment;
        aligned += before;
        if (before > 0) {
            ::munmap(base, before);
        }
        if (extra - before > 0) {
            ::munmap(aligned + bytes, extra - before);
        }
    }
    if (largePages) {
        ::madvise(aligned, bytes, MADV_HUGEPAGE);
    }
    return aligned;
}

void Release(void* base, std::size_t bytes) noexcept {
    ::munmap(base, bytes);
}

bool Commit(void* from, std::size_t bytes) noexcept {
    return ::mprotect(from, bytes, PROT_READ | PROT_WRITE) == 0;
}

void Decommit(void* from, std::size_t bytes) noexcept {
    ::madvise(from, bytes, MADV_DONTNEED);
    ::mprotect(from, bytes, PROT_NONE);
}

} // namespace pages
