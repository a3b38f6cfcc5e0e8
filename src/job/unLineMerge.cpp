#include "unLineMerge.h"

#include "../textlines/unCodePage.h"
#include "unLineOrder.h"
#include "unLineWords.h"

#include <utility>

namespace {

// The line's first eight bytes as keys, the first in the highest place; a shorter line is filled
// with key 0. Two such numbers that differ order their lines; equal ones leave it to the lines.
// An ASCII byte is its own key, and folding turns a-z into A-Z, so eight ASCII bytes make their
// number at once.
std::uint64_t PrefixKey(std::string_view line, bool caseSensitive) noexcept {
    constexpr std::uint64_t highBits = 0x8080808080808080;
    if (line.size() >= 8) {
        const std::uint64_t word = LoadWord(line.data());
        if ((word & highBits) == 0) {
            return BigEndianWord(caseSensitive ? word : FoldAsciiCaseWord(word));
        }
    }
    const auto& keys = caseSensitive ? ByteOrderKeys() : FoldedByteOrderKeys();
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        prefix = (prefix << 8) | (i < line.size() ? keys[static_cast<std::uint8_t>(line[i])] : 0u);
    }
    return prefix;
}

constexpr std::uint64_t ExhaustedPrefix = ~std::uint64_t{0};

} // namespace

TLineMerger::TLineMerger(std::vector<TLineSource*> sources, bool caseSensitive)
    : FSources(std::move(sources)), FCaseSensitive(caseSensitive) {
    std::size_t width = 1;
    while (width < FSources.size()) {
        width *= 2;
    }
    FSources.resize(width, nullptr);
    FLive.assign(width, 0);
    FPrefixes.assign(width, ExhaustedPrefix);
    FLosers.assign(width, 0);
}

// An exhausted source loses every match; among equal lines the earlier source wins, so the
// order is the same whatever the tournament's shape. An exhausted source's prefix is the
// largest there is, so the prefixes alone decide most matches against it too; only where they
// are equal is it asked which sources are live.
bool TLineMerger::Before(std::size_t a, std::size_t b) const noexcept {
    return FPrefixes[a] != FPrefixes[b] ? FPrefixes[a] < FPrefixes[b] : TieBefore(a, b);
}

// The matches of sources whose prefixes are equal.
bool TLineMerger::TieBefore(std::size_t a, std::size_t b) const noexcept {
    if (FLive[a] == 0 || FLive[b] == 0) {
        return FLive[a] != 0 && (FLive[b] == 0 || a < b);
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

// The winner's way up the tournament; the prefixes decide most matches without a call.
void TLineMerger::Replay(std::size_t source) {
    std::size_t winner = source;
    std::uint64_t winnerPrefix = FPrefixes[source];
    for (std::size_t node = (FSources.size() + source) / 2; node >= 1; node /= 2) {
        const std::size_t loser = FLosers[node];
        const std::uint64_t loserPrefix = FPrefixes[loser];
        if (loserPrefix < winnerPrefix ||
            (loserPrefix == winnerPrefix && TieBefore(loser, winner))) {
            FLosers[node] = winner;
            winner = loser;
            winnerPrefix = loserPrefix;
        }
    }
    FWinner = winner;
}

void TLineMerger::Advance(std::size_t source) {
    const bool live = FSources[source] != nullptr && FSources[source]->Next();
    FLive[source] = live ? 1 : 0;
    FPrefixes[source] =
        live ? PrefixKey(FSources[source]->Line(), FCaseSensitive) : ExhaustedPrefix;
}

bool TLineMerger::Next() {
    if (!FStarted) {
        FStarted = true;
        for (std::size_t i = 0; i < FSources.size(); ++i) {
            Advance(i);
        }
        Build();
    } else {
        Advance(FWinner);
        Replay(FWinner);
    }
    return FLive[FWinner] != 0;
}

// A record of zeros holds the empty line.
const TLineRecord TRecordFilter::EmptyLine{};

bool TRecordFilter::SameFolded(const TLineRecord& a, const TLineRecord& b) noexcept {
    // Past a line's end its record holds zeros, and last its length: folding leaves both as
    // they are.
    const std::uint8_t* const x = a.Head();
    const std::uint8_t* const y = b.Head();
    return FoldAsciiCaseWord(LoadWord(x)) == FoldAsciiCaseWord(LoadWord(y)) &&
           FoldAsciiCaseWord(LoadWord(x + 8)) == FoldAsciiCaseWord(LoadWord(y + 8));
}

std::optional<TLineGroup> TLineGrouper::Add(std::string_view line, std::uint8_t marks) noexcept {
    if (line.empty()) {
        return std::nullopt;
    }
    if (FGroup && SameLineBytes(FGroup->First, line, FCaseSensitive)) {
        FGroup->Marks |= marks;
        return std::nullopt;
    }
    return std::exchange(FGroup, TLineGroup{line, marks});
}

std::optional<TLineGroup> TLineGrouper::Finish() noexcept {
    return std::exchange(FGroup, std::nullopt);
}
