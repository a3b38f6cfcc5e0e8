// The main window without runs: layout and initial state, the two file dialogs, the input
// list with its dialog, drops, menu and keys, and the About box.
#include "gui/unInputFileList.h"
#include "gui/unMain.h"
#include "unGuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Gathers the entries' texts in row order, so that one comparison checks content, order and number
// of entries together. The list shows paths with the platform's separators, so an expected path
// goes through QDir::toNativeSeparators first.
QStringList Entries(const QListWidget& list) {
    QStringList entries;
    for (int row = 0; row < list.count(); ++row) {
        entries << list.item(row)->text();
    }
    return entries;
}

// Whether the platform's file names ignore letter case, so that two names differing only in case
// are one file.
#ifdef Q_OS_WIN
constexpr bool NamesIgnoreCase = true;
#else
// With false here, the two rows of alreadyListed_data whose names differ only in case expect a
// second entry: words.txt and WORDS.TXT are then two files.
constexpr bool NamesIgnoreCase = false;
#endif

// Translates an octal mode bit by bit. A cast would not do, as Qt spaces its permission flags a
// hexadecimal digit apart where the mode has an octal one. For example 0555 holds 0400, 0100,
// 0040, 0010, 0004 and 0001 and so gives reading and executing to owner, group and others, but
// writing to none. Bits outside the table are dropped.
QFile::Permissions UnixPermissions(int mode) {
    QFile::Permissions permissions;
    const std::pair<int, QFile::Permission> bits[] = {
        {0400, QFile::ReadOwner}, {0200, QFile::WriteOwner}, {0100, QFile::ExeOwner},
        {0040, QFile::ReadGroup}, {0020, QFile::WriteGroup}, {0010, QFile::ExeGroup},
        {0004, QFile::ReadOther}, {0002, QFile::WriteOther}, {0001, QFile::ExeOther}};
    for (const auto& [bit, permission] : bits) {
        if ((mode & bit) != 0) {
            permissions |= permission;
        }
    }
    return permissions;
}

#ifdef Q_OS_UNIX
// Used as user id and as group id when the child process in DefaultOutputPathAsUser gives up
// root's rights, and as the other user who owns folders in defaultOutputPath.
constexpr uid_t Nobody = 65534;
#endif

// The default output path as a user sees it. Root may write to every folder, so as root the
// path is worked out in a child process that has given up root's rights for those of "nobody".
QString DefaultOutputPathAsUser(const QString& programFile) {
#ifdef Q_OS_UNIX
    // A run without root's rights is a user's run already, so the function can be called in this
    // process.
    if (::geteuid() != 0) {
        return DefaultOutputPath(programFile);
    }
    // The child works on its own copy of the memory, so its result has to come back through a
    // pipe. Element 0 is the reading end, element 1 the writing end.
    std::array<int, 2> pipeEnds{};
    if (::pipe(pipeEnds.data()) != 0) {
        // An empty path equals no expected path of the rows, so a failure in this helper shows as
        // a failed comparison in defaultOutputPath.
        return {};
    }
    const pid_t child = ::fork();
    // The child is a copy of the whole test program. It leaves by _exit on both of its ways out,
    // so it neither returns into the test nor runs exit handlers or flushes buffers that belong to
    // the parent. Its exit code tells the parent whether the path is complete: 0 when all bytes
    // were written, 1 otherwise.
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The group has to go first: once setuid has taken root's rights away, the process may no
        // longer change its group. If either call fails, the child exits with 1 instead of working
        // out the path with too many rights.
        if (::setgid(Nobody) == 0 && ::setuid(Nobody) == 0) {
            const QByteArray path = DefaultOutputPath(programFile).toUtf8();
            const auto written =
                ::write(pipeEnds[1], path.constData(), static_cast<size_t>(path.size()));
            ::_exit(written == path.size() ? 0 : 1);
        }
        ::_exit(1);
    }
    ::close(pipeEnds[1]);
    QByteArray path;
    std::array<char, 256> buffer{};
    // Reads until the pipe reports its end, which comes only when no process holds the writing end
    // open. That is why the parent closed its own copy beforehand; with it still open this loop
    // would wait for ever. A path longer than the buffer arrives in several rounds: 300 bytes take
    // at least two.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) {
        path.append(buffer.data(), got);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The bytes count only when the child ended by itself with code 0. A child that was killed,
    // kept its rights or wrote only a part gives an empty path.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(path) : QString();
#else
    return DefaultOutputPath(programFile);
#endif
}

// The buttons that must carry an icon and stay out of the keyboard's way: pictures checks the
// first rule for this list and initialState the second. A button added here has to meet both.
QList<const QAbstractButton*> SpeedButtons(const TfrmMain& window) {
    return {window.btnCreate, window.btnAbout, window.btnBrowseOutputFile};
}

} // namespace

// Qt Test runs the private slots as test functions in the order of their declaration. A slot whose
// name ends in _data is not a test but fills the table for the test of the same name, which then
// runs once for each row. init and cleanup are run around each such row, so no row sees the window
// or the files of another. Helpers therefore belong in the private part below, where Qt Test does
// not call them.
class TMainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initialState();
    void pictures();
    void programFolder_data();
    void programFolder();
    void defaultOutputPath_data();
    void defaultOutputPath();
    void anchorsOnResize_data();
    void anchorsOnResize();
    void optionsShowTheirText();
    void minimumSize();
    void keyboardOrder();
    void fileDialogSettings();
    void browseOutputFile();
    void addThroughDialog();
    void dropOnList();
    void alreadyListed_data();
    void alreadyListed();
    void dropElsewhereRefused_data();
    void dropElsewhereRefused();
    void deleteNonAdjacentSelection();
    void clearAndCounter();
    void menuEnabling_data();
    void menuEnabling();
    void rightClickKeepsSelection();
    void menuKeyOpensMenuAtListCorner();
    void shortcutsActOnListOnly();
    void shortcutOfDisabledItemDoesNothing();
    void germanKeyNames();
    void aboutBox();
    void buttonContentCentred_data();
    void buttonContentCentred();
    void listShowsFocus_data();
    void listShowsFocus();
    void contrastRatio_data();
    void contrastRatio();
    void keyboardAfterTypedName_data();
    void keyboardAfterTypedName();
    void fileDialogSize_data();
    void fileDialogSize();
    void fileDialogColumnsFit_data();
    void fileDialogColumnsFit();
    void nothingWrittenUnderHome_data();
    void nothingWrittenUnderHome();
    void focusFrameColour_data();
    void focusFrameColour();

private:
    // Makes a file in the test folder and returns its path. The name may lead into a subfolder, as
    // in dropOnList, which makes that subfolder first.
    QString MakeFile(const QString& name, const QByteArray& bytes = "line\n");
    void DropOnList(const QStringList& paths);
    void ListNewFiles(int count);
    void SelectRows(const QList<int>& rows);

    // The test's own folder. It must outlive the window, whose list and dialogs refer to files in
    // it.
    std::unique_ptr<QTemporaryDir> FDir;
    // The window under test. MakeShownWindow and some of the Verify helpers take this pointer by
    // reference and put a new window in its place, so a pointer or reference to the old window or
    // its controls must not be used after such a call.
    std::unique_ptr<TfrmMain> FWindow;
};

