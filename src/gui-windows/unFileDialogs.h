#pragma once

#include "unWindowsApi.h"

#include <string>
#include <vector>

// One of the window's two file dialogs: the system's standard dialog, modal over the window,
// with the text, dictionary, list and all-files filters (the first chosen), the default
// extension "txt", no title of its own and no initial folder. It starts from the full name
// chosen in its last use.
class TFileDialog {
public:
    enum TKind : std::uint8_t { fdOpenFiles, fdSaveFile };

    explicit TFileDialog(TKind kind) : FKind(kind) {}

    // Shows the dialog over owner and returns the full names chosen, in the dialog's order; none
    // when the user cancels. The open dialog takes several existing files, the save dialog one
    // name and asks nothing when that file exists. The first name is kept for the next use.
    std::vector<std::wstring> Execute(HWND owner);

    const std::wstring& LastName() const noexcept { return FLastName; }

private:
    TKind FKind;
    std::wstring FLastName;
};

// The names in the buffer of a dialog that allows several: a full name on its own, or the
// folder followed by the names in it, each ended by a zero, the list by a second zero.
std::vector<std::wstring> SelectedNames(const wchar_t* buffer);
