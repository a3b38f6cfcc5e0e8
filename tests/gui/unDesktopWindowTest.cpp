// The main window on a real X server: its frame as the window manager draws it, and without
// one. Runs on a virtual display that the test starts itself; skipped where none can be started.
#include "gui/unMain.h"
#include "textlines/unLineModel.h"
#include "unGuiTestSupport.h"
#include "unVirtualDisplay.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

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

// The output of a run over the inputs in the window's default settings (case ignored,
// overwrite), by the model of the text rules: all lines sorted, each written unless it is the
// same as the line written before it, ignoring case; never an empty line; CR LF after each.
QByteArray ModelOutput(const QList<QByteArray>& inputs) {
    std::vector<std::u16string> lines;
    for (const QByteArray& input : inputs) {
        for (const std::string& line : model::SplitLines(input.toStdString())) {
            lines.push_back(model::Decode(line));
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return model::Before(a, b, false); });
    QByteArray output;
    std::u16string previous;
    for (const std::u16string& line : lines) {
        if (model::Fold(line) == model::Fold(previous)) {
            continue;
        }
        previous = line;
        for (const char16_t unit : line) {
            output += static_cast<char>(unit); // the inputs are ASCII
        }
        output += "\r\n";
    }
    return output;
}

// Types text into the window as the keyboard does, key by key.
void TypeInto(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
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
    void keyboardOnlyRun();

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

// A whole run from the keyboard alone: Insert opens the open dialog, the paths are typed into
// it and Return takes them; Tab reaches the output file, whose name is typed; Ctrl+Return
// starts the run, and the output then holds the model's bytes.
void TDesktopWindowTest::keyboardOnlyRun() {
    ShowFramedWindow();
    const QTemporaryDir folder;
    const QList<QByteArray> inputs = {"pear\r\nApple\napple\n\nfig\r\nKiwi",
                                      "kiwi\nPear\nbanana\r\n\x1A"
                                      "hidden\n"};
    QStringList typed;
    for (int i = 0; i < inputs.size(); ++i) {
        const QString path = MakeTestFile(folder, QStringLiteral("in%1.txt").arg(i), inputs[i]);
        typed << QLatin1Char('"') + path + QLatin1Char('"');
    }
    const QString output = folder.filePath(QStringLiteral("out.txt"));
    QWindow* const handle = FWindow->windowHandle();
    QCOMPARE(QApplication::focusWidget(), FWindow->lbInputFiles);
    {
        TModalAnswer answer([&](QWidget& modal) {
            auto* nameBox = modal.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(nameBox != nullptr);
            QTRY_VERIFY(nameBox->hasFocus());
            TypeInto(modal.windowHandle(), typed.join(QLatin1Char(' ')));
            QTest::keyClick(modal.windowHandle(), Qt::Key_Return);
            QTRY_VERIFY(!modal.isVisible());
        });
        QTest::keyClick(handle, Qt::Key_Insert);
        QVERIFY(answer.Answered());
        QVERIFY(!QTest::currentTestFailed());
    }
    QCOMPARE(FWindow->lbInputFiles->count(), inputs.size());
    QTRY_COMPARE(QApplication::activeWindow(), FWindow.get());
    QTRY_COMPARE(QApplication::focusWidget(), FWindow->lbInputFiles);
    QTest::keyClick(handle, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), FWindow->edtOutputFile);
    QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
    TypeInto(handle, output);
    QCOMPARE(FWindow->edtOutputFile->text(), output);
    QTest::keyClick(handle, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(FWindow->btnCreate->text(), QStringLiteral("Abort"));
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->btnCreate->text(), QStringLiteral("Create"), 60000);
    QCOMPARE(ReadFile(output), ModelOutput(inputs));
    QCOMPARE(ReadFile(output), QByteArray("Apple\r\nbanana\r\nfig\r\nKiwi\r\nPear\r\n"));
    // The end-of-text byte cut the second input short: the run says so beside the count.
    QCOMPARE(FWindow->lblStatus->text(), QStringLiteral("4 Duplicate(s) removed"));
    QVERIFY(!FWindow->lbInputFiles->item(1)->icon().isNull());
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
