// Runs started from the window: the job's notifications in the window, abort, progress, the
// About box during a run, and closing the window while a job runs (in a child process).
#include "gui/unApplication.h"
#include "gui/unMain.h"
#include "rtl/unThread.h"
#include "unGuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QString CreateText = QStringLiteral("Create");
const QString Loading = QStringLiteral("loading file(s)...");
const QString Sorting = QStringLiteral("sorting line(s)...");
const QString Writing = QStringLiteral("writing unique line(s)...");
constexpr auto JobLimit = 60s; // a run that takes longer has hung
constexpr int JobLimitMs = static_cast<int>(JobLimit / 1ms);

// An input file that is a named pipe: the job's loading waits in it until the test writes its
// lines and closes it, so the test knows which phase the job is in without timing anything.
class TPipeInput {
public:
    explicit TPipeInput(QString path) : FPath(std::move(path)) {
        FMade = ::mkfifo(QFile::encodeName(FPath).constData(), 0600) == 0;
    }
    ~TPipeInput() { Close(); }
    TPipeInput(const TPipeInput&) = delete;
    TPipeInput& operator=(const TPipeInput&) = delete;

    bool Made() const { return FMade; }
    const QString& Path() const { return FPath; }
    // Succeeds once the job has opened the pipe for reading.
    bool OpenWriter() {
        if (FWriter < 0) {
            FWriter = ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_NONBLOCK);
        }
        return FWriter >= 0;
    }
    bool Write(const QByteArray& bytes) const {
        return ::write(FWriter, bytes.constData(), static_cast<size_t>(bytes.size())) ==
               bytes.size();
    }
    void Close() {
        if (FWriter >= 0) {
            ::close(FWriter);
            FWriter = -1;
        }
    }

private:
    QString FPath;
    bool FMade = false;
    int FWriter = -1;
};

// Records the texts the status line shows during runs. The window handles each notification
// of its job as one queued call, so the text seen before each such call and the text at the end
// are all the texts shown.
class TStatusRecorder : public QObject {
public:
    explicit TStatusRecorder(TfrmMain& window) : FWindow(window) {
        FWindow.installEventFilter(this);
        Mark();
    }

    // Starts a new record with the text shown now.
    void Mark() { FTexts = QStringList{FWindow.lblStatus->text()}; }
    QStringList Texts() {
        Add(FWindow.lblStatus->text());
        return FTexts;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &FWindow && event->type() == QEvent::MetaCall) {
            Add(FWindow.lblStatus->text());
        }
        return false;
    }

private:
    void Add(const QString& text) {
        if (FTexts.constLast() != text) {
            FTexts << text;
        }
    }

    TfrmMain& FWindow;
    QStringList FTexts;
};

// Calls watch before each call of a job that the window handles.
class TCallWatcher : public QObject {
public:
    TCallWatcher(QObject& window, std::function<void()> watch)
        : FWindow(window), FWatch(std::move(watch)) {
        FWindow.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &FWindow && event->type() == QEvent::MetaCall) {
            FWatch();
        }
        return false;
    }

private:
    QObject& FWindow;
    std::function<void()> FWatch;
};

bool WaitForJobToOpen(TPipeInput& pipe) {
    const QDeadlineTimer limit(JobLimit);
    while (!pipe.OpenWriter() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return pipe.OpenWriter();
}

} // namespace

class TRunControlTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fullRun_data();
    void fullRun();
    void emptyListOnlyWarns();
    void failingRun_data();
    void failingRun();
    void abortWhileLoading();
    void secondRunRightAfterFirst();
    void listDuringRun();
    void progressFollowsJob();
    void barMovesDuringOneLargeFile();
    void skippedInputsReportedAndMarked();
    void failureShownWholeWithItsReason();
    void keysActFromAnywhere();
    void runSummaryBesideTheCount();
    void oneLineRunLeavesPlainBar();
    void aboutDuringRun();
    void closeDuringRun_data();
    void closeDuringRun();

private:
    QString MakeFile(const QString& name, const QByteArray& bytes);
    void AddInputs(const QStringList& paths);
    void VerifyRunning() const;
    void VerifyIdle() const;
    QList<bool> MenuStateWhenOpened();
    QStringList FollowRun();
    QMessageBox* Report() const;

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TfrmMain> FWindow;
    std::unique_ptr<TStatusRecorder> FStatus;
};

void TRunControlTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FWindow = std::make_unique<TfrmMain>();
    frmMain = FWindow.get();
    FWindow->edtOutputFile->setText(FDir->filePath(QStringLiteral("output.txt")));
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    FStatus = std::make_unique<TStatusRecorder>(*FWindow);
}

void TRunControlTest::cleanup() {
    FStatus.reset();
    FWindow.reset();
    // Every job of the test has ended (and released itself) before the next test starts.
    QVERIFY(TThread::WaitForAll(JobLimit));
    FDir.reset();
}

QString TRunControlTest::MakeFile(const QString& name, const QByteArray& bytes) {
    return MakeTestFile(*FDir, name, bytes);
}

void TRunControlTest::AddInputs(const QStringList& paths) {
    QVERIFY(
        DropUrls(*FWindow, CentreInWindow(*FWindow->lbInputFiles->viewport()), FileUrls(paths)));
    QCOMPARE(FWindow->lbInputFiles->count(), paths.size());
}

void TRunControlTest::VerifyRunning() const {
    QCOMPARE(FWindow->btnCreate->text(), QStringLiteral("Abort"));
    QCOMPARE(Glyph(*FWindow->btnCreate), FWindow->imgAbort->pixmap().toImage());
    QVERIFY(!FWindow->panOutput->isEnabled());
    QVERIFY(!FWindow->edtOutputFile->isEnabled());
    QVERIFY(FWindow->tmrProgress->isActive());
}

void TRunControlTest::VerifyIdle() const {
    QCOMPARE(FWindow->btnCreate->text(), CreateText);
    QCOMPARE(Glyph(*FWindow->btnCreate), FWindow->imgCreate->pixmap().toImage());
    QVERIFY(FWindow->btnCreate->isEnabled());
    QVERIFY(FWindow->panOutput->isEnabled());
    QVERIFY(FWindow->edtOutputFile->isEnabled());
    QVERIFY(!FWindow->tmrProgress->isActive());
    QCOMPARE(FWindow->ProgressBar->value(), 0);
}

// Lets the run end and returns the status texts shown since the last mark, which it sets anew.
QStringList TRunControlTest::FollowRun() {
    [&] { QTRY_COMPARE_WITH_TIMEOUT(FWindow->btnCreate->text(), CreateText, JobLimitMs); }();
    const QStringList texts = FStatus->Texts();
    FStatus->Mark();
    return texts;
}

// Opens the list's menu and reads whether Add, Delete and Clear are enabled.
QList<bool> TRunControlTest::MenuStateWhenOpened() {
    QTest::mouseClick(FWindow->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      CentreInWindow(*FWindow->lbInputFiles->viewport()));
    [&] { QTRY_VERIFY(FWindow->popInputFiles->isVisible()); }();
    const QList<bool> state = {FWindow->mnuAddInputFiles->isEnabled(),
                               FWindow->mnuDeleteInputFiles->isEnabled(),
                               FWindow->mnuClearInputFiles->isEnabled()};
    FWindow->popInputFiles->close();
    return state;
}

void TRunControlTest::fullRun_data() {
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QList<QByteArray>>("inputs");
    QTest::addColumn<QByteArray>("expectedOutput");
    QTest::addColumn<QString>("result");
    QTest::newRow("overwrite, ignoring case")
        << false << false << QList<QByteArray>{"pear\napple\npear\n", "apple\r\nfig\n\n"}
        << QByteArray("apple\r\nfig\r\npear\r\n") << QStringLiteral("3 Duplicate(s) removed");
    QTest::newRow("case sensitive")
        << true << false << QList<QByteArray>{"b\na\n", "A\nb\n"} << QByteArray("A\r\na\r\nb\r\n")
        << QStringLiteral("1 Duplicate(s) removed");
    QTest::newRow("append after the old content")
        << false << true << QList<QByteArray>{"z\n", "y\n"} << QByteArray("old\r\ny\r\nz\r\n")
        << QStringLiteral("0 Duplicate(s) removed");
}

