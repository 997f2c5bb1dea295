/*
 * Tests the project statistics dialog, which shows counters from a TDownloadProject in labels
 * found by their captions. The first test checks the formatting of each counter, then presses the
 * reset button on the open dialog and checks that the project's counters and the labels are
 * cleared while RunSize and the dialog itself remain. The second checks the layout: values start
 * at least 30 pixels right of the widest caption and are wide enough to show in full.
 */
#include "gui/StatisticsDialog.h"

#include "Named.h"
#include "project/Types.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace glimar::gui;
using glimar::TDownloadProject;
using glimar::test::Named;

namespace {

QString Value(QWidget* dialog, const QString& field) {
    auto* label = Named<QLabel>(dialog, field);
    // A missing label yields "<no field>" text rather than a null pointer, so QCOMPARE prints
    // which field was absent.
    return label ? label->text() : QString("<no %1>").arg(field);
}

} // namespace

class StatisticsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void ShowsTheCountersAndResetClearsAndRedrawsThem() {
        TDownloadProject project;
        project.AverageCPS = 1536;
        project.PeekCPS = 102400;
        project.FileCount = 7;
        project.FilteredOutCount = 2;
        project.DownloadedCount = 5;
        project.ProjectSize = 2048;
        project.RunSize = 99;
        TfmProjectInformation dialog(project);
        QCOMPARE(dialog.windowTitle(), QString(" Statistik zum Projekt"));
        // Rates are shown in KB per second: 1536 / 1024 = 1.5, and the peak 102400 / 1024 = 100.
        QCOMPARE(Value(&dialog, "Durchschnittliche Übertragungsrate"), QString("1.5"));
        QCOMPARE(Value(&dialog, "Übertragungsraten Spitze"), QString("100"));
        QCOMPARE(Value(&dialog, "Dateien insgesamt"), QString("7"));
        QCOMPARE(Value(&dialog, "Herausgefilterte Dateien"), QString("2"));
        QCOMPARE(Value(&dialog, "Heruntergeladene Dateien"), QString("5"));
        QCOMPARE(Value(&dialog, "Letzte Download-Dauer"), QString("00:00:00"));
        // ProjectSize 2048 bytes shows as 2048 / 1024 = "2.00 KB".
        QCOMPARE(Value(&dialog, "Heruntergeladene KBs"), QString("2.00 KB"));
        // Captions are separate labels ending in a colon; the value labels are named without it.
        QVERIFY(Named<QLabel>(&dialog, "Dateien insgesamt:"));
        QVERIFY(!dialog.WasReset());

        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* reset = Named<QPushButton>(&dialog, "Zurücksetzen");
        QVERIFY(reset);
        QTest::mouseClick(reset, Qt::LeftButton);
        QVERIFY(dialog.WasReset());
        // Reset keeps the dialog open and redraws the labels from the cleared project.
        QVERIFY(dialog.isVisible());
        QCOMPARE(project.FileCount, 0);
        // RunSize is left at 99, so reset does not clear every counter.
        QCOMPARE(project.RunSize, int64_t{99});
        QCOMPARE(Value(&dialog, "Dateien insgesamt"), QString("0"));
        QCOMPARE(Value(&dialog, "Übertragungsraten Spitze"), QString("0"));
        QCOMPARE(Value(&dialog, "Heruntergeladene KBs"), QString("0.00 KB"));

        QTest::mouseClick(Named<QPushButton>(&dialog, "OK"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isHidden(), 5000);
    }

    void ValuesStartThirtyPixelsRightOfTheWidestCaption() {
        TDownloadProject project;
        // 2^40 bytes makes the size value long, which tests that its label is wide enough.
        project.ProjectSize = int64_t{1} << 40;
        TfmProjectInformation dialog(project);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        int captionsEnd = 0;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text().endsWith(':'))
                captionsEnd = std::max(captionsEnd, label->geometry().right());
        auto* value = Named<QLabel>(&dialog, "Heruntergeladene KBs");
        QVERIFY(value);
        QVERIFY2(value->geometry().left() >= captionsEnd + 30,
                 qPrintable(QString("%1 %2").arg(value->geometry().left()).arg(captionsEnd)));
        // The whole value is visible.
        QVERIFY(value->width() >= value->sizeHint().width());
    }
};

QTEST_MAIN(StatisticsDialogTest)
#include "StatisticsDialogTest.moc"
