/*
 * Decodes the program's built-in XPM drawings into 32-bit pixels and paints them through GDI. The
 * TGlyph constructor checks the header, builds a palette from the colour lines, looks up each
 * pixel and, for button pictures, blanks the background; a drawing that fails a check ends in
 * EWindowError. Draw takes a fresh pixel buffer from Premultiplied, plain or embossed, copies it
 * into a temporary bitmap and blends it into the caller's device context. TGlyphs decodes its
 * pictures on construction, so a malformed drawing shows up then and not during painting.
 */
#include "unGlyphs.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>

namespace {
// The drawings are kept as XPM, which is C source: one array of strings each.
#include "resources/abort.xpm"
#include "resources/about.xpm"
#include "resources/browse.xpm"
#include "resources/create.xpm"
#include "resources/menu-add.xpm"
#include "resources/menu-clear.xpm"
#include "resources/menu-delete.xpm"

constexpr std::uint32_t Opaque = 0xFF000000u;

// "None" becomes 0, a pixel with alpha 0; "#FF8000" becomes 0xFFFF8000.
std::uint32_t ParseColour(const std::string& text) {
    if (text == "None") {
        return 0;
    }
    unsigned rgb = 0;
    if (text.size() != 7 || text[0] != '#' || std::sscanf(text.c_str() + 1, "%6x", &rgb) != 1) {
        throw EWindowError("picture with an unknown colour: " + text);
    }
    return Opaque | rgb;
}

// A COLORREF holds red in its lowest byte, so red and blue change places: 0x00112233 becomes
// 0xFF332211.
std::uint32_t SystemColour(int index) {
    const COLORREF colour = ::GetSysColor(index);
    return Opaque | (std::uint32_t{GetRValue(colour)} << 16) |
           (std::uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
}

// Whether the pixel belongs to the outline that a disabled picture shows: what is clearly darker
// than the pale parts of the drawing.
bool IsInk(std::uint32_t pixel) {
    // Transparent pixels hold 0 and would otherwise count as black.
    if ((pixel & Opaque) == 0) {
        return false;
    }
    const unsigned red = (pixel >> 16) & 0xFF;
    const unsigned green = (pixel >> 8) & 0xFF;
    const unsigned blue = pixel & 0xFF;
    // The weights add up to 100, so the limit is a brightness of 200: grey 192 gives 19200 and is
    // ink, white gives 25500 and is not.
    return red * 30 + green * 59 + blue * 11 < 200 * 100;
}

// The line count comes from the array's type, so it always fits the drawing passed.
template <std::size_t N> TGlyph Decode(const char* (&xpm)[N], TGlyph::TTransparency transparency) {
    return {xpm, N, transparency};
}

} // namespace

TGlyph::TGlyph(const char* const* xpm, std::size_t lines, TTransparency transparency) {
    int colours = 0;
    int perPixel = 0;
    // The line count must match the header, which keeps the reads below inside the array: "16 16 4
    // 1" needs 1 + 4 + 16 = 21 lines.
    if (lines == 0 ||
        std::sscanf(xpm[0], "%d %d %d %d", &FWidth, &FHeight, &colours, &perPixel) != 4 ||
        perPixel != 1 || FWidth <= 0 || FHeight <= 0 ||
        lines != static_cast<std::size_t>(1 + colours + FHeight)) {
        throw EWindowError("picture with a malformed header");
    }
    std::map<char, std::uint32_t> palette;
    for (int i = 1; i <= colours; ++i) {
        const std::string line = xpm[i];
        // In "X c #FF0000" the key is character 0 and the colour starts at character 4.
        if (line.size() < 5 || line.compare(1, 3, " c ") != 0) {
            throw EWindowError("picture with a malformed colour: " + line);
        }
        palette[line[0]] = ParseColour(line.substr(4));
    }
    FPixels.reserve(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight));
    for (int y = 0; y < FHeight; ++y) {
        const std::string row = xpm[1 + colours + y];
        if (row.size() != static_cast<std::size_t>(FWidth)) {
            throw EWindowError("picture with a row of the wrong width");
        }
        for (const char key : row) {
            const auto found = palette.find(key);
            if (found == palette.end()) {
                throw EWindowError("picture with a pixel of no colour");
            }
            FPixels.push_back(found->second);
        }
    }
    if (transparency == gtLowerLeftColour) {
        // The colour is copied out first, because the replacement also overwrites the pixel it was
        // read from.
        const std::uint32_t background = Pixel(0, FHeight - 1);
        std::replace(FPixels.begin(), FPixels.end(), background, std::uint32_t{0});
    }
}

