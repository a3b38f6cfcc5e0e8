#include "unMain.h"

#include "job/unWexlin.h"
#include "rtl/unSyncGate.h"
#include "system/unSystemFile.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
// After the engine's headers: the shell's headers declare a global "byte".
#include <shlobj.h>
#include <windowsx.h>

TfrmMain* frmMain = nullptr;

namespace {

constexpr wchar_t PanelClass[] = L"TPanel";
constexpr wchar_t Caption[] = L"Wexlin v0.5";
constexpr wchar_t ApplicationTitle[] = L"Wexlin";
constexpr wchar_t CreateText[] = L"Create";
constexpr wchar_t AbortText[] = L"Abort";
constexpr wchar_t AbortingText[] = L"aborting...";
constexpr wchar_t AbortedText[] = L"Aborted by user";
constexpr wchar_t RemovedSuffix[] = L" Duplicate(s) removed";
constexpr wchar_t WarningCaption[] = L"Warning";
constexpr wchar_t NoInputText[] = L"You must add at least one input file.";
constexpr wchar_t AboutCaption[] = L"About";
constexpr wchar_t AboutFormat[] = L"%ls%lsMade by the Wexlin project%ls%lsContact:%ls"
                                  L"E-mail: wexlin@example.org%lsMessenger: 000000000";
constexpr wchar_t OutputFileName[] = L"output.txt";

constexpr SIZE DesignedClient{321, 217};
constexpr SIZE DesignedPanel{305, 57};
constexpr SIZE MinimumOuter{305, 236};
constexpr TDesignedRect OverwritePlace{0, 40, 65, 17};
constexpr TDesignedRect AppendPlace{72, 40, 57, 17};
constexpr TDesignedRect CaseSensitivePlace{216, 40, 89, 17};
constexpr int FontHeight = 11;
constexpr int RowHeight = 13;
constexpr UINT ProgressInterval = 500;
constexpr int MenuGlyphSize = 16;
constexpr int MenuGlyphMargin = 2;

HINSTANCE Instance() {
    return ::GetModuleHandleW(nullptr);
}

HMENU ControlId(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

HWND NewControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                DWORD extendedStyle = 0) {
    const HWND control =
        ::CreateWindowExW(extendedStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                          parent, ControlId(id), Instance(), nullptr);
    if (control == nullptr) {
        throw EWindowError::LastError("CreateWindowExW");
    }
    return control;
}

HWND NewLabel(HWND parent, const wchar_t* text, int id, DWORD alignment) {
    return NewControl(parent, WC_STATICW, text, alignment | SS_NOPREFIX, id);
}

// The system's name of a key, as menus show it beside an item ("Einfg" on a German system).
std::wstring KeyName(UINT virtualKey) {
    const UINT scanCode = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Insert and Delete are the keys of the editing block, not those of the number pad.
    const bool extended = virtualKey == VK_INSERT || virtualKey == VK_DELETE;
    const LONG key = static_cast<LONG>((scanCode << 16) | (extended ? 1u << 24 : 0u));
    wchar_t name[64] = {};
    const int length = ::GetKeyNameTextW(key, name, 64);
    return {name, static_cast<std::size_t>(std::max(length, 0))};
}

bool IsPressed(int virtualKey) {
    return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

// The modifier keys held down now: each shortcut needs exactly its own.
bool OnlyControlHeld(bool control) {
    return IsPressed(VK_CONTROL) == control && !IsPressed(VK_SHIFT) && !IsPressed(VK_MENU);
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
        folder = path;
    }
    ::CoTaskMemFree(path);
    return folder;
}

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

// Whether the user may create a file in folder: tried with a file that no one else sees and
// that the system removes as it is closed.
bool MayCreateFileIn(const std::wstring& folder) {
    wchar_t name[MAX_PATH] = {};
    const std::wstring probe = folder + L"wexlin-" + std::to_wstring(::GetCurrentProcessId()) +
                               L"-" + std::to_wstring(::GetTickCount64()) + L".tmp";
    if (probe.size() >= MAX_PATH) {
        return false;
    }
    probe.copy(name, probe.size());
    const HANDLE file = ::CreateFileW(
        name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    return true;
}

// Whether folder is a program's folder of its own: the user may write it, and it is not one of
// the folders into which programs are installed for all users or for this one.
bool IsOwnProgramFolder(const std::wstring& folder) {
    for (const KNOWNFOLDERID& installed :
         {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_UserProgramFiles}) {
        if (IsBelow(folder, KnownFolder(installed))) {
            return false;
        }
    }
    return MayCreateFileIn(folder);
}

} // namespace

// Hands calls from job threads to the window's thread, for as long as the window takes them.
// The calls wait in a queue of their own and the window's message queue carries only the request
// to run one, so every call reaches the window's thread through this queue's lock.
class TWindowPoster {
public:
    explicit TWindowPoster(HWND receiver) : FReceiver(receiver) {}

