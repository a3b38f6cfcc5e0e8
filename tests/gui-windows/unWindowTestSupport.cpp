/*
 * Surrounds window tests with temporary folders, a message loop with a deadline, made-up drops,
 * timed answers to modal dialogs and a pipe that holds its writer back. PumpUntil runs the
 * window's messages on the calling thread; a message that opens a modal box keeps it there until
 * the box closes, so a TBoxAnswer must exist beforehand, and its timer answers from within the
 * box's loop. TOutputPipe fills its bytes on a reader thread, and the test gets them only after
 * joining it.
 */
#include "unWindowTestSupport.h"

#include "gui-windows/unApplication.h"

#include <cstring>
#include <fstream>
#include <shlobj.h>
#include <sstream>
#include <stdexcept>
#include <thread>

TTestFolder::TTestFolder() {
    wchar_t temporary[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temporary);
    // The process id keeps test programs running side by side apart, the counter the folders
    // within one process: the first name ends in -1, the next in -2.
    static unsigned counter = 0;
    FPath = std::wstring(temporary) + L"wexlin-window-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(++counter);
    if (FPath.back() == L'\\') {
        FPath.pop_back();
    }
    if (::CreateDirectoryW(FPath.c_str(), nullptr) == FALSE) {
        throw std::runtime_error("cannot make the test folder");
    }
}

namespace {
// Works depth first, because RemoveDirectoryW takes only an empty folder. A read-only file has its
// attributes reset first, since DeleteFileW refuses it otherwise. Failures are passed over, so a
// file still held open leaves its folder behind.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // These entries stand for the folder itself and its parent; following them would
            // recurse without end or leave the tree. The continue still runs the loop's condition,
            // so the search moves on.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(search, &found) != FALSE);
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}
} // namespace

TTestFolder::~TTestFolder() {
    RemoveTree(FPath);
}

std::wstring TTestFolder::Write(const std::wstring& name, const std::string& bytes) const {
    const std::wstring path = File(name);
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write a test file");
    }
    return path;
}

