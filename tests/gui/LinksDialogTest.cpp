/*
 * Tests TfmSelectFilesFromList, the dialog that lists link rows of address, level and check mark.
 * SomeRows builds three unchecked rows. Checked reads dialog.Rows() back as one 'x' or '-' per
 * row, and Click presses a button found by accessible name. A wildcard mask, applied with the
 * "Übernehmen" button or with Return, checks the rows whose addresses match. A check box decides
 * whether case counts, and the mask never unchecks a row. "Select All" checks every row and keeps
 * the dialog open, OK accepts it and Cancel rejects it.
 */
#include "gui/LinksDialog.h"

#include "Named.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace glimar::gui;
using glimar::app::TLinkRow;
using glimar::test::Named;

namespace {

// The second row has an upper-case extension and level 2, so the mask tests can tell
// case-sensitive matching from case-insensitive matching.
std::vector<TLinkRow> SomeRows() {
    return {
        {"http://h/a.html", 1, false}, {"http://h/b.ZIP", 2, false}, {"http://h/c.zip", 1, false}};
}

QString Checked(const TfmSelectFilesFromList& dialog) {
    QString marks;
    for (const TLinkRow& row : dialog.Rows())
        marks += row.Checked ? 'x' : '-';
    return marks;
}

void Click(QWidget* root, const QString& name) {
    auto* button = Named<QAbstractButton>(root, name);
    // When the button is missing, QVERIFY2 records the name as the failure and returns from Click
    // without clicking.
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class LinksDialogTest : public QObject {
    Q_OBJECT
private slots:
    void ShowsTheRowsUncheckedWithTheirLevels() {
        TfmSelectFilesFromList dialog("Links of http://h/", SomeRows());
        QCOMPARE(dialog.windowTitle(), QString("Links of http://h/"));
        auto* list = Named<QTreeWidget>(&dialog, "Links");
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(1)->text(0), QString("http://h/b.ZIP"));
        // Column 1 shows the level as text.
        QCOMPARE(list->topLevelItem(1)->text(1), QString("2"));
        QCOMPARE(Checked(dialog), QString("---"));
        QVERIFY(Named<QLineEdit>(&dialog, "Maske (z.B. *.zip oder te?s*d.exe)"));
        QVERIFY(Named<QCheckBox>(&dialog, "Groß-/Kleinschreibung"));
        for (const char* name : {"Übernehmen", "Select All", "OK", "Cancel"})
            QVERIFY2(Named<QPushButton>(&dialog, name), name);
    }

    void TheMaskChecksMatchingRowsAndNeverUnchecks() {
        TfmSelectFilesFromList dialog("Links of http://h/", SomeRows());
        auto* mask = Named<QLineEdit>(&dialog, "Maske (z.B. *.zip oder te?s*d.exe)");
        auto* caseSensitive = Named<QCheckBox>(&dialog, "Groß-/Kleinschreibung");
        QVERIFY(mask && caseSensitive);
        // With case counting, "*.zip" matches only c.zip, not b.ZIP.
        caseSensitive->setChecked(true);
        mask->setText("*.zip");
        Click(&dialog, "Übernehmen");
        QCOMPARE(Checked(dialog), QString("--x"));
        // Without case, the same mask also matches b.ZIP, and c.zip stays checked.
        caseSensitive->setChecked(false);
        Click(&dialog, "Übernehmen");
        QCOMPARE(Checked(dialog), QString("-xx"));
        // A mask that matches none of the checked rows leaves them checked.
        mask->setText("*a.htm?");
        // "*a.htm?" matches a.html, since ? takes the final 'l', so all three rows end checked.
        Click(&dialog, "Übernehmen");
        QCOMPARE(Checked(dialog), QString("xxx"));
        // Rows() follows a check mark cleared in the tree itself; "*.gif" then matches nothing, so
        // row 2 stays unchecked.
        Named<QTreeWidget>(&dialog, "Links")->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        mask->setText("*.gif");
        Click(&dialog, "Übernehmen");
        QCOMPARE(Checked(dialog), QString("xx-"));
    }

    void SelectAllAndOk() {
        TfmSelectFilesFromList dialog("Links of http://h/", SomeRows());
        dialog.open();
        // Mouse clicks need the dialog exposed on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Click(&dialog, "Select All");
        QCOMPARE(Checked(dialog), QString("xxx"));
        QVERIFY2(dialog.isVisible(), "Select All does not close");
        Click(&dialog, "OK");
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isHidden(), 5000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void EnterInTheMaskAppliesItAndCancelRejects() {
        TfmSelectFilesFromList dialog("Links of http://h/", SomeRows());
        dialog.open();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* mask = Named<QLineEdit>(&dialog, "Maske (z.B. *.zip oder te?s*d.exe)");
        mask->setFocus();
        QTest::keyClicks(mask, "*.html");
        // Return in the mask field applies the mask instead of accepting the dialog; "*.html"
        // matches only a.html.
        QTest::keyClick(mask, Qt::Key_Return);
        QCOMPARE(Checked(dialog), QString("x--"));
        QVERIFY(dialog.isVisible());
        Click(&dialog, "Cancel");
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isHidden(), 5000);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

// QTEST_MAIN supplies main, which runs every private slot in turn.
QTEST_MAIN(LinksDialogTest)
#include "LinksDialogTest.moc"