void TRunControlTest::fullRun() {
    QFETCH(bool, caseSensitive);
    QFETCH(bool, append);
    QFETCH(QList<QByteArray>, inputs);
    QFETCH(QByteArray, expectedOutput);
    QFETCH(QString, result);
    const QString output = MakeFile(QStringLiteral("output.txt"), "old\r\n");
    QStringList files;
    for (const QByteArray& input : inputs) {
        files << MakeFile(QStringLiteral("in%1.txt").arg(files.size()), input);
    }
    AddInputs(files);
    FWindow->chkCaseSensitive->setChecked(caseSensitive);
    (append ? FWindow->rbtnAppend : FWindow->rbtnOverwrite)->setChecked(true);

    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    VerifyRunning();
    const QStringList texts = FollowRun();
    QCOMPARE(texts, QStringList({QStringLiteral("Ready"), Loading, Sorting, Writing, result}));
    QCOMPARE(ReadFile(output), expectedOutput);
    VerifyIdle();
    // The bar keeps the last maximum, the index of the last line.
    qsizetype lines = 0;
    for (const QByteArray& input : inputs) {
        lines += input.count('\n');
    }
    QCOMPARE(FWindow->ProgressBar->maximum(), lines - 1);
}

void TRunControlTest::emptyListOnlyWarns() {
    const QImage createGlyph = Glyph(*FWindow->btnCreate);
    TModalAnswer answer([](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Warning"));
        QCOMPARE(box->text(), QStringLiteral("You must add at least one input file."));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->accept();
    });
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QVERIFY(answer.Answered());
    VerifyIdle();
    QCOMPARE(Glyph(*FWindow->btnCreate), createGlyph);
    QCOMPARE(FWindow->lblStatus->text(), QStringLiteral("Ready"));
    QCOMPARE(FWindow->ProgressBar->maximum(), 100);
    QVERIFY(TThread::WaitForAll(0ms)); // no job was started
}

void TRunControlTest::failingRun_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("inputVanishes");
    QTest::addColumn<QString>("output"); // relative to the test folder
    QTest::addColumn<QStringList>("texts");
    const QStringList noLines = {QStringLiteral("Ready"), Loading,
                                 QStringLiteral("No line(s) loaded.")};
    // An output that can never be written is told before anything is loaded.
    const QStringList noOutput = {QStringLiteral("Ready"),
                                  QStringLiteral("Unable to open output file.")};
    QTest::newRow("only an empty input")
        << QByteArray() << false << QStringLiteral("out.txt") << noLines;
    QTest::newRow("input gone before the run")
        << QByteArray("x\n") << true << QStringLiteral("out.txt") << noLines;
    QTest::newRow("output folder missing")
        << QByteArray("x\n") << false << QStringLiteral("missing/out.txt") << noOutput;
    QTest::newRow("output is a folder") << QByteArray("x\n") << false << QString() << noOutput;
    // The list merged in place holds the end-of-text byte before its end: it is left whole, and
    // the status line shows the job's message as the job gives it.
    QTest::newRow("list merged in place cut short by an end-of-text byte")
        << QByteArray("b\na\n\x1A"
                      "c\n")
        << false << QStringLiteral("in.txt")
        << QStringList{QStringLiteral("Ready"), Loading,
                       QStringLiteral("Unable to read output file.")};
}

void TRunControlTest::failingRun() {
    QFETCH(QByteArray, input);
    QFETCH(bool, inputVanishes);
    QFETCH(QString, output);
    QFETCH(QStringList, texts);
    const QString inputFile = MakeFile(QStringLiteral("in.txt"), input);
    AddInputs({inputFile});
    if (inputVanishes) {
        QVERIFY(QFile::remove(inputFile));
    }
    const QString outputFile = output.isEmpty() ? FDir->path() : FDir->filePath(output);
    FWindow->edtOutputFile->setText(outputFile);
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FollowRun(), texts);
    VerifyIdle();
    if (outputFile == inputFile) {
        QCOMPARE(ReadFile(outputFile), input);
    } else if (!output.isEmpty()) {
        QVERIFY(!QFile::exists(outputFile));
    }
}

