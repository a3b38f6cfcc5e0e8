#pragma once

// Windows speaks UTF-16 and the program UTF-8: the one place where texts cross between them.
#include <optional>
#include <string>
#include <string_view>

// A text for the system to show or pass on; bytes that are no UTF-8 become U+FFFD.
std::wstring WideOf(std::string_view utf8);

// A name the system must find exactly: nothing when the bytes are no UTF-8, since a replaced
// character would name another file.
std::optional<std::wstring> ExactWideOf(std::string_view utf8);

// A text the system gave, as the program's UTF-8.
std::string Utf8Of(std::wstring_view wide);
