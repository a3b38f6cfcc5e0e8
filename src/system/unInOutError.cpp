#include "unInOutError.h"

#include <string>

EInOutError::EInOutError(std::int32_t code)
    : std::runtime_error("I/O error " + std::to_string(code)), Code(code) {}
