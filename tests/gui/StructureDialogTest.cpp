/*
 * Tests TSelectForm, the file selection dialog over an app::TStructureSelection built from a
 * project's links. The dialog loads its tree asynchronously, so each test waits for Loaded before
 * using it. Checks in the tree mark selection nodes, OK accepts them, and a separate call to Apply
 * writes the marks into each link's ForceDownload flag; cancel leaves every node unmarked. The
 * first test also covers folder checks spreading downward and the name mask, which only adds
 * checks.
 */
#include "gui/StructureDialog.h"

#include "Named.h"
#include "app/StructureSelection.h"
#include "project/Types.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace glimar;
using namespace glimar::gui;
using glimar::test::Named;

namespace {

// Every link is 2048 bytes on the same server, so sizes in the tree sum predictably; the returned
// pointer stays owned by the project's link list.
TDownloadLink* AddLink(TDownloadProject& project, const std::string& path, bool forced = false,
                       TURLScheme kind = usHttp) {
    auto link = std::make_unique<TDownloadLink>(&project);
    link->SetServer("http://h.test/");
    link->Path = path;
    link->URLKind = kind;
    link->ForceDownload = forced;
    link->Size = 2048;
    TDownloadLink* added = link.get();
    project.Links.Add(std::move(link));
    return added;
}

QTreeWidgetItem* Item(QTreeWidget* tree, const QString& name) {
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    // Zero matches or more than one both give null, so a duplicated name fails as surely as a
    // missing one.
    return found.size() == 1 ? found.front() : nullptr;
}

} // namespace

class StructureDialogTest : public QObject {
    Q_OBJECT
private slots:
    void ShowsTheStructureAndOkMakesTheMarksTheForcedFlags() {
        TDownloadProject project;
        TDownloadLink* page = AddLink(project, "docs/a.html");
        TDownloadLink* x = AddLink(project, "files/x.zip", true);
        TDownloadLink* y = AddLink(project, "files/y.zip");
        TDownloadLink* z = AddLink(project, "files/sub/Z.ZIP");
        // A mailto link belongs to no server path and is left out of the tree.
        AddLink(project, "mail@h.test", false, usMailto);
        app::TStructureSelection selection(project);
        TSelectForm dialog(selection);
        QCOMPARE(dialog.windowTitle(), QString("Auswahl der Dateien"));
        dialog.open();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.Loaded(), 5000);
        auto* tree = Named<QTreeWidget>(&dialog, "Structure");
        QVERIFY(tree);
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("h.test"));
        // Four HTTP links of 2048 bytes make 4 × 2048 / 1024 = "8.00 KB"; the mailto link is not
        // counted.
        QCOMPARE(tree->topLevelItem(0)->text(1), QString("8.00 KB"));
        QVERIFY(Item(tree, "x.zip"));
        QCOMPARE(Item(tree, "x.zip")->checkState(0), Qt::Checked);
        QCOMPARE(Item(tree, "y.zip")->checkState(0), Qt::Unchecked);
        // "files" holds the forced x.zip and the unforced y.zip, so it is partly checked.
        QCOMPARE(Item(tree, "files")->checkState(0), Qt::PartiallyChecked);
        QVERIFY(!Item(tree, "mail@h.test"));

        // A folder's mark goes to everything below it.
        Item(tree, "files")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(Item(tree, "x.zip")->checkState(0), Qt::Unchecked);
        Item(tree, "sub")->setCheckState(0, Qt::Checked);
        QCOMPARE(Item(tree, "Z.ZIP")->checkState(0), Qt::Checked);

        // The mask checks by name and never unchecks.
        auto* mask = Named<QLineEdit>(&dialog, "Maske (z.B. *.zip oder te?s*d.exe)");
        auto* caseSensitive = Named<QCheckBox>(&dialog, "Groß-/Kleinschreibung");
        QVERIFY(mask && caseSensitive);
        caseSensitive->setChecked(true);
        // With case sensitivity on, "y.ZIP" does not match "y.zip", so the first apply checks
        // nothing.
        mask->setText("y.ZIP");
        QTest::mouseClick(Named<QPushButton>(&dialog, "Übernehmen"), Qt::LeftButton);
        QCOMPARE(Item(tree, "y.zip")->checkState(0), Qt::Unchecked);
        caseSensitive->setChecked(false);
        QTest::mouseClick(Named<QPushButton>(&dialog, "Übernehmen"), Qt::LeftButton);
        QCOMPARE(Item(tree, "y.zip")->checkState(0), Qt::Checked);
        // Z.ZIP stays checked after an apply, as the mask never clears a check.
        QCOMPARE(Item(tree, "Z.ZIP")->checkState(0), Qt::Checked);

        QTest::mouseClick(Named<QPushButton>(&dialog, "OK"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isHidden(), 5000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Accepting the dialog alone does not set the flags; Apply writes each node's mark into
        // its link's ForceDownload.
        selection.Apply();
        QVERIFY(!page->ForceDownload);
        // x.zip started forced but was cleared by unchecking its folder.
        QVERIFY(!x->ForceDownload);
        QVERIFY(y->ForceDownload);
        QVERIFY(z->ForceDownload);
    }

    void CancelLeavesTheSelectionAsBuilt() {
        TDownloadProject project;
        TDownloadLink* y = AddLink(project, "files/y.zip");
        app::TStructureSelection selection(project);
        TSelectForm dialog(selection);
        dialog.open();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.Loaded(), 5000);
        auto* tree = Named<QTreeWidget>(&dialog, "Structure");
        Item(tree, "y.zip")->setCheckState(0, Qt::Checked);
        QTest::mouseClick(Named<QPushButton>(&dialog, "Cancel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isHidden(), 5000);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        bool marked = false;
        // No node may stay checked, so the check made before cancel was not kept.
        selection.ForEach([&](app::TSelectionNode& node) { marked = marked || node.Checked; });
        QVERIFY(!marked);
        QVERIFY(!y->ForceDownload);
    }
};

QTEST_MAIN(StructureDialogTest)
#include "StructureDialogTest.moc"