void TRunControlTest::abortWhileLoading() {
    const QString output = MakeFile(QStringLiteral("output.txt"), "old\r\n");
    TPipeInput pipe(FDir->filePath(QStringLiteral("slow.fifo")));
    QVERIFY(pipe.Made());
    AddInputs({pipe.Path(), MakeFile(QStringLiteral("later.txt"), "later\n")});
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QVERIFY(WaitForJobToOpen(pipe));
    // More than the first bytes that tell whether the input is compressed, and the job has
    // taken lines of it (the bar counts them) before the abort comes.
    QVERIFY(pipe.Write("first\nsecond\n" + QByteArray(300, 'x') + '\n'));
    QTRY_VERIFY(FWindow->ProgressBar->value() > 0);
    VerifyContentCentred(*FWindow->btnCreate); // the Abort glyph and caption

    FStatus->Mark();
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FWindow->lblStatus->text(), QStringLiteral("aborting..."));
    QVERIFY(!FWindow->btnCreate->isEnabled());
    QCOMPARE(FWindow->btnCreate->text(), QStringLiteral("Abort"));
    QCOMPARE(Glyph(*FWindow->btnCreate), FWindow->imgAbort->pixmap().toImage());
    VerifyContentCentred(*FWindow->btnCreate); // greyed
    // A disabled button takes no clicks.
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FWindow->btnCreate->text(), QStringLiteral("Abort"));

    pipe.Close(); // the file being read is read to its end, the next is not opened
    QCOMPARE(FollowRun(), QStringList({Loading, QStringLiteral("aborting..."), Sorting, Writing,
                                       QStringLiteral("Aborted by user")}));
    QCOMPARE(ReadFile(output), QByteArray("old\r\n"));
    VerifyIdle();
}

void TRunControlTest::secondRunRightAfterFirst() {
    const QString output = FWindow->edtOutputFile->text();
    AddInputs({MakeFile(QStringLiteral("one.txt"), "a\nb\n")});
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FollowRun().constLast(), QStringLiteral("0 Duplicate(s) removed"));
    QCOMPARE(FWindow->ProgressBar->maximum(), 1);

    AddInputs({MakeFile(QStringLiteral("one.txt"), "a\nb\n"),
               MakeFile(QStringLiteral("two.txt"), "a\na\n")});
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    // Until the new job reports, the window shows the first run's result and last maximum.
    VerifyRunning();
    QCOMPARE(FWindow->lblStatus->text(), QStringLiteral("0 Duplicate(s) removed"));
    QCOMPARE(FWindow->ProgressBar->value(), 0);
    QCOMPARE(FWindow->ProgressBar->maximum(), 1);
    QCOMPARE(FollowRun(), QStringList({QStringLiteral("0 Duplicate(s) removed"), Loading, Sorting,
                                       Writing, QStringLiteral("2 Duplicate(s) removed")}));
    QCOMPARE(ReadFile(output), QByteArray("a\r\nb\r\n"));
    VerifyIdle();
}

void TRunControlTest::listDuringRun() {
    const QString output = FWindow->edtOutputFile->text();
    TPipeInput pipe(FDir->filePath(QStringLiteral("slow.fifo")));
    QVERIFY(pipe.Made());
    AddInputs({pipe.Path(), MakeFile(QStringLiteral("n.txt"), "n\n")});
    FWindow->lbInputFiles->item(1)->setSelected(true);
    QCOMPARE(MenuStateWhenOpened(), QList<bool>({true, true, true}));

    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QVERIFY(WaitForJobToOpen(pipe));
    QCOMPARE(MenuStateWhenOpened(), QList<bool>({false, false, false}));
    // Their keys do nothing either; the list can still be selected and takes drops.
    FWindow->lbInputFiles->setFocus();
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete);
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Insert);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(FWindow->lbInputFiles->count(), 2);
    FWindow->lbInputFiles->item(0)->setSelected(true);
    QVERIFY(DropUrls(*FWindow, CentreInWindow(*FWindow->lbInputFiles->viewport()),
                     {QUrl::fromLocalFile(MakeFile(QStringLiteral("late.txt"), "late\n"))}));
    QCOMPARE(FWindow->lbInputFiles->count(), 3);
    QCOMPARE(FWindow->lblInputFileCounter->text(), QStringLiteral("3"));

    QVERIFY(pipe.Write("f\n"));
    pipe.Close();
    QCOMPARE(FollowRun().constLast(), QStringLiteral("0 Duplicate(s) removed"));
    QCOMPARE(ReadFile(output), QByteArray("f\r\nn\r\n")); // the late file did not reach the job
    QCOMPARE(FWindow->lbInputFiles->count(), 3);
    QCOMPARE(MenuStateWhenOpened(), QList<bool>({true, true, true}));
}

