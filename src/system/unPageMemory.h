#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// An array of plain records that grows in place: it reserves address space for its largest
// size up front and takes memory from the system only as it grows, so its items never move and
// growing never copies them. Shrink gives the pages past the end back at once. A table of tens
// of millions of lines thus costs its own size, not twice that while it is copied to a larger
// block.
class TReservedPages {
public:
    // Reserves address space for up to maxBytes, or less when the system refuses that much.
    explicit TReservedPages(std::size_t maxBytes);
    ~TReservedPages();
    TReservedPages(const TReservedPages&) = delete;
    TReservedPages& operator=(const TReservedPages&) = delete;

    void* Base() const noexcept { return FBase; }
    std::size_t Reserved() const noexcept { return FReserved; }
    std::size_t Committed() const noexcept { return FCommitted; }
    // Makes the first bytes usable; raises std::bad_alloc beyond the reservation or when the
    // system has no memory left.
    void Commit(std::size_t bytes);
    // Gives back the memory past the first bytes.
    void Decommit(std::size_t bytes) noexcept;
    // Gives back the memory of the whole pages between the two offsets of the committed bytes:
    // they stay usable, and read as zero until written to.
    void Discard(std::size_t from, std::size_t to) noexcept;

private:
    void* FBase = nullptr;
    std::size_t FReserved = 0;
    std::size_t FCommitted = 0;
};

template <class T> class TGrowingArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit TGrowingArray(std::size_t maxCount) : FPages(maxCount * sizeof(T)) {}

    T* Data() const noexcept { return static_cast<T*>(FPages.Base()); }
    std::size_t Capacity() const noexcept { return FCapacity; }
    std::size_t MaxCapacity() const noexcept { return FPages.Reserved() / sizeof(T); }
    T& operator[](std::size_t i) const noexcept { return Data()[i]; }

    void Grow(std::size_t capacity) {
        if (capacity > MaxCapacity()) {
            throw std::bad_alloc();
        }
        FPages.Commit(capacity * sizeof(T));
        FCapacity = capacity;
    }
    void Shrink(std::size_t capacity) noexcept {
        FPages.Decommit(capacity * sizeof(T));
        FCapacity = capacity;
    }
    // Gives back the memory of the whole pages that items first to last (not included) lie in;
    // those items are 0 bytes after it.
    void Discard(std::size_t first, std::size_t last) noexcept {
        FPages.Discard(first * sizeof(T), last * sizeof(T));
    }

private:
    TReservedPages FPages;
    std::size_t FCapacity = 0;
};
