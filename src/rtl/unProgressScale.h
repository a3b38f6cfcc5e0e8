#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// A progress bar counts in int; a run counts its lines in 64 bits. A maximum beyond the bar's
// range is divided down to fit, and every position with it, so the bar stays proportional for
// any number of lines. A maximum below 1 becomes 1: a bar whose range is empty draws a busy
// animation instead of a position.
class TProgressScale {
public:
    static constexpr std::int64_t BarLimit = std::numeric_limits<int>::max();

    constexpr TProgressScale() noexcept = default;
    explicit constexpr TProgressScale(std::int64_t maximum) noexcept
        : FDivisor(maximum > BarLimit ? (maximum + BarLimit - 1) / BarLimit : 1),
          FMaximum(static_cast<int>(std::max<std::int64_t>(maximum, 1) / FDivisor)) {}

    constexpr int Maximum() const noexcept { return FMaximum; }
    // The bar's position for the count, within 0 and the maximum.
    constexpr int Position(std::int64_t count) const noexcept {
        return static_cast<int>(std::clamp<std::int64_t>(count / FDivisor, 0, FMaximum));
    }

private:
    std::int64_t FDivisor = 1;
    int FMaximum = 100;
};
