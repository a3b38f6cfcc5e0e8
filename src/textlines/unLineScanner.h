#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Cuts a stream of 8-bit text into lines. Every reader of lines runs this one scanner, so a
// file gives the same lines whichever way it is read and wherever its blocks happen to start.
//
// The rules, on the byte stream:
// - a line ends at LF, or at CR LF, and the break is consumed;
// - a CR not followed at once by LF is dropped: neither part of the line nor its end. Old Mac
//   text thus runs together rather than inventing lines, and a stray CR never shows in output;
// - the end-of-text marker 0x1A ends the line and all reading; it is never consumed, so it
//   stays the next unread byte and the reader answers "at end" from then on;
// - every other byte, 0x00 included, belongs to the line.
class TLineScanner {
public:
    enum class TStop {
        NeedMore, // the block is used up and the line goes on (or its break is undecided)
        LineEnd,  // the line ended at LF or CR LF, which have been consumed
        Marker,   // the line ended before the marker 0x1A, which stays unread
    };

    static constexpr std::uint8_t LF = 0x0A;
    static constexpr std::uint8_t CR = 0x0D;
    static constexpr std::uint8_t Marker = 0x1A;

    // Scans [p, end) for the end of the current line, moving p past what it consumed, and hands
    // each run of line bytes to append(first, last). A CR standing last in the block is kept
    // pending until the next block shows whether LF follows it.
    template <class TAppend>
    TStop Scan(const std::uint8_t*& p, const std::uint8_t* end, TAppend&& append) {
        if (FPendingCR) {
            if (p == end) {
                return TStop::NeedMore;
            }
            FPendingCR = false;
            if (*p == LF) {
                ++p;
                return TStop::LineEnd;
            }
        }
        const std::uint8_t* run = p;
        while ((p = FindSpecial(p, end)) != end) {
            const std::uint8_t byte = *p;
            if (run != p) {
                append(run, p);
            }
            if (byte == LF) {
                ++p;
                return TStop::LineEnd;
            }
            if (byte == Marker) {
                return TStop::Marker;
            }
            ++p; // a CR
            if (p == end) {
                FPendingCR = true;
                return TStop::NeedMore;
            }
            if (*p == LF) {
                ++p;
                return TStop::LineEnd;
            }
            run = p; // a lone CR is dropped and the line goes on
        }
        if (run != p) {
            append(run, p);
        }
        return TStop::NeedMore;
    }

    // The next line, when all of it lies in [p, end) and ends there at LF or CR LF: returns the
    // end of its bytes, which begin at p, and moves p past its break. Otherwise returns nullptr
    // and leaves p as it was, for Scan to go on from. For a scan between lines only: nothing of
    // the line may have come before. Almost every line takes this way, with one search and no
    // call for its bytes.
    const std::uint8_t* TakeWholeLine(const std::uint8_t*& p, const std::uint8_t* end) noexcept {
        if (FPendingCR) {
            return nullptr;
        }
        const std::uint8_t* const stop = FindSpecial(p, end);
        if (stop == end) {
            return nullptr;
        }
        if (*stop == LF) {
            p = stop + 1;
            return stop;
        }
        if (*stop == CR && end - stop >= 2 && stop[1] == LF) {
            p = stop + 2;
            return stop;
        }
        return nullptr;
    }

    // A CR still pending when the input ends stood last in it and is dropped.
    void Reset() noexcept { FPendingCR = false; }

private:
    static constexpr bool IsSpecial(std::uint8_t byte) noexcept {
        constexpr std::uint32_t mask = (1u << LF) | (1u << CR) | (1u << Marker);
        return byte <= Marker && ((mask >> byte) & 1u) != 0;
    }

    // The first LF, CR or marker in [p, end), or end. Lines are short, so this looks at 16
    // bytes at a time where the processor allows it.
    static const std::uint8_t* FindSpecial(const std::uint8_t* p,
                                           const std::uint8_t* end) noexcept {
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
        const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
        const __m128i marker = _mm_set1_epi8(static_cast<char>(Marker));
        while (end - p >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                             _mm_cmpeq_epi8(block, marker));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            if (mask != 0) {
                return p + std::countr_zero(mask);
            }
            p += 16;
        }
#endif
        while (p != end && !IsSpecial(*p)) {
            ++p;
        }
        return p;
    }

    bool FPendingCR = false;
};