    // On a job's thread.
    void Post(std::function<void()> call) {
        const std::lock_guard lock(FLock);
        if (FReceiver != nullptr) {
            FCalls.push_back(std::move(call));
            ::PostMessageW(FReceiver, WM_WEXLIN_CALL, 0, 0);
        }
    }

    // On the window's thread: the oldest call not yet run, or an empty one.
    std::function<void()> TakeCall() {
        const std::lock_guard lock(FLock);
        if (FCalls.empty()) {
            return {};
        }
        std::function<void()> call = std::move(FCalls.front());
        FCalls.pop_front();
        return call;
    }

    void Close() {
        const std::lock_guard lock(FLock);
        FReceiver = nullptr;
        FCalls.clear();
    }

private:
    std::mutex FLock;
    HWND FReceiver;
    std::deque<std::function<void()>> FCalls;
};

std::wstring ProgramFolder(const std::wstring& programFile) {
    const std::size_t end = programFile.find_last_of(L"\\:");
    return end == std::wstring::npos ? std::wstring() : programFile.substr(0, end + 1);
}

std::wstring DefaultOutputPath(const std::wstring& programFile) {
    const std::wstring folder = ProgramFolder(programFile);
    if (!folder.empty() && IsOwnProgramFolder(folder)) {
        return folder + OutputFileName;
    }
    std::wstring documents = KnownFolder(FOLDERID_Documents);
    if (!documents.empty() && documents.back() != L'\\') {
        documents += L'\\';
    }
    return documents + OutputFileName;
}

// ---- the window

TfrmMain::TfrmMain() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &TfrmMain::WindowProcedure;
        windowClass.hInstance = Instance();
        windowClass.hIcon = ::LoadIconW(Instance(), L"MAINICON");
        windowClass.hIconSm = static_cast<HICON>(
            ::LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                         ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = MainWindowClass;
        WNDCLASSEXW panelClass = windowClass;
        panelClass.lpfnWndProc = &TfrmMain::PanelProcedure;
        panelClass.hIcon = nullptr;
        panelClass.hIconSm = nullptr;
        panelClass.lpszClassName = PanelClass;
        return ::RegisterClassExW(&windowClass) != 0 && ::RegisterClassExW(&panelClass) != 0;
    }();
    if (!registered) {
        throw EWindowError::LastError("RegisterClassExW");
    }
    FHandle =
        ::CreateWindowExW(WS_EX_CONTROLPARENT, MainWindowClass, Caption,
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                          DesignedClient.cx, DesignedClient.cy, nullptr, nullptr, Instance(), this);
    if (FHandle == nullptr) {
        throw EWindowError::LastError("CreateWindowExW(TfrmMain)");
    }
    FPoster = std::make_shared<TWindowPoster>(FHandle);
    FGate = std::make_shared<TSyncGate>(
        [poster = FPoster](std::function<void()> call) { poster->Post(std::move(call)); });
    CreateControls();
    CreateMenu();
    ::SetWindowTextW(edtOutputFile, DefaultOutputPath(ModuleFileName()).c_str());
    ApplyDpi(WindowDpi(FHandle));
    PlaceOnDesktop();
    // Only the list takes files dropped from the shell.
    ::DragAcceptFiles(lbInputFiles, TRUE);
    ::SetFocus(lbInputFiles);
}

TfrmMain::~TfrmMain() {
    ReleaseJob();
    if (::IsWindow(FHandle)) {
        ::DestroyWindow(FHandle);
    }
    if (popInputFiles != nullptr) {
        ::DestroyMenu(popInputFiles);
    }
    if (FFont != nullptr) {
        ::DeleteObject(FFont);
    }
    if (frmMain == this) {
        frmMain = nullptr;
    }
}

