/*
 * Builds the main window from native controls and connects it to a TMainRules object: user actions
 * go to FRules, and the window's Show and Input methods bring the results to the screen.
 * WindowProcedure finds the object behind a window handle and passes messages to WindowProc, which
 * hands them to Command and the other handlers; a standard exception ends in a message box. Work
 * posted through FPoster arrives as messages and runs in the window's message loop. Places are
 * kept in designed units by FAnchors and scaled with FDpi. ReleaseJob closes the rules, then the
 * poster, when the window goes away.
 */
#include "unMain.h"

#include "rtl/unCallQueue.h"
#include "window/unFailureText.h"

#include <algorithm>
#include <functional>
#include <windowsx.h>

// May be null: ShowAbout then uses its own window, and the destructor clears the pointer only when
// it points to the object being destroyed.
TfrmMain* frmMain = nullptr;

namespace {

constexpr wchar_t PanelClass[] = L"TPanel";
constexpr wchar_t ApplicationTitle[] = L"Wexlin";
// A marked entry of the input list: its name, this sign, and why.
constexpr wchar_t MarkSign[] = L"   \u26A0 ";

// The client size in designed units, against which the places in CreateControls are anchored. The
// list at 8 with a width of 305 ends at 313 and so keeps a margin of 8 on the right.
constexpr SIZE DesignedClient{321, 217};
// Must equal the size given to panOutput in CreateOutputPanel, because the controls in the panel
// are anchored against it.
constexpr SIZE DesignedPanel{305, 57};
// Frame and title bar included, as WM_GETMINMAXINFO expects, while DesignedClient is the area
// inside them.
constexpr SIZE MinimumOuter{305, 236};
// These three places are constants because FitChoices starts from them again at every change of
// scale.
constexpr TDesignedRect OverwritePlace{0, 40, 65, 17};
constexpr TDesignedRect AppendPlace{72, 40, 57, 17};
constexpr TDesignedRect CaseSensitivePlace{216, 40, 89, 17};
constexpr int FontHeight = 11;
constexpr int RowHeight = 13;
// In milliseconds, so the timer asks the rules for an update twice a second.
constexpr UINT ProgressInterval = 500;
constexpr int MenuGlyphSize = 16;
constexpr int MenuGlyphMargin = 2;

HINSTANCE Instance() {
    return ::GetModuleHandleW(nullptr);
}

// For a child window, CreateWindowExW takes the control's id in its menu parameter. The step
// through INT_PTR widens the number to the size of a handle.
HMENU ControlId(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

// The control starts with no size; it gets its place when FAnchors.Apply runs, so each new control
// must also be added to FAnchors. A failure throws, so callers need not test for null.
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
    // GetKeyNameTextW takes the layout of a key message's lParam: the scan code from bit 16 and
    // the extended-key flag in bit 24. Scan code 0x52 with the flag gives 0x01520000.
    const LONG key = static_cast<LONG>((scanCode << 16) | (extended ? 1u << 24 : 0u));
    wchar_t name[64] = {};
    const int length = ::GetKeyNameTextW(key, name, 64);
    // A failed lookup returns 0 and leads to an empty name.
    return {name, static_cast<std::size_t>(std::max(length, 0))};
}

// A key with Ctrl held, as the system names the two.
std::wstring ControlKeyName(UINT virtualKey) {
    return KeyName(VK_CONTROL) + L"+" + KeyName(virtualKey);
}

// The keys of the window's own keys, as the system names them.
std::wstring WindowKeyName(TWindowKey key) {
    switch (key) {
    case wkCreate:
        return ControlKeyName(VK_RETURN);
    case wkAbort:
        return KeyName(VK_ESCAPE);
    case wkAbout:
        return KeyName(VK_F1);
    }
    return {};
}

// The rules compose the tip in UTF-8, so the key's name is converted on the way in and the
// finished tip on the way out.
std::wstring ButtonTip(const char* caption, TWindowKey key) {
    return WideOf(TMainRules::ButtonTip(caption, Utf8Of(WindowKeyName(key))));
}

bool IsPressed(int virtualKey) {
    // The high bit means that the key is down. GetKeyState tells the state that belongs to the
    // message being handled, so a key released a moment later still counts.
    return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

// The modifier keys held down now: each shortcut needs exactly its own.
bool OnlyControlHeld(bool control) {
    // Ctrl must match the argument, while Shift and Alt must be up: Ctrl+Shift+Delete therefore
    // matches neither Delete nor Ctrl+Delete.
    return IsPressed(VK_CONTROL) == control && !IsPressed(VK_SHIFT) && !IsPressed(VK_MENU);
}

// Several lines for a tooltip or a box: each line break as CR LF.
std::wstring Lines(const std::string& text) {
    // The text is expected with LF alone as its line break: "a\nb" becomes "a\r\nb".
    std::wstring lines;
    for (const wchar_t c : WideOf(text)) {
        if (c == L'\n') {
            lines += L'\r';
        }
        lines += c;
    }
    return lines;
}

} // namespace

// ---- the window

TfrmMain::TfrmMain() {
    // A window class is registered once per process, so the static runs this for the first window
    // and later ones reuse the result. Registering the same name again would fail.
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
        // The panel's class starts as a copy and so shares the instance, cursor and background;
        // only the procedure, icons and name differ.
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
    // The last argument carries this object to WindowProcedure, which sets FHandle before the call
    // returns. The size given here is provisional, since PlaceOnDesktop sets the real one.
    FHandle =
        ::CreateWindowExW(WS_EX_CONTROLPARENT, MainWindowClass, WideOf(wt::Caption).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                          DesignedClient.cx, DesignedClient.cy, nullptr, nullptr, Instance(), this);
    if (FHandle == nullptr) {
        throw EWindowError::LastError("CreateWindowExW(TfrmMain)");
    }
    // The lambda holds the window's handle and not this object, so a poster that outlives the
    // window has no dangling pointer to it. Each posted call is announced by a message of its own.
    FPoster = std::make_shared<TCallQueue>(
        [window = FHandle] { ::PostMessageW(window, WM_WEXLIN_CALL, 0, 0); });
    TMainView& view = *this;
    FRules = std::make_unique<TMainRules>(
        view, [poster = FPoster](std::function<void()> call) { poster->Post(std::move(call)); });
    // The controls must exist before CreateToolTips and ApplyDpi, which use their handles.
    // ApplyDpi also reads the rules' entries through FitListExtent, so FRules is made earlier
    // still, and PlaceOnDesktop needs the FDpi that ApplyDpi sets.
    CreateControls();
    CreateMenu();
    CreateToolTips();
    ::SetWindowTextW(edtOutputFile, DefaultOutputPath(ModuleFileName()).c_str());
    ApplyDpi(WindowDpi(FHandle));
    PlaceOnDesktop();
    // Only the list takes files dropped from the shell.
    ::DragAcceptFiles(lbInputFiles, TRUE);
    ::SetFocus(lbInputFiles);
}

TfrmMain::~TfrmMain() {
    // The job is let go while the window and all members still exist. DestroyWindow below sends
    // WM_DESTROY, which calls ReleaseJob again, so that method has to stand being called twice.
    ReleaseJob();
    // When the user has closed the window, the handle is already gone and only the menu and font
    // are left to free.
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

// Each control is created and then given to FAnchors with its left, top, width and height in
// designed units. A control anchored on two opposite sides stretches with the window; one anchored
// on a single side keeps its size and its distance to that side.
void TfrmMain::CreateControls() {
    Label1 = NewLabel(FHandle, L"Input File(s)", idInputLabel, SS_LEFTNOWORDWRAP);
    FAnchors.Add(Label1, {8, 8, 58, 13}, DesignedClient, akLeft | akTop);

    // LBS_NOINTEGRALHEIGHT keeps the height the layout asks for instead of cutting it to whole
    // rows. LBS_SORT must stay out: the code relies on row n of the list being entry n of the
    // rules.
    lbInputFiles = NewControl(FHandle, WC_LISTBOXW, L"",
                              WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_EXTENDEDSEL | LBS_NOTIFY |
                                  LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
                              idInputFiles, WS_EX_CLIENTEDGE);
    ::SetWindowSubclass(lbInputFiles, &TfrmMain::InputFilesProcedure, 1,
                        reinterpret_cast<DWORD_PTR>(this));
    FAnchors.Add(lbInputFiles, {8, 24, 305, 89}, DesignedClient,
                 akLeft | akTop | akRight | akBottom);

    // SS_NOTIFY: the status line's tooltip needs the pointer's messages.
    lblStatus = NewLabel(FHandle, WideOf(wt::Ready).c_str(), idStatus,
                         SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS | SS_NOTIFY);
    FAnchors.Add(lblStatus, {8, 184, 161, 13}, DesignedClient, akLeft | akRight | akBottom);

    btnAbout = std::make_unique<TSpeedButton>(FHandle, idAbout, WideOf(wt::About).c_str(),
                                              FGlyphs.About, false);
    FAnchors.Add(btnAbout->Handle(), {248, 184, 65, 25}, DesignedClient, akRight | akBottom);

    // One button serves both starting and stopping a run: ShowRunControls swaps its caption, its
    // key and one of these two pictures.
    imgCreate = &FGlyphs.Create;
    imgAbort = &FGlyphs.Abort;
    btnCreate = std::make_unique<TSpeedButton>(FHandle, idCreate, WideOf(wt::Create).c_str(),
                                               *imgCreate, false);
    FAnchors.Add(btnCreate->Handle(), {176, 184, 65, 25}, DesignedClient, akRight | akBottom);

    // Only a start value: ShowProgress sets the range again with each position it shows.
    ProgressBar = NewControl(FHandle, PROGRESS_CLASSW, L"", PBS_SMOOTH, idProgressBar);
    ::SendMessageW(ProgressBar, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(ProgressBar, PBM_SETPOS, 0, 0);
    FAnchors.Add(ProgressBar, {8, 199, 161, 10}, DesignedClient, akLeft | akRight | akBottom);

    lblInputFileCounter = NewLabel(FHandle, L"0", idInputFileCounter, SS_RIGHT);
    FAnchors.Add(lblInputFileCounter, {72, 8, 241, 13}, DesignedClient, akLeft | akTop | akRight);

    CreateOutputPanel();
}

void TfrmMain::CreateOutputPanel() {
    // As a window of its own class, the panel receives the messages of the controls in it, and
    // PanelProcedure passes them on. WS_EX_CONTROLPARENT lets Tab move into the panel's controls.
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

    // WS_GROUP here opens a group and WS_GROUP on the check box ends it, so just the two radio
    // buttons exclude each other and share the arrow keys. A control created between them would
    // join the group.
    rbtnOverwrite = NewControl(panOutput, WC_BUTTONW, L"Overwrite",
                               WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, idOverwrite);
    ::SendMessageW(rbtnOverwrite, BM_SETCHECK, BST_CHECKED, 0);
    FAnchors.Add(rbtnOverwrite, OverwritePlace, DesignedPanel, akLeft | akBottom);

    rbtnAppend = NewControl(panOutput, WC_BUTTONW, L"Append", BS_AUTORADIOBUTTON, idAppend);
    FAnchors.Add(rbtnAppend, AppendPlace, DesignedPanel, akLeft | akBottom);

    chkCaseSensitive = NewControl(panOutput, WC_BUTTONW, L"Case Sensitive",
                                  WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, idCaseSensitive);
    FAnchors.Add(chkCaseSensitive, CaseSensitivePlace, DesignedPanel, akRight | akBottom);
    // Runs after Overwrite has been checked, since it reads the check states to decide which
    // button is the tab stop.
    UpdateTabStops();
}

void TfrmMain::CreateMenu() {
    popInputFiles = ::CreatePopupMenu();
    if (popInputFiles == nullptr) {
        throw EWindowError::LastError("CreatePopupMenu");
    }
    // The tab character moves the key's name into the menu's right-hand column. It is text only;
    // MenuItemKey is what makes the keys work, so a changed key must be changed in both places.
    const std::wstring add = L"Add\t" + KeyName(VK_INSERT);
    const std::wstring remove = L"Delete\t" + KeyName(VK_DELETE);
    const std::wstring clear = L"Clear\t" + ControlKeyName(VK_DELETE);
    ::AppendMenuW(popInputFiles, MF_STRING, idAddInputFiles, add.c_str());
    ::AppendMenuW(popInputFiles, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popInputFiles, MF_STRING, idDeleteInputFiles, remove.c_str());
    ::AppendMenuW(popInputFiles, MF_STRING, idClearInputFiles, clear.c_str());
    // The pictures are drawn by the window, so a disabled item shows its picture greyed.
    for (const int id : {idAddInputFiles, idDeleteInputFiles, idClearInputFiles}) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_BITMAP;
        // This value makes the system ask the menu's owner for the picture through WM_MEASUREITEM
        // and WM_DRAWITEM, which lead to MeasureMenuItem and DrawMenuItem.
        item.hbmpItem = HBMMENU_CALLBACK;
        ::SetMenuItemInfoW(popInputFiles, static_cast<UINT>(id), FALSE, &item);
    }
}

// The font, the list's row height and every control's place for the monitor's dots per inch.
void TfrmMain::ApplyDpi(int dpi) {
    // Set first, because FitLabel, FitChoices and FitListExtent below all calculate with it.
    FDpi = dpi;
    LOGFONTW font{};
    // A negative height asks for the height of the characters themselves, without the font's
    // internal leading.
    font.lfHeight = -Scaled(FontHeight, dpi);
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    wcscpy_s(font.lfFaceName, L"Tahoma");
    // The new font is made before anything changes, so when this fails the controls still have the
    // old one.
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
    // Each control has been given the new font by now, so no control still uses the one being
    // deleted.
    if (FFont != nullptr) {
        ::DeleteObject(FFont);
    }
    FFont = newFont;
    ::SendMessageW(lbInputFiles, LB_SETITEMHEIGHT, 0, Scaled(RowHeight, dpi));
    // The fitting steps measure with FFont and change designed sizes only; FAnchors.Apply at the
    // end moves the controls, so it has to come last.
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
    // A fresh device context holds the system's default font. Without selecting FFont, the width
    // measured would belong to other letters than those the label shows.
    const HGDIOBJ old = ::SelectObject(dc, FFont);
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    // The layout keeps designed widths: the text's width at the current scale, unscaled.
    TDesignedRect designed = FAnchors.Designed(label);
    // At twice the designed dots per inch, a text 120 pixels wide is stored as 60 and comes out as
    // 120 again when the layout is applied.
    designed.Width = ::MulDiv(size.cx, DesignedDpi, FDpi);
    FAnchors.SetDesigned(label, designed);
}

// A style whose check marks are wider than the designed sizes allow would cut the end off the
// control's text ("Overwrit"): such a control takes the width its text needs, growing away from
// the edge it keeps. Append keeps its distance to Overwrite.
void TfrmMain::FitChoices() {
    // Works from the constant place passed in and not from the current one, so widths taken at one
    // scale do not pile up at the next. With keepsRight the left edge gives way: if Case Sensitive
    // needs 95 instead of 89, its left moves from 216 to 210 and its right edge stays at 305.
    const auto fit = [this](HWND button, TDesignedRect designed, bool keepsRight) {
        // Stays zero when the button does not answer the message, and the designed width then
        // holds.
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
    // The designed gap is 72 - 0 - 65 = 7. If Overwrite grows to 70, Append moves to 77; otherwise
    // it stays at 72.
    append.Left =
        std::max(append.Left, overwrite.Left + overwrite.Width +
                                  (AppendPlace.Left - OverwritePlace.Left - OverwritePlace.Width));
    fit(rbtnAppend, append, false);
    fit(chkCaseSensitive, CaseSensitivePlace, true);
}

// Centred on the desktop (the bounding rectangle of all monitors), never beyond its left or top
// edge, with the client area of the designed size.
void TfrmMain::PlaceOnDesktop() {
    // Starts as the client area and is widened by frame and title bar. Left and top can become
    // negative in that, so the size is taken as a difference below.
    RECT outer{0, 0, Scaled(DesignedClient.cx, FDpi), Scaled(DesignedClient.cy, FDpi)};
    ::AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(::GetWindowLongPtrW(FHandle, GWL_STYLE)),
                               FALSE, static_cast<DWORD>(::GetWindowLongPtrW(FHandle, GWL_EXSTYLE)),
                               static_cast<UINT>(FDpi));
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // The desktop's origin is negative when a monitor lies left of or above the primary one, so it
    // takes part in the sum: with a left edge of -1920, a width of 3840 and a window 340 wide, the
    // window starts at -170.
    const int desktopLeft = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int desktopTop = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int desktopWidth = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int desktopHeight = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // A window larger than the desktop would get a start beyond the edge; the lower limit keeps
    // its top-left corner, and with it the title bar, on the desktop.
    const int left = std::max(desktopLeft + desktopWidth / 2 - width / 2, desktopLeft);
    const int top = std::max(desktopTop + desktopHeight / 2 - height / 2, desktopTop);
    ::SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::Show(int showCommand) {
    ::ShowWindow(FHandle, showCommand);
    ::UpdateWindow(FHandle);
    ::SetFocus(lbInputFiles);
}

// The buttons name their keys in their tooltips; the status line's tooltip holds its whole text
// and what the last run did.
void TfrmMain::CreateToolTips() {
    // The tooltip window is owned by the main window and is destroyed together with it, so the
    // destructor does not mention it.
    FToolTips =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr, Instance(), nullptr);
    if (FToolTips == nullptr) {
        throw EWindowError::LastError("CreateWindowExW(tooltips)");
    }
    // Room for the several lines of a run's report.
    ::SendMessageW(FToolTips, TTM_SETMAXTIPWIDTH, 0, Scaled(600, FDpi));
    for (const HWND control : {btnCreate->Handle(), btnAbout->Handle(), lblStatus}) {
        // With TTF_IDISHWND the control's handle serves as the tool's id, and TTF_SUBCLASS lets
        // the tooltip watch the control's mouse messages itself. The callback text is a
        // placeholder until SetToolTip gives the real text below; SetToolTip must use the same
        // window and id to find the tool.
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = FHandle;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        ::SendMessageW(FToolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    SetToolTip(btnCreate->Handle(), ButtonTip(wt::Create, wkCreate));
    SetToolTip(btnAbout->Handle(), ButtonTip(wt::About, wkAbout));
    SetToolTip(lblStatus, WideOf(wt::Ready));
}

// The map keeps the current text, so ToolTip can return it without asking the control. The cast is
// needed because the structure's text field is not const.
void TfrmMain::SetToolTip(HWND control, const std::wstring& text) {
    FToolTipTexts[control] = text;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = FHandle;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(FToolTipTexts[control].c_str());
    ::SendMessageW(FToolTips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::wstring TfrmMain::ToolTip(HWND control) const {
    // Looks up without inserting: a control that never had a tip gives an empty text.
    const auto found = FToolTipTexts.find(control);
    return found != FToolTipTexts.end() ? found->second : std::wstring();
}

// Only the checked radio button is a tab stop; Tab goes on from it to the check box.
void TfrmMain::UpdateTabStops() {
    for (const HWND button : {rbtnOverwrite, rbtnAppend}) {
        const bool checked = ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
        // Just the one bit changes, since the style also holds whether the button is visible,
        // enabled and first in its group. Runs at creation and after each click on either button.
        auto style = static_cast<DWORD>(::GetWindowLongPtrW(button, GWL_STYLE));
        style = checked ? (style | WS_TABSTOP) : (style & ~static_cast<DWORD>(WS_TABSTOP));
        ::SetWindowLongPtrW(button, GWL_STYLE, static_cast<LONG_PTR>(style));
    }
}

// ---- messages

LRESULT CALLBACK TfrmMain::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // This message brings the pointer passed to CreateWindowExW. FHandle is set here because more
    // messages arrive before that call returns, and WindowProc already uses FHandle for them.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TfrmMain*>(create->lpCreateParams);
        self->FHandle = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfrmMain*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no object is attached
    // yet.
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // An exception must not travel through the system code that called this procedure, so a
    // standard one is shown here and the message counts as handled.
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
        // The parent's result is returned, not dropped: for the colour messages it is the brush
        // that paints the control's background.
        return ::SendMessageW(::GetParent(window), message, wParam, lParam);
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// A case that returns has dealt with the message; one that breaks out of the switch leaves it to
// the system's default handling.
LRESULT TfrmMain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // The low word is the id of the control or menu item and the high word the notification
        // code, which is 0 for a menu item.
        Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == ProgressTimerId) {
            tmrProgressTimer();
        }
        return 0;
    case WM_WEXLIN_REPORT:
        ShowPendingReport();
        return 0;
    case WM_WEXLIN_CALL:
        // Each call comes with a message of its own; the oldest call runs.
        if (FPoster != nullptr) {
            // An empty function means that nothing was waiting, and nothing runs. The call is held
            // in a local variable, so it stays alive until it has finished.
            if (const std::function<void()> call = FPoster->Take()) {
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
        // Set before the window is resized: SetWindowPos sends WM_SIZE at once, and the layout
        // done there would otherwise use the old scale. ApplyDpi then repeats the layout with the
        // new font's measurements.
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
        // A disabled edit field asks for its colours with this message too, so during a run the
        // output file's field takes the panel's background. The brush belongs to the system and is
        // not freed.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_CONTEXTMENU:
        // Only the list has this menu; requests from other controls go to the default handling,
        // which keeps the edit field's own menu working.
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
        // At this point the handle is still valid, so the timer can be stopped. The quit message
        // afterwards ends the message loop.
        ReleaseJob();
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(FHandle, message, wParam, lParam);
}

// Buttons, menu items and the keys from MenuItemKey all end up here, so an operation behaves alike
// however it was started. The notification code matters just for the radio buttons, which report
// more than clicks.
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
    ::MessageBoxW(FHandle, WideOf(FailureText(message)).c_str(), ApplicationTitle,
                  MB_OK | MB_ICONERROR);
}

// Meant for the message loop to call before it translates and dispatches a message; true means
// that the message is used up. A key whose action fails is used up as well, so it does not reach
// the focused control after the error box.
bool TfrmMain::PreTranslateMessage(const MSG& message) {
    try {
        return WindowKey(message);
    } catch (const std::exception& failure) {
        ShowFailure(failure.what());
        return true;
    }
}

// Ctrl+Return, Escape and F1 act from anywhere in the window, whichever control has the focus.
bool TfrmMain::WindowKey(const MSG& message) {
    // IsChild also covers children of children, so the keys work from the fields inside the output
    // panel. Messages for other windows, such as a dialog, are left alone.
    if (message.message != WM_KEYDOWN ||
        (message.hwnd != FHandle && ::IsChild(FHandle, message.hwnd) == FALSE)) {
        return false;
    }
    if (message.wParam == VK_RETURN && OnlyControlHeld(true)) {
        // The key goes to the rules even when the button is disabled or at that moment stands for
        // something else; whether it does anything is decided there.
        FRules->KeyPressed(wkCreate);
    } else if (message.wParam == VK_ESCAPE && OnlyControlHeld(false)) {
        FRules->KeyPressed(wkAbort);
    } else if (message.wParam == VK_F1 && OnlyControlHeld(false)) {
        FRules->KeyPressed(wkAbout);
    } else {
        return false;
    }
    return true;
}

// ---- the input list

LRESULT CALLBACK TfrmMain::InputFilesProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
    auto* form = reinterpret_cast<TfrmMain*>(self);
    // Handles messages only for the list this form holds; for another window the default handling
    // does everything.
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
        // MenuItemKey takes a whole MSG but reads just the key code, so the time and pointer
        // position can stay zero.
        const MSG key{lbInputFiles, message, wParam, lParam, 0, {}};
        if (MenuItemKey(key)) {
            return 0;
        }
        break;
    }
    default:
        break;
    }
    // Keys and messages not taken above go to the list box's own procedure, which does the
    // scrolling, selecting and drawing.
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
    // The menu may not have been opened since the selection or the run changed, so its item states
    // are brought up to date before they are read.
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
    // These macros keep the sign, which matters on monitors left of or above the primary one: an x
    // of -100 would be read as 65436 by LOWORD.
    POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    // Both coordinates are -1 when the request came from the keyboard and there is no pointer
    // position to use.
    if (point == -1) {
        at = {0, 0};
        ::ClientToScreen(lbInputFiles, &at);
    }
    // The choice is not returned by TrackPopupMenu here but arrives at the window as WM_COMMAND,
    // so the menu and the keys share Command.
    popInputFilesPopup();
    ::TrackPopupMenu(popInputFiles, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                     FHandle, nullptr);
}

// This is the room for the picture alone; the system measures the item's text itself.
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
    // Centres the picture in the item: between 10 and 34 with a size of 16 it starts at (44 - 16)
    // / 2 = 14.
    const int top = (item.rcItem.top + item.rcItem.bottom - size) / 2;
    const bool enabled = (item.itemState & (ODS_GRAYED | ODS_DISABLED)) == 0;
    glyph->Draw(item.hDC, item.rcItem.left + Scaled(MenuGlyphMargin, FDpi) / 2, top, size, enabled);
}

void TfrmMain::popInputFilesPopup() {
    // The list answers -1 on failure. Without the lower limit of 0 below, the conversion to an
    // unsigned type would turn that into a huge count.
    const auto selected = ::SendMessageW(lbInputFiles, LB_GETSELCOUNT, 0, 0);
    const TMenuState state =
        FRules->MenuState(static_cast<std::size_t>(std::max<LRESULT>(selected, 0)));
    const auto enable = [this](int item, bool enabled) {
        ::EnableMenuItem(popInputFiles, static_cast<UINT>(item),
                         static_cast<UINT>(MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)));
    };
    enable(idAddInputFiles, state.Add);
    enable(idDeleteInputFiles, state.Delete);
    enable(idClearInputFiles, state.Clear);
}

