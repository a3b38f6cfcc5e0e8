/*
 * Checks the program's pictures and the files that carry them to the desktop and to Windows.
 * Pictures compiled into the program are loaded through LoadGlyph, LoadMaskedPicture and MainIcon
 * and compared pixel by pixel with what ReadImage finds, while the icon files, manifest, resource
 * script and desktop entry are read from the source folder. The 32 x 32 icon is the reference: its
 * copies must match it exactly, and the smooth sizes must resemble it within the bounds of
 * PictureDifference. The SVG is held against the smooth 64 x 64 PNG in turn. The tests share a
 * temporary folder but depend on no order.
 */
#include "resources/unPictures.h"

#include <QColor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>

using Colours = QList<QRgb>;

namespace {

// The build defines the macro as a string literal, which QStringLiteral requires. Files below this
// folder are read from the disk, unlike paths starting with ":/", which lead to resources inside
// the program.
const QString SourceDir = QStringLiteral(WEXLIN_RESOURCES_DIR);

QString SourceFile(const QString& name) {
    return SourceDir + QLatin1Char('/') + name;
}

// An unreadable picture ends the whole test program through qFatal, so callers use the result
// unchecked. Tests for which a missing picture is the point do not come here. The common format
// lets pixel values from different files be compared directly.
QImage ReadImage(const QString& path) {
    QImage image(path);
    if (image.isNull())
        qFatal("cannot read %s", qPrintable(path));
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Looks at wholly opaque pixels and ignores the alpha of the colour asked for. A colour that
// occurs just in a half transparent edge is not found.
bool HasColour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 &&
                (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

// Counts pixels that are not wholly transparent, so a faint one counts too. The tests use it as a
// lower bound that an empty or nearly empty picture fails.
int OpaqueCount(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                ++count;
    return count;
}

const QList<QPoint> Corners16 = {{0, 0}, {15, 0}, {0, 15}, {15, 15}};

// The sixteen colours of the standard 4-bit palette.
const QSet<QRgb> StandardPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

// One element of a parsed XML document: its path of local names, namespace and attributes.
struct TXmlElement {
    // Local names from the root down, joined by slashes, such as "assembly/trustInfo". Siblings
    // with the same name share one path.
    QString Path;
    QString Namespace;
    // Keyed by local name without the prefix, so of two attributes that differ just in their
    // prefix the later one would remain.
    QMap<QString, QString> Attributes;
};

// Returns the elements as a flat list in document order, parents before their children, so the
// first is the root. On a parse error the elements read so far are returned and error is set. On
// success error is left as it was, so the caller must pass it in empty.
QList<TXmlElement> ParseXml(const QString& path, QString& error, QString& encoding) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    QXmlStreamReader reader(&file);
    QList<TXmlElement> elements;
    QStringList stack;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartDocument)
            encoding = reader.documentEncoding().toString();
        if (token == QXmlStreamReader::StartElement) {
            stack.append(reader.name().toString());
            TXmlElement element{stack.join(QLatin1Char('/')), reader.namespaceUri().toString(), {}};
            for (const auto& attribute : reader.attributes())
                element.Attributes.insert(attribute.name().toString(),
                                          attribute.value().toString());
            elements.append(element);
        } else if (token == QXmlStreamReader::EndElement) {
            // The stack cannot run empty here: the reader reports an end tag without its start tag
            // as an error, which also ends the loop through atEnd.
            stack.removeLast();
        }
    }
    if (reader.hasError())
        error = reader.errorString();
    return elements;
}

// Gives the first element in document order with exactly this path, or null. The pointer leads
// into the list, so the list must outlive it and stay unchanged.
const TXmlElement* FindElement(const QList<TXmlElement>& elements, const QString& path) {
    const auto found =
        std::find_if(elements.begin(), elements.end(),
                     [&](const TXmlElement& element) { return element.Path == path; });
    return found == elements.end() ? nullptr : &*found;
}

