#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// Large arrays of plain records taken straight from the operating system's pages, so that
// freeing one gives its memory back at once. A run that holds tens of millions of lines would
// otherwise keep the freed blocks of its table in the allocator's free lists and need the
// table's memory twice.
void* AllocatePages(std::size_t bytes);
void FreePages(void* pages, std::size_t bytes) noexcept;

template <class T> class TPageArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TPageArray() = default;
    explicit TPageArray(std::size_t count)
        : FItems(count == 0 ? nullptr : static_cast<T*>(AllocatePages(count * sizeof(T)))),
          FCount(count) {}
    ~TPageArray() { FreePages(FItems, FCount * sizeof(T)); }
    TPageArray(TPageArray&& other) noexcept
        : FItems(std::exchange(other.FItems, nullptr)), FCount(std::exchange(other.FCount, 0)) {}
    TPageArray& operator=(TPageArray&& other) noexcept {
        TPageArray old(std::move(*this));
        FItems = std::exchange(other.FItems, nullptr);
        FCount = std::exchange(other.FCount, 0);
        return *this;
    }
    TPageArray(const TPageArray&) = delete;
    TPageArray& operator=(const TPageArray&) = delete;

    T* Data() const noexcept { return FItems; }
    std::size_t Count() const noexcept { return FCount; }
    T& operator[](std::size_t i) const noexcept { return FItems[i]; }

private:
    T* FItems = nullptr;
    std::size_t FCount = 0;
};
