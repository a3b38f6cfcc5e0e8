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
        if (void* base = pages::Reserve(probe)) {
            pages::Release(base, probe);
            granted = probe;
        } else {
            refused = probe;
        }
    }
    return granted;
}

} // namespace

TReservedPages::TReservedPages(std::size_t maxBytes) {
    const std::size_t bytes = RoundUp(std::max<std::size_t>(maxBytes, 1), pages::PageSize());
    FBase = pages::Reserve(bytes);
    FReserved = bytes;
    if (FBase != nullptr) {
        return;
    }
    // Address space is plentiful on 64-bit systems, but a limit (ulimit -v, a container, a
    // 32-bit build) can refuse a large reservation. Then the array takes the largest share the
    // system grants, less a quarter of it left for the rest of the run (long lines' text, the
    // read and write buffers, the threads' stacks), and reports itself full there.
    const std::size_t largest = LargestReservation(bytes, ProbeStep);
    FReserved = RoundUp(largest - largest / 4, pages::PageSize());
    FBase = FReserved >= MinReservation ? pages::Reserve(FReserved) : nullptr;
    if (FBase == nullptr) {
        throw std::bad_alloc();
    }
}

TReservedPages::~TReservedPages() {
    pages::Release(FBase, FReserved);
}

void TReservedPages::Commit(std::size_t bytes) {
    const std::size_t wanted = RoundUp(bytes, pages::PageSize());
    if (wanted <= FCommitted) {
        return;
    }
    if (wanted > FReserved) {
        throw std::bad_alloc();
    }
    char* from = static_cast<char*>(FBase) + FCommitted;
    const std::size_t size = wanted - FCommitted;
    if (!pages::Commit(from, size)) {
        throw std::bad_alloc();
    }
    FCommitted = wanted;
}

void TReservedPages::Discard(std::size_t from, std::size_t to) noexcept {
    const std::size_t page = pages::PageSize();
    const std::size_t first = RoundUp(from, page);
    const std::size_t last = std::min(to, FCommitted) / page * page;
    if (first < last) {
        pages::Discard(static_cast<char*>(FBase) + first, last - first);
    }
}

void TReservedPages::Decommit(std::size_t bytes) noexcept {
    const std::size_t kept = RoundUp(bytes, pages::PageSize());
    if (kept >= FCommitted) {
        return;
    }
    char* from = static_cast<char*>(FBase) + kept;
    const std::size_t size = FCommitted - kept;
    pages::Decommit(from, size);
    FCommitted = kept;
}
