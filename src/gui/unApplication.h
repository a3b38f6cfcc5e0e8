#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

class TfrmMain;

// The text of the error box for a failure: the message, with a full stop added when its last
// character comes after the full stop in character order (after a letter or a digit).
QString FailureText(const QString& message);

// Wexlin's application object: title "Wexlin", Qt's own texts in German, the window font, and
// the error box for a failure that no handler catches, after which the loop goes on.
class TWexlinApplication : public QApplication {
    Q_OBJECT

public:
    TWexlinApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the main window and runs the loop until it closes. A job still running then is
    // asked to abort and given about a second to close its output; it is not waited for
    // longer: if it still runs, the process ends at once (std::quick_exit) with exit code 0.
    // Otherwise the result is the process's exit code: always 0.
    int Run(TfrmMain& mainWindow);

private:
    void ShowFailure(const QString& message);

    QTranslator FQtTexts;
};