void TRunControlTest::progressFollowsJob() {
    TPipeInput pipe(FDir->filePath(QStringLiteral("slow.fifo")));
    QVERIFY(pipe.Made());
    AddInputs({MakeFile(QStringLiteral("first.txt"), QByteArray(99, 'p') + '\n'), pipe.Path(),
               MakeFile(QStringLiteral("last.txt"), QByteArray(299, 'z') + '\n')});
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    // The first file is done: the bar stands at its bytes of those known.
    QVERIFY(WaitForJobToOpen(pipe));
    QTRY_COMPARE(FWindow->ProgressBar->maximum(), 400);
    QTRY_COMPARE(FWindow->ProgressBar->value(), 100);
    // What the pipe gives counts as it is read.
    // More than the first bytes that tell whether the input is compressed.
    QVERIFY(pipe.Write(QByteArray(399, 'm') + '\n'));
    QTRY_COMPARE(FWindow->ProgressBar->maximum(), 800);
    QTRY_COMPARE(FWindow->ProgressBar->value(), 500);
    pipe.Close();
    QCOMPARE(FollowRun().constLast(), QStringLiteral("0 Duplicate(s) removed"));
    VerifyIdle();
    // A tick after the run touches nothing.
    FWindow->tmrProgressTimer();
    QCOMPARE(FWindow->ProgressBar->value(), 0);
}

// One large file moves the bar while it loads, by its bytes; the sort shows the busy style.
void TRunControlTest::barMovesDuringOneLargeFile() {
    QByteArray text;
    for (qint64 i = 0; text.size() < 40 << 20; ++i) {
        text += QByteArray::number(i * 7919 % 1000003) + "\n";
    }
    AddInputs({MakeFile(QStringLiteral("large.txt"), text)});
    // The bar's range as each of the job's calls met it: after the sorting text, the busy style.
    QStringList seen;
    TCallWatcher watcher(*FWindow, [&] {
        seen << FWindow->lblStatus->text() + QStringLiteral(" %1-%2")
                                                 .arg(FWindow->ProgressBar->minimum())
                                                 .arg(FWindow->ProgressBar->maximum());
    });
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QList<int> positions;
    const QDeadlineTimer limit(JobLimit);
    while (FWindow->btnCreate->text() != CreateText && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (FWindow->lblStatus->text() == Loading) {
            FWindow->tmrProgressTimer();
            // Until the job has taken the file's size, the bar counts files.
            if (FWindow->ProgressBar->maximum() == text.size()) {
                positions << FWindow->ProgressBar->value();
            }
        }
    }
    QVERIFY(FollowRun().constLast().endsWith(QStringLiteral(" Duplicate(s) removed")));
    QVERIFY2(std::any_of(positions.begin(), positions.end(),
                         [&](int at) { return at > 0 && at < text.size(); }),
             "the bar stood still while the file loaded");
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));
    QVERIFY2(seen.contains(Sorting + QStringLiteral(" 0-0")), qPrintable(seen.join(u'|')));
    VerifyIdle();
    QVERIFY(FWindow->ProgressBar->maximum() > 0);
}

QMessageBox* TRunControlTest::Report() const {
    return FWindow->findChild<QMessageBox*>(QStringLiteral("msgReport"));
}