// Gives the test a fresh folder and a window that is already active. Waiting for that matters
// because the tests go on to send keys to the focus widget, and there is none in a window that is
// not active. When a check fails here, Qt Test leaves out the test function itself.
void TMainWindowTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    MakeShownWindow(FWindow);
}

// Runs after a failed test too, so a test may leave early without tidying up. The window goes
// before the folder, so that no open list or dialog model still looks at the files while they are
// deleted.
void TMainWindowTest::cleanup() {
    FWindow.reset();
    FDir.reset();
}

QString TMainWindowTest::MakeFile(const QString& name, const QByteArray& bytes) {
    return MakeTestFile(*FDir, name, bytes);
}

// Drops at the middle of the list's viewport and demands that the drop is taken, even if no path
// ends up in the list. A failing QVERIFY returns from this method only: the failure is recorded,
// but the calling test runs on with the list as it is.
void TMainWindowTest::DropOnList(const QStringList& paths) {
    QVERIFY(
        DropUrls(*FWindow, CentreInWindow(*FWindow->lbInputFiles->viewport()), FileUrls(paths)));
}

// Makes count files named 0.txt, 1.txt, ... and drops them on the list.
void TMainWindowTest::ListNewFiles(int count) {
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files << MakeFile(QStringLiteral("%1.txt").arg(i));
    }
    // The rows for an empty list pass 0. Nothing is dropped then, and the list stays as the new
    // window has it.
    if (!files.isEmpty()) {
        DropOnList(files);
    }
}

// Makes exactly the given rows the selection. Each row must exist, because item() returns null
// outside the list and the result is used unchecked. Row numbers count the entries as they stand
// now, so after a deletion they name other files. The current entry is not moved by this.
void TMainWindowTest::SelectRows(const QList<int>& rows) {
    FWindow->lbInputFiles->clearSelection();
    for (const int row : rows) {
        FWindow->lbInputFiles->item(row)->setSelected(true);
    }
}

