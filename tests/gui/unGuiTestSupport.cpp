#include "unGuiTestSupport.h"

#include "gui/unApplication.h"
#include "gui/unMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

int RunGuiTests(int argc, char** argv, QObject& tests) {
    // Qt's file dialog keeps its folders and column widths in the user's settings; each run of
    // the tests starts from none and leaves none behind.
    const QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    Q_INIT_RESOURCE(wexlin);
    TWexlinApplication application(argc, argv);
    return QTest::qExec(&tests, argc, argv);
}

TModalAnswer::TModalAnswer(std::function<void(QWidget&)> answer) : FAnswer(std::move(answer)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
}

void TModalAnswer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        return;
    }
    FTimer.stop();
    FAnswered = true;
    FAnswer(*modal);
}

bool DropUrls(QWidget& window, const QPoint& at, const QList<QUrl>& urls) {
    QWindow* target = window.windowHandle();
    if (target == nullptr) {
        return false;
    }
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QList<QUrl> FileUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

QImage Glyph(const QAbstractButton& button) {
    return button.icon().pixmap(16, 16).toImage();
}

namespace {

// The columns in which the two images differ; both have the same size.
QList<int> DifferingColumns(const QImage& a, const QImage& b) {
    QList<int> columns;
    for (int x = 0; x < a.width(); ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                columns << x;
                break;
            }
        }
    }
    return columns;
}

int FirstOpaqueColumn(const QImage& glyph) {
    for (int x = 0; x < glyph.width(); ++x) {
        for (int y = 0; y < glyph.height(); ++y) {
            if (qAlpha(glyph.pixel(x, y)) != 0) {
                return x;
            }
        }
    }
    return 0;
}

} // namespace

TButtonContent MeasureButtonContent(QPushButton& button) {
    QPushButton empty(button.parentWidget());
    empty.setGeometry(button.geometry());
    empty.setEnabled(button.isEnabled());
    const QImage face = button.grab().toImage();
    const QList<int> drawn = DifferingColumns(face, empty.grab().toImage());
    if (drawn.isEmpty()) {
        return {};
    }
    const int glyphLeft = drawn.first() - FirstOpaqueColumn(Glyph(button));
    const int glyphEnd = glyphLeft + button.iconSize().width();
    const auto caption = std::find_if(drawn.cbegin(), drawn.cend(),
                                      [glyphEnd](int column) { return column >= glyphEnd; });
    if (caption == drawn.cend()) {
        return {};
    }
    return {glyphLeft, face.width() - 1 - drawn.last(), *caption - glyphEnd};
}

void VerifyContentCentred(QPushButton& button) {
    const TButtonContent content = MeasureButtonContent(button);
    const QByteArray measured = QStringLiteral("%1: margins %2 and %3, gap %4")
                                    .arg(button.objectName())
                                    .arg(content.LeftMargin)
                                    .arg(content.RightMargin)
                                    .arg(content.Gap)
                                    .toUtf8();
    QVERIFY2(content.LeftMargin >= 0 && content.Gap >= 0, measured.constData());
    QVERIFY2(std::abs(content.LeftMargin - content.RightMargin) <= 1, measured.constData());
    QVERIFY2(content.Gap == 4 || content.Gap == 5, measured.constData());
}

// Lets a file dialog show every file of folder; returns the file list's model.
const QFileSystemModel* ShowAllFilesOf(QFileDialog& dialog, const QString& folder) {
    dialog.selectNameFilter(dialog.nameFilters().constLast());
    dialog.setDirectory(folder);
    return dialog.findChild<QFileSystemModel*>();
}

// Types the start of a name into a file dialog's name box key by key, waits until the completion
// shows, types the rest of "alpha.txt" and presses Enter, all through the dialog's window as the
// keyboard would.
static void TypeNameWithCompletion(QWidget& modal, const QString& folder) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    QVERIFY(dialog != nullptr);
    const QFileSystemModel* files = ShowAllFilesOf(*dialog, folder);
    QVERIFY(files != nullptr);
    QTRY_COMPARE(files->rowCount(files->index(folder)), 2);
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameBox != nullptr);
    nameBox->clear();
    QTRY_VERIFY(nameBox->hasFocus());
    QWindow* const window = dialog->windowHandle();
    for (const char key : {'a', 'l', 'p'}) {
        QTest::keyClick(window, key);
    }
    QTRY_VERIFY(nameBox->completer()->popup()->isVisible());
    for (const char key : {'h', 'a', '.', 't', 'x', 't'}) {
        QTest::keyClick(window, key);
    }
    QCOMPARE(nameBox->text(), QStringLiteral("alpha.txt"));
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
}

void Cancel(QWidget& modal) {
    auto* dialog = qobject_cast<QDialog*>(&modal);
    QVERIFY(dialog != nullptr);
    dialog->reject();
}

void VerifyKeyboardAfterTypedName(TfrmMain& window, const QTemporaryDir& folder, bool openDialog) {
    const QString alpha = MakeTestFile(folder, QStringLiteral("alpha.txt"), "alpha\n");
    MakeTestFile(folder, QStringLiteral("alpine.txt"), "alpine\n");
    QWindow* const handle = window.windowHandle();
    {
        TModalAnswer answer([&](QWidget& modal) { TypeNameWithCompletion(modal, folder.path()); });
        if (openDialog) {
            QTest::keyClick(handle, Qt::Key_Insert);
        } else {
            QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier,
                              CentreInWindow(*window.btnBrowseOutputFile));
        }
        QVERIFY(answer.Answered());
        QVERIFY(!QTest::currentTestFailed());
    }
    if (openDialog) {
        QCOMPARE(window.lbInputFiles->count(), 1);
        QCOMPARE(window.lbInputFiles->item(0)->text(), QDir::toNativeSeparators(alpha));
    } else {
        QCOMPARE(window.edtOutputFile->text(), QDir::toNativeSeparators(alpha));
    }
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), window.lbInputFiles);

    // The list's keys act.
    {
        TModalAnswer answer(Cancel);
        QTest::keyClick(handle, Qt::Key_Insert);
        QVERIFY(answer.Answered());
    }
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    // The next click is taken.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, CentreInWindow(*window.rbtnAppend));
    QVERIFY(window.rbtnAppend->isChecked());
}

QPoint CentreInWindow(const QWidget& widget) {
    return widget.mapTo(widget.window(), widget.rect().center());
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString MakeTestFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    [&] { QVERIFY2(WriteFile(path, bytes), qPrintable(path)); }();
    return path;
}
