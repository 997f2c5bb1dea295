/*
 * Drives the update download window through one interactive update check against a local static
 * site whose update file answers 404. The updater runs on a Qt message pump; the window listens to
 * it and appears as soon as the check starts. The window shows a German abort button and status
 * while the request runs, then an error status and an OK button. Clicking OK hides the window and
 * closes the updater's progress.
 */
#include "gui/UpdateWindow.h"

#include "Named.h"
#include "app/QtMessagePump.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace glimar;
using glimar::test::Named;

class UpdateWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The window follows an interactive check: its steps, the abort button while the request
    // runs, then "OK", which closes it.
    void ShowsTheRequestAndClosesWithOK() {
        test::TempHome home;
        test::StaticSite site;
        // The only file the site serves answers 404, so the check must end in an error.
        site.Add("/updates/httpglimar-1.0.ize", {.Status = 404, .Body = "gone"});
        app::TQtMessagePump pump;
        app::TUpdaterSetup setup;
        setup.UpdateHost = site.Url("/updates/");
        setup.Version = "1.0";
        setup.UpdateFile = "httpglimar-?.ize";
        setup.UpdateFolder = home.Path() / "Updates";
        // The updater runs its request on the pump's loop, which the Qt event loop drives while
        // QTRY_ waits below.
        app::TProgUpdater updater(pump.Loop(), setup);
        std::vector<std::string> errors;
        updater.OnError = [&](const std::string& line, bool) { errors.push_back(line); };
        QWidget main;
        // The window is parented to a main widget but stays hidden until the updater starts a
        // check.
        gui::TfmUpdateDownload window(updater, &main);
        QVERIFY(!window.isVisible());

        // An interactive check (true) must open the window at once, non-modal, while the request
        // is still running.
        QVERIFY(updater.CheckForUpdate(true));
        QVERIFY(window.isVisible());
        QVERIFY(!window.isModal());
        QCOMPARE(window.windowTitle(), QString("Update Download"));
        QVERIFY(Named<QPushButton>(&window, "Abbrechen"));
        QCOMPARE(Named<QLabel>(&window, "Status")->text(), QString("Verbinde mit Server"));

        // Spins the event loop for up to 30 seconds until the request has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!updater.Busy(), 30000);
        QCOMPARE(Named<QLabel>(&window, "Status")->text(), QString("Fehler: 404 Not Found"));
        // The 404 must reach OnError exactly once.
        QCOMPARE(errors.size(), size_t(1));
        QPushButton* ok = Named<QPushButton>(&window, "OK");
        QVERIFY(ok);
        ok->click();
        QVERIFY(!window.isVisible());
        // OK both hides the window and closes the updater's progress state.
        QVERIFY(!updater.Progress().Open);
    }
};

QTEST_MAIN(UpdateWindowTest)
#include "UpdateWindowTest.moc"
