#include "unOutputFolder.h"

#include "unWindowsApi.h"
#include "window/unMainRules.h"

// After the engine's headers: the shell's headers declare a global "byte".
#include <shlobj.h>

namespace {

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
        folder = path;
    }
    ::CoTaskMemFree(path);
    return folder;
}

// Whether folder is root or lies inside it, by the system's rule for names (letter case aside).
bool IsBelow(const std::wstring& folder, const std::wstring& root) {
    if (root.empty() || folder.size() < root.size()) {
        return false;
    }
    if (::CompareStringOrdinal(folder.c_str(), static_cast<int>(root.size()), root.c_str(),
                               static_cast<int>(root.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    return folder.size() == root.size() || folder[root.size()] == L'\\' || root.back() == L'\\';
}

// Whether the user may create a file in folder: tried with a hidden file of a name of its own,
// which the system removes as it is closed.
bool MayCreateFileIn(const std::wstring& folder) {
    const std::wstring probe = folder + L"wexlin-" + std::to_wstring(::GetCurrentProcessId()) +
                               L"-" + std::to_wstring(::GetTickCount64()) + L".tmp";
    const HANDLE file = ::CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    return true;
}

} // namespace

bool IsOwnProgramFolder(const std::wstring& folder) {
    if (folder.empty()) {
        return false;
    }
    for (const KNOWNFOLDERID& installed :
         {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_UserProgramFiles}) {
        if (IsBelow(folder, KnownFolder(installed))) {
            return false;
        }
    }
    return MayCreateFileIn(folder);
}

std::wstring DefaultOutputPath(const std::wstring& programFile) {
    const std::string folder = ProgramFolder(Utf8Of(programFile));
    return WideOf(::DefaultOutputPath(folder, IsOwnProgramFolder(WideOf(folder)),
                                      Utf8Of(KnownFolder(FOLDERID_Documents))));
}
