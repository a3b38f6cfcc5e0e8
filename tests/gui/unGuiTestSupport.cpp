#include "unGuiTestSupport.h"

#include "gui/unApplication.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

int RunGuiTests(int argc, char** argv, QObject& tests) {
    Q_INIT_RESOURCE(wexlin);
    TWexlinApplication application(argc, argv);
    return QTest::qExec(&tests, argc, argv);
}

TModalAnswer::TModalAnswer(std::function<void(QWidget&)> answer) : FAnswer(std::move(answer)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
}

void TModalAnswer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        return;
    }
    FTimer.stop();
    FAnswered = true;
    FAnswer(*modal);
}

bool DropUrls(QWidget& window, const QPoint& at, const QList<QUrl>& urls) {
    QWindow* target = window.windowHandle();
    if (target == nullptr) {
        return false;
    }
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QList<QUrl> FileUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

QImage Glyph(const QToolButton& button) {
    return button.icon().pixmap(16, 16).toImage();
}

QPoint CentreInWindow(const QWidget& widget) {
    return widget.mapTo(widget.window(), widget.rect().center());
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString MakeTestFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    [&] { QVERIFY2(WriteFile(path, bytes), qPrintable(path)); }();
    return path;
}
