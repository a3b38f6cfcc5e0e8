#include "unFileNames.h"

#include "unWideText.h"

#include <optional>
#include <string>
#include <windows.h>

bool SameFileName(std::string_view a, std::string_view b) noexcept {
    if (a == b) {
        return true;
    }
    // Names that are no UTF-8 are compared as bytes only.
    try {
        const std::optional<std::wstring> wideA = ExactWideOf(a);
        const std::optional<std::wstring> wideB = ExactWideOf(b);
        if (!wideA || !wideB || wideA->empty() || wideB->empty()) {
            return false;
        }
        return CompareStringOrdinal(wideA->data(), static_cast<int>(wideA->size()), wideB->data(),
                                    static_cast<int>(wideB->size()), TRUE) == CSTR_EQUAL;
    } catch (...) {
        return false;
    }
}
