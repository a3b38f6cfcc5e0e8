#include "unPageMemory.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t MinReservation = std::size_t{1} << 24;
// How closely the largest reservation the system grants is looked for.
constexpr std::size_t ProbeStep = std::size_t{1} << 20;

std::size_t PageSize() noexcept {
#if defined(_WIN32)
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

std::size_t RoundUp(std::size_t bytes, std::size_t page) noexcept {
    return (bytes + page - 1) / page * page;
}

void* Reserve(std::size_t bytes) noexcept {
#if defined(_WIN32)
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
#else
    void* base =
        ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
#endif
}

void Release(void* base, std::size_t bytes) noexcept {
#if defined(_WIN32)
    static_cast<void>(bytes);
    ::VirtualFree(base, 0, MEM_RELEASE);
#else
    ::munmap(base, bytes);
#endif
}

// The largest reservation below limit that the system grants now, to within step.
std::size_t LargestReservation(std::size_t limit, std::size_t step) noexcept {
    std::size_t granted = 0;
    std::size_t refused = limit;
    while (refused - granted > step) {
        const std::size_t probe = RoundUp(granted + (refused - granted) / 2, step);
        if (probe >= refused) {
            break;
        }
        if (void* base = Reserve(probe)) {
            Release(base, probe);
            granted = probe;
        } else {
            refused = probe;
        }
    }
    return granted;
}

} // namespace

TReservedPages::TReservedPages(std::size_t maxBytes) {
    const std::size_t bytes = RoundUp(std::max<std::size_t>(maxBytes, 1), PageSize());
    FBase = Reserve(bytes);
    FReserved = bytes;
    if (FBase != nullptr) {
        return;
    }
    // Address space is plentiful on 64-bit systems, but a limit (ulimit -v, a container, a
    // 32-bit build) can refuse a large reservation. Then the array takes the largest share the
    // system grants, less a quarter of it left for the rest of the run (long lines' text, the
    // read and write buffers, the threads' stacks), and reports itself full there.
    const std::size_t largest = LargestReservation(bytes, ProbeStep);
    FReserved = RoundUp(largest - largest / 4, PageSize());
    FBase = FReserved >= MinReservation ? Reserve(FReserved) : nullptr;
    if (FBase == nullptr) {
        throw std::bad_alloc();
    }
}

TReservedPages::~TReservedPages() {
    Release(FBase, FReserved);
}

void TReservedPages::Commit(std::size_t bytes) {
    const std::size_t wanted = RoundUp(bytes, PageSize());
    if (wanted <= FCommitted) {
        return;
    }
    if (wanted > FReserved) {
        throw std::bad_alloc();
    }
    char* from = static_cast<char*>(FBase) + FCommitted;
    const std::size_t size = wanted - FCommitted;
#if defined(_WIN32)
    if (::VirtualAlloc(from, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        throw std::bad_alloc();
    }
#else
    if (::mprotect(from, size, PROT_READ | PROT_WRITE) != 0) {
        throw std::bad_alloc();
    }
#endif
    FCommitted = wanted;
}

void TReservedPages::Decommit(std::size_t bytes) noexcept {
    const std::size_t kept = RoundUp(bytes, PageSize());
    if (kept >= FCommitted) {
        return;
    }
    char* from = static_cast<char*>(FBase) + kept;
    const std::size_t size = FCommitted - kept;
#if defined(_WIN32)
    ::VirtualFree(from, size, MEM_DECOMMIT);
#else
    ::madvise(from, size, MADV_DONTNEED);
    ::mprotect(from, size, PROT_NONE);
#endif
    FCommitted = kept;
}