void TMainWindowTest::initialState() {
    const TfrmMain& w = *FWindow;
    QCOMPARE(w.windowTitle(), QStringLiteral("Wexlin v0.5"));
    QCOMPARE(w.size(), QSize(321, 217));
    // Centred on the desktop, give or take the frame the platform adds.
    const QRect desktop = w.screen()->virtualGeometry();
    QVERIFY((w.geometry().center() - desktop.center()).manhattanLength() <= 32);
    QCOMPARE(w.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(w.font().pixelSize(), 11);
    QCOMPARE(w.Label1->text(), QStringLiteral("Input File(s)"));
    QCOMPARE(w.Label2->text(), QStringLiteral("Output File"));
    QCOMPARE(w.lbInputFiles->count(), 0);
    QCOMPARE(w.lbInputFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(w.lblInputFileCounter->text(), QStringLiteral("0"));
    QVERIFY(w.lblInputFileCounter->alignment() & Qt::AlignRight);
    QCOMPARE(w.lblStatus->text(), QStringLiteral("Ready"));
    QCOMPARE(w.ProgressBar->minimum(), 0);
    QCOMPARE(w.ProgressBar->maximum(), 100);
    QCOMPARE(w.ProgressBar->value(), 0);
    QCOMPARE(w.btnCreate->text(), QStringLiteral("Create"));
    QCOMPARE(w.btnAbout->text(), QStringLiteral("About"));
    QVERIFY(w.btnCreate->isEnabled());
    // Compares pixels, as a button's icon and a label's pixmap have no comparison of their own by
    // content.
    QCOMPARE(Glyph(*w.btnCreate), w.imgCreate->pixmap().toImage());
    QVERIFY(w.rbtnOverwrite->isChecked());
    QVERIFY(!w.rbtnAppend->isChecked());
    QVERIFY(!w.chkCaseSensitive->isChecked());
    QCOMPARE(w.rbtnOverwrite->text(), QStringLiteral("Overwrite"));
    QCOMPARE(w.rbtnAppend->text(), QStringLiteral("Append"));
    QCOMPARE(w.chkCaseSensitive->text(), QStringLiteral("Case Sensitive"));
    QVERIFY(w.panOutput->isEnabled());
    // findChildren searches all levels below the panel, so nested controls are covered as well.
    // The message carries the object name, which tells which control was disabled.
    for (const QWidget* control : w.panOutput->findChildren<QWidget*>()) {
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    }
    QVERIFY(!w.tmrProgress->isActive());
    QCOMPARE(w.tmrProgress->interval(), 500);
    QVERIFY(w.imgCreate->isHidden());
    QVERIFY(w.imgAbort->isHidden());
    // Other tests build on this start: keyboardOrder counts its Tab steps from the list, and
    // addThroughDialog presses Insert there without setting the focus.
    QCOMPARE(QApplication::focusWidget(), w.lbInputFiles);
    for (const QWidget* button : SpeedButtons(w)) {
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    QVERIFY(w.lbInputFiles->acceptDrops());
    QVERIFY(!w.edtOutputFile->acceptDrops());
    // This shows only that the edit box is filled from DefaultOutputPath. Which path is the right
    // one is checked in defaultOutputPath.
    QCOMPARE(w.edtOutputFile->text(), DefaultOutputPath(QCoreApplication::applicationFilePath()));
}

void TMainWindowTest::pictures() {
    const TfrmMain& w = *FWindow;
    QCOMPARE(w.imgCreate->pixmap().size(), QSize(16, 16));
    QCOMPARE(w.imgAbort->pixmap().size(), QSize(16, 16));
    QVERIFY(w.imgCreate->pixmap().toImage() != w.imgAbort->pixmap().toImage());
    // The glyphs' white background does not show on the buttons.
    QVERIFY(w.imgCreate->pixmap().hasAlpha());
    for (const QAbstractButton* button : SpeedButtons(w)) {
        QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
    }
    for (const QAction* item : {w.mnuAddInputFiles, w.mnuDeleteInputFiles, w.mnuClearInputFiles}) {
        QVERIFY2(!item->icon().isNull(), qPrintable(item->objectName()));
    }
    QVERIFY(w.N1->icon().isNull());
    QVERIFY(!w.windowIcon().isNull());
}

void TMainWindowTest::programFolder_data() {
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << QStringLiteral("/usr/lib/wexlin/wexlin")
                            << QStringLiteral("/usr/lib/wexlin/");
    QTest::newRow("root folder, separator not doubled")
        << QStringLiteral("/wexlin") << QStringLiteral("/");
    QTest::newRow("network path") << QStringLiteral("//server/share/tools/wexlin")
                                  << QStringLiteral("//server/share/tools/");
}

void TMainWindowTest::programFolder() {
    QFETCH(QString, programFile);
    QFETCH(QString, expected);
    // The rows are written with forward slashes and turned into the platform's form here, so the
    // same table serves Windows, where "/usr/lib/wexlin/" is expected with backslashes.
    QCOMPARE(ProgramFolder(programFile), QDir::toNativeSeparators(expected));
}

// With besideProgram the output file is expected next to the program, otherwise in the home
// folder. Together the rows pin down the rule: the program's folder is taken only where it belongs
// to the user running the program and that user may write to it. Being writable is not enough
// (0777, owned by another), nor is owning it (0555), and root gets no exception below /usr or the
// install prefix.
void TMainWindowTest::defaultOutputPath_data() {
    QTest::addColumn<bool>("asRoot");
    // An absolute path names a folder of the system; any other a folder made in the test folder.
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<int>("mode");           // of a folder made here; -1: none is made
    QTest::addColumn<bool>("runnersFolder"); // a folder made here belongs to whoever runs the test
    QTest::addColumn<bool>("besideProgram");
    QTest::newRow("user, installed below /usr")
        << false << QStringLiteral("/usr/bin") << -1 << false << false;
    QTest::newRow("root, installed below /usr")
        << true << QStringLiteral("/usr/bin") << -1 << false << false;
    // WEXLIN_INSTALL_PREFIX has to be defined by the build as a string literal, since it is joined
    // to "/bin" when compiling.
    QTest::newRow("root, installed below the build's prefix")
        << true << QStringLiteral(WEXLIN_INSTALL_PREFIX "/bin") << -1 << false << false;
    QTest::newRow("user, unpacked into a folder of the user's")
        << false << QStringLiteral("unpacked") << 0755 << true << true;
    QTest::newRow("root, unpacked into a folder of root's")
        << true << QStringLiteral("unpacked") << 0755 << true << true;
    QTest::newRow("user, unpacked into a read-only folder of the user's")
        << false << QStringLiteral("read-only") << 0555 << true << false;
    QTest::newRow("user, a folder of another user that all may write")
        << false << QStringLiteral("shared") << 0777 << false << false;
    QTest::newRow("root, a folder of another user")
        << true << QStringLiteral("other") << 0755 << false << false;
    // The relative name together with mode -1 means that the folder is never made, so the path
    // leads nowhere. The value of runnersFolder has no effect in such a row.
    QTest::newRow("user, program folder gone")
        << false << QStringLiteral("gone") << -1 << true << false;
}

void TMainWindowTest::defaultOutputPath() {
#ifdef Q_OS_UNIX
    QFETCH(bool, asRoot);
    QFETCH(QString, folderName);
    QFETCH(int, mode);
    QFETCH(bool, runnersFolder);
    QFETCH(bool, besideProgram);
    const bool root = ::geteuid() == 0;
    if (asRoot && !root) {
        QSKIP("runs the program as root: needs the tests to run as root");
    }
    const QString folder =
        QDir::isAbsolutePath(folderName) ? folderName : FDir->filePath(folderName);
    // The absolute folders belong to the machine and may be absent, an install prefix above all.
    // The row is skipped then, as a missing folder would test the same as the row "program folder
    // gone".
    if (QDir::isAbsolutePath(folderName) && !QFileInfo(folder).isDir()) {
        QSKIP(qPrintable(folder + QStringLiteral(" is no folder on this machine")));
    }
    // Others may pass through the test folder, so a user without rights sees the program folder.
    QVERIFY(QFile::setPermissions(FDir->path(), UnixPermissions(0755)));
    if (mode >= 0) {
        QVERIFY(QDir().mkdir(folder));
        // A user's run is nobody's where the tests run as root.
        const uid_t runner = asRoot ? 0 : (root ? Nobody : ::geteuid());
        // Picks an owner that is, or is not, the runner. With the tests run as root: "read-only"
        // has runner Nobody and runnersFolder true, so Nobody owns it; "shared" has runner Nobody
        // but runnersFolder false, so root owns it; "other" has root as the runner, so Nobody owns
        // it.
        const uid_t owner = runnersFolder ? runner : (runner == ::geteuid() ? Nobody : ::geteuid());
        // Only root may give a folder to another user. Without root's rights the row "shared" ends
        // here.
        if (owner != ::geteuid() && !root) {
            QSKIP("makes a folder of another user: needs the tests to run as root");
        }
        QVERIFY(::chown(QFile::encodeName(folder).constData(), owner, Nobody) == 0);
        // The mode is set in a step of its own because the process's umask trims what mkdir
        // grants. With a umask of 022 a folder meant to have 0777 would get 0755, and the row
        // "shared" would no longer test a folder that all may write.
        QVERIFY(QFile::setPermissions(folder, UnixPermissions(mode)));
    }
    const QString programFile = QDir(folder).filePath(QStringLiteral("wexlin"));
    // QDir::home follows HOME, which a forked child inherits, so this process and the child name
    // the same home folder.
    const QString expected = besideProgram ? QDir(folder).filePath(QStringLiteral("output.txt"))
                                           : QDir::home().filePath(QStringLiteral("output.txt"));
    QCOMPARE(asRoot ? DefaultOutputPath(programFile) : DefaultOutputPathAsUser(programFile),
             QDir::toNativeSeparators(expected));
    // Gives the owner writing back before cleanup removes the test folder. The check of mode comes
    // first for a reason: the rows with -1 may name a folder of the system such as /usr/bin, whose
    // permissions must stay untouched.
    QVERIFY(mode < 0 || QFile::setPermissions(folder, UnixPermissions(0755)));
#else
    QSKIP("the owners of folders are a POSIX matter");
#endif
}

// Positions are relative to the parent, so the controls in the panel have coordinates of the
// panel, not of the window. The size grows from 321 x 217 to 421 x 277. A control tied to both
// sides widens, as the list does from 305 to 405; one tied to the right or bottom edge alone
// moves, as btnCreate does from 176,184 to 276,244.
void TMainWindowTest::anchorsOnResize_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("designed");
    QTest::addColumn<QRect>("grown"); // after the window grew by 100 x 60
    QTest::newRow("list takes the room")
        << QStringLiteral("lbInputFiles") << QRect(8, 24, 305, 89) << QRect(8, 24, 405, 149);
    QTest::newRow("counter widens")
        << QStringLiteral("lblInputFileCounter") << QRect(72, 8, 241, 13) << QRect(72, 8, 341, 13);
    QTest::newRow("panel follows the bottom")
        << QStringLiteral("panOutput") << QRect(8, 120, 305, 57) << QRect(8, 180, 405, 57);
    QTest::newRow("status line") << QStringLiteral("lblStatus") << QRect(8, 184, 161, 13)
                                 << QRect(8, 244, 261, 13);
    QTest::newRow("progress bar") << QStringLiteral("ProgressBar") << QRect(8, 199, 161, 10)
                                  << QRect(8, 259, 261, 10);
    QTest::newRow("create button")
        << QStringLiteral("btnCreate") << QRect(176, 184, 65, 25) << QRect(276, 244, 65, 25);
    QTest::newRow("about button") << QStringLiteral("btnAbout") << QRect(248, 184, 65, 25)
                                  << QRect(348, 244, 65, 25);
    QTest::newRow("edit box in the panel")
        << QStringLiteral("edtOutputFile") << QRect(0, 16, 273, 21) << QRect(0, 16, 373, 21);
    QTest::newRow("browse button at the panel's right")
        << QStringLiteral("btnBrowseOutputFile") << QRect(280, 16, 25, 21)
        << QRect(380, 16, 25, 21);
    QTest::newRow("hidden picture stays")
        << QStringLiteral("imgAbort") << QRect(128, 176, 16, 16) << QRect(128, 176, 16, 16);
}

void TMainWindowTest::anchorsOnResize() {
    QFETCH(QString, control);
    QFETCH(QRect, designed);
    QFETCH(QRect, grown);
    // Looks the control up by its object name, so the names in the rows must equal the object
    // names set in the window.
    const auto* widget = FWindow->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), designed);
    FWindow->resize(421, 277);
    // The window system may carry out a new size only after resize has returned, so the test keeps
    // processing events until the size is there. The child's geometry can be compared at once
    // afterwards.
    QTRY_COMPARE(FWindow->size(), QSize(421, 277));
    QCOMPARE(widget->geometry(), grown);
    // Going back must give the designed geometry exactly. A layout that added each change to
    // rounded or limited values would drift here.
    FWindow->resize(321, 217);
    QTRY_COMPARE(widget->geometry(), designed);
}

