/*
 * Tests TDiagnosticLogWindow, which collects what the global report function passes on. Install()
 * makes the window's Sink() the process-wide report sink, and the test reads the drawn lines back
 * with ShownLines(). Reports can come from any thread; they are drawn later on the GUI thread, so
 * checks poll with QTRY. Reports flagged rfRedirectTrace are not drawn, plain reports leave the
 * window hidden, and an exception shows it. The buttons copy the lines or hand a mail link to the
 * shell opener.
 */
#include "gui/DiagnosticLogWindow.h"

#include "Named.h"
#include "gui/Application.h"
#include "platform/Shell.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <stdexcept>
#include <thread>

using namespace glimar;
using namespace glimar::gui;
using glimar::test::Named;

namespace {

// An event handler that fails the way a command handler can.
class Faulty : public QObject {
public:
    // Only QEvent::User throws; every other event goes to QObject, so the object can still be
    // built and destroyed normally.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("handler failed");
        return QObject::event(event);
    }
};

} // namespace

class DiagnosticLogWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and clears the global sink and shell opener, so no window or lambda
    // from one test is left for the next.
    void cleanup() {
        SetReportSink(nullptr);
        SetShellOpener(nullptr);
    }

    void AReportFromAnotherThreadIsDrawnAndLeavesTheWindowHidden() {
        TDiagnosticLogWindow window;
        window.Install();
        QVERIFY(window.isHidden());
        // The GUI thread waits for the reporting thread without running its loop: a report
        // that waited for the GUI thread would never return here.
        std::thread worker([] {
            report(nullptr, "Error in StartDownload ()");
            report(nullptr, "Redirect: a->b", nullptr, rfRedirectTrace); // dropped
        });
        // Joining first means both reports are issued before polling starts, and the GUI thread
        // runs its loop only inside QTRY.
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(window.ShownLines(), QStringList{"Error in StartDownload ()"},
                                  5000);
        QVERIFY(window.isHidden());
    }

    void AnExceptionShowsTheWindow() {
        TDiagnosticLogWindow window;
        window.Install();
        const std::runtime_error error("Error in ShowAuthForm() ");
        // With an empty message, the shown line is the exception's what() text, trailing space
        // included.
        std::thread([&error] { report(nullptr, "", &error); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
        QCOMPARE(window.ShownLines(), QStringList{"Error in ShowAuthForm() "});
        QCOMPARE(window.windowTitle(), QString("Possible Bug Window"));
        // Named returns null when no child has that name, so this checks that the label exists.
        QVERIFY(Named<QLabel>(&window, "bugs@httpglimar.org"));
    }

    void AnExceptionEscapingAnEventHandlerReachesTheLog() {
        TDiagnosticLogWindow window;
        window.Install();
        Faulty faulty;
        QEvent event(QEvent::User);
        // The exception has to be caught inside sendEvent by the TGlimarApplication built in main
        // and turned into a report.
        QCoreApplication::sendEvent(&faulty, &event); // the program carries on
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
        QCOMPARE(window.ShownLines(), QStringList{"handler failed"});
    }

    void AWindowGoneIsNoLongerTheSink() {
        auto window = std::make_unique<TDiagnosticLogWindow>();
        window->Install();
        // Install() sets the global sink to this window's Sink() pointer.
        QVERIFY(ReportSink() == window->Sink());
        // Destroying the window clears the global sink again.
        window.reset();
        QVERIFY(!ReportSink());
        report(nullptr, "after the window"); // nothing to draw on, nothing happens
    }

    void CopyOfAnEmptyListGivesAnEmptyText() {
        TDiagnosticLogWindow window;
        // The clipboard is preset so that copying an empty list is shown to replace the text with
        // an empty string.
        QGuiApplication::clipboard()->setText("before");
        Named<QPushButton>(&window, "Copy To Clipboard")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        // AppendLine on the sink adds lines directly, with no thread and no report flags involved.
        window.Sink()->AppendLine(nullptr, "one");
        window.Sink()->AppendLine(nullptr, "two");
        Named<QPushButton>(&window, "Copy To Clipboard")->click();
        // Lines are joined by CR LF with no trailing separator: "one" + "\r\n" + "two".
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("one\r\ntwo"));
    }

    void SendAsMailOpensAMailLink() {
        TDiagnosticLogWindow window;
        std::vector<std::string> opened;
        // The opener records each target instead of opening it.
        SetShellOpener([&opened](const std::string& target) { opened.push_back(target); });
        window.Sink()->AppendLine(nullptr, "Error in LoadProjectTree ()");
        Named<QPushButton>(&window, "Send as Mail")->click();
        QCOMPARE(opened.size(), size_t(1));
        QCOMPARE(QString::fromStdString(opened[0]),
                 QString::fromStdString(window.Log().MailLink()));
        // The expected prefix fixes the subject and shows that spaces in the body become %20.
        QVERIFY(opened[0].starts_with("mailto:bugs@httpglimar.org?subject=Bugs&Body=Error%20in"));
    }
};

int main(int argc, char** argv) {
    // main is written out so every test runs under TGlimarApplication, which the event-handler
    // test relies on.
    TGlimarApplication application(argc, argv);
    DiagnosticLogWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DiagnosticLogWindowTest.moc"
