#include "unFileNames.h"

#include <string>
#include <windows.h>

namespace {

// The names come in UTF-8; a name that is no UTF-8 stays empty and is compared as bytes.
std::wstring Wide(std::string_view name) noexcept {
    try {
        const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                             static_cast<int>(name.size()), nullptr, 0);
        if (size <= 0) {
            return {};
        }
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                            static_cast<int>(name.size()), wide.data(), size);
        return wide;
    } catch (...) {
        return {};
    }
}

} // namespace

bool SameFileName(std::string_view a, std::string_view b) noexcept {
    if (a == b) {
        return true;
    }
    const std::wstring wideA = Wide(a);
    const std::wstring wideB = Wide(b);
    if (wideA.empty() || wideB.empty()) {
        return false;
    }
    return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}
