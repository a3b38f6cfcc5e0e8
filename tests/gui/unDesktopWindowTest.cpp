// The main window on a real X server: its frame as the window manager draws it, and without
// one. Runs on a virtual display that the test starts itself; skipped where none can be started.
#include "gui/unMain.h"
#include "unGuiTestSupport.h"
#include "unVirtualDisplay.h"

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

    // In this order: the window manager starts with the second.
    void withoutWindowManager();
    void framedByWindowManager();
    void keyboardAfterTypedName_data();
    void keyboardAfterTypedName();

private:
    void ShowWindow();

    TVirtualDisplay& FDisplay;
    std::unique_ptr<TfrmMain> FWindow;
};

void TDesktopWindowTest::initTestCase() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP(qPrintable(QStringLiteral("needs an X server: ") + FDisplay.Failure()));
    }
}

void TDesktopWindowTest::init() {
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
    if (!FDisplay.StartWindowManager()) {
        QSKIP(qPrintable(FDisplay.Failure()));
    }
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
    QTest::addColumn<bool>("openDialog");
    QTest::newRow("open dialog") << true;
    QTest::newRow("save dialog") << false;
}

// The same as on the offscreen platform, here with the window manager's focus and activation.
void TDesktopWindowTest::keyboardAfterTypedName() {
    QFETCH(bool, openDialog);
    if (!FDisplay.StartWindowManager()) {
        QSKIP(qPrintable(FDisplay.Failure()));
    }
    ShowWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    const QTemporaryDir folder;
    VerifyKeyboardAfterTypedName(*FWindow, folder, openDialog);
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
