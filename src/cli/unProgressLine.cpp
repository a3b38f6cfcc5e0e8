/*
 * Builds the progress text as a plain string and, separately, paints it on standard error. Draw
 * and Clear share FShown, which records whether a line is on display, so Clear writes nothing when
 * there is none to erase.
 */
#include "unProgressLine.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::int64_t BarCells = 24;

std::string ElapsedText(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    std::array<char, 32> text{};
    // Minutes are not carried into hours: 3725 seconds read 62:05.
    std::snprintf(text.data(), text.size(), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text.data();
}

} // namespace

std::string FormatProgress(const std::string& phase, std::int64_t done, std::int64_t maximum,
                           std::chrono::steady_clock::duration elapsed, std::size_t width) {
    const std::int64_t shown =
        std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(maximum, 0));
    // Multiplied before dividing, since the integer quotient alone would stay 0 until the end: 50
    // of 200 gives 50 * 24 / 200 = 6 cells. A maximum of 0 leaves the bar empty.
    const std::int64_t filled = maximum > 0 ? shown * BarCells / maximum : 0;
    std::string text = phase + " [";
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(BarCells - filled), '-');
    text += "] " + std::to_string(shown) + "/" +
            std::to_string(std::max<std::int64_t>(maximum, 0)) + " " + ElapsedText(elapsed);
    if (text.size() > width) {
        text.resize(width);
    }
    return text;
}

void TProgressLine::Draw(const std::string& text) {
    if (!FEnabled) {
        return;
    }
    // Erasing after the text removes the tail of a longer previous line.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    FShown = true;
}

void TProgressLine::Clear() {
    if (!FShown) {
        return;
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}