// The radio buttons and the check box have at least their designed size and, where the style's
// marks need more, the width their text needs; the check box keeps the panel's right edge and
// the radio buttons their place at its left, also when the window grows.
void TMainWindowTest::optionsShowTheirText() {
    // Runs once at the designed width and once 100 pixels wider. The widths are bounds and not
    // fixed values because the size hint depends on the style and its marks: std::max takes the
    // designed width until the text needs more.
    const TfrmMain& w = *FWindow;
    for (int grow : {0, 100}) {
        FWindow->resize(321 + grow, 217);
        QTRY_COMPARE(FWindow->width(), 321 + grow);
        const QRect overwrite = w.rbtnOverwrite->geometry();
        const QRect append = w.rbtnAppend->geometry();
        const QRect caseSensitive = w.chkCaseSensitive->geometry();
        QCOMPARE(overwrite.topLeft(), QPoint(0, 40));
        QVERIFY(overwrite.width() >= std::max(65, w.rbtnOverwrite->sizeHint().width()));
        QVERIFY(append.left() >= 72 && append.left() > overwrite.right());
        QVERIFY(append.width() >= std::max(57, w.rbtnAppend->sizeHint().width()));
        // QRect::right() is left + width - 1, the last column inside the rectangle. Hence the 1
        // taken from the panel's width.
        QCOMPARE(caseSensitive.right(), w.panOutput->width() - 1);
        QCOMPARE(caseSensitive.top(), 40);
        QVERIFY(caseSensitive.width() >= std::max(89, w.chkCaseSensitive->sizeHint().width()));
        QVERIFY(caseSensitive.left() > append.right());
    }
}

void TMainWindowTest::minimumSize() {
    // Outer 305 x 236 with the platform's frame; a frame without a caption (as here) leaves the
    // designed client height as the least.
    const QSize frame = FWindow->frameGeometry().size() - FWindow->size();
    // Without any frame the calculation below would test nothing of the frame's part, so the
    // platform has to supply one.
    QVERIFY(frame.width() > 0 || frame.height() > 0);
    // The minimum is set for the client area, so the frame is taken off the outer size. A frame of
    // 8 x 34 gives 297 x 202, the 202 being below 217. A frame of 4 x 4 would give 301 x 232, and
    // the height is then cut to 217, so that the window can still have its designed size.
    const QSize least(305 - frame.width(), std::min(236 - frame.height(), 217));
    QCOMPARE(FWindow->minimumSize(), least);
    QCOMPARE(FWindow->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    FWindow->resize(100, 50);
    QTRY_COMPARE(FWindow->size(), least);
    // Shrunk to the minimum, the list still keeps its distance to the panel.
    const QSize shrunk = least - QSize(321, 217);
    QCOMPARE(FWindow->lbInputFiles->geometry(),
             QRect(8, 24, 305 + shrunk.width(), 89 + shrunk.height()));
    QCOMPARE(FWindow->panOutput->geometry(),
             QRect(8, 120 + shrunk.height(), 305 + shrunk.width(), 57));
}

void TMainWindowTest::keyboardOrder() {
    const TfrmMain& w = *FWindow;
    const QList<QWidget*> forward = {w.edtOutputFile, w.rbtnOverwrite, w.chkCaseSensitive,
                                     w.lbInputFiles};
    // Begins at the list, which has the focus in a new window, and ends there again, so the loop
    // shows the whole circle. Each key goes to whichever widget has the focus at that moment, as a
    // user's key would. rbtnAppend is absent because the group is entered at its checked button.
    for (QWidget* next : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.chkCaseSensitive);
    // Only the checked radio button is a tab stop.
    w.rbtnAppend->setChecked(true);
    // Checking one radio button unchecks the other by itself, which moves the group's tab stop to
    // rbtnAppend.
    QVERIFY(!w.rbtnOverwrite->isChecked());
    w.edtOutputFile->setFocus();
    QTest::keyClick(w.edtOutputFile, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.rbtnAppend);
    QTest::keyClick(w.rbtnAppend, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.chkCaseSensitive);
}

void TMainWindowTest::fileDialogSettings() {
    const QStringList filters = {
        QStringLiteral("Text Files (*.txt)"), QStringLiteral("Dictionary Files (*.dic)"),
        QStringLiteral("List Files (*.lst)"), QStringLiteral("All Files (*)")};
    // Both dialogs share one set of filters with the first one chosen, and a name typed without an
    // extension gets txt in both.
    for (const QFileDialog* dialog : {FWindow->odlgInputFiles, FWindow->sdlgOutputFile}) {
        QCOMPARE(dialog->nameFilters(), filters);
        QCOMPARE(dialog->selectedNameFilter(), filters.first());
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
    }
    QCOMPARE(FWindow->odlgInputFiles->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(FWindow->odlgInputFiles->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(FWindow->sdlgOutputFile->acceptMode(), QFileDialog::AcceptSave);
    // Without this option the save dialog would ask before taking an existing file, and that
    // second modal window would get in the way of browseOutputFile, which expects old.txt to be
    // taken at once.
    QVERIFY(FWindow->sdlgOutputFile->testOption(QFileDialog::DontConfirmOverwrite));
}

void TMainWindowTest::browseOutputFile() {
    const QString existing = MakeFile(QStringLiteral("old.txt"));
    {
        // A name typed without extension gets "txt".
        TModalAnswer answer(
            [&](QWidget& modal) { ChooseFiles(modal, FDir->path(), {QStringLiteral("result")}); });
        // The click returns only after the dialog has closed, since the dialog runs its own event
        // loop inside it. The answer must therefore exist before the click, and each block makes a
        // new one because it serves a single modal window.
        QTest::mouseClick(FWindow->btnBrowseOutputFile, Qt::LeftButton);
        QVERIFY(answer.Answered());
    }
    QCOMPARE(FWindow->edtOutputFile->text(),
             QDir::toNativeSeparators(FDir->filePath(QStringLiteral("result.txt"))));
    {
        // An existing file is taken without a question; the dialog starts from the last name.
        TModalAnswer answer([&](QWidget& modal) {
            // The cast relies on the modal window being the file dialog; any other window would
            // give a null pointer here.
            const auto& dialog = *qobject_cast<QFileDialog*>(&modal);
            QCOMPARE(dialog.selectedFiles().value(0), FDir->filePath(QStringLiteral("result.txt")));
            ChooseFiles(modal, FDir->path(), {QStringLiteral("old.txt")});
        });
        // Calls the button's handler directly this time; the way through a real click was shown in
        // the block above.
        FWindow->btnBrowseOutputFileClick();
        QVERIFY(answer.Answered());
    }
    QCOMPARE(FWindow->edtOutputFile->text(), QDir::toNativeSeparators(existing));
    // Cancelling keeps the text, also one typed by hand.
    FWindow->edtOutputFile->setText(QStringLiteral("typed by hand"));
    {
        TModalAnswer answer(Cancel);
        FWindow->btnBrowseOutputFileClick();
        QVERIFY(answer.Answered());
    }
    QCOMPARE(FWindow->edtOutputFile->text(), QStringLiteral("typed by hand"));
}

void TMainWindowTest::addThroughDialog() {
    const QString a = MakeFile(QStringLiteral("a.txt"));
    const QString b = MakeFile(QStringLiteral("b.txt"));
    const QString c = MakeFile(QStringLiteral("c.lst"));
    {
        TModalAnswer answer([&](QWidget& modal) {
            // The names are typed with b.txt first, and the list must keep that order and not sort
            // it.
            ChooseFiles(modal, FDir->path(), {QStringLiteral("b.txt"), QStringLiteral("a.txt")});
        });
        QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Insert); // the list has the focus at start
        QVERIFY(answer.Answered());
    }
    QCOMPARE(Entries(*FWindow->lbInputFiles),
             QStringList({QDir::toNativeSeparators(b), QDir::toNativeSeparators(a)}));
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("2"));
    {
        // A name listed already is not added again; the dialog
        // starts from the first name of the last choice.
        TModalAnswer answer([&](QWidget& modal) {
            const auto& dialog = *qobject_cast<QFileDialog*>(&modal);
            QCOMPARE(dialog.selectedFiles().value(0), b);
            // Of the three names only c.lst is new, so b, a becomes b, a, c: known names are
            // skipped wherever they stand in the choice, and they keep their old rows.
            ChooseFiles(
                modal, FDir->path(),
                {QStringLiteral("a.txt"), QStringLiteral("c.lst"), QStringLiteral("b.txt")});
        });
        FWindow->mnuAddInputFiles->trigger();
        QVERIFY(answer.Answered());
    }
    QCOMPARE(Entries(*FWindow->lbInputFiles),
             QStringList({QDir::toNativeSeparators(b), QDir::toNativeSeparators(a),
                          QDir::toNativeSeparators(c)}));
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("3"));
    {
        // A marker text shows whether the counter is written at all. With the real "3" in place, a
        // needless rewrite after Cancel would go unnoticed.
        FWindow->lblInputFileCounter->setText(QStringLiteral("untouched"));
        TModalAnswer answer(Cancel);
        FWindow->mnuAddInputFiles->trigger();
        QVERIFY(answer.Answered());
    }
    QCOMPARE(FWindow->lbInputFiles->count(), 3);
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("untouched"));
}

