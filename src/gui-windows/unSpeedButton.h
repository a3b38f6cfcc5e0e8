#pragma once

#include "unGlyphs.h"
#include "unWindowsApi.h"

// A button that never takes the keyboard focus, drawn with its glyph to the left of its caption,
// the two centred together 4 pixels apart, in the visual style's push-button look. A flat one
// shows its frame only while the pointer is over it. A click (or BM_CLICK) sends the parent the
// ordinary BN_CLICKED notification with the button's identifier.
//
// The button is a system BUTTON (so screen readers know it for one) that paints itself and takes
// the mouse itself: the system's button would move the focus to it on every click.
class TSpeedButton {
public:
    TSpeedButton(HWND parent, int id, const wchar_t* caption, const TGlyph& glyph, bool flat);
    ~TSpeedButton();
    TSpeedButton(const TSpeedButton&) = delete;
    TSpeedButton& operator=(const TSpeedButton&) = delete;

    HWND Handle() const noexcept { return FHandle; }
    const TGlyph& Glyph() const noexcept { return *FGlyph; }
    void SetGlyph(const TGlyph& glyph);
    // Whether the pointer is over the button (a flat one then shows its frame).
    bool IsHot() const noexcept { return FHot; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc) const;
    void PaintFrame(HDC dc, const RECT& area) const;
    bool IsInside(LPARAM point) const;
    void SetPressed(bool pressed);
    void SetHot(bool hot);
    void Click();

    HWND FHandle = nullptr;
    const TGlyph* FGlyph;
    bool FFlat;
    bool FHot = false;
    bool FPressed = false;   // drawn pressed: the left button is down over it
    bool FCapturing = false; // the left button went down on it and is not yet up
    HTHEME FTheme = nullptr;
};
