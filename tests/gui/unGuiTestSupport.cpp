/*
 * Runs the GUI tests in a throwaway home folder and gives them the tools to drive windows and
 * modal dialogs as a user would. RunGuiTests prepares the environment before it makes the
 * application object, and the home checks rely on the path it stores. Modal dialogs block the code
 * that opens them, so a TModalAnswer has to be waiting beforehand; its timer finds the dialog and
 * hands it to a callback. UseFileDialog builds on that, and the larger checks build on
 * UseFileDialog. A failed QVERIFY leaves just the function or lambda it stands in, so callers that
 * depend on a helper have to check for themselves.
 */
#include "unGuiTestSupport.h"

#include "gui/unApplication.h"
#include "gui/unMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

namespace {

// How long a test waits for what other threads and processes do: the file dialog's file list
// reading a folder, the window manager framing a window. Generous, as the sanitizer builds run
// on a busy machine; a wait ends as soon as its condition holds.
constexpr int SettleLimitMs = 30000;

// The home folder that RunGuiTests made for the run; empty outside such a run.
QString& RunHome() {
    // Made at the first call and returned by reference, so that RunGuiTests can set it and
    // HomeFolder can read the same string.
    static QString home;
    return home;
}

} // namespace

// The order matters: the environment must be in place before the application object exists, as Qt
// may look up its folders from then on. The folder is declared first and so is destroyed last,
// when the application is already gone.
int RunGuiTests(int argc, char** argv, QObject& tests) {
    const QTemporaryDir home;
    if (!home.isValid()) {
        qFatal("no home folder for the tests: %s", qPrintable(home.errorString()));
    }
    RunHome() = home.path();
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* const name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        // These variables take precedence over HOME. Left set, they would lead settings and caches
        // past the temporary folder into the user's own.
        qunsetenv(name);
    }
    Q_INIT_RESOURCE(wexlin);
    TWexlinApplication application(argc, argv);
    return QTest::qExec(&tests, argc, argv);
}

QString HomeFolder() {
    return RunHome();
}

// The paths are relative to the folder, so two maps taken at different times can be compared
// directly. Hidden entries count too, or a new .config would go unnoticed. A folder is entered
// with empty bytes, so that even a new folder without files shows as a difference.
QMap<QString, QByteArray> FolderContents(const QString& folder) {
    QMap<QString, QByteArray> contents;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    const QDir base(folder);
    while (entries.hasNext()) {
        const QString path = entries.next();
        contents.insert(base.relativeFilePath(path),
                        entries.fileInfo().isDir() ? QByteArray() : ReadFile(path));
    }
    return contents;
}

// A timer does the looking because a dialog's exec() holds up the caller but runs an event loop of
// its own, in which timers still fire. The object must be made before the dialog opens and live
// until it has been answered.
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
    // Stopped before the callback runs: the callback may wait with QTRY macros, which process
    // events, and another tick would then answer the same dialog a second time. The flag is also
    // set first, so it holds even if a check in the callback fails.
    FTimer.stop();
    FAnswered = true;
    FAnswer(*modal);
}