void TMainWindowTest::dropOnList() {
    const QString first = MakeFile(QStringLiteral("first.txt"));
    const QString second = MakeFile(QStringLiteral("Second.dic"));
    const QString folder = FDir->filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    MakeFile(QStringLiteral("folder/inside.txt"));
    const QString missing = FDir->filePath(QStringLiteral("missing.txt"));

    DropOnList({second});
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("1"));
    // One drop with every case mixed: the folder is neither listed nor searched for inside.txt,
    // first.txt is added, the missing file is passed over, Second.dic is listed already, and the
    // second first.txt is a duplicate within the same drop. Two entries remain.
    DropOnList({folder, first, missing, second, first});
    QCOMPARE(Entries(*FWindow->lbInputFiles),
             QStringList({QDir::toNativeSeparators(second), QDir::toNativeSeparators(first)}));
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("2"));

    // The counter is rewritten after every drop, also when nothing was added.
    FWindow->lblInputFileCounter->setText(QStringLiteral("stale"));
    // The list takes this drop although it can use neither the folder nor the web address, so
    // DropUrls returns true and only the list's count shows that nothing was added.
    QVERIFY(DropUrls(*FWindow, CentreInWindow(*FWindow->lbInputFiles->viewport()),
                     {QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://example.org/a"))}));
    QCOMPARE(FWindow->lbInputFiles->count(), 2);
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("2"));
}

void TMainWindowTest::alreadyListed_data() {
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("takenAsNewFile");
    QTest::newRow("same name") << QStringLiteral("words.txt") << QStringLiteral("words.txt")
                               << false;
    QTest::newRow("names differing only in case")
        << QStringLiteral("words.txt") << QStringLiteral("WORDS.TXT") << !NamesIgnoreCase;
    QTest::newRow("one letter's case")
        << QStringLiteral("Words.txt") << QStringLiteral("words.txt") << !NamesIgnoreCase;
    QTest::newRow("other name") << QStringLiteral("words.txt") << QStringLiteral("words2.txt")
                                << true;
}

// Whether a name is listed already is decided as the file system decides whether two names are
// one file, for the open dialog and for drops alike.
void TMainWindowTest::alreadyListed() {
    QFETCH(QString, listed);
    QFETCH(QString, added);
    QFETCH(bool, takenAsNewFile);
    const QString listedPath = QDir::toNativeSeparators(MakeFile(listed));
    // Where names ignore case, this writes to the file made just before, so both paths lead to one
    // file and the list is expected to keep the first spelling.
    const QString addedPath = QDir::toNativeSeparators(MakeFile(added));
    QStringList expected = {listedPath};
    if (takenAsNewFile) {
        expected << addedPath;
    }
    DropOnList({listedPath});
    DropOnList({addedPath});
    QCOMPARE(Entries(*FWindow->lbInputFiles), expected);
    // The same pair is now added through the dialog after a drop, and the same entries must come
    // out, as both ways have to use one rule for comparing names.
    FWindow->mnuClearInputFilesClick();
    DropOnList({listedPath});
    {
        TModalAnswer answer([&](QWidget& modal) { ChooseFiles(modal, FDir->path(), {added}); });
        FWindow->mnuAddInputFilesClick();
        QVERIFY(answer.Answered());
    }
    QCOMPARE(Entries(*FWindow->lbInputFiles), expected);
    QCOMPARE(FWindow->lblInputFileCounter->text(), QString::number(expected.size()));
}

void TMainWindowTest::dropElsewhereRefused_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("status line") << QStringLiteral("lblStatus");
    QTest::newRow("output edit box") << QStringLiteral("edtOutputFile");
    QTest::newRow("panel label") << QStringLiteral("Label2");
    QTest::newRow("create button") << QStringLiteral("btnCreate");
    QTest::newRow("counter") << QStringLiteral("lblInputFileCounter");
}

