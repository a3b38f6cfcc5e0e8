/*
 * Shows the Windows open or save dialog and returns the chosen full paths. One buffer carries the
 * last name into the dialog and the selection back out, which is unpacked when several files may
 * be chosen. An empty result means nothing was chosen, and the remembered name then stays as it
 * was.
 */
#include "unFileDialogs.h"

#include <cwchar>

namespace {

// Display text and pattern pairs, each ended by a zero, the list by a second zero.
constexpr wchar_t Filter[] = L"Text Files (*.txt)\0*.txt\0"
                             L"Dictionary Files (*.dic)\0*.dic\0"
                             L"List Files (*.lst)\0*.lst\0"
                             L"All Files (*.*)\0*.*\0";
constexpr wchar_t DefaultExtension[] = L"txt";
// Room for the names of many files chosen at once.
constexpr std::size_t BufferLength = 64 * 1024;

} // namespace

std::vector<std::wstring> SelectedNames(const wchar_t* buffer) {
    std::vector<std::wstring> parts;
    // An empty part marks the end, so the buffer must close with two zeros.
    for (const wchar_t* part = buffer; *part != L'\0'; part += std::wcslen(part) + 1) {
        parts.emplace_back(part);
    }
    // A single selection is already a full path; several come as the folder followed by bare
    // names: C:\Docs, a.txt, b.txt become C:\Docs\a.txt and C:\Docs\b.txt.
    if (parts.size() <= 1) {
        return parts;
    }
    std::wstring folder = parts.front();
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    std::vector<std::wstring> names;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        names.push_back(folder + parts[i]);
    }
    return names;
}

std::vector<std::wstring> TFileDialog::Execute(HWND owner) {
    std::wstring buffer(BufferLength, L'\0');
    // copy adds no terminator; the zeros left in the buffer end the name.
    FLastName.copy(buffer.data(), std::min(FLastName.size(), BufferLength - 2));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = Filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    // Counted in characters, not bytes.
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrDefExt = DefaultExtension;
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    BOOL chosen = FALSE;
    if (FKind == fdOpenFiles) {
        dialog.Flags |= OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        chosen = ::GetOpenFileNameW(&dialog);
    } else {
        chosen = ::GetSaveFileNameW(&dialog);
    }
    // FALSE covers a failure, such as a selection too long for the buffer, as well as Cancel.
    if (chosen == FALSE) {
        return {};
    }
    std::vector<std::wstring> names = FKind == fdOpenFiles
                                          ? SelectedNames(buffer.c_str())
                                          : std::vector<std::wstring>{std::wstring(buffer.c_str())};
    if (!names.empty()) {
        FLastName = names.front();
    }
    return names;
}
