/*
 * Converts texts between UTF-8 and UTF-16 with the Windows conversion calls. Both directions call
 * twice, first to measure the result and then to fill a string of that size. The lenient and the
 * exact conversion share Converted and differ only in the flags they pass.
 */
#include "unWideText.h"

#include <windows.h>

namespace {

std::optional<std::wstring> Converted(std::string_view utf8, DWORD flags) {
    // The system call reports a length of zero as a failure, so an empty text is answered here.
    if (utf8.empty()) {
        return std::wstring();
    }
    const int utf8Size = static_cast<int>(utf8.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), utf8Size, nullptr, 0);
    if (size <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), utf8Size, wide.data(), size);
    return wide;
}

} // namespace

std::wstring WideOf(std::string_view utf8) {
    return Converted(utf8, 0).value_or(std::wstring());
}

std::optional<std::wstring> ExactWideOf(std::string_view utf8) {
    return Converted(utf8, MB_ERR_INVALID_CHARS);
}

std::string Utf8Of(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int wideSize = static_cast<int>(wide.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