void TfrmMain::CreateControls() {
    Label1 = NewLabel(FHandle, L"Input File(s)", idInputLabel, SS_LEFTNOWORDWRAP);
    FAnchors.Add(Label1, {8, 8, 58, 13}, DesignedClient, akLeft | akTop);

    lbInputFiles = NewControl(FHandle, WC_LISTBOXW, L"",
                              WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_EXTENDEDSEL | LBS_NOTIFY |
                                  LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
                              idInputFiles, WS_EX_CLIENTEDGE);
    ::SetWindowSubclass(lbInputFiles, &TfrmMain::InputFilesProcedure, 1,
                        reinterpret_cast<DWORD_PTR>(this));
    FAnchors.Add(lbInputFiles, {8, 24, 305, 89}, DesignedClient,
                 akLeft | akTop | akRight | akBottom);

    lblStatus = NewLabel(FHandle, L"Ready", idStatus, SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
    FAnchors.Add(lblStatus, {8, 184, 161, 13}, DesignedClient, akLeft | akRight | akBottom);

    btnAbout = std::make_unique<TSpeedButton>(FHandle, idAbout, L"About", FGlyphs.About, false);
    FAnchors.Add(btnAbout->Handle(), {248, 184, 65, 25}, DesignedClient, akRight | akBottom);

    imgCreate = &FGlyphs.Create;
    imgAbort = &FGlyphs.Abort;
    btnCreate = std::make_unique<TSpeedButton>(FHandle, idCreate, CreateText, *imgCreate, false);
    FAnchors.Add(btnCreate->Handle(), {176, 184, 65, 25}, DesignedClient, akRight | akBottom);

    ProgressBar = NewControl(FHandle, PROGRESS_CLASSW, L"", PBS_SMOOTH, idProgressBar);
    ::SendMessageW(ProgressBar, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(ProgressBar, PBM_SETPOS, 0, 0);
    FAnchors.Add(ProgressBar, {8, 199, 161, 10}, DesignedClient, akLeft | akRight | akBottom);

    lblInputFileCounter = NewLabel(FHandle, L"0", idInputFileCounter, SS_RIGHT);
    FAnchors.Add(lblInputFileCounter, {72, 8, 241, 13}, DesignedClient, akLeft | akTop | akRight);

    CreateOutputPanel();
}

void TfrmMain::CreateOutputPanel() {
    panOutput =
        NewControl(FHandle, PanelClass, L"", WS_CLIPCHILDREN, idOutputPanel, WS_EX_CONTROLPARENT);
    FAnchors.Add(panOutput, {8, 120, 305, 57}, DesignedClient, akLeft | akRight | akBottom);

    Label2 = NewLabel(panOutput, L"Output File", idOutputLabel, SS_LEFTNOWORDWRAP);
    FAnchors.Add(Label2, {0, 0, 53, 13}, DesignedPanel, akLeft | akBottom);

    edtOutputFile = NewControl(panOutput, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, idOutputFile,
                               WS_EX_CLIENTEDGE);
    FAnchors.Add(edtOutputFile, {0, 16, 273, 21}, DesignedPanel, akLeft | akRight | akBottom);

    btnBrowseOutputFile =
        std::make_unique<TSpeedButton>(panOutput, idBrowseOutputFile, L"", FGlyphs.Browse, true);
    FAnchors.Add(btnBrowseOutputFile->Handle(), {280, 16, 25, 21}, DesignedPanel,
                 akRight | akBottom);

    rbtnOverwrite = NewControl(panOutput, WC_BUTTONW, L"Overwrite",
                               WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, idOverwrite);
    ::SendMessageW(rbtnOverwrite, BM_SETCHECK, BST_CHECKED, 0);
    FAnchors.Add(rbtnOverwrite, OverwritePlace, DesignedPanel, akLeft | akBottom);

    rbtnAppend = NewControl(panOutput, WC_BUTTONW, L"Append", BS_AUTORADIOBUTTON, idAppend);
    FAnchors.Add(rbtnAppend, AppendPlace, DesignedPanel, akLeft | akBottom);

    chkCaseSensitive = NewControl(panOutput, WC_BUTTONW, L"Case Sensitive",
                                  WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, idCaseSensitive);
    FAnchors.Add(chkCaseSensitive, CaseSensitivePlace, DesignedPanel, akRight | akBottom);
    UpdateTabStops();
}

void TfrmMain::CreateMenu() {
    popInputFiles = ::CreatePopupMenu();
    if (popInputFiles == nullptr) {
        throw EWindowError::LastError("CreatePopupMenu");
    }
    const std::wstring add = L"Add\t" + KeyName(VK_INSERT);
    const std::wstring remove = L"Delete\t" + KeyName(VK_DELETE);
    const std::wstring clear = L"Clear\t" + KeyName(VK_CONTROL) + L"+" + KeyName(VK_DELETE);
    ::AppendMenuW(popInputFiles, MF_STRING, idAddInputFiles, add.c_str());
    ::AppendMenuW(popInputFiles, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popInputFiles, MF_STRING, idDeleteInputFiles, remove.c_str());
    ::AppendMenuW(popInputFiles, MF_STRING, idClearInputFiles, clear.c_str());
    // The pictures are drawn by the window, so a disabled item shows its picture greyed.
    for (const int id : {idAddInputFiles, idDeleteInputFiles, idClearInputFiles}) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_BITMAP;
        item.hbmpItem = HBMMENU_CALLBACK;
        ::SetMenuItemInfoW(popInputFiles, static_cast<UINT>(id), FALSE, &item);
    }
}

// The font, the list's row height and every control's place for the monitor's dots per inch.
void TfrmMain::ApplyDpi(int dpi) {
    FDpi = dpi;
    LOGFONTW font{};
    font.lfHeight = -Scaled(FontHeight, dpi);
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    wcscpy_s(font.lfFaceName, L"Tahoma");
    const HFONT newFont = ::CreateFontIndirectW(&font);
    if (newFont == nullptr) {
        throw EWindowError::LastError("CreateFontIndirectW");
    }
    for (const HWND control :
         {Label1, lbInputFiles, lblStatus, btnAbout->Handle(), btnCreate->Handle(), ProgressBar,
          lblInputFileCounter, panOutput, Label2, edtOutputFile, btnBrowseOutputFile->Handle(),
          rbtnOverwrite, rbtnAppend, chkCaseSensitive}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(newFont), TRUE);
    }
    if (FFont != nullptr) {
        ::DeleteObject(FFont);
    }
    FFont = newFont;
    ::SendMessageW(lbInputFiles, LB_SETITEMHEIGHT, 0, Scaled(RowHeight, dpi));
    FitLabel(Label1);
    FitLabel(Label2);
    FitChoices();
    FitListExtent();
    FAnchors.Apply(dpi);
}

