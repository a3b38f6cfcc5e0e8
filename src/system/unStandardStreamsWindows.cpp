// Stand-ins for the standard streams on Windows: a program without a console has no standard
// streams to begin with, and no handle's number is ever given to another file.
#include "unStandardStreams.h"

bool IsStandardStreamOpen(int /*stream*/) noexcept {
    return true;
}

bool ReplaceStandardStream(int /*stream*/) noexcept {
    return true;
}

void GuardStandardStreams() noexcept {}
