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
    if (FQtTexts.load(QStringLiteral("qtbase_de"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&FQtTexts);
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
