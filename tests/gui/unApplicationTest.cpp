// The application object: the error box for a failure no handler catches, after which the
// loop goes on, and Qt's own texts in German.
#include "gui/unApplication.h"

#include "unGuiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTest>
#include <stdexcept>

namespace {

// Fails in its event handler the way a window handler can fail.
class TFailingObject : public QObject {
public:
    bool event(QEvent* event) override {
        // Only a User event fails. The rest goes on to QObject, which also runs the calls queued
        // with invokeMethod; without that, the lambdas of the "queue" and "other" rows would not
        // be run.
        if (event->type() == QEvent::User) {
            throw std::runtime_error("Zeile kann nicht eingef\xc3\xbcgt werden");
        }
        return QObject::event(event);
    }
};

} // namespace

class TApplicationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failureText_data();
    void failureText();
    void uncaughtFailureShowsErrorBox_data();
    void uncaughtFailureShowsErrorBox();
    void qtTextsInGerman();
};

// A full stop is expected after a letter, a digit or a slash, as in "Error 5" to "Error 5.". Other
// endings stay as they are, so "(5)" gains nothing, and an empty message stays empty.
void TApplicationTest::failureText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letter") << QStringLiteral("Disk full") << QStringLiteral("Disk full.");
    QTest::newRow("digit") << QStringLiteral("Error 5") << QStringLiteral("Error 5.");
    QTest::newRow("letter outside ASCII")
        << QStringLiteral("Zeile kann nicht eingef\u00fcgt werden \u00fc")
        << QStringLiteral("Zeile kann nicht eingef\u00fcgt werden \u00fc.");
    QTest::newRow("slash comes after the full stop")
        << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("full stop") << QStringLiteral("Done.") << QStringLiteral("Done.");
    QTest::newRow("exclamation mark") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
    QTest::newRow("closing parenthesis") << QStringLiteral("(5)") << QStringLiteral("(5)");
    QTest::newRow("space") << QStringLiteral("end ") << QStringLiteral("end ");
    QTest::newRow("empty") << QString() << QString();
}

void TApplicationTest::failureText() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(FailureText(message), expected);
}

void TApplicationTest::uncaughtFailureShowsErrorBox_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::newRow("event sent to a handler")
        << QStringLiteral("send") << QStringLiteral("Zeile kann nicht eingef\u00fcgt werden.");
    QTest::newRow("call queued in the loop")
        << QStringLiteral("queue") << QStringLiteral("Out of memory.");
    QTest::newRow("failure of another kind")
        << QStringLiteral("other") << QStringLiteral("Unknown failure.");
}

// The answer is set up before anything fails, because the box has to be checked and closed while
// it is still open. Its checks run inside the callback, where a failed QVERIFY leaves the callback
// alone and not this function.
void TApplicationTest::uncaughtFailureShowsErrorBox() {
    QFETCH(QString, how);
    QFETCH(QString, text);
    TModalAnswer answer([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Wexlin"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->accept();
    });
    TFailingObject failing;
    if (how == QStringLiteral("send")) {
        QEvent event(QEvent::User);
        // An event whose handler threw has to come back as not handled, hence the false.
        QVERIFY(!QCoreApplication::sendEvent(&failing, &event));
    } else if (how == QStringLiteral("queue")) {
        // A queued call does not run here: it waits for the event loop that QTRY_VERIFY spins
        // below, so this failure comes out of the loop and not out of a direct call.
        QMetaObject::invokeMethod(
            &failing, [] { throw std::runtime_error("Out of memory"); }, Qt::QueuedConnection);
    } else {
        // An int carries no message to show, which is why this row expects the fixed text.
        QMetaObject::invokeMethod(
            &failing, [] { throw 42; }, Qt::QueuedConnection);
    }
    QTRY_VERIFY(answer.Answered());
    // The loop goes on: later events are handled as before.
    bool handled = false;
    QMetaObject::invokeMethod(
        &failing, [&] { handled = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(handled);
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Wexlin"));
}

void TApplicationTest::qtTextsInGerman() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Yes);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    // The ampersand that marks a button's shortcut letter is no part of the word and is taken out
    // before comparing.
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Ja"));
}

int main(int argc, char** argv) {
    // The test object exists before the application object, which RunGuiTests makes, so its
    // constructor must not touch widgets.
    TApplicationTest tests;
    return RunGuiTests(argc, argv, tests);
}

#include "unApplicationTest.moc"