// A deleted input and one cut short by an end-of-text byte: the run tells which and why, at
// once and in wexlin-cli's words, and marks them in the list until the list changes.
void TRunControlTest::skippedInputsReportedAndMarked() {
    const QString good = MakeFile(QStringLiteral("good.txt"), "b\na\nb\n");
    const QString gone = MakeFile(QStringLiteral("gone.txt"), "x\n");
    const QString cut = MakeFile(QStringLiteral("cut.txt"), "0123456\nab\x1A"
                                                            "hidden");
    AddInputs({good, gone, cut});
    QVERIFY(QFile::remove(gone));
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FollowRun().constLast(), QStringLiteral("1 Duplicate(s) removed"));
    QCOMPARE(ReadFile(FWindow->edtOutputFile->text()), QByteArray("0123456\r\na\r\nab\r\nb\r\n"));

    const QString skippedReason = QStringLiteral("skipped: No such file or directory");
    const QString cutReason = QStringLiteral("the text ends at an end-of-text byte (0x1A) at "
                                             "offset 10; 6 bytes after it were not read");
    QMessageBox* const box = Report();
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    QCOMPARE(box->icon(), QMessageBox::Warning);
    const QStringList lines = box->text().split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("1 Duplicate(s) removed"));
    QVERIFY(lines.contains(QStringLiteral("skipped ") + gone +
                           QStringLiteral(": No such file or directory")));
    QVERIFY(lines.contains(cut + QStringLiteral(": ") + cutReason));
    box->close();
    FWindow->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), FWindow.get());

    const QList<QString> reasons = {QString(), skippedReason, cutReason};
    for (int row = 0; row < 3; ++row) {
        const QListWidgetItem* item = FWindow->lbInputFiles->item(row);
        QCOMPARE(item->icon().isNull(), reasons[row].isEmpty());
        QCOMPARE(item->toolTip(), reasons[row]);
        QCOMPARE(item->data(Qt::AccessibleDescriptionRole).toString(), reasons[row]);
    }
    // The marks fit the list at the window's smallest: the sign takes a row's height.
    FWindow->resize(FWindow->minimumSize());
    QTRY_COMPARE(FWindow->size(), FWindow->minimumSize());
    QVERIFY(FWindow->lbInputFiles->visualItemRect(FWindow->lbInputFiles->item(1)).height() <= 16);

    AddInputs({good, gone, cut}); // nothing new: the marks stay
    QVERIFY(!FWindow->lbInputFiles->item(1)->icon().isNull());
    FWindow->lbInputFiles->item(0)->setSelected(true);
    FWindow->lbInputFiles->setFocus();
    QTest::keyClick(FWindow->lbInputFiles, Qt::Key_Delete);
    QCOMPARE(FWindow->lbInputFiles->count(), 2);
    for (int row = 0; row < 2; ++row) {
        QVERIFY(FWindow->lbInputFiles->item(row)->icon().isNull());
        QCOMPARE(FWindow->lbInputFiles->item(row)->toolTip(), QString());
    }
}

// A failed run keeps the job's message and gives the reason with it; a status text that the
// smallest window cuts is shown whole in the status line's tooltip and in the report.
void TRunControlTest::failureShownWholeWithItsReason() {
    AddInputs({MakeFile(QStringLiteral("a.txt"), "a\n")});
    const QString output = FDir->filePath(QStringLiteral("missing/out.txt"));
    FWindow->edtOutputFile->setText(output);
    FWindow->resize(FWindow->minimumSize());
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FollowRun().constLast(), QStringLiteral("Unable to open output file."));
    QMessageBox* const box = Report();
    QVERIFY(box != nullptr);
    QCOMPARE(box->text().split(u'\n').first(), QStringLiteral("Unable to open output file."));
    QCOMPARE(box->text().split(u'\n').constLast(),
             output + QStringLiteral(": No such file or directory"));
    const QString tip = FWindow->lblStatus->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("Unable to open output file.\n")), qPrintable(tip));
    QVERIFY(tip.endsWith(output + QStringLiteral(": No such file or directory")));
    QCOMPARE(FWindow->lblStatus->accessibleDescription(), tip);
    // The longest of the job's messages in the smallest window: the label cuts it, the report
    // and the tooltip do not.
    FWindow->lblStatus->setText(QStringLiteral("Unable to write temporary file."));
    QTRY_COMPARE(FWindow->size(), FWindow->minimumSize());
    const int needed = FWindow->lblStatus->fontMetrics().horizontalAdvance(
        QStringLiteral("Unable to write temporary file."));
    if (needed > FWindow->lblStatus->width()) {
        QVERIFY(box->width() > needed);
    }
    box->close();
}