void TMainWindowTest::dropElsewhereRefused() {
    QFETCH(QString, control);
    const auto* widget = FWindow->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    const QString file = MakeFile(QStringLiteral("file.txt"));
    const QString textBefore = FWindow->edtOutputFile->text();
    // False means that no widget under the point accepted the drag. The checks after it make sure
    // that the path did not reach the list or the edit box by another way, for example as pasted
    // text.
    QVERIFY(!DropUrls(*FWindow, CentreInWindow(*widget), FileUrls({file})));
    QCOMPARE(FWindow->lbInputFiles->count(), 0);
    QCOMPARE(FWindow->edtOutputFile->text(), textBefore);
}

void TMainWindowTest::deleteNonAdjacentSelection() {
    QStringList files;
    for (const char* name : {"0.txt", "1.txt", "2.txt", "3.txt", "4.txt"}) {
        files << QDir::toNativeSeparators(MakeFile(QLatin1String(name)));
    }
    DropOnList(files);
    // Rows with gaps catch a deletion that works through fixed row numbers from the top: after row
    // 0 is gone, the old row 2 has become row 1, and the wrong entry would be removed. Files 1 and
    // 3 must be left, so row 1 in the next step is 3.txt.
    SelectRows({0, 2, 4});
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete);
    QCOMPARE(Entries(*FWindow->lbInputFiles), QStringList({files[1], files[3]}));
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("2"));
    // The keypad's Delete acts the same.
    SelectRows({1});
    // Qt reports a key of the keypad with an additional modifier. The list's keys demand exact
    // modifiers, as shortcutsActOnListOnly shows, so this one has to be left out of the
    // comparison.
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete, Qt::KeypadModifier);
    QCOMPARE(Entries(*FWindow->lbInputFiles), QStringList({files[1]}));
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("1"));
}

// The menu acts on the entries the user selected: a right-click on another entry opens it
// without changing the selection, so Delete removes the selected entries.
void TMainWindowTest::rightClickKeepsSelection() {
    const QStringList files = {MakeFile(QStringLiteral("a.txt")), MakeFile(QStringLiteral("b.txt")),
                               MakeFile(QStringLiteral("c.txt"))};
    DropOnList(files);
    SelectRows({0, 1});
    QListWidget& list = *FWindow->lbInputFiles;
    // The entry's rectangle is in coordinates of the viewport, but the click goes to the window,
    // so the point is converted.
    const QPoint onThird =
        list.viewport()->mapTo(FWindow.get(), list.visualItemRect(list.item(2)).center());
    // The click is sent to the QWindow, because Qt makes the event that opens a context menu only
    // on that way. A click sent straight to the list widget would not bring up the menu.
    QTest::mouseClick(FWindow->windowHandle(), Qt::RightButton, Qt::NoModifier, onThird);
    QTRY_VERIFY(FWindow->popInputFiles->isVisible());
    FWindow->popInputFiles->close();
    QTRY_VERIFY(!FWindow->popInputFiles->isVisible());
    // Triggered after the menu has closed, the item still acts on rows 0 and 1. Had the
    // right-click selected the third entry, c.txt would be gone and the other two left.
    FWindow->mnuDeleteInputFiles->trigger();
    QCOMPARE(Entries(list), QStringList({QDir::toNativeSeparators(files[2])}));
}

void TMainWindowTest::clearAndCounter() {
    DropOnList({MakeFile(QStringLiteral("x.txt")), MakeFile(QStringLiteral("y.txt"))});
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("2"));
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(FWindow->lbInputFiles->count(), 0);
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("0"));
    DropOnList({MakeFile(QStringLiteral("z.txt"))});
    FWindow->mnuClearInputFiles->trigger();
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("0"));
}

// Delete depends on the selection and Clear on there being entries, so "entries, none selected" is
// the row that tells the two conditions apart.
void TMainWindowTest::menuEnabling_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("deleteEnabled");
    QTest::addColumn<bool>("clearEnabled");
    QTest::newRow("empty list") << 0 << QList<int>() << false << false;
    QTest::newRow("entries, none selected") << 3 << QList<int>() << false << true;
    QTest::newRow("one selected") << 3 << QList<int>({1}) << true << true;
    QTest::newRow("several selected") << 3 << QList<int>({0, 2}) << true << true;
}

void TMainWindowTest::menuEnabling() {
    QFETCH(int, entries);
    QFETCH(QList<int>, selected);
    QFETCH(bool, deleteEnabled);
    QFETCH(bool, clearEnabled);
    ListNewFiles(entries);
    SelectRows(selected);
    // Stale states from before must not survive: the menu brings them up to date as it opens.
    FWindow->mnuAddInputFiles->setEnabled(false);
    // Each item starts in the opposite of the expected state, so a menu that opened without
    // updating its items would fail in every row.
    FWindow->mnuDeleteInputFiles->setEnabled(!deleteEnabled);
    FWindow->mnuClearInputFiles->setEnabled(!clearEnabled);
    const QPoint inList = CentreInWindow(*FWindow->lbInputFiles->viewport());
    QTest::mouseClick(FWindow->windowHandle(), Qt::RightButton, Qt::NoModifier, inList);
    QTRY_VERIFY(FWindow->popInputFiles->isVisible());
    // The menu's corner must be at the pointer. The click point is in window coordinates and the
    // menu's position in those of the screen, hence the mapping.
    QCOMPARE(FWindow->popInputFiles->pos(), FWindow->mapToGlobal(inList));
    QVERIFY(FWindow->mnuAddInputFiles->isEnabled());
    QCOMPARE(FWindow->mnuDeleteInputFiles->isEnabled(), deleteEnabled);
    QCOMPARE(FWindow->mnuClearInputFiles->isEnabled(), clearEnabled);
    const QList<QAction*> items = FWindow->popInputFiles->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), QStringLiteral("Add"));
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[2]->text(), QStringLiteral("Delete"));
    QCOMPARE(items[3]->text(), QStringLiteral("Clear"));
    FWindow->popInputFiles->close();
    QTRY_VERIFY(!FWindow->popInputFiles->isVisible());
}

void TMainWindowTest::menuKeyOpensMenuAtListCorner() {
    // The platform turns the menu key into this event for the widget with the focus.
    QCOMPARE(QApplication::focusWidget(), FWindow->lbInputFiles);
    // The event carries the point 40,40 on purpose. The menu must open at the list's corner 0,0
    // instead, which shows that for a key the position in the event is not used.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(40, 40),
                              FWindow->lbInputFiles->mapToGlobal(QPoint(40, 40)));
    QApplication::sendEvent(FWindow->lbInputFiles, &menuKey);
    QTRY_VERIFY(FWindow->popInputFiles->isVisible());
    QCOMPARE(FWindow->popInputFiles->pos(), FWindow->lbInputFiles->mapToGlobal(QPoint(0, 0)));
    QVERIFY(FWindow->mnuAddInputFiles->isEnabled());
    QVERIFY(!FWindow->mnuClearInputFiles->isEnabled());
    FWindow->popInputFiles->close();
}