// Rows lie one after another from the top. The coordinates are not checked, so the caller keeps
// them inside the picture.
std::uint32_t TGlyph::Pixel(int x, int y) const noexcept {
    return FPixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth) +
                   static_cast<std::size_t>(x)];
}

std::vector<std::uint32_t> TGlyph::Premultiplied(bool enabled) const {
    std::vector<std::uint32_t> pixels(FPixels.size(), 0);
    if (enabled) {
        // Alpha is 0 or 255: a premultiplied pixel is the pixel or nothing.
        std::copy(FPixels.begin(), FPixels.end(), pixels.begin());
        return pixels;
    }
    // The outline once in the highlight colour, a pixel down and to the right, and once in the
    // shadow colour over it: the embossed look of a disabled control's picture.
    const std::uint32_t highlight = SystemColour(COLOR_BTNHIGHLIGHT);
    const std::uint32_t shadow = SystemColour(COLOR_BTNSHADOW);
    for (int y = 0; y < FHeight; ++y) {
        for (int x = 0; x < FWidth; ++x) {
            if (!IsInk(Pixel(x, y))) {
                continue;
            }
            // Without this test, ink in the last column would light the first pixel of a later
            // row, and ink in the last row would write past the end.
            if (x + 1 < FWidth && y + 1 < FHeight) {
                pixels[static_cast<std::size_t>((y + 1) * FWidth + x + 1)] = highlight;
            }
        }
    }
    // The shadow comes last and wins: with ink at (3,3) and (4,4), the highlight put on (4,4) is
    // covered again.
    for (int y = 0; y < FHeight; ++y) {
        for (int x = 0; x < FWidth; ++x) {
            if (IsInk(Pixel(x, y))) {
                pixels[static_cast<std::size_t>(y * FWidth + x)] = shadow;
            }
        }
    }
    return pixels;
}

void TGlyph::Draw(HDC dc, int left, int top, int size, bool enabled) const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = FWidth;
    info.bmiHeader.biHeight = -FHeight; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        return; // out of resources: the control shows no picture rather than failing to paint
    }
    const std::vector<std::uint32_t> pixels = Premultiplied(enabled);
    // Rows of 32-bit pixels need no padding, so the whole picture is copied in one run.
    std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
    const HDC source = ::CreateCompatibleDC(dc);
    // The old bitmap is selected back before the cleanup, since a bitmap still selected into a
    // device context cannot be deleted.
    const HGDIOBJ old = ::SelectObject(source, bitmap);
    // The constant alpha of 255 leaves the blending to each pixel's own alpha, which needs
    // premultiplied colours.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Scaled by whole pixels where the display allows, so the small drawing stays crisp.
    ::SetStretchBltMode(dc, COLORONCOLOR);
    ::AlphaBlend(dc, left, top, size, size, source, 0, 0, FWidth, FHeight, blend);
    ::SelectObject(source, old);
    ::DeleteDC(source);
    ::DeleteObject(bitmap);
}

// With gtOwnMask only pixels of the colour "None" are transparent; the button drawings lose their
// background colour instead.
TGlyphs::TGlyphs()
    : Create(Decode(create_xpm, TGlyph::gtLowerLeftColour)),
      Abort(Decode(abort_xpm, TGlyph::gtLowerLeftColour)),
      About(Decode(about_xpm, TGlyph::gtLowerLeftColour)),
      Browse(Decode(browse_xpm, TGlyph::gtLowerLeftColour)),
      MenuAdd(Decode(menu_add_xpm, TGlyph::gtOwnMask)),
      MenuDelete(Decode(menu_delete_xpm, TGlyph::gtOwnMask)),
      MenuClear(Decode(menu_clear_xpm, TGlyph::gtOwnMask)) {}
