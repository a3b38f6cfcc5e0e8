#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// work(share) for each share of shares, on threads of their own as far as the system gives them
// and the rest on the calling thread; work may not throw.
template <class TWork> void WorkInShares(unsigned shares, const TWork& work) {
    std::vector<std::jthread> threads;
    unsigned share = 1;
    try {
        threads.reserve(shares);
        for (; share < shares; ++share) {
            threads.emplace_back([&work, share] { work(share); });
        }
    } catch (const std::system_error&) {
        // No thread to be had: the calling thread does the shares left.
    } catch (const std::bad_alloc&) {
        // Nor memory for one.
    }
    work(0u);
    for (; share < shares; ++share) {
        work(share);
    }
}

// Sorts items on up to threads threads: a stripe each, then the stripes merged in pairs, the
// pairs of a round side by side. less must not throw; a merge short of memory for its buffer
// merges more slowly in place.
template <class T, class TLess>
void SortInShares(std::vector<T>& items, unsigned threads, const TLess& less) {
    constexpr std::size_t FewToShare = std::size_t{1} << 16;
    const unsigned shares = items.size() < FewToShare ? 1u : std::max(threads, 1u);
    if (shares == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const auto bound = [&](unsigned share) {
        return items.begin() +
               static_cast<std::ptrdiff_t>(items.size() * std::min(share, shares) / shares);
    };
    WorkInShares(shares, [&](unsigned share) { std::sort(bound(share), bound(share + 1), less); });
    for (unsigned width = 1; width < shares; width *= 2) {
        const unsigned pairs = (shares + 2 * width - 1) / (2 * width);
        WorkInShares(pairs, [&](unsigned pair) {
            const unsigned first = pair * 2 * width;
            if (first + width < shares) {
                std::inplace_merge(bound(first), bound(first + width), bound(first + 2 * width),
                                   less);
            }
        });
    }
}
