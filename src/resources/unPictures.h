#pragma once

#include <QIcon>
#include <QLatin1String>
#include <QPixmap>
#include <QString>
#include <array>
#include <stdexcept>

// Resource names of Wexlin's pictures. The button glyphs are true colour on white; the menu
// images and the main icon carry their own transparency mask.
namespace WexlinPictures {
inline constexpr QLatin1String Create{":/wexlin/create.xpm"};
inline constexpr QLatin1String Abort{":/wexlin/abort.xpm"};
inline constexpr QLatin1String About{":/wexlin/about.xpm"};
inline constexpr QLatin1String Browse{":/wexlin/browse.xpm"};
inline constexpr QLatin1String MenuAdd{":/wexlin/menu-add.xpm"};
inline constexpr QLatin1String MenuDelete{":/wexlin/menu-delete.xpm"};
inline constexpr QLatin1String MenuClear{":/wexlin/menu-clear.xpm"};
inline constexpr QLatin1String Icon{":/wexlin/wexlin.xpm"};
// The main icon drawn smoothly at the other sizes that menus and task switchers ask for.
inline constexpr std::array<QLatin1String, 5> IconSmoothSizes{
    QLatin1String(":/wexlin/wexlin-16.png"), QLatin1String(":/wexlin/wexlin-48.png"),
    QLatin1String(":/wexlin/wexlin-64.png"), QLatin1String(":/wexlin/wexlin-128.png"),
    QLatin1String(":/wexlin/wexlin-256.png")};
} // namespace WexlinPictures

// Raised when a picture cannot be loaded.
class EPictureError : public std::runtime_error {
public:
    explicit EPictureError(const QString& path);
};

// Loads a button glyph and masks out every pixel that has the colour of its lower-left pixel,
// so that its background never shows on a button face. Throws EPictureError when the picture
// cannot be read.
QPixmap LoadGlyph(const QString& path);

// Loads a picture that carries its own mask (a menu image). Throws EPictureError when the
// picture cannot be read.
QPixmap LoadMaskedPicture(const QString& path);

// The program's icon: the title bar's, the task bar's and the task switcher's, at 32 x 32 in the
// standard 16 colours and at every smooth size.
QIcon MainIcon();