// The events go to the native window and not to a widget, so Qt itself finds the widget under the
// point, which is in window coordinates. A window that has no native handle yet gives false.
bool DropUrls(QWidget& window, const QPoint& at, const QList<QUrl>& urls) {
    QWindow* target = window.windowHandle();
    if (target == nullptr) {
        return false;
    }
    // The events hold just a pointer to this data, so it has to outlive them.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // A drop is delivered only where the move was accepted, as in a real drag. Otherwise the drag
    // is ended with a leave event, so that the window does not go on believing that one is under
    // way.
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

// Gives the width of the glyph's transparent left edge; a wholly transparent glyph gives 0.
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

// Fails the test unless every column of the dialog's detail view shows its whole text and its
// whole heading, all within the view's width and without a horizontal scroll bar. Waits for the
// dialog's layout to settle.
void VerifyColumnsFit(const QFileDialog& dialog) {
    const auto* view = dialog.findChild<QTreeView*>();
    QVERIFY(view != nullptr);
    // The model reads the folder in the background. Measured before the rows are there, the
    // columns would be judged by their headings alone.
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && view->model()->rowCount(view->rootIndex()) > 0,
                             SettleLimitMs);
    const QHeaderView& header = *view->header();
    const QAbstractItemView& items = *view; // where the column's content width is public
    // What is cut or hidden, or empty where everything shows.
    const auto cut = [&]() -> QString {
        int right = 0;
        for (int column = 0; column < header.count(); ++column) {
            // The wider of content and heading decides: with content of 90 pixels and a heading of
            // 60, the column needs 90.
            const int needed =
                std::max(items.sizeHintForColumn(column), header.sectionSizeHint(column));
            if (header.isSectionHidden(column) || header.sectionSize(column) < needed) {
                return QStringLiteral("column %1: %2 of %3 pixels")
                    .arg(column)
                    .arg(header.isSectionHidden(column) ? 0 : header.sectionSize(column))
                    .arg(needed);
            }
            // The largest end is kept because columns can be shown in another order than their
            // numbers. A column at 200 that is 80 wide ends at 280 and is too much for a view of
            // 270.
            right = std::max(right,
                             header.sectionViewportPosition(column) + header.sectionSize(column));
        }
        if (right > view->viewport()->width() || view->horizontalScrollBar()->isVisible()) {
            return QStringLiteral("columns end at %1 in a view of %2 pixels%3")
                .arg(right)
                .arg(view->viewport()->width())
                .arg(view->horizontalScrollBar()->isVisible() ? QStringLiteral(", scrolled")
                                                              : QString());
        }
        return {};
    };
    // The lambda is evaluated anew at each try. Comparing its text with an empty string, instead
    // of testing a bool, puts the offending column and its pixels into the failure message.
    QTRY_COMPARE_WITH_TIMEOUT(cut(), QString(), SettleLimitMs);
}

} // namespace

// Finds the content by comparing the button with an empty one. Say the face is 100 wide, columns
// 22 to 79 are drawn, the glyph has 2 clear columns and the icon is 16 wide. The glyph then starts
// at 20 and ends at 36; a caption that starts at 40 leaves a gap of 4, and the right margin is 100
// - 1 - 79 = 20.
TButtonContent MeasureButtonContent(QPushButton& button) {
    // Parent, geometry and enabled state are the same as the button's, so frame and background
    // cancel out and what differs is glyph and caption.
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
    // The first differing column at or beyond the glyph's end begins the caption. Without one
    // there is no gap to measure.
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
    // An odd number of spare pixels cannot be halved: 41 become 20 and 21, so one pixel of
    // difference is allowed.
    QVERIFY2(std::abs(content.LeftMargin - content.RightMargin) <= 1, measured.constData());
    QVERIFY2(content.Gap == 4 || content.Gap == 5, measured.constData());
}

// Lets a file dialog show every file of folder; returns the file list's model.
const QFileSystemModel* ShowAllFilesOf(QFileDialog& dialog, const QString& folder) {
    // Relies on the last name filter being the one that lets every file through.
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
    // The two files are those that VerifyKeyboardAfterTypedName makes. Typing before both are
    // listed could find nothing to complete.
    QTRY_COMPARE(files->rowCount(files->index(folder)), 2);
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameBox != nullptr);
    nameBox->clear();
    // Keys sent to a window go to its focus widget, so the name box must have the focus before the
    // first one.
    QTRY_VERIFY(nameBox->hasFocus());
    QWindow* const window = dialog->windowHandle();
    for (const char key : {'a', 'l', 'p'}) {
        QTest::keyClick(window, key);
    }
    // "alp" fits both alpha.txt and alpine.txt, so there is something to offer. The rest is typed
    // while the popup is open, the state in which keys could go astray.
    QTRY_VERIFY(nameBox->completer()->popup()->isVisible());
    for (const char key : {'h', 'a', '.', 't', 'x', 't'}) {
        QTest::keyClick(window, key);
    }
    QCOMPARE(nameBox->text(), QStringLiteral("alpha.txt"));
    QTest::keyClick(window, Qt::Key_Return);
    // A single Enter has to close the dialog; it must not be used up by the completion popup.
    QVERIFY(!dialog->isVisible());
}

