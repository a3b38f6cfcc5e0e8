/*
 * Turns a layout designed at 96 dpi into window positions in real pixels. Controls are recorded
 * with their designed place, parent size and anchors; each Apply then measures the parents afresh
 * and computes every place from the designed numbers, never from the current position, so rounding
 * errors don't build up over repeated resizes.
 */
#include "unDpi.h"

int WindowDpi(HWND window) noexcept {
    const UINT dpi = ::GetDpiForWindow(window);
    // GetDpiForWindow gives 0 for an invalid window; 96 then leaves sizes unscaled.
    return dpi != 0 ? static_cast<int>(dpi) : DesignedDpi;
}

namespace {

// One axis: the designed edges scaled on their own, so that the distances to both of the
// parent's edges are the designed ones scaled.
void PlaceOnAxis(int designedStart, int designedLength, int designedParent, int parent,
                 bool keepsStart, bool keepsEnd, int dpi, LONG& start, LONG& end) {
    const int scaledStart = Scaled(designedStart, dpi);
    // The sum is scaled, not the length: at 120 dpi, start 5 and length 5 give edges 6 and 13.
    const int scaledEnd = Scaled(designedStart + designedLength, dpi);
    // Negative when the parent is smaller than designed. At 144 dpi, a parent designed 300 wide
    // and now 500 gives 500 - 450 = 50: an end-anchored control moves by 50, one anchored to both
    // edges widens by 50.
    const int growth = parent - Scaled(designedParent, dpi);
    start = scaledStart;
    end = scaledEnd;
    if (keepsEnd) {
        end += growth;
        if (!keepsStart) {
            start += growth;
        }
    }
}

} // namespace

RECT AnchoredRect(const TDesignedRect& designed, SIZE designedParent, SIZE parent, TAnchors anchors,
                  int dpi) noexcept {
    RECT place{};
    PlaceOnAxis(designed.Left, designed.Width, designedParent.cx, parent.cx,
                (anchors & akLeft) != 0, (anchors & akRight) != 0, dpi, place.left, place.right);
    PlaceOnAxis(designed.Top, designed.Height, designedParent.cy, parent.cy, (anchors & akTop) != 0,
                (anchors & akBottom) != 0, dpi, place.top, place.bottom);
    return place;
}

void TAnchorLayout::Add(HWND control, const TDesignedRect& designed, SIZE designedParent,
                        TAnchors anchors) {
    FItems.push_back({control, designed, designedParent, anchors});
}

TDesignedRect TAnchorLayout::Designed(HWND control) const {
    for (const TItem& item : FItems) {
        if (item.Control == control) {
            return item.Designed;
        }
    }
    // A control that was never added yields an all-zero rectangle.
    return {};
}

void TAnchorLayout::SetDesigned(HWND control, const TDesignedRect& designed) {
    for (TItem& item : FItems) {
        if (item.Control == control) {
            // Nothing moves until the next Apply.
            item.Designed = designed;
        }
    }
}

void TAnchorLayout::Apply(int dpi) const {
    // In the order added, parents first: a child is placed in its parent's new client area.
    for (const TItem& item : FItems) {
        RECT client;
        ::GetClientRect(::GetParent(item.Control), &client);
        const RECT place = AnchoredRect(item.Designed, item.DesignedParent,
                                        {client.right, client.bottom}, item.Anchors, dpi);
        ::SetWindowPos(item.Control, nullptr, place.left, place.top, place.right - place.left,
                       place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
