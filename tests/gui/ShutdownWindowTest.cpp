/*
 * Checks the shutdown progress window and the about box: that the progress window is non-modal,
 * that it clamps its progress to 0 to 100, and that its status text reaches the Status label; and
 * that the about box names the program, shows its version, and shows the licence text or a notice
 * that none is stated.
 */
#include "gui/ShutdownWindow.h"

#include "Named.h"
#include "gui/AboutBox.h"

#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

using namespace glimar::gui;
using glimar::test::Named;

class ShutdownWindowTest : public QObject {
    Q_OBJECT
private slots:
    void FollowsTheShutdownWithoutBlockingTheMainWindow() {
        QWidget main;
        TfmDownloadShutdownProgress window(&main);
        QCOMPARE(window.windowTitle(), QString("Closing Download"));
        window.SetStatusText("Shutdown initiated");
        window.show();
        QVERIFY(!window.isModal());
        // No modal widget is active, so the main window stays usable while the shutdown is
        // followed.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        const struct {
            int percent;
            int shown;
        } cases[] = {{0, 0}, {7, 7}, {100, 100}, {130, 100}, {-4, 0}};
        for (const auto& c : cases) {
            window.SetProgress(c.percent);
            QCOMPARE(window.Progress(), c.shown);
        }
        window.SetStatusText("Cleaning Up");
        QCOMPARE(window.StatusText(), QString("Cleaning Up"));
        QCOMPARE(Named<QLabel>(&window, "Status")->text(), QString("Cleaning Up"));
    }

    void TheAboutBoxNamesTheProgramAndItsVersion() {
        TAboutBox about;
        QCOMPARE(about.windowTitle(), QString("About"));
        QVERIFY(Named<QLabel>(&about, "HTTP Glimar"));
        QVERIFY(Named<QLabel>(&about, QString("Version ") + GLIMAR_VERSION));
    }

    void TheAboutBoxShowsAVersionNumberAndTheLicenceOrThatThereIsNone() {
        TAboutBox about;
        const QLabel* version = about.findChild<QLabel*>("Version");
        QVERIFY(version);
        QVERIFY2(QRegularExpression("^Version \\d+\\.\\d+").match(version->text()).hasMatch(),
                 qPrintable(version->text()));
        const QLabel* licence = Named<QLabel>(&about, "Licence");
        QVERIFY(licence);
        const QString named = GLIMAR_LICENCE;
        // The expected text depends on the build's GLIMAR_LICENCE: empty gives the notice,
        // otherwise "Licence: " followed by that text.
        QCOMPARE(licence->text(), named.isEmpty()
                                      ? QString("No licence has been stated for this program.")
                                      : "Licence: " + named);
    }
};

QTEST_MAIN(ShutdownWindowTest)
#include "ShutdownWindowTest.moc"
