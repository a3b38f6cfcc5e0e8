#include "unApplication.h"

#include "rtl/unThread.h"
#include "unMain.h"

#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QMessageBox>
#include <chrono>
#include <cstdlib>
#include <exception>

namespace {

const QString Title = QStringLiteral("Wexlin");
const QString UnknownFailureText = QStringLiteral("Unknown failure");
// A Tahoma with the original's metrics, which the system does not register by itself.
const QString TahomaFile = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
constexpr std::chrono::milliseconds ShutdownGrace{1000};

} // namespace

QString FailureText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
        return message + QLatin1Char('.');
    }
    return message;
}

TWexlinApplication::TWexlinApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(Title);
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
