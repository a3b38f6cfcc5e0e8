#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class QFileDialog;
class QFileSystemModel;
class QObject;
class TfrmMain;
class QPushButton;
class QTemporaryDir;
class QAbstractButton;
class QWidget;

// Runs the Qt Test cases of tests inside Wexlin's own application object, so the window
// meets the German platform texts and the error box it meets in the program.
int RunGuiTests(int argc, char** argv, QObject& tests);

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