void TfrmMain::mnuAddInputFilesClick() {
    const std::vector<std::wstring> chosen = odlgInputFiles.Execute(FHandle);
    if (chosen.empty()) {
        return; // cancelled: nothing changes, not even the counter
    }
    std::vector<std::string> paths;
    for (const std::wstring& fileName : chosen) {
        paths.push_back(Utf8Of(fileName));
    }
    // The list box is not filled here: InputFilesAppended does that from the entries the rules
    // hold, which keeps the two in step.
    FRules->AddInputFiles(paths);
}

void TfrmMain::mnuDeleteInputFilesClick() {
    const auto count = ::SendMessageW(lbInputFiles, LB_GETSELCOUNT, 0, 0);
    // The buffer is sized from the count just read, and nothing can change the selection between
    // the two messages because both are sent from this thread. With nothing selected the rules get
    // an empty list.
    std::vector<int> selected(static_cast<std::size_t>(std::max<LRESULT>(count, 0)));
    if (!selected.empty()) {
        ::SendMessageW(lbInputFiles, LB_GETSELITEMS, selected.size(),
                       reinterpret_cast<LPARAM>(selected.data()));
    }
    std::vector<std::size_t> rows;
    for (const int row : selected) {
        rows.push_back(static_cast<std::size_t>(row));
    }
    FRules->DeleteInputFiles(rows);
}