// What tells picture from reference; empty when both show the same picture. The larger of the
// two is brought down to the size of the smaller first. Both show the same picture when they
// cover the same pixels (at least half opaque in both, or in neither) nearly everywhere and show
// about the same colours where both cover them wholly: the 32 x 32 icon's own outline, text and
// shade in its 16 colours stay within these bounds at every smooth size, a picture mirrored or
// left empty does not.
QString PictureDifference(const QImage& picture, const QImage& reference) {
    // At 32 x 32 pixels 0.88 allows 122 of the 1024 pixels to differ in cover, at 16 x 16 it
    // allows 30 of 256. The colour bound is an average per channel on the scale from 0 to 255.
    constexpr double LeastSameCover = 0.88;
    constexpr double MostColourDistance = 40;
    // Takes the smaller width and height: a 256 x 256 picture is compared at the icon's 32 x 32,
    // while for a 16 x 16 picture the icon is shrunk to 16 x 16.
    const QSize size = picture.size().boundedTo(reference.size());
    const auto scaled = [&size](const QImage& image) {
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    };
    const QImage a = scaled(picture);
    const QImage b = scaled(reference);
    int sameCover = 0;
    int bothCovered = 0;
    qint64 distance = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb pa = a.pixel(x, y);
            const QRgb pb = b.pixel(x, y);
            if ((qAlpha(pa) >= 128) == (qAlpha(pb) >= 128))
                ++sameCover;
            // Pixels that are partly transparent in either picture are left out of the colour
            // comparison, since scaling and smooth edges change them most. They still count for
            // the cover.
            if (qAlpha(pa) == 255 && qAlpha(pb) == 255) {
                ++bothCovered;
                distance += std::abs(qRed(pa) - qRed(pb)) + std::abs(qGreen(pa) - qGreen(pb)) +
                            std::abs(qBlue(pa) - qBlue(pb));
            }
        }
    const double cover = double(sameCover) / (size.width() * size.height());
    // The sum covers three channels, hence the 3: pixels that differ by 30, 60 and 0 are 90 / 3 =
    // 30 apart, within the bound. Without a pixel that is opaque in both, the distance is 255, so
    // the pictures count as different and nothing is divided by zero.
    const double colour = bothCovered > 0 ? double(distance) / (3.0 * bothCovered) : 255.0;
    if (cover >= LeastSameCover && colour <= MostColourDistance)
        return {};
    // The text is what a failing test shows, because callers compare the result with an empty
    // QString.
    return QStringLiteral("the same cover on %1 % of the pixels, colours %2 apart on average")
        .arg(100 * cover, 0, 'f', 1)
        .arg(colour, 0, 'f', 1);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with _data fills the table for the
// test of the same name, which then runs once per row. A new test has to be declared here as a
// slot, otherwise it is not run.
class TPicturesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void glyphIsTrueColourOnWhite_data();
    void glyphIsTrueColourOnWhite();
    void loadGlyphMasksExactlyTheBackground_data();
    void loadGlyphMasksExactlyTheBackground();
    void loadGlyphTakesTheLowerLeftColourNotWhite();
    void loadGlyphRefusesAMissingPicture();
    void menuImageHasOneBitMask_data();
    void menuImageHasOneBitMask();
    void mainIconUsesTheStandardPalette();
    void mainIconFilesMatchTheDrawing_data();
    void mainIconFilesMatchTheDrawing();
    void smoothIconShowsTheSamePicture_data();
    void smoothIconShowsTheSamePicture();
    void scalableIconDrawsTheSamePicture();
    void manifestRequestsCommonControlsAndNoElevation();
    void windowsResourceNamesIconAndManifest();
    void desktopEntryNamesProgramAndIcon();

private:
    // Removed with its content when the test object goes. Tests that write here use different file
    // names, so they do not disturb one another.
    QTemporaryDir FFolder;
};

// Rows for two tests, the second of which fetches just the path. The explicit QString matters: the
// type put into a row has to be the type of its column, which Qt Test checks while running.
static void AddGlyphRows() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Colours>("colours");
    QTest::newRow("create") << QString(WexlinPictures::Create)
                            << Colours{qRgb(90, 90, 198), qRgb(49, 49, 148), qRgb(247, 247, 255),
                                       qRgb(198, 206, 198)};
    QTest::newRow("abort") << QString(WexlinPictures::Abort)
                           << Colours{qRgb(245, 46, 20), qRgb(130, 104, 101)};
    QTest::newRow("about") << QString(WexlinPictures::About)
                           << Colours{qRgb(174, 197, 227), qRgb(53, 125, 189)};
    QTest::newRow("browse") << QString(WexlinPictures::Browse)
                            << Colours{qRgb(247, 222, 115), qRgb(214, 173, 41), qRgb(16, 140, 8)};
}

void TPicturesTest::glyphIsTrueColourOnWhite_data() {
    AddGlyphRows();
}

// The stored glyph has no transparency: its background is plain white, which LoadGlyph later masks
// out. The alpha channel is checked on the picture as read, because the conversion to ARGB32 below
// adds one.
void TPicturesTest::glyphIsTrueColourOnWhite() {
    QFETCH(QString, path);
    QFETCH(Colours, colours);
    const QImage raw(path);
    QVERIFY2(!raw.isNull(), qPrintable(path));
    QCOMPARE(raw.size(), QSize(16, 16));
    QVERIFY(!raw.hasAlphaChannel());
    const QImage image = raw.convertToFormat(QImage::Format_ARGB32);
    for (const QPoint& corner : Corners16)
        QCOMPARE(QColor(image.pixel(corner)), QColor(Qt::white));
    for (const QRgb colour : colours)
        QVERIFY2(HasColour(image, colour), qPrintable(QColor(colour).name()));
}

void TPicturesTest::loadGlyphMasksExactlyTheBackground_data() {
    AddGlyphRows();
}

// Compares the loaded glyph with the stored picture pixel by pixel. White must become wholly
// transparent wherever it stands, even inside the drawing, and other pixels must stay opaque with
// their colour unchanged.
void TPicturesTest::loadGlyphMasksExactlyTheBackground() {
    QFETCH(QString, path);
    const QImage original = ReadImage(path);
    const QPixmap glyph = LoadGlyph(path);
    QCOMPARE(glyph.size(), QSize(16, 16));
    const QImage masked = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool background = original.pixel(x, y) == qRgb(255, 255, 255);
            QCOMPARE(qAlpha(masked.pixel(x, y)), background ? 0 : 255);
            // The colour of a transparent pixel cannot be seen, so it is not compared.
            if (!background)
                QCOMPARE(masked.pixel(x, y), original.pixel(x, y));
        }
    // A picture is more than a few stray pixels.
    QVERIFY(OpaqueCount(masked) >= 60);
}

// Shows that the mask colour comes from the lower left pixel. In this 4 x 4 picture that is (0,
// 3), a green that also stands at (2, 1), so both become transparent. The pixel at (3, 0) differs
// by 1 in its green part and must stay, as must the white at (0, 0).
void TPicturesTest::loadGlyphTakesTheLowerLeftColourNotWhite() {
    QVERIFY(FFolder.isValid());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    image.setPixel(0, 3, qRgb(0, 128, 0));
    image.setPixel(2, 1, qRgb(0, 128, 0));
    image.setPixel(3, 0, qRgb(0, 129, 0));
    const QString path = FFolder.filePath(QStringLiteral("green.xpm"));
    QVERIFY(image.save(path, "XPM"));

    const QImage masked = LoadGlyph(path).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(masked.pixel(0, 3)), 0);
    QCOMPARE(qAlpha(masked.pixel(2, 1)), 0);
    QCOMPARE(masked.pixel(3, 0), qRgb(0, 129, 0));
    QCOMPARE(masked.pixel(0, 0), qRgb(255, 255, 255));
}

// Both loaders must throw for a picture that is not there, tried once with a resource path and
// once with a path on the disk.
void TPicturesTest::loadGlyphRefusesAMissingPicture() {
    QVERIFY_THROWS_EXCEPTION(EPictureError, LoadGlyph(QStringLiteral(":/wexlin/missing.xpm")));
    QVERIFY_THROWS_EXCEPTION(EPictureError,
                             LoadMaskedPicture(FFolder.filePath(QStringLiteral("none.xpm"))));
}

