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
// wordReadable: the line's first eight bytes may be read even where it is shorter (see
// TLineSource); its bytes past the end then count as 0, the key that fills a short line.
std::uint64_t PrefixKey(std::string_view line, bool caseSensitive, bool wordReadable) noexcept {
    constexpr std::uint64_t highBits = 0x8080808080808080;
    if (line.size() >= 8 || wordReadable) {
        const std::uint64_t word = LoadWord(line.data()) & LeadingBytes(line.size());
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
    for (const TLineSource* source : FSources) {
        FWordReadable.push_back(source != nullptr && source->WordReadable() ? 1 : 0);
    }
    FLive.assign(width, 0);
    FLines.assign(width, {});
    FPrefixes.assign(width, ExhaustedPrefix);
    FLosers.assign(width, TLoser{ExhaustedPrefix, 0});
}

// An exhausted source loses every match; among equal lines the earlier source wins, so the
// order is the same whatever the tournament's shape. An exhausted source's prefix is the
// largest there is, so the prefixes alone decide most matches against it too; only where they
// are equal is it asked which sources are live.
bool TLineMerger::Before(std::size_t a, std::size_t b) const noexcept {
    return FPrefixes[a] != FPrefixes[b] ? FPrefixes[a] < FPrefixes[b] : TieBefore(a, b);
}

// The matches of sources whose prefixes are equal. Two lines of up to eight bytes with equal
// prefixes hold the same bytes as far as the shorter goes, and the longer goes on with bytes of
// key 0: the shorter comes first. Ignoring case, equal prefixes leave the spellings to order.
bool TLineMerger::TieBefore(std::size_t a, std::size_t b) const noexcept {
    if (FLive[a] == 0 || FLive[b] == 0) {
        return FLive[a] != 0 && (FLive[b] == 0 || a < b);
    }
    const std::string_view x = FLines[a];
    const std::string_view y = FLines[b];
    if (FCaseSensitive && x.size() <= 8 && y.size() <= 8) {
        return x.size() < y.size() || (x.size() == y.size() && a < b);
    }
    const int order = CompareLineBytes(x, y, FCaseSensitive);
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
        FLosers[node] = {FPrefixes[b], b};
    }
    FWinner = winners[1]; // with a single source, its own leaf
}

// The winner's way up the tournament; the prefixes decide most matches without a call.
void TLineMerger::Replay(std::size_t source) {
    std::size_t winner = source;
    std::uint64_t winnerPrefix = FPrefixes[source];
    for (std::size_t node = (FSources.size() + source) / 2; node >= 1; node /= 2) {
        TLoser& loser = FLosers[node];
        if (loser.Prefix < winnerPrefix ||
            (loser.Prefix == winnerPrefix && TieBefore(loser.Source, winner))) {
            std::swap(loser.Source, winner);
            std::swap(loser.Prefix, winnerPrefix);
        }
    }
    FWinner = winner;
}

void TLineMerger::Advance(std::size_t source) {
    const bool live = FSources[source] != nullptr && FSources[source]->Next();
    FLive[source] = live ? 1 : 0;
    if (live) {
        FLines[source] = FSources[source]->Line();
        FPrefixes[source] = PrefixKey(FLines[source], FCaseSensitive, FWordReadable[source] != 0);
    } else {
        FLines[source] = {};
        FPrefixes[source] = ExhaustedPrefix;
    }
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

std::optional<TLineGroup> TLineGrouper::Finish() noexcept {
    return std::exchange(FGroup, std::nullopt);
}
