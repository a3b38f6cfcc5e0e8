/*
 * Loads pictures from Qt paths as pixmaps and icons. The loaders go through one reader, which
 * registers the resources first and throws EPictureError instead of returning a null image.
 */
#include "unPictures.h"

#include <QBitmap>
#include <QImage>

// Pulls the picture resources into any program that uses these helpers, even when the program
// forgets Q_INIT_RESOURCE; registering twice is harmless.
static void EnsurePictureResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(wexlin);
        return true;
    }();
    static_cast<void>(registered);
}

EPictureError::EPictureError(const QString& path)
    : std::runtime_error("Unable to load picture " + path.toStdString()) {}

static QImage ReadPicture(const QString& path) {
    EnsurePictureResources();
    QImage image(path);
    if (image.isNull())
        throw EPictureError(path);
    return image;
}

QPixmap LoadGlyph(const QString& path) {
    const QImage image = ReadPicture(path);
    // The bottom-left pixel sets the transparent colour: in a 16 by 16 glyph, pixel (0, 15). The
    // reader rejects null images, so that pixel exists.
    const QRgb transparent = image.pixel(0, image.height() - 1);
    QPixmap glyph = QPixmap::fromImage(image);
    glyph.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent, Qt::MaskInColor)));
    return glyph;
}

QPixmap LoadMaskedPicture(const QString& path) {
    return QPixmap::fromImage(ReadPicture(path));
}

QIcon MainIcon() {
    QIcon icon(LoadMaskedPicture(WexlinPictures::Icon));
    // Each size joins the same icon, letting Qt pick the best fit when drawing; one missing
    // picture fails the whole icon.
    for (const QLatin1String& size : WexlinPictures::IconSmoothSizes) {
        icon.addPixmap(LoadMaskedPicture(size));
    }
    return icon;
}