void TPicturesTest::menuImageHasOneBitMask_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Colours>("colours");
    QTest::newRow("add") << QString(WexlinPictures::MenuAdd)
                         << Colours{qRgb(41, 132, 33), qRgb(82, 181, 57), qRgb(140, 222, 148)};
    QTest::newRow("delete") << QString(WexlinPictures::MenuDelete)
                            << Colours{qRgb(222, 49, 0), qRgb(247, 49, 0)};
    QTest::newRow("clear") << QString(WexlinPictures::MenuClear)
                           << Colours{qRgb(181, 198, 231), qRgb(132, 132, 181),
                                      qRgb(206, 206, 231)};
}

// Menu pictures bring their own transparency, unlike the glyphs with their white background.
// LoadMaskedPicture has to keep it, with pixels either wholly opaque or wholly transparent.
void TPicturesTest::menuImageHasOneBitMask() {
    QFETCH(QString, path);
    QFETCH(Colours, colours);
    const QPixmap picture = LoadMaskedPicture(path);
    QCOMPARE(picture.size(), QSize(16, 16));
    QVERIFY(picture.hasAlphaChannel());
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (const QPoint& corner : Corners16)
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            QVERIFY2(alpha == 0 || alpha == 255, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    for (const QRgb colour : colours)
        QVERIFY2(HasColour(image, colour), qPrintable(QColor(colour).name()));
    // At least 40 of the 256 pixels are drawn. Since alpha is 0 or 255 by now, the count is that
    // of wholly opaque pixels.
    QVERIFY(OpaqueCount(image) >= 40);
}

void TPicturesTest::mainIconUsesTheStandardPalette() {
    const QIcon icon = MainIcon();
    QVERIFY(!icon.isNull());
    // The icon must offer these sizes itself. QIcon would otherwise shrink a larger picture for a
    // smaller size, which blurs an icon drawn for whole pixels.
    for (const int size : {16, 32, 48, 64, 128, 256})
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                 qPrintable(QString::number(size)));
    // At 32 x 32 the window shows the icon in the standard colours.
    QCOMPARE(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
             ReadImage(QString(WexlinPictures::Icon)));

    const QImage image = ReadImage(QString(WexlinPictures::Icon));
    QCOMPARE(image.size(), QSize(32, 32));
    QSet<QRgb> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(qAlpha(pixel) == 0 || qAlpha(pixel) == 255);
            if (qAlpha(pixel) == 255) {
                // The palette's entries are made by qRgb, which sets alpha to 255. Just wholly
                // opaque pixels can be found in it, so transparent ones are skipped beforehand.
                QVERIFY2(StandardPalette.contains(pixel), qPrintable(QColor(pixel).name()));
                used.insert(pixel);
            }
        }
    QVERIFY(used.size() <= 16);
    // Three corners are empty. The upper right one is left out because the bolt starts there, as
    // checked below.
    for (const QPoint corner : {QPoint(0, 0), QPoint(0, 31), QPoint(31, 31)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
    // White pages with black outlines, the blue cover, the red ribbon and bolt.
    for (const QRgb colour : {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)})
        QVERIFY2(used.contains(colour), qPrintable(QColor(colour).name()));
    // The bolt comes in from the upper right corner.
    QCOMPARE(qAlpha(image.pixel(31, 0)), 255);
    QCOMPARE(image.pixel(29, 0), qRgb(255, 0, 0));
    QVERIFY(OpaqueCount(image) >= 400);
}

void TPicturesTest::mainIconFilesMatchTheDrawing_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop icon") << QStringLiteral("wexlin-32.png");
    QTest::newRow("program file icon") << QStringLiteral("wexlin.ico");
}

// The PNG and the ICO must repeat the drawing exactly, so a change to the drawing has to be
// carried over to both files. The sizes are compared first, so the loop stays inside the copy.
void TPicturesTest::mainIconFilesMatchTheDrawing() {
    QFETCH(QString, file);
    const QImage drawing = ReadImage(QString(WexlinPictures::Icon));
    const QImage copy = ReadImage(SourceFile(file));
    // Must come before the loop, since reading a pixel outside an image gives no useful value.
    QCOMPARE(copy.size(), drawing.size());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb expected = drawing.pixel(x, y);
            const QRgb actual = copy.pixel(x, y);
            QCOMPARE(qAlpha(actual), qAlpha(expected));
            if (qAlpha(expected) != 0)
                QCOMPARE(actual, expected);
        }
}