void TfrmMain::mnuClearInputFilesClick() {
    FRules->ClearInputFiles();
}

// Every name of the drop data is taken, and the drop data released, before the rules decide
// which of the names the list takes.
void TfrmMain::WMDropFiles(HDROP drop) {
    std::vector<std::string> names;
    try {
        // This index asks for the number of files instead of a name.
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT index = 0; index < count; ++index) {
            const UINT length = ::DragQueryFileW(drop, index, nullptr, 0);
            // The length comes without the ending zero, so the buffer has one place more and is
            // cut afterwards: a name of 20 characters needs 21 and ends with 20.
            std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
            const UINT copied = ::DragQueryFileW(drop, index, name.data(), length + 1);
            name.resize(copied);
            names.push_back(Utf8Of(name));
        }
    } catch (...) {
        ::DragFinish(drop);
        // The drop data has been released on this path too; WindowProcedure's counterpart for the
        // list, InputFilesProcedure, shows the failure.
        throw;
    }
    ::DragFinish(drop);
    FRules->DropInputFiles(names);
}

// A marked entry says why beside its name, so whoever reads the list (a screen reader too)
// learns it with the name.
std::wstring TfrmMain::EntryText(const TInputEntry& entry) const {
    // FitListExtent measures this same text, so anything added here also counts towards the
    // sideways scrolling.
    std::wstring text = WideOf(entry.Path);
    if (entry.Mark != imNone) {
        text += MarkSign + WideOf(entry.Reason);
    }
    return text;
}