void ChooseFiles(QWidget& modal, const QString& folder, const QStringList& names) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    QVERIFY(dialog != nullptr);
    const QFileSystemModel* files = ShowAllFilesOf(*dialog, folder);
    QVERIFY(files != nullptr);
    QStringList quoted;
    for (const QString& name : names) {
        // The index itself is not needed. The call is made so that the model takes up the file
        // now, and the name can be resolved without waiting for the folder's listing.
        files->index(QDir(folder).filePath(name));
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    }
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameBox != nullptr);
    // Several names are entered in quotes with blanks between them, as in "a.txt" "b.txt". A
    // single name goes in as it is.
    nameBox->setText(names.size() == 1 ? names.first() : quoted.join(QLatin1Char(' ')));
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    // The file dialog stays open when it refuses a name, so this check catches a name that was not
    // taken.
    QVERIFY(!dialog->isVisible());
}

void Cancel(QWidget& modal) {
    auto* dialog = qobject_cast<QDialog*>(&modal);
    QVERIFY(dialog != nullptr);
    dialog->reject();
}

void AddDialogRows() {
    QTest::addColumn<bool>("openDialog");
    QTest::newRow("open dialog") << true;
    QTest::newRow("save dialog") << false;
}

// The window's handlers return once their dialog has closed, so the callback runs in the middle of
// the call below.
void UseFileDialog(TfrmMain& window, bool openDialog,
                   const std::function<void(QFileDialog&)>& answer) {
    TModalAnswer modal([&](QWidget& widget) {
        auto* dialog = qobject_cast<QFileDialog*>(&widget);
        QVERIFY(dialog != nullptr);
        answer(*dialog);
        // A callback may have closed the dialog itself, as ChooseFiles does. If not, or if one of
        // its checks failed and it returned early, the dialog is closed here; left open, it would
        // block the handler.
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
    if (openDialog) {
        window.mnuAddInputFilesClick();
    } else {
        window.btnBrowseOutputFileClick();
    }
    QVERIFY(modal.Answered());
}

void MakeShownWindow(std::unique_ptr<TfrmMain>& window) {
    // The old window is destroyed before the new one is built. A plain assignment would build the
    // new one first, and for a moment both would exist.
    window.reset();
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void VerifyColumnsFitAtFirstOpening(std::unique_ptr<TfrmMain>& window, bool openDialog,
                                    const QTemporaryDir& folder, int files) {
    // The long name and the size of 3 MiB give the columns wide content to fit. This file counts
    // towards the total, so the loop starts at 1: for 40 files it makes "list 1" to "list 39".
    MakeTestFile(folder, QStringLiteral("a word list with a long name.txt"),
                 QByteArray(3 * 1024 * 1024, 'x'));
    for (int file = 1; file < files; ++file) {
        MakeTestFile(folder, QStringLiteral("list %1.txt").arg(file), "line\n");
    }
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("a folder")));
    // The window and its dialogs are made once the folder is complete: a dialog's file list that
    // already watched the folder's parent could take a listing of the parent read before the
    // folder was made to mean that the folder has gone, and show the root instead.
    MakeShownWindow(window);
    (openDialog ? window->odlgInputFiles : window->sdlgOutputFile)->setDirectory(folder.path());
    UseFileDialog(*window, openDialog, [&](QFileDialog& dialog) {
        QCOMPARE(dialog.directory(), QDir(folder.path()));
        const auto* view = dialog.findChild<QTreeView*>();
        QVERIFY(view != nullptr);
        // One row more than there are files, for the subfolder: 40 files give 41 rows.
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), files + 1,
                                  SettleLimitMs);
        // The vertical scroll bar takes width from the columns, so its state must be settled
        // before they are measured. It is expected with more than 20 files.
        QTRY_COMPARE_WITH_TIMEOUT(view->verticalScrollBar()->isVisible(), files > 20,
                                  SettleLimitMs);
        VerifyColumnsFit(dialog);
    });
}

