#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

class QFileDialog;
class QFileSystemModel;
class QObject;
class TfrmMain;
class QPushButton;
class QTemporaryDir;
class QAbstractButton;
class QWidget;

// Runs the Qt Test cases of tests inside Wexlin's own application object, so the window
// meets the German platform texts and the error box it meets in the program. The run has a
// fresh, empty home folder of its own (HOME, with no other configuration, cache or data folder
// set), so that the tests see anything written under the user's home.
int RunGuiTests(int argc, char** argv, QObject& tests);

// The run's home folder; empty outside RunGuiTests.
QString HomeFolder();

// Every file and folder below folder with the content of each file (a folder's is empty),
// keyed by the path below folder: a snapshot to tell whether anything was written there.
QMap<QString, QByteArray> FolderContents(const QString& folder);

// Hands the next modal window that opens (a message box, a file dialog) to answer, which
// inspects it and must close it. Lives for one modal call.
class TModalAnswer {
public:
    explicit TModalAnswer(std::function<void(QWidget&)> answer);
    TModalAnswer(const TModalAnswer&) = delete;
    TModalAnswer& operator=(const TModalAnswer&) = delete;

    bool Answered() const { return FAnswered; }

private:
    void Poll();

    std::function<void(QWidget&)> FAnswer;
    QTimer FTimer;
    bool FAnswered = false;
};

// Lets a file dialog show every file of folder; returns the file list's model.
const QFileSystemModel* ShowAllFilesOf(QFileDialog& dialog, const QString& folder);

// Answers a modal dialog with Cancel.
void Cancel(QWidget& modal);

// Types names into a file dialog's name box and confirms, as a user would. The dialog shows all
// files of folder, each of the names known to its file list first, so the dialog takes the
// names in the order typed whether or not its list has finished loading.
void ChooseFiles(QWidget& modal, const QString& folder, const QStringList& names);

// Rows for a test of both file dialogs: "openDialog" is true for the open dialog, false for the
// save dialog.
void AddDialogRows();

// Opens the open dialog (openDialog) or the save dialog of window as the user does, hands it to
// answer and then cancels it where answer left it open.
void UseFileDialog(TfrmMain& window, bool openDialog,
                   const std::function<void(QFileDialog&)>& answer);

// Makes a new window in place of window, shows it and waits until it is active.
void MakeShownWindow(std::unique_ptr<TfrmMain>& window);

// Fails the test unless a dialog of a new window (made in place of window; the open dialog where
// openDialog, else the save dialog), opened for the first time in folder with files files in it
// (one with a long name, the others short, and a subfolder), shows every column of its detail
// view with its whole text and its whole heading, all within the view's width and without a
// horizontal scroll bar. A folder of more than 20 files needs the vertical scroll bar, a smaller
// one does not.
void VerifyColumnsFitAtFirstOpening(std::unique_ptr<TfrmMain>& window, bool openDialog,
                                    const QTemporaryDir& folder, int files);

// Rows for VerifyNothingWrittenUnderHome: "otherProgramsSettings" is false for a fresh home
// folder, true for one that holds the dialog settings of another Qt program.
void AddHomeRows();

// Fails the test unless a whole use of a window writes nothing under the run's home folder,
// emptied first: a window is made in place of window, both its dialogs are opened, found at their
// own defaults (not at the settings that other Qt programs keep under the home folder, which
// otherProgramsSettings puts there first), resized, moved through folders and closed, the open
// dialog choosing a file of folder, and the window is closed and destroyed.
void VerifyNothingWrittenUnderHome(std::unique_ptr<TfrmMain>& window, const QTemporaryDir& folder,
                                   bool otherProgramsSettings);

// Fails the test unless dialog, frame included, stands at the centre of window, frame included,
// within a pixel. Where a window manager frames windows, waits for it to frame the dialog first.
// The frame the window manager drew around a shown window, as the window system reports it now.
// QWidget::frameGeometry can keep the frame of a dialog's last showing, or none, after the window
// manager has framed the dialog anew.
QRect OuterFrame(const QWidget& widget);
void VerifyCentredOn(const QWidget& dialog, const QWidget& window);

// Opens the open dialog (Insert) or the save dialog (the browse button) of window, types the
// start of a file name of folder until the dialog's completion shows, types the rest and presses
// Enter, all through the windows as the keyboard and the mouse would; then verifies that the
// dialog took the name and the window is fully back: active, its focus where it was, its keys
// working, its next click taken.
void VerifyKeyboardAfterTypedName(TfrmMain& window, const QTemporaryDir& folder, bool openDialog);

// Drags urls from outside the program onto the point at of window and drops them there, as
// the file manager does: the window's QWindow picks the widget under the point. True when the
// widget there took the drag (and so the drop).
bool DropUrls(QWidget& window, const QPoint& at, const QList<QUrl>& urls);

// The file URLs of paths, as the file manager hands them over.
QList<QUrl> FileUrls(const QStringList& paths);

// The centre of widget in the coordinates of its window.
QPoint CentreInWindow(const QWidget& widget);

// The glyph a button shows, as an image to compare with a picture.
QImage Glyph(const QAbstractButton& button);

// The columns of a button's face that its glyph and caption take, measured from a grab of the
// button against a grab of an empty button of the same size and state. The glyph's box is its
// full 16 pixels, also where its edge columns are transparent.
struct TButtonContent {
    int LeftMargin = -1;  // columns between the face's left edge and the glyph's box
    int RightMargin = -1; // columns between the caption's last drawn column and the right edge
    int Gap = -1;         // columns between the glyph's box and the caption's first drawn column
};
TButtonContent MeasureButtonContent(QPushButton& button);

// Fails the test unless the button's glyph and caption stand centred together on its face,
// 4 pixels apart (5 where the caption's first letter leaves its first column empty).
void VerifyContentCentred(QPushButton& button);

// Writes bytes to the file name in folder and returns its path; a failure fails the test.
QString MakeTestFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes);

// Writes bytes to path; false on failure.
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
