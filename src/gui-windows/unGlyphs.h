#pragma once

#include "unWindowsApi.h"

#include <cstdint>
#include <vector>

// One of Wexlin's small pictures (the button glyphs and the menu images), decoded from the
// drawing the Linux window shows as well, so both windows show the same pixels.
class TGlyph {
public:
    // Where the picture's transparency comes from: a button glyph is drawn on white and every
    // pixel of its lower-left pixel's colour is left out; a menu image carries its own mask.
    enum TTransparency : std::uint8_t { gtLowerLeftColour, gtOwnMask };

    // Decodes a picture in the XPM form that Wexlin's drawings are kept in. Throws EWindowError
    // when the picture is malformed.
    TGlyph(const char* const* xpm, std::size_t lines, TTransparency transparency);

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    // The pixel as 0xAARRGGBB, not premultiplied; alpha is 0 or 255.
    std::uint32_t Pixel(int x, int y) const noexcept;

    // Draws the picture with its top-left corner at (left, top), size x size pixels (the 16
    // pixels of the drawing scaled to the display). A disabled picture is drawn embossed, in the
    // system's highlight and shadow colours, as disabled buttons and menu items show theirs.
    void Draw(HDC dc, int left, int top, int size, bool enabled) const;

private:
    std::vector<std::uint32_t> Premultiplied(bool enabled) const;

    int FWidth = 0;
    int FHeight = 0;
    std::vector<std::uint32_t> FPixels;
};

// The program's pictures, decoded once.
struct TGlyphs {
    TGlyphs();

    TGlyph Create;
    TGlyph Abort;
    TGlyph About;
    TGlyph Browse;
    TGlyph MenuAdd;
    TGlyph MenuDelete;
    TGlyph MenuClear;
};
