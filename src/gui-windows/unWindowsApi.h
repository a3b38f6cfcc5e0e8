#pragma once

// The system headers of the Windows window, in the order they need, and the few helpers every
// unit of the window shares: its exception, and the conversions between the system's UTF-16
// texts and the engine's UTF-8 names.
#include <windows.h>
// windows.h comes first.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system/unWideText.h>
#include <uxtheme.h>
#include <vssym32.h>

// A call to the system that the window needs failed; the message names the call and carries the
// system's own words.
class EWindowError : public std::runtime_error {
public:
    explicit EWindowError(const std::string& message) : std::runtime_error(message) {}
    // For the call that failed, with GetLastError's reason.
    static EWindowError LastError(const char* call);
};

// The full name of the program file.
std::wstring ModuleFileName();

// The text of a window (a control's caption, an edit box's contents).
std::wstring WindowText(HWND window);
