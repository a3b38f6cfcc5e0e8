#pragma once

#include <string>

// The text of the error box for a failure that no handler of the window caught: the message,
// with a full stop added when its last character comes after the full stop in character order
// (after a letter or a digit, not after "!" or ")").
std::string FailureText(const std::string& message);
