/*
 * Turns failed system calls into exceptions with readable messages, and reads system texts of
 * unknown length into strings.
 */
#include "unWindowsApi.h"

#include <vector>

EWindowError EWindowError::LastError(const char* call) {
    // Read first, since any later system call may overwrite the thread's error code.
    const DWORD code = ::GetLastError();
    std::wstring reason(512, L'\0');
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, reason.data(), static_cast<DWORD>(reason.size()), nullptr);
    // Without a system text the length is 0, and the message ends after the code.
    reason.resize(length);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) {
        reason.pop_back();
    }
    std::string message = std::string(call) + " failed (" + std::to_string(code) + ")";
    if (!reason.empty()) {
        message += ": " + Utf8Of(reason);
    }
    return EWindowError(message);
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One more for the terminating null.
    std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), length + 1);
    return {text.data(), static_cast<std::size_t>(copied)};
}

std::wstring ModuleFileName() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            throw EWindowError::LastError("GetModuleFileNameW");
        }
        // A name that does not fit returns the full buffer size, so 260 of 260 means truncated:
        // retry with 520.
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}
