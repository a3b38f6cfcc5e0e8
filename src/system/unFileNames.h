#pragma once

#include <string_view>

// Whether two file names, as the engine takes them, name the same file by the rule of the
// system's file names: exactly the same on Linux, where names differ by letter case; the same
// ignoring letter case on Windows, as the system compares them.
bool SameFileName(std::string_view a, std::string_view b) noexcept;