void TPicturesTest::smoothIconShowsTheSamePicture_data() {
    QTest::addColumn<int>("size");
    // The size 32 is missing on purpose: its file is the pixel drawing itself, which has no shaded
    // edges and is compared exactly in mainIconFilesMatchTheDrawing.
    for (const int size : {16, 48, 64, 128, 256})
        QTest::addRow("%d x %d", size, size) << size;
}

// Each size of the desktop's icon shows the picture of the 32 x 32 icon, drawn smoothly.
void TPicturesTest::smoothIconShowsTheSamePicture() {
    QFETCH(int, size);
    const QImage smooth = ReadImage(SourceFile(QStringLiteral("wexlin-%1.png").arg(size)));
    QCOMPARE(smooth.size(), QSize(size, size));
    // Index of the last row and column, for example 47 at 48 x 48. The upper right corner is again
    // not checked, since the bolt may cover it.
    const int last = size - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(0, last), QPoint(last, last)})
        QCOMPARE(qAlpha(smooth.pixel(corner)), 0);
    // Edges shade off instead of stopping at whole pixels.
    bool shaded = false;
    // Both loops stop at the first partly transparent pixel. One is enough to tell a smooth
    // drawing from an enlarged pixel drawing.
    for (int y = 0; y < size && !shaded; ++y)
        for (int x = 0; x < size && !shaded; ++x)
            shaded = qAlpha(smooth.pixel(x, y)) > 0 && qAlpha(smooth.pixel(x, y)) < 255;
    QVERIFY(shaded);
    QCOMPARE(PictureDifference(smooth, ReadImage(QString(WexlinPictures::Icon))), QString());
}

// The scalable icon, drawn by the renderer that desktops use for SVG icons, shows what the PNG of
// the same size shows.
void TPicturesTest::scalableIconDrawsTheSamePicture() {
    const QString renderer = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    // The renderer is a separate program, so the test is skipped where it is not installed and
    // does not fail.
    if (renderer.isEmpty())
        QSKIP("rsvg-convert (Debian package librsvg2-bin) is not installed");
    const QString rendered = FFolder.filePath(QStringLiteral("wexlin-svg-64.png"));
    QProcess process;
    process.start(renderer,
                  {QStringLiteral("--width=64"), QStringLiteral("--height=64"),
                   QStringLiteral("--output"), rendered, SourceFile(QStringLiteral("wexlin.svg"))});
    // Also false when the program could not be started or takes longer than the default 30
    // seconds. The way it ended is checked before the exit code, which has a meaning only after a
    // normal end.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QImage svg = ReadImage(rendered);
    QCOMPARE(svg.size(), QSize(64, 64));
    // Both pictures are 64 x 64 here, so PictureDifference compares them at their full size.
    QCOMPARE(PictureDifference(svg, ReadImage(SourceFile(QStringLiteral("wexlin-64.png")))),
             QString());
}