// A self-sizing label takes the width of its text.
void TfrmMain::FitLabel(HWND label) {
    const std::wstring text = WindowText(label);
    const HDC dc = ::GetDC(label);
    const HGDIOBJ old = ::SelectObject(dc, FFont);
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    // The layout keeps designed widths: the text's width at the current scale, unscaled.
    TDesignedRect designed = FAnchors.Designed(label);
    designed.Width = ::MulDiv(size.cx, DesignedDpi, FDpi);
    FAnchors.SetDesigned(label, designed);
}

// A style whose check marks are wider than the designed sizes allow would cut the end off the
// control's text ("Overwrit"): such a control takes the width its text needs, growing away from
// the edge it keeps. Append keeps its distance to Overwrite.
void TfrmMain::FitChoices() {
    const auto fit = [this](HWND button, TDesignedRect designed, bool keepsRight) {
        SIZE ideal{0, 0};
        ::SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
        const int needed = ::MulDiv(ideal.cx, DesignedDpi, FDpi);
        if (needed > designed.Width) {
            if (keepsRight) {
                designed.Left -= needed - designed.Width;
            }
            designed.Width = needed;
        }
        FAnchors.SetDesigned(button, designed);
        return designed;
    };
    const TDesignedRect overwrite = fit(rbtnOverwrite, OverwritePlace, false);
    TDesignedRect append = AppendPlace;
    append.Left =
        std::max(append.Left, overwrite.Left + overwrite.Width +
                                  (AppendPlace.Left - OverwritePlace.Left - OverwritePlace.Width));
    fit(rbtnAppend, append, false);
    fit(chkCaseSensitive, CaseSensitivePlace, true);
}

// Centred on the desktop (the bounding rectangle of all monitors), never beyond its left or top
// edge, with the client area of the designed size.
void TfrmMain::PlaceOnDesktop() {
    RECT outer{0, 0, Scaled(DesignedClient.cx, FDpi), Scaled(DesignedClient.cy, FDpi)};
    ::AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(::GetWindowLongPtrW(FHandle, GWL_STYLE)),
                               FALSE, static_cast<DWORD>(::GetWindowLongPtrW(FHandle, GWL_EXSTYLE)),
                               static_cast<UINT>(FDpi));
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    const int desktopLeft = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int desktopTop = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int desktopWidth = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int desktopHeight = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const int left = std::max(desktopLeft + desktopWidth / 2 - width / 2, desktopLeft);
    const int top = std::max(desktopTop + desktopHeight / 2 - height / 2, desktopTop);
    ::SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::Show(int showCommand) {
    ::ShowWindow(FHandle, showCommand);
    ::UpdateWindow(FHandle);
    ::SetFocus(lbInputFiles);
}

