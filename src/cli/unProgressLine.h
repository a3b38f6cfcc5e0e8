#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The text of the progress line: the phase, a bar, done/maximum and the time since the start,
// cut to width characters. Like the window's bar, a position outside 0 to maximum is drawn at
// the nearer end (at the end of writing the job counts one past its maximum).
std::string FormatProgress(const std::string& phase, std::int64_t done, std::int64_t maximum,
                           std::chrono::steady_clock::duration elapsed, std::size_t width);

// A progress line at the bottom of a terminal on standard error, redrawn in place. Disabled, it
// draws nothing, so a redirected standard error holds only whole report lines.
class TProgressLine {
public:
    explicit TProgressLine(bool enabled) : FEnabled(enabled) {}

    bool Enabled() const noexcept { return FEnabled; }
    void Draw(const std::string& text);
    // Erases the line, so that a report line can take its place.
    void Clear();

private:
    bool FEnabled;
    bool FShown = false;
};
