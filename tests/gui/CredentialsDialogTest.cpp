/*
 * Tests TfmAuthorization, the dialog that asks for a user name and password for a realm and an
 * address. Each test builds the dialog on the stack with no parent. It finds the line edits by
 * accessible name through Named and types into them with QTest. It then checks result(), the typed
 * values, or the countdown through CountingDown() and Step(). An untouched dialog counts down and
 * rejects itself when the count wraps, and typing into either field stops the count.
 */
#include "gui/CredentialsDialog.h"

#include "Named.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace glimar::gui;
using glimar::test::Named;
using namespace std::chrono_literals;

class CredentialsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void ShowsTheRealmAndTheUrl() {
        // The labels named "Realm" and "URL" show the two constructor strings unchanged, and the
        // password field hides what is typed.
        TfmAuthorization prompt("Members", "http://h/private/", nullptr);
        QCOMPARE(prompt.windowTitle(), QString("Authorization required"));
        QCOMPARE(Named<QLabel>(&prompt, "Realm")->text(), QString("Members"));
        QCOMPARE(Named<QLabel>(&prompt, "URL")->text(), QString("http://h/private/"));
        QCOMPARE(Named<QLineEdit>(&prompt, "Password")->echoMode(), QLineEdit::Password);
    }

    void EnterAnswersWithWhatWasTyped() {
        // With a one-hour countdown, a rejection by timeout cannot arrive before the typed answer.
        TfmAuthorization prompt("r", "http://h/", nullptr, 1h);
        prompt.open();
        // Key clicks reach the focused field only once the dialog is the active window.
        QVERIFY(QTest::qWaitForWindowActive(&prompt));
        QTest::keyClicks(Named<QLineEdit>(&prompt, "Username"), "ann");
        QTest::keyClicks(Named<QLineEdit>(&prompt, "Password"), "pw");
        QTest::keyClick(Named<QLineEdit>(&prompt, "Password"), Qt::Key_Return);
        // The dialog hides through the event loop, which QTRY runs while it polls for up to 5000
        // ms.
        QTRY_VERIFY_WITH_TIMEOUT(prompt.isHidden(), 5000);
        QCOMPARE(prompt.result(), int(QDialog::Accepted));
        QCOMPARE(prompt.UserName(), QString("ann"));
        QCOMPARE(prompt.Password(), QString("pw"));
    }

    void EscapeCancels() {
        TfmAuthorization prompt("r", "http://h/", nullptr, 1h);
        prompt.open();
        QVERIFY(QTest::qWaitForWindowActive(&prompt));
        // Escape pressed in a field rejects the whole dialog.
        QTest::keyClick(Named<QLineEdit>(&prompt, "Username"), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(prompt.isHidden(), 5000);
        QCOMPARE(prompt.result(), int(QDialog::Rejected));
    }

    void CancelsItselfWhenTheBarWraps() {
        // A 1 ms countdown wraps almost at once; the spy records the finished signal and its
        // result argument.
        TfmAuthorization prompt("r", "http://h/", nullptr, 1ms);
        QSignalSpy finished(&prompt, &QDialog::finished);
        prompt.open();
        // The countdown already runs when open() returns, before any event is processed.
        QVERIFY(prompt.CountingDown());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // The first argument of the first finished signal is the result code.
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        // After the wrap, the step is back at 0 and the count has stopped.
        QCOMPARE(prompt.Step(), 0);
        QVERIFY(!prompt.CountingDown());
    }

    void TypingStopsTheCountdown() {
        // Each field gets a fresh dialog, so stopping the count in one case cannot carry into the
        // other.
        for (const char* field : {"Username", "Password"}) {
            TfmAuthorization prompt("r", "http://h/", nullptr, 20ms);
            prompt.open();
            QVERIFY(QTest::qWaitForWindowActive(&prompt));
            // The test waits until the count has advanced, so typing is shown to stop a countdown
            // already under way.
            QTRY_VERIFY_WITH_TIMEOUT(prompt.Step() > 0, 5000);
            QTest::keyClicks(Named<QLineEdit>(&prompt, field), "a");
            // The field name is the failure message, so a failure says which field it was.
            QVERIFY2(!prompt.CountingDown(), field);
            // The prompt now waits for the answer however long the user takes.
            QTest::keyClick(Named<QLineEdit>(&prompt, field), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(prompt.isHidden(), 5000);
            QCOMPARE(prompt.result(), int(QDialog::Accepted));
        }
    }
};

// QTEST_MAIN supplies main, which runs every private slot in turn.
QTEST_MAIN(CredentialsDialogTest)
#include "CredentialsDialogTest.moc"