void TPicturesTest::manifestRequestsCommonControlsAndNoElevation() {
    QString error;
    QString encoding;
    const QList<TXmlElement> elements =
        ParseXml(SourceFile(QStringLiteral("wexlin.manifest")), error, encoding);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(encoding, QStringLiteral("UTF-8"));
    QVERIFY(!elements.isEmpty());

    const QString v1 = QStringLiteral("urn:schemas-microsoft-com:asm.v1");
    const QString v3 = QStringLiteral("urn:schemas-microsoft-com:asm.v3");
    const TXmlElement& root = elements.first();
    QCOMPARE(root.Path, QStringLiteral("assembly"));
    QCOMPARE(root.Namespace, v1);
    QCOMPARE(root.Attributes.value(QStringLiteral("manifestVersion")), QStringLiteral("1.0"));

    // The program's own identity comes first.
    QVERIFY(elements.size() > 1);
    QCOMPARE(elements.at(1).Path, QStringLiteral("assembly/assemblyIdentity"));
    QVERIFY(!elements.at(1).Attributes.value(QStringLiteral("name")).isEmpty());
    QVERIFY(!elements.at(1).Attributes.value(QStringLiteral("version")).isEmpty());

    // The longer path keeps this identity apart from the program's own, which lies directly below
    // the root.
    const TXmlElement* controls = FindElement(
        elements, QStringLiteral("assembly/dependency/dependentAssembly/assemblyIdentity"));
    QVERIFY(controls != nullptr);
    QCOMPARE(controls->Namespace, v1);
    const QMap<QString, QString> expected{
        {QStringLiteral("type"), QStringLiteral("win32")},
        {QStringLiteral("name"), QStringLiteral("Microsoft.Windows.Common-Controls")},
        {QStringLiteral("version"), QStringLiteral("6.0.0.0")},
        {QStringLiteral("processorArchitecture"), QStringLiteral("*")},
        {QStringLiteral("publicKeyToken"), QStringLiteral("6595b64144ccf1df")},
        {QStringLiteral("language"), QStringLiteral("*")}};
    // Compares the whole map, so an additional attribute fails the test just like a missing or
    // changed one.
    QCOMPARE(controls->Attributes, expected);

    const TXmlElement* trust = FindElement(elements, QStringLiteral("assembly/trustInfo"));
    QVERIFY(trust != nullptr);
    QCOMPARE(trust->Namespace, v3);
    const TXmlElement* level = FindElement(
        elements,
        QStringLiteral("assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel"));
    QVERIFY(level != nullptr);
    // The namespace is checked on this element as well as on trustInfo, because the path is made
    // of local names and would match in a wrong namespace too.
    QCOMPARE(level->Namespace, v3);
    // With asInvoker the program runs with the rights of whoever starts it, so Windows asks for no
    // elevation.
    QCOMPARE(level->Attributes.value(QStringLiteral("level")), QStringLiteral("asInvoker"));
    QCOMPARE(level->Attributes.value(QStringLiteral("uiAccess")), QStringLiteral("false"));
}

void TPicturesTest::windowsResourceNamesIconAndManifest() {
    QFile file(SourceFile(QStringLiteral("wexlin.rc")));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList statements;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Runs of blanks shrink to one and those at the ends go, so the statements below match
        // however the script is aligned. Empty lines and lines that start with a comment are
        // dropped, which lets the index of the icon statement tell whether it is the first one.
        const QString text = QString::fromUtf8(line).simplified();
        if (!text.isEmpty() && !text.startsWith(QStringLiteral("//")))
            statements.append(text);
    }
    QVERIFY(statements.contains(QStringLiteral("MAINICON ICON \"wexlin.ico\"")));
    QVERIFY(statements.contains(QStringLiteral("1 24 \"wexlin.manifest\"")));
    // The main icon must be the first icon of the program file.
    QVERIFY(statements.indexOf(QStringLiteral("MAINICON ICON \"wexlin.ico\"")) == 0);
}

void TPicturesTest::desktopEntryNamesProgramAndIcon() {
    QFile file(SourceFile(QStringLiteral("wexlin.desktop")));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The group header has to be the very first line, so a comment or an empty line above it fails
    // the test.
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    QMap<QString, QString> keys;
    for (const QString& line : lines) {
        // Splits at the first equals sign: in "Exec=wexlin" it is at 4, which gives the key "Exec"
        // and the value from position 5 on. Lines without the sign or starting with it, such as
        // the group header, are passed over.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) {
            // A key may occur once in the whole file. The map would otherwise keep the later value
            // without notice.
            QVERIFY2(!keys.contains(line.left(equals)), qPrintable(line));
            keys.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Wexlin"));
    QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("wexlin"));
    QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("wexlin"));
    QCOMPARE(keys.value(QStringLiteral("Categories")), QStringLiteral("Utility;TextTools;"));
}

// Creates the application object before the tests run, which QPixmap and QIcon need. The moc file
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TPicturesTest)
#include "unPicturesTest.moc"
