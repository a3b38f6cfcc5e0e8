#pragma once

#include <QString>

// Where the program's pictures live in its resources. Their file format is named once, here.
namespace Picture {

inline constexpr QLatin1String Folder{":/wexlin/"};
inline constexpr QLatin1String Extension{".xpm"};

inline QString Path(QLatin1String name) {
    return QString(Folder) + name + Extension;
}

inline const QString Create = Path(QLatin1String{"create"});          // Create glyph, 16 x 16
inline const QString Abort = Path(QLatin1String{"abort"});            // Abort glyph, 16 x 16
inline const QString About = Path(QLatin1String{"about"});            // About glyph, 16 x 16
inline const QString Browse = Path(QLatin1String{"browse"});          // browse glyph, 16 x 16
inline const QString MenuAdd = Path(QLatin1String{"menu-add"});       // menu item Add
inline const QString MenuDelete = Path(QLatin1String{"menu-delete"}); // menu item Delete
inline const QString MenuClear = Path(QLatin1String{"menu-clear"});   // menu item Clear
inline const QString MainIcon = Path(QLatin1String{"wexlin"});        // window icon, 32 x 32

} // namespace Picture