// Ctrl+Return starts a run wherever the focus is, with the empty-list warning; Escape asks a
// run to stop; F1 opens the About box. The buttons tell their keys and stay out of the focus
// chain.
void TRunControlTest::keysActFromAnywhere() {
    QWindow* const handle = FWindow->windowHandle();
    QCOMPARE(FWindow->btnCreate->focusPolicy(), Qt::NoFocus);
    QCOMPARE(FWindow->btnAbout->focusPolicy(), Qt::NoFocus);
    const QString ctrlReturn = QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Return))
                                   .toString(QKeySequence::NativeText);
    QVERIFY2(ctrlReturn.startsWith(QStringLiteral("Strg+")), qPrintable(ctrlReturn));
    QCOMPARE(FWindow->btnCreate->toolTip(), QStringLiteral("Create (%1)").arg(ctrlReturn));
    QCOMPARE(FWindow->btnAbout->toolTip(), QStringLiteral("About (F1)"));
    {
        TModalAnswer answer([](QWidget& modal) {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            QVERIFY(box != nullptr);
            QCOMPARE(box->text(), QStringLiteral("You must add at least one input file."));
            box->accept();
        });
        FWindow->edtOutputFile->setFocus();
        QTest::keyClick(handle, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(answer.Answered());
    }
    // The offscreen platform gives the window no activation back when a box closes.
    FWindow->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), FWindow.get());
    {
        TModalAnswer answer([](QWidget& modal) {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            QVERIFY(box != nullptr);
            QCOMPARE(box->windowTitle(), QStringLiteral("About"));
            box->accept();
        });
        QTest::keyClick(handle, Qt::Key_F1);
        QVERIFY(answer.Answered());
    }
    // The offscreen platform gives the window no activation back when a box closes.
    FWindow->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), FWindow.get());
    TPipeInput pipe(FDir->filePath(QStringLiteral("silent.fifo")));
    QVERIFY(pipe.Made());
    const QString output = MakeFile(QStringLiteral("output.txt"), "old\r\n");
    AddInputs({pipe.Path()});
    FWindow->chkCaseSensitive->setFocus();
    QTest::keyClick(handle, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QTRY_COMPARE(FWindow->lblStatus->text(), Loading);
    VerifyRunning();
    QCOMPARE(FWindow->btnCreate->toolTip(), QStringLiteral("Abort (Esc)"));
    // Nobody writes to the pipe: Escape ends the wait.
    FWindow->lbInputFiles->setFocus();
    FStatus->Mark();
    QTest::keyClick(handle, Qt::Key_Escape);
    QCOMPARE(FollowRun(), QStringList({Loading, QStringLiteral("aborting..."),
                                       QStringLiteral("Aborted by user")}));
    QCOMPARE(ReadFile(output), QByteArray("old\r\n"));
    QCOMPARE(Report(), nullptr);
    VerifyIdle();
}

// Beside the count: the lines written and the time taken, counts with thousands separators.
void TRunControlTest::runSummaryBesideTheCount() {
    QByteArray text;
    for (int i = 0; i < 1500; ++i) {
        text += QByteArray::number(i % 1200) + "\n";
    }
    AddInputs({MakeFile(QStringLiteral("many.txt"), text)});
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FollowRun().constLast(), QStringLiteral("300 Duplicate(s) removed"));
    const QStringList tip = FWindow->lblStatus->toolTip().split(u'\n');
    QCOMPARE(tip.size(), 4);
    QCOMPARE(tip[0], QStringLiteral("300 Duplicate(s) removed"));
    QCOMPARE(tip[1], QStringLiteral("Lines written: 1,200"));
    QCOMPARE(tip[2], QStringLiteral("Duplicates removed: 300"));
    QVERIFY2(tip[3].startsWith(QStringLiteral("Time taken: ")) && tip[3].endsWith(u's'),
             qPrintable(tip[3]));
    QCOMPARE(Report(), nullptr);
}

// A table of one line announces the maximum 0 for writing. The bar must still be a plain bar
// afterwards, empty at idle, not the busy animation that an empty range draws.
void TRunControlTest::oneLineRunLeavesPlainBar() {
    AddInputs({MakeFile(QStringLiteral("one.txt"), "only\n")});
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QCOMPARE(FollowRun().constLast(), QStringLiteral("0 Duplicate(s) removed"));
    VerifyIdle();
    QVERIFY(FWindow->ProgressBar->maximum() > FWindow->ProgressBar->minimum());
    QCOMPARE(FWindow->ProgressBar->value(), 0);
}

void TRunControlTest::aboutDuringRun() {
    TPipeInput pipe(FDir->filePath(QStringLiteral("slow.fifo")));
    QVERIFY(pipe.Made());
    AddInputs({pipe.Path()});
    QTest::mouseClick(FWindow->btnCreate, Qt::LeftButton);
    QVERIFY(WaitForJobToOpen(pipe));
    QVERIFY(pipe.Write("q\n"));
    QVERIFY(FWindow->btnAbout->isEnabled());
    TModalAnswer answer([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("About"));
        // The run goes on behind the box and its end is shown there.
        pipe.Close();
        QTRY_COMPARE(FWindow->lblStatus->text(), QStringLiteral("0 Duplicate(s) removed"));
        QCOMPARE(FWindow->btnCreate->text(), CreateText);
        box->accept();
    });
    QTest::mouseClick(FWindow->btnAbout, Qt::LeftButton);
    QVERIFY(answer.Answered());
    VerifyIdle();
    QCOMPARE(ReadFile(FWindow->edtOutputFile->text()), QByteArray("q\r\n"));
}

