#pragma once

// What the tests of the Windows window share: a fresh folder of files, the window's message
// loop run until something holds, real drops built as the shell builds them, and answers to the
// modal boxes and file dialogs that the window opens.

#include "gui-windows/unMain.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A folder of its own for one test, removed with everything in it at the end.
class TTestFolder {
public:
    TTestFolder();
    ~TTestFolder();
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;

    const std::wstring& Path() const noexcept { return FPath; }
    // The full name of name in the folder.
    std::wstring File(const std::wstring& name) const { return FPath + L"\\" + name; }
    // Writes bytes into a new file of the folder; returns its full name.
    std::wstring Write(const std::wstring& name, const std::string& bytes) const;
    std::wstring MakeFolder(const std::wstring& name) const;

private:
    std::wstring FPath;
};

std::string ReadBytes(const std::wstring& file);

// Runs the window's messages until done() holds or the time is up; returns done().
bool PumpUntil(TfrmMain& window, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the window's messages for a while.
void Pump(TfrmMain& window, std::chrono::milliseconds time);

// Sends the list a WM_DROPFILES with the drop data the shell makes for these names.
void DropFiles(HWND target, const std::vector<std::wstring>& names);

// A modal box or dialog of this thread as it was when it was answered.
struct TAnsweredBox {
    bool Seen = false;
    std::wstring Caption;
    std::wstring Text; // a message box's text
    bool HasIcon = false;
};

// Answers the next modal box or dialog that this thread opens, from within its own loop: the
// answer gets the dialog's window and presses one of its buttons (or types into it first).
// Only one answer waits at a time.
class TBoxAnswer {
public:
    using TAnswer = std::function<void(HWND dialog)>;
    explicit TBoxAnswer(TAnswer answer);
    ~TBoxAnswer();
    TBoxAnswer(const TBoxAnswer&) = delete;
    TBoxAnswer& operator=(const TBoxAnswer&) = delete;

    const TAnsweredBox& Box() const noexcept { return FBox; }

    // Answers: the OK button of a message box; a file dialog's name typed and confirmed; a file
    // dialog cancelled.
    static TAnswer PressOk();
    static TAnswer ChooseFile(const std::wstring& name);
    static TAnswer Cancel();

private:
    static void CALLBACK Tick(HWND window, UINT message, UINT_PTR id, DWORD time);
    static TBoxAnswer* FCurrent;

    TAnswer FAnswer;
    TAnsweredBox FBox;
    UINT_PTR FTimer = 0;
};

// A named pipe that a run writes its output into, read by a thread of its own that takes
// nothing until Drain is called: the run's writing phase then waits for it, as long as the test
// wants it to.
class TOutputPipe {
public:
    TOutputPipe();
    ~TOutputPipe();
    TOutputPipe(const TOutputPipe&) = delete;
    TOutputPipe& operator=(const TOutputPipe&) = delete;

    const std::wstring& Path() const noexcept { return FPath; }
    // Lets the reader take everything from now on.
    void Drain();
    // Drains and waits until the writer has closed the pipe: all that was written.
    std::string Bytes();

private:
    std::wstring FPath;
    HANDLE FPipe = INVALID_HANDLE_VALUE;
    HANDLE FDrain = nullptr;
    std::string FBytes;
    std::atomic<bool> FConnected{false};
    std::thread FReader;
};

// A control's rectangle in its parent's client area.
RECT PlaceInParent(HWND control);
std::wstring ListEntry(HWND list, int row);
int ListCount(HWND list);
