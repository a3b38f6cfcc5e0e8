// What is the same on every system: reading a limit from its text.
#include "unSystemMemory.h"

#include <charconv>
#include <string_view>

std::optional<std::uint64_t> ParseMemoryLimit(const std::string& text) noexcept {
    const auto end = text.find_first_of(" \t\r\n");
    const std::string_view value = std::string_view(text).substr(0, end);
    std::uint64_t limit = 0;
    const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
    if (value.empty() || error != std::errc() || rest != value.data() + value.size()) {
        return std::nullopt;
    }
    return limit;
}