void TRunControlTest::closeDuringRun_data() {
    QTest::addColumn<QString>("pipeAfterClose");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("no run") << QStringLiteral("idle") << QByteArray("Ready\n");
    QTest::newRow("job ends after the close")
        << QStringLiteral("closed") << QByteArray("loading file(s)...\n");
    QTest::newRow("job still reading at exit")
        << QStringLiteral("open") << QByteArray("loading file(s)...\n");
}

void TRunControlTest::closeDuringRun() {
    QFETCH(QString, pipeAfterClose);
    QFETCH(QByteArray, status);
    // A child process of its own, started without fork, which sanitizers do not follow well.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray folder = QFile::encodeName(FDir->path());
    const QByteArray mode = pipeAfterClose.toLatin1();
    std::array<char*, 5> arguments = {
        const_cast<char*>(program.constData()), const_cast<char*>("--close-during-run"),
        const_cast<char*>(folder.constData()), const_cast<char*>(mode.constData()), nullptr};
    pid_t child = 0;
    QCOMPARE(
        ::posix_spawn(&child, program.constData(), nullptr, nullptr, arguments.data(), environ), 0);
    int childStatus = 0;
    const QDeadlineTimer limit(JobLimit);
    while (::waitpid(child, &childStatus, WNOHANG) == 0 && !limit.hasExpired()) {
        std::this_thread::sleep_for(10ms);
    }
    if (limit.hasExpired()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &childStatus, 0);
        QFAIL("the program did not end after its window was closed");
    }
    QVERIFY(WIFEXITED(childStatus));
    QCOMPARE(WEXITSTATUS(childStatus), 0);
    // A window closed during the loading phase handled nothing afterwards.
    QCOMPARE(ReadFile(FDir->filePath(QStringLiteral("status.txt"))), status);
    // The job was asked to abort, so it wrote nothing.
    QVERIFY(!QFile::exists(FDir->filePath(QStringLiteral("output.txt"))));
}

// The child of closeDuringRun: the program's own shutdown, with the window closed by its user
// while a job is loading a pipe. Leaves the status line the window ended with in status.txt,
// also when the program ends at once because the job still runs.
TfrmMain* ClosedWindow = nullptr;
QString StatusFile;

void WriteStatus() {
    WriteFile(StatusFile, ClosedWindow->lblStatus->text().toUtf8() + '\n');
}

int CloseDuringRun(char** argv) {
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const bool run = std::strcmp(argv[3], "idle") != 0;
    const bool closePipe = std::strcmp(argv[3], "closed") == 0;
    int qtArgc = 1;
    TWexlinApplication application(qtArgc, argv);
    TfrmMain window;
    frmMain = &window;
    ClosedWindow = &window;
    StatusFile = QDir(folder).filePath(QStringLiteral("status.txt"));
    std::at_quick_exit(WriteStatus);
    TPipeInput pipe(QDir(folder).filePath(QStringLiteral("input.fifo")));
    if (!pipe.Made()) {
        return 2;
    }
    window.edtOutputFile->setText(QDir(folder).filePath(QStringLiteral("output.txt")));
    QTimer::singleShot(0, &window, [&] {
        if (!run) {
            window.close();
            return;
        }
        if (!QTest::qWaitForWindowExposed(&window) ||
            !DropUrls(window, CentreInWindow(*window.lbInputFiles->viewport()),
                      FileUrls({pipe.Path()}))) {
            std::exit(4);
        }
        window.btnCreate->click();
        if (!WaitForJobToOpen(pipe) || !pipe.Write("line\n")) {
            std::exit(3);
        }
        window.close();
        if (closePipe) {
            pipe.Close();
        }
    });
    const int exitCode = application.Run(window);
    WriteStatus();
    return exitCode;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--close-during-run") == 0) {
        return CloseDuringRun(argv);
    }
    TRunControlTest tests;
    return RunGuiTests(argc, argv, tests);
}

#include "unRunControlTest.moc"
