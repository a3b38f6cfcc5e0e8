#pragma once

// Plain, slow statements of Wexlin's text rules, written apart from the engine, against which the
// engine's fast paths are checked.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// Windows-1252; the five bytes it leaves undefined stand for the code unit of their own value.
inline char16_t DecodeByte(std::uint8_t byte) {
    static constexpr std::array<char16_t, 32> High = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? High[byte - 0x80u] : char16_t{byte};
}

inline std::u16string Decode(std::string_view bytes) {
    std::u16string line;
    for (const char c : bytes) {
        line.push_back(DecodeByte(static_cast<std::uint8_t>(c)));
    }
    return line;
}

// Bytes to lines: LF or CR LF ends a line, any other CR is dropped, 0x1A ends all reading, the
// end of the input ends a line that has begun (a dropped CR begins one too).
inline std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool begun = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1A') {
            break;
        }
        if (c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
            lines.push_back(line);
            line.clear();
            begun = false;
            i += c == '\r' ? 1 : 0;
            continue;
        }
        begun = true;
        if (c != '\r') {
            line.push_back(c);
        }
    }
    if (begun) {
        lines.push_back(line);
    }
    return lines;
}

inline char16_t Fold(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
}

inline std::u16string Fold(std::u16string line) {
    for (auto& unit : line) {
        unit = Fold(unit);
    }
    return line;
}

// The order of a run: code units; when case is ignored, first the folded line, then code units.
inline bool Before(const std::u16string& a, const std::u16string& b, bool caseSensitive) {
    if (!caseSensitive) {
        // Folded unit by unit: sorting many long lines by folded copies would take minutes.
        const auto folded = [](char16_t x, char16_t y) { return Fold(x) < Fold(y); };
        if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) {
            return true;
        }
        if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) {
            return false;
        }
    }
    return a < b;
}

} // namespace model