void AddHomeRows() {
    QTest::addColumn<bool>("otherProgramsSettings");
    QTest::newRow("fresh home") << false;
    QTest::newRow("home with another Qt program's dialog settings") << true;
}

void VerifyNothingWrittenUnderHome(std::unique_ptr<TfrmMain>& window, const QTemporaryDir& folder,
                                   bool otherProgramsSettings) {
    // The window the test began with goes first, with its dialogs; then the home folder is
    // emptied (it is the run's own, never the user's).
    window.reset();
    // This must come before the removal: QDir takes an empty path as the current directory, and
    // that would be deleted instead.
    QVERIFY2(!HomeFolder().isEmpty(), "the run has no home folder of its own");
    const QDir home(HomeFolder());
    // The folder is made again at the same path, since HOME still points there.
    QVERIFY(QDir(home).removeRecursively() && home.mkpath(home.path()));
    const QString settings = home.filePath(QStringLiteral(".config/QtProject.conf"));
    const QString seen = folder.filePath(QStringLiteral("seen by another program"));
    if (otherProgramsSettings) {
        QVERIFY(QDir().mkpath(seen) && home.mkpath(QStringLiteral(".config")));
        // The three settings are the opposite of what is checked below: another folder, a sidebar
        // of no width and the list view. A dialog that took any of them over would fail its check.
        QVERIFY(WriteFile(settings,
                          "[FileDialog]\nlastVisited=" + QUrl::fromLocalFile(seen).toEncoded() +
                              "\nsidebarWidth=0\nviewMode=List\n"));
    }
    const QString chosen = MakeTestFile(folder, QStringLiteral("chosen.txt"), "line\n");
    // Taken after the other program's settings are written and before the window is made, so
    // whatever the window or its dialogs add, change or remove counts as a difference.
    const QMap<QString, QByteArray> before = FolderContents(home.path());
    MakeShownWindow(window);
    for (const bool openDialog : {true, false}) {
        UseFileDialog(*window, openDialog, [&](QFileDialog& dialog) {
            QVERIFY(dialog.directory() != QDir(seen));
            QCOMPARE(dialog.viewMode(), QFileDialog::Detail);
            const auto* sidebar = dialog.findChild<QSplitter*>();
            QVERIFY(sidebar != nullptr);
            QVERIFY(sidebar->sizes().value(0) > 0);
            // Size and folder are changed to give the dialog something it might want to remember.
            dialog.resize(dialog.size() + QSize(60, 40));
            dialog.setDirectory(QDir::rootPath());
            // The save dialog is not answered here; UseFileDialog rejects it, so both ways of
            // closing a dialog are covered.
            if (openDialog) {
                ChooseFiles(dialog, folder.path(), {QStringLiteral("chosen.txt")});
            }
        });
    }
    QCOMPARE(window->lbInputFiles->count(), 1);
    QCOMPARE(window->lbInputFiles->item(0)->text(), QDir::toNativeSeparators(chosen));
    QVERIFY(window->close());
    // The window is destroyed before the comparison, so that anything its destructors or those of
    // its dialogs write is seen as well.
    window.reset();
    QCOMPARE(FolderContents(home.path()), before);
}

// A widget without a native window yet falls back on its own idea of the frame.
QRect OuterFrame(const QWidget& widget) {
    const QWindow* const handle = widget.windowHandle();
    return handle != nullptr ? handle->frameGeometry() : widget.frameGeometry();
}