// Only the checked radio button is a tab stop; Tab goes on from it to the check box.
void TfrmMain::UpdateTabStops() {
    for (const HWND button : {rbtnOverwrite, rbtnAppend}) {
        const bool checked = ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
        auto style = static_cast<DWORD>(::GetWindowLongPtrW(button, GWL_STYLE));
        style = checked ? (style | WS_TABSTOP) : (style & ~static_cast<DWORD>(WS_TABSTOP));
        ::SetWindowLongPtrW(button, GWL_STYLE, static_cast<LONG_PTR>(style));
    }
}

// ---- messages

LRESULT CALLBACK TfrmMain::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TfrmMain*>(create->lpCreateParams);
        self->FHandle = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfrmMain*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return self->WindowProc(message, wParam, lParam);
    } catch (const std::exception& failure) {
        self->ShowFailure(failure.what());
        return 0;
    }
}

// The panel groups the output settings; what its controls report goes to the window.
LRESULT CALLBACK TfrmMain::PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_DRAWITEM:
        return ::SendMessageW(::GetParent(window), message, wParam, lParam);
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT TfrmMain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == ProgressTimerId) {
            tmrProgressTimer();
        }
        return 0;
    case WM_WEXLIN_CALL:
        // Each call comes with a message of its own; the oldest call runs.
        if (FPoster != nullptr) {
            if (const std::function<void()> call = FPoster->TakeCall()) {
                call();
            }
        }
        return 0;
    case WM_SIZE:
        FAnchors.Apply(FDpi);
        return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {Scaled(MinimumOuter.cx, FDpi), Scaled(MinimumOuter.cy, FDpi)};
        return 0;
    }
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        FDpi = HIWORD(wParam);
        ::SetWindowPos(FHandle, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ApplyDpi(HIWORD(wParam));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
        ::SetTextColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) == lbInputFiles) {
            ShowInputFilesMenu(lParam);
            return 0;
        }
        break;
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (item->CtlType == ODT_MENU) {
            MeasureMenuItem(*item);
            return TRUE;
        }
        break;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType == ODT_MENU) {
            DrawMenuItem(*item);
            return TRUE;
        }
        break;
    }
    case WM_DESTROY:
        ReleaseJob();
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(FHandle, message, wParam, lParam);
}

void TfrmMain::Command(int id, int code) {
    switch (id) {
    case idAddInputFiles:
        mnuAddInputFilesClick();
        break;
    case idDeleteInputFiles:
        mnuDeleteInputFilesClick();
        break;
    case idClearInputFiles:
        mnuClearInputFilesClick();
        break;
    case idCreate:
        btnCreateClick();
        break;
    case idAbout:
        btnAboutClick();
        break;
    case idBrowseOutputFile:
        btnBrowseOutputFileClick();
        break;
    case idOverwrite:
    case idAppend:
        if (code == BN_CLICKED) {
            UpdateTabStops();
        }
        break;
    default:
        break;
    }
}

// A failure that no handler caught: the error box, with the application's title, and the loop
// goes on.
void TfrmMain::ShowFailure(const std::string& message) {
    std::wstring text = WideOf(message);
    if (!text.empty() && text.back() > L'.') {
        text += L'.';
    }
    ::MessageBoxW(FHandle, text.c_str(), ApplicationTitle, MB_OK | MB_ICONERROR);
}

bool TfrmMain::PreTranslateMessage(const MSG& /*message*/) {
    return false;
}

// ---- the input list

LRESULT CALLBACK TfrmMain::InputFilesProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
    auto* form = reinterpret_cast<TfrmMain*>(self);
    if (form == nullptr || form->lbInputFiles != window) {
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
    try {
        return form->InputFilesProc(message, wParam, lParam);
    } catch (const std::exception& failure) {
        form->ShowFailure(failure.what());
        return 0;
    }
}

