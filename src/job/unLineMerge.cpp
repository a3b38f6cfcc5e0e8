#include "unLineMerge.h"

#include "unLineOrder.h"

#include <utility>

TLineMerger::TLineMerger(std::vector<TLineSource*> sources, bool caseSensitive)
    : FSources(std::move(sources)), FCaseSensitive(caseSensitive) {
    std::size_t width = 1;
    while (width < FSources.size()) {
        width *= 2;
    }
    FSources.resize(width, nullptr);
    FLive.assign(width, false);
    FLosers.assign(width, 0);
}

// An exhausted source loses every match; among equal lines the earlier source wins, so the
// order is the same whatever the tournament's shape.
bool TLineMerger::Before(std::size_t a, std::size_t b) const noexcept {
    if (!FLive[a] || !FLive[b]) {
        return FLive[a] && (!FLive[b] || a < b);
    }
    const int order = CompareLineBytes(FSources[a]->Line(), FSources[b]->Line(), FCaseSensitive);
    return order < 0 || (order == 0 && a < b);
}

void TLineMerger::Build() {
    const std::size_t width = FSources.size();
    std::vector<std::size_t> winners(2 * width);
    for (std::size_t i = 0; i < width; ++i) {
        winners[width + i] = i;
    }
    for (std::size_t node = width - 1; node >= 1; --node) {
        std::size_t a = winners[2 * node];
        std::size_t b = winners[2 * node + 1];
        if (Before(b, a)) {
            std::swap(a, b);
        }
        winners[node] = a;
        FLosers[node] = b;
    }
    FWinner = winners[1]; // with a single source, its own leaf
}

void TLineMerger::Replay(std::size_t source) {
    std::size_t winner = source;
    for (std::size_t node = (FSources.size() + source) / 2; node >= 1; node /= 2) {
        if (Before(FLosers[node], winner)) {
            std::swap(FLosers[node], winner);
        }
    }
    FWinner = winner;
}

bool TLineMerger::Next() {
    if (!FStarted) {
        FStarted = true;
        for (std::size_t i = 0; i < FSources.size(); ++i) {
            FLive[i] = FSources[i] != nullptr && FSources[i]->Next();
        }
        Build();
    } else {
        FLive[FWinner] = FSources[FWinner]->Next();
        Replay(FWinner);
    }
    return FLive[FWinner];
}