void VerifyCentredOn(const QWidget& dialog, const QWidget& window) {
    const auto offset = [&] { return OuterFrame(dialog).center() - OuterFrame(window).center(); };
    // A dialog shown again may report a frame of a pixel until the window manager has framed it
    // anew: only a frame around the whole dialog counts.
    const auto settled = [&] {
        const bool framed = OuterFrame(dialog).contains(dialog.geometry()) &&
                            OuterFrame(dialog) != dialog.geometry();
        const bool windowFramed = OuterFrame(window) != window.geometry();
        // Both windows must be framed or both bare, so the check also holds where there is no
        // window manager. One pixel is allowed, as the centres are rounded to whole pixels.
        return framed == windowFramed && std::abs(offset().x()) <= 1 && std::abs(offset().y()) <= 1;
    };
    QVERIFY(dialog.windowHandle() != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.windowHandle()));
    QTRY_VERIFY2_WITH_TIMEOUT(settled(),
                              qPrintable(QStringLiteral("the dialog's centre is %1, %2 pixels off "
                                                        "the window's")
                                             .arg(offset().x())
                                             .arg(offset().y())),
                              SettleLimitMs);
}

void VerifyKeyboardAfterTypedName(TfrmMain& window, const QTemporaryDir& folder, bool openDialog) {
    const QString alpha = MakeTestFile(folder, QStringLiteral("alpha.txt"), "alpha\n");
    // The second file shares "alp" with the first, so the completion has two names to offer.
    MakeTestFile(folder, QStringLiteral("alpine.txt"), "alpine\n");
    QWindow* const handle = window.windowHandle();
    {
        // The block ends this answer's life, and its timer with it, before the next dialog needs
        // another one.
        TModalAnswer answer([&](QWidget& modal) { TypeNameWithCompletion(modal, folder.path()); });
        if (openDialog) {
            QTest::keyClick(handle, Qt::Key_Insert);
        } else {
            QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier,
                              CentreInWindow(*window.btnBrowseOutputFile));
        }
        QVERIFY(answer.Answered());
        // A check that failed inside the callback did not stop this function, so it is stopped
        // here.
        QVERIFY(!QTest::currentTestFailed());
    }
    if (openDialog) {
        QCOMPARE(window.lbInputFiles->count(), 1);
        QCOMPARE(window.lbInputFiles->item(0)->text(), QDir::toNativeSeparators(alpha));
    } else {
        QCOMPARE(window.edtOutputFile->text(), QDir::toNativeSeparators(alpha));
    }
    // A completion popup left open would take the next keys and clicks away from the window.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    // Activation comes back from the window system with a delay, hence the wait. The focus is
    // looked at after that, since an inactive application has no focus widget.
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), window.lbInputFiles);

    // The list's keys act.
    {
        TModalAnswer answer(Cancel);
        // Opening the dialog by key again shows that the focus is real and not just reported.
        QTest::keyClick(handle, Qt::Key_Insert);
        QVERIFY(answer.Answered());
    }
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    // The next click is taken.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, CentreInWindow(*window.rbtnAppend));
    QVERIFY(window.rbtnAppend->isChecked());
}

// In coordinates of the top-level window, as the clicks are sent to that window's native handle
// and not to the widget.
QPoint CentreInWindow(const QWidget& widget) {
    return widget.mapTo(widget.window(), widget.rect().center());
}

// Existing content is replaced. A file that cannot be opened or a short write gives false.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a caller cannot tell the two apart.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString MakeTestFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    // QVERIFY2 leaves with a bare return, which a function that returns a QString does not allow,
    // so it is wrapped in a lambda. On failure the test is marked as failed, but the path is still
    // returned.
    [&] { QVERIFY2(WriteFile(path, bytes), qPrintable(path)); }();
    return path;
}
