// The waits of a child process that are the same on every system, built on its Collect and
// Reap.
#include "unChildProcess.h"

bool TChildProcess::WaitForErrors(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + ChildSafetyLimit;
    while (FErrors.find(text) == std::string::npos) {
        if (!Collect(deadline) || std::chrono::steady_clock::now() >= deadline) {
            return FErrors.find(text) != std::string::npos;
        }
    }
    return true;
}

std::optional<TChildResult> TChildProcess::FinishWithin(std::chrono::seconds limit) {
    CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Collect(deadline)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
    }
    return TChildResult{Reap(), FOut, FErrors};
}
