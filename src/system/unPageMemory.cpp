#include "unPageMemory.h"

#include "unPageMemorySystem.h"

#include <algorithm>

namespace {

constexpr std::size_t MinReservation = std::size_t{1} << 24;
// How closely the largest reservation the system grants is looked for.
constexpr std::size_t ProbeStep = std::size_t{1} << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t page) noexcept {
    return (bytes + page - 1) / page * page;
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
        if (void* base = pages::Reserve(probe, 0, false)) {
            pages::Release(base, probe);
            granted = probe;
        } else {
            refused = probe;
        }
    }
    return granted;
}

} // namespace

TReservedPages::TReservedPages(std::size_t maxBytes, TPageSize pageSize)
    : FStep(pageSize == TPageSize::psLarge && pages::LargePageSize() > 0 ? pages::LargePageSize()
                                                                         : pages::PageSize()) {
    const bool large = FStep != pages::PageSize();
    const std::size_t bytes = RoundUp(std::max<std::size_t>(maxBytes, 1), FStep);
    FBase = pages::Reserve(bytes, FStep, large);
    FReserved = bytes;
    if (FBase != nullptr) {
        return;
    }
    FStep = pages::PageSize();
    // Address space is plentiful on 64-bit systems, but a limit (ulimit -v, a container, a
    // 32-bit build) can refuse a large reservation. Then the array takes the largest share the
    // system grants, less a quarter of it left for the rest of the run (long lines' text, the
    // read and write buffers, the threads' stacks), and reports itself full there.
    const std::size_t largest = LargestReservation(bytes, ProbeStep);
    FReserved = RoundUp(largest - largest / 4, FStep);
    FBase = FReserved >= MinReservation ? pages::Reserve(FReserved, 0, false) : nullptr;
    if (FBase == nullptr) {
        throw std::bad_alloc();
    }
}

TReservedPages::~TReservedPages() {
    pages::Release(FBase, FReserved);
}

void TReservedPages::Commit(std::size_t bytes) {
    if (bytes > FReserved) {
        throw std::bad_alloc();
    }
    const std::size_t wanted = std::min(RoundUp(bytes, FStep), FReserved);
    if (wanted <= FCommitted) {
        return;
    }
    char* from = static_cast<char*>(FBase) + FCommitted;
    const std::size_t size = wanted - FCommitted;
    if (!pages::Commit(from, size)) {
        throw std::bad_alloc();
    }
    FCommitted = wanted;
}

void TReservedPages::Decommit(std::size_t bytes) noexcept {
    const std::size_t kept = RoundUp(bytes, FStep);
    if (kept >= FCommitted) {
        return;
    }
    char* from = static_cast<char*>(FBase) + kept;
    const std::size_t size = FCommitted - kept;
    pages::Decommit(from, size);
    FCommitted = kept;
}