std::wstring TTestFolder::MakeFolder(const std::wstring& name) const {
    const std::wstring path = File(name);
    ::CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

std::string ReadBytes(const std::wstring& file) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream stream(file.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

bool PumpUntil(TfrmMain& window, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of zero. It runs again after each pass and should be cheap.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The wait ends after 10 ms even without input, so that a condition changed by another
        // thread is noticed.
        if (!ProcessMessage(window)) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    return true;
}

void Pump(TfrmMain& window, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // The condition itself ends the wait; the doubled timeout only has to lie later. For 100 ms,
    // the condition holds at 100 and the deadline stands near 200.
    PumpUntil(
        window, [end] { return std::chrono::steady_clock::now() >= end; }, time * 2);
}

// The drop data: a DROPFILES header and the wide names, each ended by a zero, the list by a
// second zero, in one block of movable global memory, which the receiver frees with DragFinish.
void DropFiles(HWND target, const std::vector<std::wstring>& names) {
    // For the names a and bc the list is a, 0, b, c, 0, 0: six wide characters, 12 bytes after the
    // 20 of the header.
    std::wstring list;
    for (const std::wstring& name : names) {
        list += name;
        list += L'\0';
    }
    list += L'\0';
    const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    const HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    // The offset of the list from the start of the block, not a pointer.
    header->pFiles = sizeof(DROPFILES);
    header->pt = {10, 10};
    header->fNC = FALSE;
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

TBoxAnswer* TBoxAnswer::FCurrent = nullptr;

TBoxAnswer::TBoxAnswer(TAnswer answer) : FAnswer(std::move(answer)) {
    FCurrent = this;
    // A thread timer: its ticks are dispatched by whatever loop runs, the modal box's own too.
    FTimer = ::SetTimer(nullptr, 0, 50, &TBoxAnswer::Tick);
}

TBoxAnswer::~TBoxAnswer() {
    ::KillTimer(nullptr, FTimer);
    // A newer answer may have taken the place meanwhile; it must stay registered.
    if (FCurrent == this) {
        FCurrent = nullptr;
    }
}

namespace {
struct TDialogSearch {
    HWND Found = nullptr;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM search) {
    wchar_t className[32] = {};
    ::GetClassNameW(window, className, 32);
    // The class name of the system's dialogs, message boxes included. One that is not visible yet
    // is left for a later tick.
    if (std::wstring(className) == L"#32770" && ::IsWindowVisible(window) != FALSE) {
        reinterpret_cast<TDialogSearch*>(search)->Found = window;
        return FALSE;
    }
    return TRUE;
}

// The text of a message box: its static control that is not the icon.
BOOL CALLBACK FindBoxText(HWND child, LPARAM text) {
    wchar_t className[32] = {};
    ::GetClassNameW(child, className, 32);
    if (std::wstring(className) == L"Static") {
        const std::wstring value = WindowText(child);
        if (!value.empty()) {
            *reinterpret_cast<std::wstring*>(text) = value;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CALLBACK FindIcon(HWND child, LPARAM found) {
    // The type is a number in the low bits, not a set of flags: SS_ICON is 3, so testing its bits
    // alone would also match SS_CENTER (1) and SS_RIGHT (2).
    if ((::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}
} // namespace

void CALLBACK TBoxAnswer::Tick(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
    // A timer callback gets no pointer of the caller's, so the object is found through the static
    // member.
    TBoxAnswer* self = FCurrent;
    if (self == nullptr || self->FBox.Seen) {
        return;
    }
    TDialogSearch search;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.Found == nullptr) {
        return;
    }
    // Set before the answer runs: if the answer dispatches messages, a further tick returns at
    // once instead of answering twice. The texts are read first too, as the answer may close the
    // dialog.
    self->FBox.Seen = true;
    self->FBox.Caption = WindowText(search.Found);
    ::EnumChildWindows(search.Found, &FindBoxText, reinterpret_cast<LPARAM>(&self->FBox.Text));
    ::EnumChildWindows(search.Found, &FindIcon, reinterpret_cast<LPARAM>(&self->FBox.HasIcon));
    self->FAnswer(search.Found);
}

TBoxAnswer::TAnswer TBoxAnswer::PressOk() {
    // Posted, not sent, so that the tick returns before the dialog handles the button and closes.
    return [](HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, IDOK, 0); };
}

TBoxAnswer::TAnswer TBoxAnswer::ChooseFile(const std::wstring& name) {
    // The name is captured by value, because the answer runs from a later tick, when the caller's
    // string may be gone.
    return [name](HWND dialog) {
        // The name box of the system's file dialog.
        constexpr int NameBox = 0x47c;  // cmb13
        constexpr int NameEdit = 0x480; // edt1
        if (::GetDlgItem(dialog, NameBox) != nullptr) {
            ::SetDlgItemTextW(dialog, NameBox, name.c_str());
        } else {
            ::SetDlgItemTextW(dialog, NameEdit, name.c_str());
        }
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
}

TBoxAnswer::TAnswer TBoxAnswer::Cancel() {
    return [](HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); };
}

TOutputPipe::TOutputPipe() {
    static unsigned counter = 0;
    FPath = L"\\\\.\\pipe\\wexlin-window-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    // A small buffer: the writer waits once a few lines are in it.
    FPipe = ::CreateNamedPipeW(FPath.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                               512, 512, 0, nullptr);
    if (FPipe == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot make the output pipe");
    }
    // A manual-reset event stays set, so a Drain that comes before the reader waits is not lost,
    // and repeated calls do no harm.
    FDrain = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Started last, since the thread uses both handles at once.
    FReader = std::thread([this] {
        ::ConnectNamedPipe(FPipe, nullptr);
        FConnected = true;
        ::WaitForSingleObject(FDrain, INFINITE);
        char buffer[4096];
        DWORD read = 0;
        // Once the writer has closed its end and the buffer is empty, ReadFile fails and the loop
        // ends.
        while (::ReadFile(FPipe, buffer, sizeof(buffer), &read, nullptr) != FALSE && read > 0) {
            FBytes.append(buffer, read);
        }
    });
}

TOutputPipe::~TOutputPipe() {
    Drain();
    // A pipe that no run opened: the reader still waits for a writer, which comes and goes here.
    if (!FConnected) {
        // If a writer connected just before the flag was set, this open fails, as the pipe has a
        // single instance; the reader is then already released.
        const HANDLE writer =
            ::CreateFileW(FPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (writer != INVALID_HANDLE_VALUE) {
            ::CloseHandle(writer);
        }
    }
    // The join comes before the handles are closed, because the reader still uses them.
    if (FReader.joinable()) {
        FReader.join();
    }
    ::CloseHandle(FPipe);
    ::CloseHandle(FDrain);
}

void TOutputPipe::Drain() {
    ::SetEvent(FDrain);
}

std::string TOutputPipe::Bytes() {
    Drain();
    // Joining makes FBytes complete and free of the other thread. It blocks until a writer has
    // opened and closed the pipe; a second call finds nothing to join and returns the same bytes.
    if (FReader.joinable()) {
        FReader.join();
    }
    return FBytes;
}

RECT PlaceInParent(HWND control) {
    // The rectangle is mapped as two points, its top-left and bottom-right corners, from the
    // screen to the parent.
    RECT place;
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::wstring ListEntry(HWND list, int row) {
    // The length leaves out the closing zero that LB_GETTEXT writes: for a text of 3 characters
    // the buffer holds 4 and is cut back to 3. The row must exist, since LB_ERR (-1) is no usable
    // length.
    const auto length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int ListCount(HWND list) {
    return static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
}
