#pragma once

#include "unLineScanner.h"

#include <cstdint>
#include <string>
#include <string_view>

// Collects the bytes of one line as the scanner hands them over. While a line lies within one
// block it is passed on as a view into the block; only a line that runs over the end of a block
// is copied.
class TLineGatherer {
public:
    void Append(const std::uint8_t* first, const std::uint8_t* last) {
        if (!FSpilled && FFirst == nullptr) {
            FFirst = first;
            FLast = last;
            return;
        }
        Spill();
        FSpill.append(first, last);
    }

    // The block is about to be replaced: keep what was gathered from it.
    void Spill() {
        if (!FSpilled) {
            FSpill.assign(FFirst, FLast);
            FSpilled = true;
        }
    }

    std::string_view View() const {
        if (FSpilled) {
            return FSpill;
        }
        return {reinterpret_cast<const char*>(FFirst), static_cast<std::size_t>(FLast - FFirst)};
    }

    void Clear() noexcept {
        FFirst = FLast = nullptr;
        FSpill.clear();
        FSpilled = false;
    }

private:
    const std::uint8_t* FFirst = nullptr;
    const std::uint8_t* FLast = nullptr;
    std::string FSpill;
    bool FSpilled = false;
};

// Cuts the blocks of one stream, handed over one after the other, into whole lines by the
// scanner's rules: a line may run over any number of blocks. Every bulk reader of lines cuts
// with this, the one that reads a file front to back and those that read it slice by slice.
class TLineCutter {
public:
    enum class TStop {
        BlockUsed, // the block is used up; a line begun in it goes on in the next
        Limit,     // the caller's limit held after a line
        Marker,    // the end-of-text marker ended all reading; p stands on it
    };

    // Hands each line of [p, end) that ends there to onLine (a view valid during the call only)
    // and moves p past it. After each line that ended at its break, limitReached(p) may end the
    // cutting there. A line ended by the marker is handed on when any byte of it (a dropped CR
    // too) came before the marker.
    template <class TOnLine, class TLimit>
    TStop Cut(const std::uint8_t*& p, const std::uint8_t* end, TOnLine&& onLine,
              TLimit&& limitReached) {
        const auto append = [this](const std::uint8_t* first, const std::uint8_t* last) {
            FLine.Append(first, last);
        };
        while (p != end) {
            const std::uint8_t* const start = p;
            if (!FLineOpen) {
                if (const std::uint8_t* const last = FScanner.TakeWholeLine(p, end)) {
                    onLine(std::string_view(reinterpret_cast<const char*>(start),
                                            static_cast<std::size_t>(last - start)));
                    if (limitReached(p)) {
                        return TStop::Limit;
                    }
                    continue;
                }
            }
            const auto stop = FScanner.Scan(p, end, append);
            if (stop == TLineScanner::TStop::NeedMore) {
                FLineOpen = true;
                FLine.Spill();
                return TStop::BlockUsed;
            }
            if (stop == TLineScanner::TStop::Marker && !FLineOpen && p == start) {
                return TStop::Marker;
            }
            onLine(FLine.View());
            FLine.Clear();
            FLineOpen = false;
            if (stop == TLineScanner::TStop::Marker) {
                return TStop::Marker;
            }
            if (limitReached(p)) {
                return TStop::Limit;
            }
        }
        return TStop::BlockUsed;
    }

    // The stream ended: a line still open ends with it (a CR pending at its end is dropped).
    template <class TOnLine> void Finish(TOnLine&& onLine) {
        if (FLineOpen) {
            onLine(FLine.View());
        }
        FLine.Clear();
        FLineOpen = false;
        FScanner.Reset();
    }

private:
    TLineScanner FScanner;
    TLineGatherer FLine;
    bool FLineOpen = false; // bytes of the next line (or a dropped CR) have been consumed
};