LRESULT TfrmMain::InputFilesProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DROPFILES:
        WMDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_KEYDOWN: {
        const MSG key{lbInputFiles, message, wParam, lParam, 0, {}};
        if (MenuItemKey(key)) {
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return ::DefSubclassProc(lbInputFiles, message, wParam, lParam);
}

// Insert, Delete and Ctrl+Delete while the list has the focus: the menu's enabling runs first; an
// enabled item's operation runs, a disabled item's key is used up all the same.
bool TfrmMain::MenuItemKey(const MSG& message) {
    int item = 0;
    if (message.wParam == VK_INSERT && OnlyControlHeld(false)) {
        item = idAddInputFiles;
    } else if (message.wParam == VK_DELETE && OnlyControlHeld(false)) {
        item = idDeleteInputFiles;
    } else if (message.wParam == VK_DELETE && OnlyControlHeld(true)) {
        item = idClearInputFiles;
    } else {
        return false;
    }
    popInputFilesPopup();
    const UINT state = ::GetMenuState(popInputFiles, static_cast<UINT>(item), MF_BYCOMMAND);
    if ((state & (MF_DISABLED | MF_GRAYED)) == 0) {
        Command(item, 0);
    }
    return true;
}

// A right-click opens the menu at the pointer; the menu key (or Shift+F10) at the list's
// top-left corner.
void TfrmMain::ShowInputFilesMenu(LPARAM point) {
    POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    if (point == -1) {
        at = {0, 0};
        ::ClientToScreen(lbInputFiles, &at);
    }
    popInputFilesPopup();
    ::TrackPopupMenu(popInputFiles, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                     FHandle, nullptr);
}

void TfrmMain::MeasureMenuItem(MEASUREITEMSTRUCT& item) const {
    item.itemWidth = static_cast<UINT>(Scaled(MenuGlyphSize, FDpi));
    item.itemHeight = static_cast<UINT>(Scaled(MenuGlyphSize, FDpi));
}

void TfrmMain::DrawMenuItem(const DRAWITEMSTRUCT& item) const {
    const TGlyph* glyph = nullptr;
    switch (item.itemID) {
    case idAddInputFiles:
        glyph = &FGlyphs.MenuAdd;
        break;
    case idDeleteInputFiles:
        glyph = &FGlyphs.MenuDelete;
        break;
    case idClearInputFiles:
        glyph = &FGlyphs.MenuClear;
        break;
    default:
        return;
    }
    const int size = Scaled(MenuGlyphSize, FDpi);
    const int top = (item.rcItem.top + item.rcItem.bottom - size) / 2;
    const bool enabled = (item.itemState & (ODS_GRAYED | ODS_DISABLED)) == 0;
    glyph->Draw(item.hDC, item.rcItem.left + Scaled(MenuGlyphMargin, FDpi) / 2, top, size, enabled);
}

void TfrmMain::popInputFilesPopup() {
    const bool idle = !FRunning;
    const auto count = ::SendMessageW(lbInputFiles, LB_GETCOUNT, 0, 0);
    const auto selected = ::SendMessageW(lbInputFiles, LB_GETSELCOUNT, 0, 0);
    const auto enable = [this](int item, bool enabled) {
        ::EnableMenuItem(popInputFiles, static_cast<UINT>(item),
                         static_cast<UINT>(MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)));
    };
    enable(idAddInputFiles, idle);
    enable(idDeleteInputFiles, idle && selected > 0);
    enable(idClearInputFiles, idle && count > 0);
}

