// The main window on a real X server: its frame as the window manager draws it, and without
// one. Runs on a virtual display that the test starts itself; skipped where none can be started.
#include "gui/unMain.h"
#include "unGuiTestSupport.h"
#include "unVirtualDisplay.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr QSize DesignedClient{321, 217};
constexpr QSize MinimumOuter{305, 236};

// Where the window's outer top-left goes when it is centred on the desktop with that outer size.
QPoint CentredPlace(const QSize& outer) {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    return {desktop.left() + desktop.width() / 2 - outer.width() / 2,
            desktop.top() + desktop.height() / 2 - outer.height() / 2};
}

QSize FrameOf(const QWidget& window) {
    return window.frameGeometry().size() - window.geometry().size();
}

} // namespace

class TDesktopWindowTest : public QObject {
    Q_OBJECT

public:
    explicit TDesktopWindowTest(TVirtualDisplay& display) : FDisplay(display) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // First: every later test runs under the window manager, which starts with the second.
    void withoutWindowManager();
    void framedByWindowManager();
    void keyboardAfterTypedName_data();
    void keyboardAfterTypedName();
    void fileDialogColumnsFit_data();
    void fileDialogColumnsFit();
    void fileDialogCentred_data();
    void fileDialogCentred();
    void nothingWrittenUnderHome_data();
    void nothingWrittenUnderHome();

private:
    void ShowWindow();
    void ShowFramedWindow();

    TVirtualDisplay& FDisplay;
    std::unique_ptr<TfrmMain> FWindow;
};

void TDesktopWindowTest::initTestCase() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP(qPrintable(QStringLiteral("needs an X server: ") + FDisplay.Failure()));
    }
}

void TDesktopWindowTest::init() {
    if (QByteArrayView(QTest::currentTestFunction()) != "withoutWindowManager" &&
        !FDisplay.StartWindowManager()) {
        QSKIP(qPrintable(FDisplay.Failure()));
    }
    FWindow = std::make_unique<TfrmMain>();
    frmMain = FWindow.get();
}

void TDesktopWindowTest::cleanup() {
    FWindow.reset();
}

void TDesktopWindowTest::ShowWindow() {
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

// Shows the window under the window manager, active and framed.
void TDesktopWindowTest::ShowFramedWindow() {
    ShowWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    QTRY_VERIFY(FrameOf(*FWindow).height() > 0);
}

// Nothing frames the window: the room of a standard frame and caption stands in for the frame.
void TDesktopWindowTest::withoutWindowManager() {
    ShowWindow();
    QCOMPARE(FrameOf(*FWindow), QSize(0, 0));
    QCOMPARE(FWindow->size(), DesignedClient);
    QCOMPARE(FWindow->minimumSize(), MinimumOuter - QSize(8, 27));
    QTRY_COMPARE(FWindow->pos(), CentredPlace(DesignedClient + QSize(8, 27)));
}

// The window manager's frame counts: the outer minimum is 305 x 236 and the window starts
// centred with its frame.
void TDesktopWindowTest::framedByWindowManager() {
    ShowWindow();
    QTRY_VERIFY(FrameOf(*FWindow).height() > 0);
    const QSize frame = FrameOf(*FWindow);
    QCOMPARE(FWindow->size(), DesignedClient);
    QTRY_COMPARE(FWindow->minimumSize() + frame, MinimumOuter);
    QTRY_COMPARE(FWindow->frameGeometry().topLeft(), CentredPlace(DesignedClient + frame));
    // The window manager holds the window at its minimum.
    FWindow->resize(100, 50);
    QTRY_COMPARE(FWindow->frameGeometry().size(), MinimumOuter);
}

void TDesktopWindowTest::keyboardAfterTypedName_data() {
    AddDialogRows();
}

// The same as on the offscreen platform, here with the window manager's focus and activation.
void TDesktopWindowTest::keyboardAfterTypedName() {
    QFETCH(bool, openDialog);
    ShowFramedWindow();
    const QTemporaryDir folder;
    VerifyKeyboardAfterTypedName(*FWindow, folder, openDialog);
}

void TDesktopWindowTest::fileDialogColumnsFit_data() {
    QTest::addColumn<bool>("openDialog");
    QTest::newRow("open dialog, 40 files") << true;
    QTest::newRow("save dialog, 40 files") << false;
}

// As on the offscreen platform, here with the scroll bars and the frames of a real display.
void TDesktopWindowTest::fileDialogColumnsFit() {
    QFETCH(bool, openDialog);
    const QTemporaryDir folder;
    VerifyColumnsFitAtFirstOpening(FWindow, openDialog, folder, 40);
}

void TDesktopWindowTest::fileDialogCentred_data() {
    AddDialogRows();
}

// Each dialog, framed by the window manager, opens centred on the window: the first time as
// every other time.
void TDesktopWindowTest::fileDialogCentred() {
    QFETCH(bool, openDialog);
    ShowFramedWindow();
    QRect first;
    UseFileDialog(*FWindow, openDialog, [&](QFileDialog& dialog) {
        VerifyCentredOn(dialog, *FWindow);
        first = OuterFrame(dialog);
    });
    UseFileDialog(*FWindow, openDialog, [&](QFileDialog& dialog) {
        VerifyCentredOn(dialog, *FWindow);
        QCOMPARE(OuterFrame(dialog), first);
    });
}

void TDesktopWindowTest::nothingWrittenUnderHome_data() {
    AddHomeRows();
}

// As on the offscreen platform, here on a real display with a window manager.
void TDesktopWindowTest::nothingWrittenUnderHome() {
    QFETCH(bool, otherProgramsSettings);
    const QTemporaryDir folder;
    VerifyNothingWrittenUnderHome(FWindow, folder, otherProgramsSettings);
}

int main(int argc, char** argv) {
    TVirtualDisplay display;
    if (display.Started()) {
        qputenv("DISPLAY", display.Name().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TDesktopWindowTest tests(display);
    return RunGuiTests(argc, argv, tests);
}

#include "unDesktopWindowTest.moc"
