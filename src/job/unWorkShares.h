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
// pairs of a round side by side, each pair's left stripes moved aside into one buffer that the
// calling thread takes for all (at most half the items), so that no thread takes memory of its
// own. less must not throw.
template <class T, class TLess>
void SortInShares(std::vector<T>& items, unsigned threads, const TLess& less) {
    constexpr std::size_t FewToShare = std::size_t{1} << 16;
    const unsigned shares = items.size() < FewToShare ? 1u : std::max(threads, 1u);
    if (shares == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const auto bound = [&](unsigned share) {
        return items.size() * std::min(share, shares) / shares;
    };
    const auto at = [&](std::size_t index) {
        return items.begin() + static_cast<std::ptrdiff_t>(index);
    };
    WorkInShares(shares,
                 [&](unsigned share) { std::sort(at(bound(share)), at(bound(share + 1)), less); });
    // Where each merged pair's left stripes go in the buffer in a round, and how large it is.
    const auto asideFrom = [&](unsigned width, unsigned pair) {
        std::size_t aside = 0;
        for (unsigned before = 0; before < pair; ++before) {
            const unsigned first = before * 2 * width;
            if (first + width < shares) {
                aside += bound(first + width) - bound(first);
            }
        }
        return aside;
    };
    std::size_t most = 0;
    for (unsigned width = 1; width < shares; width *= 2) {
        most = std::max(most, asideFrom(width, (shares + 2 * width - 1) / (2 * width)));
    }
    std::vector<T> aside(most);
    for (unsigned width = 1; width < shares; width *= 2) {
        const unsigned pairs = (shares + 2 * width - 1) / (2 * width);
        WorkInShares(pairs, [&](unsigned pair) {
            const unsigned first = pair * 2 * width;
            if (first + width >= shares) {
                return;
            }
            const auto to = aside.begin() + static_cast<std::ptrdiff_t>(asideFrom(width, pair));
            const auto left = std::copy(at(bound(first)), at(bound(first + width)), to);
            // The merged items never overtake the right stripes' next one.
            std::merge(to, left, at(bound(first + width)), at(bound(first + 2 * width)),
                       at(bound(first)), less);
        });
    }
}