std::vector<std::wstring> TfrmMain::InputFiles() const {
    std::vector<std::wstring> files;
    const auto count = ::SendMessageW(lbInputFiles, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        const auto length =
            ::SendMessageW(lbInputFiles, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        const auto copied = ::SendMessageW(lbInputFiles, LB_GETTEXT, static_cast<WPARAM>(row),
                                           reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
        files.push_back(std::move(text));
    }
    return files;
}

void TfrmMain::mnuAddInputFilesClick() {
    const std::vector<std::wstring> chosen = odlgInputFiles.Execute(FHandle);
    if (chosen.empty()) {
        return;
    }
    ::SendMessageW(lbInputFiles, WM_SETREDRAW, FALSE, 0);
    try {
        for (const std::wstring& fileName : chosen) {
            AppendInputFile(fileName);
        }
    } catch (...) {
        ::SendMessageW(lbInputFiles, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(lbInputFiles, nullptr, TRUE);
        throw;
    }
    ::SendMessageW(lbInputFiles, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(lbInputFiles, nullptr, TRUE);
    UpdateInputFileCounter();
}

void TfrmMain::mnuDeleteInputFilesClick() {
    const auto count = ::SendMessageW(lbInputFiles, LB_GETCOUNT, 0, 0);
    for (LRESULT row = count - 1; row >= 0; --row) {
        if (::SendMessageW(lbInputFiles, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0) {
            ::SendMessageW(lbInputFiles, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
        }
    }
    FitListExtent();
    UpdateInputFileCounter();
}

void TfrmMain::mnuClearInputFilesClick() {
    ::SendMessageW(lbInputFiles, LB_RESETCONTENT, 0, 0);
    FitListExtent();
    UpdateInputFileCounter();
}

void TfrmMain::WMDropFiles(HDROP drop) {
    ::SendMessageW(lbInputFiles, WM_SETREDRAW, FALSE, 0);
    const auto finish = [this, drop] {
        ::DragFinish(drop);
        ::SendMessageW(lbInputFiles, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(lbInputFiles, nullptr, TRUE);
    };
    try {
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT index = 0; index < count; ++index) {
            const UINT length = ::DragQueryFileW(drop, index, nullptr, 0);
            std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
            const UINT copied = ::DragQueryFileW(drop, index, name.data(), length + 1);
            name.resize(copied);
            if (IsExistingFile(Utf8Of(name))) {
                AppendInputFile(name);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    UpdateInputFileCounter();
}

// The list control's own search: the whole text, ignoring letter case, from the first entry.
bool TfrmMain::IsListed(const std::wstring& fileName) const {
    return ::SendMessageW(lbInputFiles, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(fileName.c_str())) != LB_ERR;
}

void TfrmMain::AppendInputFile(const std::wstring& fileName) {
    if (IsListed(fileName)) {
        return;
    }
    const auto row =
        ::SendMessageW(lbInputFiles, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fileName.c_str()));
    if (row == LB_ERR || row == LB_ERRSPACE) {
        throw EWindowError("Zeile kann nicht eingefügt werden");
    }
    FitListExtent();
}

// The list scrolls sideways as far as its longest name reaches.
void TfrmMain::FitListExtent() {
    const HDC dc = ::GetDC(lbInputFiles);
    const HGDIOBJ old = ::SelectObject(dc, FFont);
    LONG widest = 0;
    for (const std::wstring& name : InputFiles()) {
        SIZE size{0, 0};
        ::GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
        widest = std::max(widest, size.cx);
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(lbInputFiles, dc);
    ::SendMessageW(lbInputFiles, LB_SETHORIZONTALEXTENT,
                   static_cast<WPARAM>(widest + Scaled(6, FDpi)), 0);
}

void TfrmMain::UpdateInputFileCounter() {
    const auto count = ::SendMessageW(lbInputFiles, LB_GETCOUNT, 0, 0);
    ::SetWindowTextW(lblInputFileCounter, std::to_wstring(std::max<LRESULT>(count, 0)).c_str());
}

void TfrmMain::btnBrowseOutputFileClick() {
    const std::vector<std::wstring> chosen = sdlgOutputFile.Execute(FHandle);
    if (!chosen.empty()) {
        ::SetWindowTextW(edtOutputFile, chosen.front().c_str());
    }
}

// ---- run control

void TfrmMain::btnCreateClick() {
    if (WindowText(btnCreate->Handle()) == CreateText) {
        StartRun();
    } else {
        AbortRun();
    }
}

void TfrmMain::StartRun() {
    const std::vector<std::wstring> inputs = InputFiles();
    if (inputs.empty()) {
        ::MessageBoxW(FHandle, NoInputText, WarningCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    SetOutputEnabled(false);
    ::SetWindowTextW(btnCreate->Handle(), AbortText);
    btnCreate->SetGlyph(*imgAbort);
    FRunning = true;

    auto job = std::make_unique<TWexlin>();
    for (const std::wstring& input : inputs) {
        job->InputFiles.push_back(Utf8Of(input));
    }
    job->OutputFile = Utf8Of(WindowText(edtOutputFile));
    job->OutputMode =
        ::SendMessageW(rbtnOverwrite, BM_GETCHECK, 0, 0) == BST_CHECKED ? omOverwrite : omAppend;
    job->CaseSensitive = ::SendMessageW(chkCaseSensitive, BM_GETCHECK, 0, 0) == BST_CHECKED;
    job->SetFreeOnTerminate(true);
    job->OnMaxProgress = [this](TWexlin& sender, std::int64_t value) {
        JobMaxProgress(sender, value);
    };
    job->OnStatus = [this](TWexlin& sender, const std::string& text) { JobStatus(sender, text); };
    job->OnFinished = [this](TWexlin& sender, std::int64_t count) { JobFinished(sender, count); };
    job->OnError = [this](TWexlin& sender, const std::string& message) {
        JobError(sender, message);
    };
    job->SetSynchronizer(
        [gate = FGate](const std::function<void()>& call) { gate->Deliver(call); });
    try {
        job->Start();
    } catch (...) {
        ReturnToIdle(); // no thread for the job: the window is ready for another try
        throw;
    }
    FJob = job.release(); // from here on the job owns itself
    ::SetTimer(FHandle, ProgressTimerId, ProgressInterval, nullptr);
}

void TfrmMain::AbortRun() {
    if (FJob == nullptr) {
        return;
    }
    FJob->Aborted.store(true, std::memory_order_relaxed);
    SetStatus(AbortingText);
    ::EnableWindow(btnCreate->Handle(), FALSE);
}

void TfrmMain::ReturnToIdle() {
    ::KillTimer(FHandle, ProgressTimerId);
    ::SendMessageW(ProgressBar, PBM_SETPOS, 0, 0);
    SetOutputEnabled(true);
    FRunning = false;
    FJob = nullptr;
    ::SetWindowTextW(btnCreate->Handle(), CreateText);
    btnCreate->SetGlyph(*imgCreate);
    if (::IsWindowEnabled(btnCreate->Handle()) == FALSE) {
        ::EnableWindow(btnCreate->Handle(), TRUE);
    }
}

// The panel and every control in it: a disabled panel alone would leave its controls looking
// usable while they take no input.
void TfrmMain::SetOutputEnabled(bool enabled) {
    ::EnableWindow(panOutput, enabled ? TRUE : FALSE);
    for (const HWND control : {Label2, edtOutputFile, btnBrowseOutputFile->Handle(), rbtnOverwrite,
                               rbtnAppend, chkCaseSensitive}) {
        ::EnableWindow(control, enabled ? TRUE : FALSE);
    }
}

void TfrmMain::SetStatus(const std::wstring& text) {
    ::SetWindowTextW(lblStatus, text.c_str());
}

void TfrmMain::tmrProgressTimer() {
    if (!FRunning || FJob == nullptr) {
        return;
    }
    const int position = FProgressScale.Position(FJob->Progress.load(std::memory_order_relaxed));
    ::SendMessageW(ProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TfrmMain::JobMaxProgress(TWexlin& /*sender*/, std::int64_t value) {
    FProgressScale = TProgressScale(value);
    ::SendMessageW(ProgressBar, PBM_SETRANGE32, 0, FProgressScale.Maximum());
}

void TfrmMain::JobStatus(TWexlin& /*sender*/, const std::string& text) {
    SetStatus(WideOf(text));
}

void TfrmMain::JobFinished(TWexlin& sender, std::int64_t count) {
    ReturnToIdle();
    SetStatus(sender.WasAborted()
                  ? std::wstring(AbortedText)
                  : std::to_wstring(static_cast<std::uint64_t>(count)) + RemovedSuffix);
}

void TfrmMain::JobError(TWexlin& /*sender*/, const std::string& message) {
    ReturnToIdle();
    SetStatus(WideOf(message));
}

void TfrmMain::ReleaseJob() noexcept {
    // The abort comes first: until the gate closes, the job cannot pass its final notification.
    if (FJob != nullptr) {
        FJob->Aborted.store(true, std::memory_order_relaxed);
        FJob = nullptr;
    }
    if (FGate != nullptr) {
        FGate->Close();
    }
    if (FPoster != nullptr) {
        FPoster->Close();
    }
    if (::IsWindow(FHandle)) {
        ::KillTimer(FHandle, ProgressTimerId);
    }
}

// ---- About box

void TfrmMain::btnAboutClick() {
    const TfrmMain& mainWindow = frmMain != nullptr ? *frmMain : *this;
    const std::wstring caption = WindowText(mainWindow.Handle());
    wchar_t text[512] = {};
    const wchar_t* lineBreak = L"\r\n";
    ::_snwprintf(text, 511, AboutFormat, caption.c_str(), lineBreak, lineBreak, lineBreak,
                 lineBreak, lineBreak);
    ::MessageBoxW(FHandle, text, AboutCaption, MB_OK | MB_ICONINFORMATION);
}