void TMainWindowTest::shortcutsActOnListOnly() {
    const QString file = QDir::toNativeSeparators(MakeFile(QStringLiteral("kept.txt")));
    DropOnList({file});
    SelectRows({0});
    FWindow->edtOutputFile->setFocus();
    FWindow->edtOutputFile->setText(QStringLiteral("abc"));
    FWindow->edtOutputFile->setCursorPosition(0);
    QTest::keyClick(FWindow->edtOutputFile, Qt::Key_Delete);
    QCOMPARE(FWindow->edtOutputFile->text(), QStringLiteral("bc"));
    // In the edit box Ctrl+Delete is a key for editing text. The list would be empty if the Clear
    // item's shortcut had fired from there.
    QTest::keyClick(FWindow->edtOutputFile, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(FWindow->lbInputFiles->count(), 1);
    // Insert in the edit box opens no dialog: a dialog would be left open and fail here.
    QTest::keyClick(FWindow->edtOutputFile, Qt::Key_Insert);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // On the list, modifiers must match exactly.
    FWindow->lbInputFiles->setFocus();
    // Shift+Delete must not count as Delete, though the entry is selected and the plain key
    // removes it two lines further on.
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(Entries(*FWindow->lbInputFiles), QStringList({file}));
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete);
    QCOMPARE(FWindow->lbInputFiles->count(), 0);
}

void TMainWindowTest::shortcutOfDisabledItemDoesNothing() {
    // Delete with nothing selected and Ctrl+Delete on an empty list: no change, no message.
    const QString file = QDir::toNativeSeparators(MakeFile(QStringLiteral("one.txt")));
    DropOnList({file});
    FWindow->lbInputFiles->clearSelection();
    FWindow->mnuDeleteInputFiles->setEnabled(true); // the key brings the state up to date
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete);
    QCOMPARE(Entries(*FWindow->lbInputFiles), QStringList({file}));
    QVERIFY(!FWindow->mnuDeleteInputFiles->isEnabled());
    FWindow->mnuClearInputFilesClick();
    // The item is enabled by hand although the list is empty, so the key alone would be let
    // through. It must first refresh the state and then do nothing: the marker text in the counter
    // shows that the clearing code did not run.
    FWindow->mnuClearInputFiles->setEnabled(true);
    FWindow->lblInputFileCounter->setText(QStringLiteral("untouched"));
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(!FWindow->mnuClearInputFiles->isEnabled());
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("untouched"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TMainWindowTest::germanKeyNames() {
    // NativeText gives the key names in the language of the loaded translation, so these checks
    // show that the German platform texts also reach the shortcuts drawn in the menu.
    QCOMPARE(FWindow->mnuAddInputFiles->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Einfg"));
    QCOMPARE(FWindow->mnuDeleteInputFiles->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Entf"));
    QCOMPARE(FWindow->mnuClearInputFiles->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Strg+Entf"));
}

void TMainWindowTest::aboutBox() {
    // A changed title shows that the box takes its first line from the window when it opens and
    // not from a fixed text.
    FWindow->setWindowTitle(QStringLiteral("Wexlin v0.5 (renamed)"));
    QStringList lines;
    TModalAnswer answer([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("About"));
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // Finds a line feed that follows anything but a carriage return. Lines are split at the
        // pair of both below, and a lone line feed would leave two lines joined in one element.
        QVERIFY(!box->text().contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));
        lines = box->text().split(QStringLiteral("\r\n"));
        box->accept();
    });
    // Blocks until the answer has accepted the box. The lines are copied out beforehand, so they
    // can be checked after the box is gone.
    QTest::mouseClick(FWindow->btnAbout, Qt::LeftButton);
    QVERIFY(answer.Answered());
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("Wexlin v0.5 (renamed)"));
    QVERIFY(!lines[1].isEmpty());
    QVERIFY(lines[2].isEmpty());
    for (int i : {3, 4, 5}) {
        QVERIFY(!lines[i].isEmpty());
    }
    QVERIFY(lines[4].contains(QStringLiteral("@example.org")));
}

void TMainWindowTest::buttonContentCentred_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Create") << QStringLiteral("btnCreate") << true;
    QTest::newRow("About") << QStringLiteral("btnAbout") << true;
    QTest::newRow("About, greyed") << QStringLiteral("btnAbout") << false;
}

// The Abort glyph and the greyed Abort glyph are measured during a run.
void TMainWindowTest::buttonContentCentred() {
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    auto* pushButton = FWindow->findChild<QPushButton*>(button);
    QVERIFY(pushButton != nullptr);
    pushButton->setEnabled(enabled);
    VerifyContentCentred(*pushButton);
}

void TMainWindowTest::listShowsFocus_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("current"); // -1: none
    QTest::addColumn<bool>("selected");
    QTest::newRow("empty list") << 0 << -1 << false;
    QTest::newRow("entries, none current") << 2 << -1 << false;
    QTest::newRow("current entry") << 3 << 1 << false;
    QTest::newRow("current entry selected") << 3 << 1 << true;
}

// With the keyboard focus, the list looks different from without it: a focus rectangle on the
// current entry, or where the first entry is or would be, that stands out at least 3:1 from
// the row beneath it, selected or not.
void TMainWindowTest::listShowsFocus() {
    QFETCH(int, entries);
    QFETCH(int, current);
    QFETCH(bool, selected);
    ListNewFiles(entries);
    QListWidget& list = *FWindow->lbInputFiles;
    // NoUpdate makes the entry current without selecting it. Plain setCurrentRow would select it
    // as well, and the row "current entry" would then test the same as the selected one.
    if (current >= 0) {
        list.setCurrentRow(current, selected ? QItemSelectionModel::ClearAndSelect
                                             : QItemSelectionModel::NoUpdate);
    }
    list.doItemsLayout(); // otherwise done on the loop's next turn, after the grabs
    QVERIFY(list.hasFocus());
    const QImage focused = list.viewport()->grab().toImage();
    FWindow->edtOutputFile->setFocus();
    QVERIFY(!list.hasFocus());
    const QImage unfocused = list.viewport()->grab().toImage();
    list.setFocus();
    // The third picture must equal the first. That ties the difference between the first two to
    // the focus and rules out something that merely changed with time.
    QCOMPARE(list.viewport()->grab().toImage(), focused);

    // Without a current entry the frame belongs where the first entry is or would be, which is at
    // the top of the viewport.
    const int rowTop = current >= 0 ? list.visualItemRect(list.item(current)).top() : 0;
    const QRect row(0, rowTop, list.viewport()->width(), 13);
    // Grows to the smallest rectangle around all pixels that differ between the two pictures;
    // uniting with the empty rectangle at the start gives just the first pixel.
    QRect changed;
    // 21 is the ratio of black to white and the highest there is, so any changed pixel can only
    // lower it. Each pixel is held against the same pixel without the focus, which is the row
    // beneath the frame.
    double leastContrast = 21;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, y) != unfocused.pixel(x, y)) {
                changed |= QRect(x, y, 1, 1);
                leastContrast = std::min(leastContrast, ContrastRatio(focused.pixelColor(x, y),
                                                                      unfocused.pixelColor(x, y)));
            }
        }
    }
    QVERIFY2(!changed.isEmpty(), "the list looks the same with and without the focus");
    QVERIFY2(row.contains(changed), qPrintable(QStringLiteral("focus drawn at %1,%2 %3x%4")
                                                   .arg(changed.x())
                                                   .arg(changed.y())
                                                   .arg(changed.width())
                                                   .arg(changed.height())));
    // A rectangle around the row, not a mark in one corner of it.
    QVERIFY(changed.width() >= row.width() - 2 && changed.height() >= row.height() - 2);
    QVERIFY2(
        leastContrast >= 3.0,
        qPrintable(QStringLiteral("a contrast of %1:1 to the row").arg(leastContrast, 0, 'f', 2)));
}

