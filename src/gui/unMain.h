#pragma once

#include "unAnchors.h"
#include "window/unMainRules.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class TCallQueue;

// The folder of the program file with its trailing separator.
QString ProgramFolder(const QString& programFile);

// The output file that the window starts with: "output.txt" in the program's folder where that
// is a folder of the program's own (a program unpacked into a folder of the user's), otherwise in
// the user's home folder (an installed program, or a folder of the system or of another user).
QString DefaultOutputPath(const QString& programFile);

// Wexlin's only window: the input list, the output settings, the Create/Abort button, the
// status line, the progress bar and the About box, drawn with Qt. What the window does is
// decided by its rules (TMainRules), which it feeds with the user's actions and whose answers
// it shows; the job's notifications reach the rules on the window's thread.
class TfrmMain : public QWidget, private TMainView {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // The window's components; the window owns them. The menu images sit on the menu items.
    QLabel* Label1 = nullptr;
    QListWidget* lbInputFiles = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnAbout = nullptr;
    QPushButton* btnCreate = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lblInputFileCounter = nullptr;
    QLabel* imgCreate = nullptr;
    QLabel* imgAbort = nullptr;
    QMenu* popInputFiles = nullptr;
    QAction* mnuAddInputFiles = nullptr;
    QAction* N1 = nullptr;
    QAction* mnuDeleteInputFiles = nullptr;
    QAction* mnuClearInputFiles = nullptr;
    QFileDialog* odlgInputFiles = nullptr;
    QFileDialog* sdlgOutputFile = nullptr;
    QWidget* panOutput = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtOutputFile = nullptr;
    QToolButton* btnBrowseOutputFile = nullptr;
    QRadioButton* rbtnOverwrite = nullptr;
    QRadioButton* rbtnAppend = nullptr;
    QCheckBox* chkCaseSensitive = nullptr;
    QTimer* tmrProgress = nullptr;

    void btnBrowseOutputFileClick();
    void mnuAddInputFilesClick();
    void mnuDeleteInputFilesClick();
    void mnuClearInputFilesClick();
    void popInputFilesPopup();
    void btnCreateClick();
    void tmrProgressTimer();
    void btnAboutClick();

    // Lets a running job go: asks it to abort and stops handling its notifications, so that
    // nothing it raises reaches this window any more. Done when the window closes.
    void ReleaseJob() noexcept;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs the oldest call that a job thread has handed to this window.
    Q_INVOKABLE void DeliverCalls();

    void CreateControls();
    void CreateOutputPanel();
    void CreateMenu();
    void CreateDialogs();
    void SetTabOrder();
    void ConnectHandlers();
    void FitToFrame();
    void PlaceWithFrame(const QSize& frame);

    bool InputFilesEvent(QEvent* event);
    bool InputFilesViewportEvent(QEvent* event);
    bool InputFilesShortcutOverride(QKeyEvent* event);
    QAction* MenuItemForKey(const QKeyEvent& event) const;
    void ShowInputFilesMenu(const QPoint& globalPos);

    void WMDropFiles(const QList<QUrl>& urls);
    void CreateKeys();

    // What the rules ask the window to show.
    void InputFilesAppended(std::size_t first) override;
    void InputFilesRemoved(const std::vector<std::size_t>& rows) override;
    void InputFilesCleared() override;
    void InputMarksChanged() override;
    void ShowCounter(const std::string& text) override;
    void ShowStatus(const TStatusView& status) override;
    void ShowProgress(const TProgressView& bar) override;
    void ShowRunControls(const TRunControls& controls) override;
    TRunSettings RunSettings() const override;
    void ShowWarning(const std::string& caption, const std::string& text) override;
    void ShowAbout() override;
    void ShowReport(const TRunReport& report) override;

    bool FFramed = false; // the minimum size and the place count the window manager's frame
    TAnchorLayout FAnchors;
    QPointer<QMessageBox> FReport; // the last run's report while it is open
    QString FLastInputFile;
    QString FLastOutputFile;
    std::shared_ptr<TCallQueue> FPoster;
    // Last: made once every control exists, and gone before any of them.
    std::unique_ptr<TMainRules> FRules;
};

// The main window, set by the program once it has created it.
extern TfrmMain* frmMain;
