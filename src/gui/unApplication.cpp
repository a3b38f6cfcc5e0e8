#include "unApplication.h"

#include "rtl/unThread.h"
#include "unMain.h"
#include "window/unFailureText.h"

#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <chrono>
#include <cstdlib>
#include <exception>

namespace {

const QString Title = QStringLiteral("Wexlin");
const QString UnknownFailureText = QStringLiteral("Unknown failure");
// A Tahoma with the original's metrics, which the system does not register by itself.
const QString TahomaFile = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
constexpr std::chrono::milliseconds ShutdownGrace{1000};
// A folder inside the program's own resources: it holds no file and none can be made in it.
const QString NoSettingsFolder = QStringLiteral(":/wexlin/no-settings");

// Qt's file dialog keeps its folders, history, sidebar and column widths in the settings that
// all of the user's Qt programs share (QtProject.conf in the user's configuration folder), reads
// them when it is made and writes them when it goes. Wexlin keeps nothing between starts, so the
// settings are looked for where none can be: every start begins from the dialogs' defaults, and
// nothing is written under the user's home. The dialogs live as long as the window, and keep
// what the user changed in them until the program ends. (On Windows Qt keeps them in the
// registry, which this does not reach.)
void KeepNoSettings() {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, NoSettingsFolder);
        }
    }
}

} // namespace

QString FailureText(const QString& message) {
    return QString::fromStdString(FailureText(message.toStdString()));
}

TWexlinApplication::TWexlinApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(Title);
    KeepNoSettings();
    // Qt's own German texts: qtbase_de where Qt is installed whole (Debian's packages), qt_de
    // where windeployqt put one catalogue of the texts the program needs beside it (Windows).
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& catalogue : {QStringLiteral("qtbase_de"), QStringLiteral("qt_de")}) {
        if (FQtTexts.load(catalogue, translations)) {
            installTranslator(&FQtTexts);
            break;
        }
    }
    if (QFile::exists(TahomaFile)) {
        QFontDatabase::addApplicationFont(TahomaFile);
    }
}

bool TWexlinApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowFailure(QString::fromUtf8(failure.what()));
    } catch (...) {
        ShowFailure(UnknownFailureText);
    }
    return false;
}

void TWexlinApplication::ShowFailure(const QString& message) {
    QMessageBox box(QMessageBox::Critical, applicationName(), FailureText(message), QMessageBox::Ok,
                    activeWindow());
    box.exec();
}

int TWexlinApplication::Run(TfrmMain& mainWindow) {
    mainWindow.show();
    exec();
    mainWindow.ReleaseJob();
    if (!TThread::WaitForAll(ShutdownGrace)) {
        // A job is still running. The process ends here, before the program's static objects
        // are torn down under it.
        std::quick_exit(0);
    }
    return 0;
}