void TMainWindowTest::contrastRatio_data() {
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("expected");
    // Black and white stand here in both orders because the ratio must not depend on which colour
    // comes first. It is worked out as (1 + 0.05) / (0 + 0.05) = 21.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("one colour") << QColor(0x30, 0x8c, 0xc6) << QColor(0x30, 0x8c, 0xc6) << 1.0;
    QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("#308cc6 on white") << QColor(0x30, 0x8c, 0xc6) << QColor(Qt::white) << 3.69;
    QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
}

// The contrast ratio as the guidelines for accessible web content reckon it.
void TMainWindowTest::contrastRatio() {
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, expected);
    // The tolerance covers the rounding in the rows. Pure red has a luminance of 0.2126, so on
    // white the ratio is 1.05 / 0.2626, about 3.998, which the row gives as 4.0.
    QVERIFY2(std::abs(ContrastRatio(first, second) - expected) < 0.01,
             qPrintable(QString::number(ContrastRatio(first, second))));
}

void TMainWindowTest::keyboardAfterTypedName_data() {
    AddDialogRows();
}

void TMainWindowTest::keyboardAfterTypedName() {
    QFETCH(bool, openDialog);
    VerifyKeyboardAfterTypedName(*FWindow, *FDir, openDialog);
}

void TMainWindowTest::fileDialogSize_data() {
    AddDialogRows();
}

// The dialogs open at their first size and keep the size the user gives them for as long as the
// program runs.
void TMainWindowTest::fileDialogSize() {
    QFETCH(bool, openDialog);
    const QSize userSize(820, 520);
    // Both uses happen in one test function and so on one window; init would replace it between
    // two rows. The first use ends with Cancel, so the size must be kept even when no file was
    // chosen. The user's size differs from the first one in both width and height, so neither can
    // be right by chance.
    UseFileDialog(*FWindow, openDialog, [&](QFileDialog& dialog) {
        QCOMPARE(dialog.size(), QSize(760, 460));
        dialog.resize(userSize);
    });
    UseFileDialog(*FWindow, openDialog,
                  [&](QFileDialog& dialog) { QCOMPARE(dialog.size(), userSize); });
}

void TMainWindowTest::fileDialogColumnsFit_data() {
    QTest::addColumn<bool>("openDialog");
    QTest::addColumn<int>("files");
    // 3 and 40 lie on either side of the 20 files above which the vertical scroll bar is needed.
    // The bar takes width from the columns, so both cases have to fit.
    QTest::newRow("open dialog, a short folder") << true << 3;
    QTest::newRow("open dialog, 40 files") << true << 40;
    QTest::newRow("save dialog, a short folder") << false << 3;
    QTest::newRow("save dialog, 40 files") << false << 40;
}

// Opened for the first time in a folder, short or long enough for the vertical scroll bar, a
// dialog shows the whole text of every column: name, size, type and date.
void TMainWindowTest::fileDialogColumnsFit() {
    QFETCH(bool, openDialog);
    QFETCH(int, files);
    // The window made by init is replaced inside the helper, because the columns are to be
    // measured in a dialog that has not been opened before.
    VerifyColumnsFitAtFirstOpening(FWindow, openDialog, *FDir, files);
}

void TMainWindowTest::nothingWrittenUnderHome_data() {
    AddHomeRows();
}

// A whole use of the window writes nothing under the user's home, nor takes the dialog settings
// that other Qt programs keep there.
void TMainWindowTest::nothingWrittenUnderHome() {
    QFETCH(bool, otherProgramsSettings);
    // The helper closes and destroys the window it tests. cleanup copes with that, as resetting an
    // empty pointer does nothing.
    VerifyNothingWrittenUnderHome(FWindow, *FDir, otherProgramsSettings);
}

void TMainWindowTest::focusFrameColour_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("highlightedText");
    QTest::addColumn<bool>("selectedRow");
    QTest::addColumn<QColor>("expected");
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const QColor blue(0x30, 0x8c, 0xc6);     // 3.7:1 on white
    const QColor paleBlue(0xb0, 0xd0, 0xf0); // 1.5:1 on white
    // The rows follow one order of choice. First comes the palette's own colour: the highlight on
    // a plain row, the highlighted text on a selected one. Blue on white reaches 3.7:1 and is
    // taken. The pale blue reaches only 1.5:1, so black takes its place, and on the dark base,
    // where the highlight is nearly as dark, white does.
    QTest::newRow("selection's colour on white") << white << blue << white << false << blue;
    QTest::newRow("selected text's colour on the selection")
        << white << blue << white << true << white;
    QTest::newRow("black for a pale selection colour")
        << white << paleBlue << black << false << black;
    QTest::newRow("white where the list is dark")
        << QColor(0x20, 0x20, 0x20) << QColor(0x30, 0x30, 0x40) << white << false << white;
    QTest::newRow("black for pale text on a pale selection")
        << white << paleBlue << white << true << black;
}

// The focus frame stands out at least 3:1 from its row in any palette.
void TMainWindowTest::focusFrameColour() {
    QFETCH(QColor, base);
    QFETCH(QColor, highlight);
    QFETCH(QColor, highlightedText);
    QFETCH(bool, selectedRow);
    QFETCH(QColor, expected);
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    const QColor frame = FocusFrameColour(palette, selectedRow);
    QCOMPARE(frame, expected);
    // Checks the rule itself against the row's real background, whatever colour was expected.
    // Black or white can always meet it: their two ratios to a background multiply to 21, so the
    // greater is at least about 4.58.
    QVERIFY(ContrastRatio(frame, selectedRow ? highlight : base) >= 3.0);
}

int main(int argc, char** argv) {
    // This object is made before RunGuiTests sets up the application and destroyed after it has
    // returned. No widget may exist at either time, so the window is made in init and removed in
    // cleanup, not in a constructor or destructor.
    TMainWindowTest tests;
    return RunGuiTests(argc, argv, tests);
}

#include "unMainWindowTest.moc"
