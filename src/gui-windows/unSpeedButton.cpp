#include "unSpeedButton.h"

#include "unDpi.h"

#include <windowsx.h>

namespace {
constexpr int GlyphSize = 16;
constexpr int GlyphGap = 4;
} // namespace

TSpeedButton::TSpeedButton(HWND parent, int id, const wchar_t* caption, const TGlyph& glyph,
                           bool flat)
    : FGlyph(&glyph), FFlat(flat) {
    FHandle = ::CreateWindowExW(0, WC_BUTTONW, caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0,
                                0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                ::GetModuleHandleW(nullptr), nullptr);
    if (FHandle == nullptr) {
        throw EWindowError::LastError("CreateWindowExW(BUTTON)");
    }
    ::SetWindowSubclass(FHandle, &TSpeedButton::Procedure, 1, reinterpret_cast<DWORD_PTR>(this));
    FTheme = ::OpenThemeData(FHandle, L"BUTTON");
}

TSpeedButton::~TSpeedButton() {
    if (FTheme != nullptr) {
        ::CloseThemeData(FTheme);
    }
    if (::IsWindow(FHandle)) {
        ::RemoveWindowSubclass(FHandle, &TSpeedButton::Procedure, 1);
    }
}

void TSpeedButton::SetGlyph(const TGlyph& glyph) {
    FGlyph = &glyph;
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

LRESULT CALLBACK TSpeedButton::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR /*id*/, DWORD_PTR self) {
    auto* button = reinterpret_cast<TSpeedButton*>(self);
    if (button == nullptr || button->FHandle != window) {
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
    return button->WindowProc(message, wParam, lParam);
}

LRESULT TSpeedButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(FHandle, &paint);
        Paint(dc);
        ::EndPaint(FHandle, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        ::SetCapture(FHandle);
        FCapturing = true;
        SetPressed(true);
        return 0;
    case WM_MOUSEMOVE:
        SetHot(IsInside(lParam));
        if (FCapturing) {
            SetPressed(IsInside(lParam));
        }
        return 0;
    case WM_MOUSELEAVE:
        SetHot(false);
        return 0;
    case WM_LBUTTONUP: {
        const bool click = FCapturing && IsInside(lParam);
        FCapturing = false;
        SetPressed(false);
        if (::GetCapture() == FHandle) {
            ::ReleaseCapture();
        }
        if (click) {
            Click();
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        FCapturing = false;
        SetPressed(false);
        return 0;
    case WM_SETFOCUS:
        // The button never holds the focus: it goes back where it came from.
        if (wParam != 0 && ::IsWindow(reinterpret_cast<HWND>(wParam))) {
            ::SetFocus(reinterpret_cast<HWND>(wParam));
        }
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC; // no default-button look, no keys of the dialog manager
    case WM_ENABLE:
        if (wParam == FALSE) {
            FCapturing = false;
            FPressed = false;
            FHot = false;
        }
        ::InvalidateRect(FHandle, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        const LRESULT result = ::DefSubclassProc(FHandle, message, wParam, lParam);
        ::InvalidateRect(FHandle, nullptr, TRUE);
        return result;
    }
    case WM_THEMECHANGED:
        if (FTheme != nullptr) {
            ::CloseThemeData(FTheme);
        }
        FTheme = ::OpenThemeData(FHandle, L"BUTTON");
        ::InvalidateRect(FHandle, nullptr, TRUE);
        return 0;
    default:
        return ::DefSubclassProc(FHandle, message, wParam, lParam);
    }
}

bool TSpeedButton::IsInside(LPARAM point) const {
    RECT area;
    ::GetClientRect(FHandle, &area);
    const POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    return ::PtInRect(&area, at) != FALSE;
}

void TSpeedButton::SetPressed(bool pressed) {
    if (FPressed != pressed) {
        FPressed = pressed;
        ::InvalidateRect(FHandle, nullptr, TRUE);
    }
}

void TSpeedButton::SetHot(bool hot) {
    if (FHot == hot) {
        return;
    }
    FHot = hot;
    if (hot) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, FHandle, 0};
        ::TrackMouseEvent(&track);
    }
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

void TSpeedButton::Click() {
    if (!::IsWindowEnabled(FHandle)) {
        return;
    }
    const int id = ::GetDlgCtrlID(FHandle);
    ::SendMessageW(::GetParent(FHandle), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(FHandle));
}

void TSpeedButton::PaintFrame(HDC dc, const RECT& area) const {
    const bool enabled = ::IsWindowEnabled(FHandle) != FALSE;
    if (FFlat && !(enabled && (FHot || FPressed))) {
        return; // a flat button shows no frame until the pointer is over it
    }
    if (FTheme != nullptr) {
        int state = PBS_NORMAL;
        if (!enabled) {
            state = PBS_DISABLED;
        } else if (FPressed) {
            state = PBS_PRESSED;
        } else if (FHot) {
            state = PBS_HOT;
        }
        ::DrawThemeBackground(FTheme, dc, BP_PUSHBUTTON, state, &area, nullptr);
        return;
    }
    RECT frame = area;
    ::DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (FPressed ? DFCS_PUSHED : 0u));
}

void TSpeedButton::Paint(HDC dc) const {
    RECT area;
    ::GetClientRect(FHandle, &area);
    ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    PaintFrame(dc, area);

    const int dpi = WindowDpi(FHandle);
    const int glyph = Scaled(GlyphSize, dpi);
    const std::wstring caption = WindowText(FHandle);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(FHandle, WM_GETFONT, 0, 0));
    const HGDIOBJ oldFont = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    SIZE text{0, 0};
    if (!caption.empty()) {
        ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
    }
    const int gap = caption.empty() ? 0 : Scaled(GlyphGap, dpi);
    const int shift = FPressed ? 1 : 0;
    const int left = (area.right - (glyph + gap + text.cx)) / 2 + shift;
    const bool enabled = ::IsWindowEnabled(FHandle) != FALSE;
    FGlyph->Draw(dc, left, (area.bottom - glyph) / 2 + shift, glyph, enabled);
    if (!caption.empty()) {
        ::SetBkMode(dc, TRANSPARENT);
        RECT textArea{left + glyph + gap, shift, left + glyph + gap + text.cx, area.bottom + shift};
        const UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;
        if (enabled) {
            ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
            ::DrawTextW(dc, caption.c_str(), -1, &textArea, format);
        } else {
            // The embossed look of disabled text.
            ::SetTextColor(dc, ::GetSysColor(COLOR_BTNHIGHLIGHT));
            ::OffsetRect(&textArea, 1, 1);
            ::DrawTextW(dc, caption.c_str(), -1, &textArea, format);
            ::SetTextColor(dc, ::GetSysColor(COLOR_BTNSHADOW));
            ::OffsetRect(&textArea, -1, -1);
            ::DrawTextW(dc, caption.c_str(), -1, &textArea, format);
        }
    }
    if (oldFont != nullptr) {
        ::SelectObject(dc, oldFont);
    }
}