// The list's entries are what the rules hold; a batch is drawn once, at its end.
void TfrmMain::InputFilesAppended(std::size_t first) {
    // The rules must already hold the new entries, and the list box exactly the rows before first,
    // because each string is added at the end and row n has to show entry n.
    const std::vector<TInputEntry>& entries = FRules->InputFiles();
    ::SendMessageW(lbInputFiles, WM_SETREDRAW, FALSE, 0);
    std::size_t row = first;
    for (; row < entries.size(); ++row) {
        const std::wstring text = EntryText(entries[row]);
        const auto added =
            ::SendMessageW(lbInputFiles, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Stops at the first refused row, so the rows present still match the first entries.
        // Drawing is switched on again before the exception below is thrown; otherwise the list
        // would stay frozen.
        if (added == LB_ERR || added == LB_ERRSPACE) {
            break;
        }
    }
    ::SendMessageW(lbInputFiles, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(lbInputFiles, nullptr, TRUE);
    FitListExtent();
    if (row < entries.size()) {
        throw EWindowError("Zeile kann nicht eingefügt werden");
    }
}

void TfrmMain::InputFilesRemoved(const std::vector<std::size_t>& rows) {
    // Each index applies to the list as the earlier deletions left it, so the caller has to give
    // the rows from last to first: 5 then 2 removes the intended rows, while 2 then 5 would remove
    // the former row 6.
    for (const std::size_t row : rows) {
        ::SendMessageW(lbInputFiles, LB_DELETESTRING, row, 0);
    }
    FitListExtent();
}

void TfrmMain::InputFilesCleared() {
    ::SendMessageW(lbInputFiles, LB_RESETCONTENT, 0, 0);
    FitListExtent();
}

// Each entry's text anew, its selection kept.
void TfrmMain::InputMarksChanged() {
    const std::vector<TInputEntry>& entries = FRules->InputFiles();
    ::SendMessageW(lbInputFiles, WM_SETREDRAW, FALSE, 0);
    // The list can hold fewer rows than the rules have entries, after InputFilesAppended had to
    // stop early; the loop therefore runs to the smaller number.
    const auto rows = static_cast<std::size_t>(
        std::max<LRESULT>(::SendMessageW(lbInputFiles, LB_GETCOUNT, 0, 0), 0));
    for (std::size_t row = 0; row < std::min(rows, entries.size()); ++row) {
        // A list box cannot change a row's text in place, so the row is deleted and inserted
        // again. That loses its selection, which is why it is read first and set again afterwards.
        const bool selected = ::SendMessageW(lbInputFiles, LB_GETSEL, row, 0) > 0;
        const std::wstring text = EntryText(entries[row]);
        ::SendMessageW(lbInputFiles, LB_DELETESTRING, row, 0);
        ::SendMessageW(lbInputFiles, LB_INSERTSTRING, row, reinterpret_cast<LPARAM>(text.c_str()));
        if (selected) {
            ::SendMessageW(lbInputFiles, LB_SETSEL, TRUE, static_cast<LPARAM>(row));
        }
    }
    ::SendMessageW(lbInputFiles, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(lbInputFiles, nullptr, TRUE);
    FitListExtent();
}

void TfrmMain::ShowCounter(const std::string& text) {
    ::SetWindowTextW(lblInputFileCounter, WideOf(text).c_str());
}

// The list scrolls sideways as far as its longest name reaches.
void TfrmMain::FitListExtent() {
    const HDC dc = ::GetDC(lbInputFiles);
    const HGDIOBJ old = ::SelectObject(dc, FFont);
    // A list box does not work out its own sideways range. The widest entry is searched anew each
    // time, so the range also shrinks after deletions; an empty list leaves just the small margin
    // added below.
    LONG widest = 0;
    for (const TInputEntry& entry : FRules->InputFiles()) {
        const std::wstring name = EntryText(entry);
        SIZE size{0, 0};
        ::GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
        widest = std::max(widest, size.cx);
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(lbInputFiles, dc);
    ::SendMessageW(lbInputFiles, LB_SETHORIZONTALEXTENT,
                   static_cast<WPARAM>(widest + Scaled(6, FDpi)), 0);
}

void TfrmMain::btnBrowseOutputFileClick() {
    const std::vector<std::wstring> chosen = sdlgOutputFile.Execute(FHandle);
    // An empty result means that the user cancelled, and the path in the field stays as it was.
    if (!chosen.empty()) {
        ::SetWindowTextW(edtOutputFile, chosen.front().c_str());
    }
}

// ---- run control

void TfrmMain::btnCreateClick() {
    FRules->CreateClicked();
}

void TfrmMain::tmrProgressTimer() {
    FRules->TimerTick();
}

void TfrmMain::btnAboutClick() {
    FRules->AboutClicked();
}

void TfrmMain::ShowRunControls(const TRunControls& controls) {
    // Called with the complete state of the run controls, so each part is set from the argument
    // and none depends on what was shown before.
    SetOutputEnabled(controls.PanelEnabled);
    ::SetWindowTextW(btnCreate->Handle(), WideOf(controls.ButtonCaption).c_str());
    btnCreate->SetGlyph(controls.Glyph == bgCreate ? *imgCreate : *imgAbort);
    // The button is switched only when its state differs, so repeated updates send it no needless
    // enable messages.
    if ((::IsWindowEnabled(btnCreate->Handle()) != FALSE) != controls.ButtonEnabled) {
        ::EnableWindow(btnCreate->Handle(), controls.ButtonEnabled ? TRUE : FALSE);
    }
    // The tip names the key that now belongs to the button, so it has to change together with the
    // caption.
    SetToolTip(btnCreate->Handle(), ButtonTip(controls.ButtonCaption.c_str(), controls.Key));
    // The timer is touched only when its state changes. Setting a running timer again would
    // restart its interval, and frequent updates could then put off the next tick again and again.
    if (controls.TimerOn && !FTimerOn) {
        ::SetTimer(FHandle, ProgressTimerId, ProgressInterval, nullptr);
    } else if (!controls.TimerOn && FTimerOn) {
        ::KillTimer(FHandle, ProgressTimerId);
    }
    FTimerOn = controls.TimerOn;
}

TRunSettings TfrmMain::RunSettings() const {
    // Overwrite and Append exclude each other, so reading one button is enough: when Overwrite is
    // not checked, the mode is append.
    const bool overwrite = ::SendMessageW(rbtnOverwrite, BM_GETCHECK, 0, 0) == BST_CHECKED;
    return {Utf8Of(WindowText(edtOutputFile)), overwrite ? omOverwrite : omAppend,
            ::SendMessageW(chkCaseSensitive, BM_GETCHECK, 0, 0) == BST_CHECKED};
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

void TfrmMain::ShowStatus(const TStatusView& status) {
    ::SetWindowTextW(lblStatus, WideOf(status.Text).c_str());
    // The label cuts a long text with an ellipsis, so the tooltip is where the details can be read
    // in full.
    SetToolTip(lblStatus, Lines(status.Details));
}

// The bar draws a position outside its range at the nearest end; it is brought into the range
// all the same. The busy style shows work going on without a position.
void TfrmMain::ShowProgress(const TProgressView& bar) {
    if (bar.Busy != FBusy) {
        // The marquee style must be on before PBM_SETMARQUEE starts the movement. Comparing with
        // FBusy keeps repeated busy updates from restarting it.
        auto style = static_cast<DWORD>(::GetWindowLongPtrW(ProgressBar, GWL_STYLE));
        style = bar.Busy ? (style | PBS_MARQUEE) : (style & ~static_cast<DWORD>(PBS_MARQUEE));
        ::SetWindowLongPtrW(ProgressBar, GWL_STYLE, static_cast<LONG_PTR>(style));
        ::SendMessageW(ProgressBar, PBM_SETMARQUEE, bar.Busy ? TRUE : FALSE, 0);
        FBusy = bar.Busy;
    }
    // A busy bar has no position, so the values are ignored. Otherwise the range is set before the
    // position, and a position of 120 with a maximum of 100 is shown as 100; the maximum must not
    // be negative, since the clamp needs its limits in order.
    if (bar.Busy) {
        return;
    }
    ::SendMessageW(ProgressBar, PBM_SETRANGE32, 0, bar.Maximum);
    ::SendMessageW(ProgressBar, PBM_SETPOS,
                   static_cast<WPARAM>(std::clamp(bar.Position, 0, bar.Maximum)), 0);
}

void TfrmMain::ShowWarning(const std::string& caption, const std::string& text) {
    ::MessageBoxW(FHandle, WideOf(text).c_str(), WideOf(caption).c_str(), MB_OK | MB_ICONWARNING);
}

void TfrmMain::ShowAbout() {
    // The text is built from the title of the main window, which need not be this one; the box
    // itself still belongs to this window.
    const TfrmMain& mainWindow = frmMain != nullptr ? *frmMain : *this;
    const std::string text = TMainRules::AboutText(Utf8Of(WindowText(mainWindow.Handle())));
    ::MessageBoxW(FHandle, WideOf(text).c_str(), WideOf(wt::About).c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

// Shown once the job's last notification has been handled, so that the box does not hold the
// job while it waits for the user.
void TfrmMain::ShowReport(const TRunReport& report) {
    // Reports are kept in order and each posts one message, so several that arrive close together
    // are shown one after another.
    FPendingReports.push_back(report);
    ::PostMessageW(FHandle, WM_WEXLIN_REPORT, 0, 0);
}

void TfrmMain::ShowPendingReport() {
    if (FPendingReports.empty()) {
        return;
    }
    // Copied and removed before the box opens: MessageBoxW runs a message loop of its own, in
    // which another report can arrive and change the vector, or its message can lead back into
    // this method.
    const TRunReport report = FPendingReports.front();
    FPendingReports.erase(FPendingReports.begin());
    std::string text;
    for (const std::string& line : report.Lines) {
        // The break goes between lines and not after the last one, so "a" and "b" give "a\nb", and
        // Lines then makes each break a CR LF.
        text += (text.empty() ? "" : "\n") + line;
    }
    ::MessageBoxW(FHandle, Lines(text).c_str(), WideOf(report.Caption).c_str(),
                  MB_OK | MB_ICONWARNING);
}

// Runs from WM_DESTROY and again from the destructor, so each step has to be harmless the second
// time. The null tests cover a window destroyed before its rules or poster were made.
void TfrmMain::ReleaseJob() noexcept {
    if (FRules != nullptr) {
        // The rules are closed before the poster, so the poster is still open while they finish.
        FRules->Close();
    }
    if (FPoster != nullptr) {
        FPoster->Close();
    }
    if (::IsWindow(FHandle)) {
        ::KillTimer(FHandle, ProgressTimerId);
    }
    // Keeps the flag true to the stopped timer, since ShowRunControls decides by it whether to
    // start one.
    FTimerOn = false;
}
