#pragma once

#include "unWindowsApi.h"

#include <vector>

// The window is designed at 96 dots per inch; every size is scaled to the dots per inch of the
// monitor the window is on.
inline constexpr int DesignedDpi = 96;

inline int Scaled(int pixels, int dpi) noexcept {
    return ::MulDiv(pixels, dpi, DesignedDpi);
}

// The dots per inch of the monitor that shows the window.
int WindowDpi(HWND window) noexcept;

// The edges of its parent that a control keeps its distance to when the parent is resized. A
// control anchored to two opposite edges stretches between them; one anchored to neither edge of
// an axis keeps its place on that axis.
enum TAnchor : unsigned { akLeft = 1u, akTop = 2u, akRight = 4u, akBottom = 8u };
using TAnchors = unsigned;

struct TDesignedRect {
    int Left;
    int Top;
    int Width;
    int Height;
};

// The place of a control designed at designed (at 96 dpi) in a parent designed with the client
// size designedParent, when the parent's client area is parent (in pixels at dpi).
RECT AnchoredRect(const TDesignedRect& designed, SIZE designedParent, SIZE parent, TAnchors anchors,
                  int dpi) noexcept;

// The anchored controls of one window. Each control's parent is placed before its children, so
// add a parent before the controls inside it.
class TAnchorLayout {
public:
    void Add(HWND control, const TDesignedRect& designed, SIZE designedParent, TAnchors anchors);
    // The place a control was designed at, and a new one for it (a label that sizes itself to
    // its text, a control that needs more room for its text than it was designed with).
    TDesignedRect Designed(HWND control) const;
    void SetDesigned(HWND control, const TDesignedRect& designed);
    // Moves every control to the place its anchors give for its parent's client size.
    void Apply(int dpi) const;

private:
    struct TItem {
        HWND Control;
        TDesignedRect Designed;
        SIZE DesignedParent;
        TAnchors Anchors;
    };
    std::vector<TItem> FItems;
};
