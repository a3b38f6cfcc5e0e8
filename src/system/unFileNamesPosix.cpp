#include "unFileNames.h"

bool SameFileName(std::string_view a, std::string_view b) noexcept {
    return a == b;
}
