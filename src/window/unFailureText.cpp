#include "unFailureText.h"

std::string FailureText(const std::string& message) {
    // Compared as unsigned bytes: a character beyond ASCII ends in a byte above every ASCII one.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + '.';
    }
    return message;
}
