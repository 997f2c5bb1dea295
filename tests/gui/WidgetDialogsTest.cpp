/*
 * Tests three small dialog helpers. The first turns the program's "caption|pattern" filter strings
 * into Qt file-dialog filters. The second stores a window's placement and named texts in the data
 * home and reads them back for a window with the same object name. The third is the template
 * chooser, whose OK, "Neu" and "Abbrechen" buttons end the dialog with different results.
 */
#include "gui/WidgetDialogs.h"

#include "Named.h"
#include "gui/Placement.h"
#include "gui/TemplateDialog.h"
#include "support/FileModes.h"
#include "support/TempHome.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace glimar::gui;
using glimar::test::Named;

class WidgetDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Pairs are split at "|" and joined with ";;". A caption that already shows its pattern in
    // parentheses is kept as it is. One without gets its patterns appended in parentheses, with
    // the ";" between patterns turned into blanks. An empty filter gives an empty string.
    void TurnsTheProgramsFilterFormIntoAFileDialogFilter() {
        const struct {
            const char* filter;
            const char* qt;
        } cases[] = {
            {"Log-Files (*.log)|*.log", "Log-Files (*.log)"},
            {"Log-Files (*.log)|*.log|All (*.*)|*.*", "Log-Files (*.log);;All (*.*)"},
            {"Pages|*.htm;*.html", "Pages (*.htm *.html)"},
            {"", ""},
        };
        for (const auto& c : cases)
            QCOMPARE(QtFileFilter(c.filter), QString(c.qt));
    }

    // A window opens where it was left, also in the next program run; the links dialog's
    // mask comes back with it.
    void PlacementAndMaskAreKeptInTheDataHome() {
        // With umask 022 a file would normally be created as 0644, so a mode of 0600 shows the
        // placement file's mode is set on purpose.
        const glimar::test::ScopedUmask umask(022);
        glimar::test::TempHome home;
        QWidget first;
        first.setObjectName("TfmSelectFilesFromList");
        first.setGeometry(40, 50, 333, 222);
        // Placement and stored texts are both kept under the widget's object name.
        SavePlacement(first);
        StoreText(first, "edMask.Text", "*.zip");
        QVERIFY(std::filesystem::exists(home.Path() / "placement.ini"));
        QCOMPARE(glimar::test::ModeText(home.Path() / "placement.ini"), std::string("0600"));

        QWidget again;
        again.setObjectName("TfmSelectFilesFromList");
        // A new widget with the same object name is a later opening of the same window; only its
        // size is compared here.
        RestorePlacement(again);
        QCOMPARE(again.size(), QSize(333, 222));
        QCOMPARE(StoredText(again, "edMask.Text"), QString("*.zip"));
        QWidget other;
        other.setObjectName("TTemplateForm");
        // The stored mask belongs to "TfmSelectFilesFromList" only, so another window name reads
        // an empty text.
        QCOMPARE(StoredText(other, "edMask.Text"), QString());
    }

    // OK takes the selected template and insists on one; "Neu" asks for a new template.
    void TemplateFormAnswersOkNewAndCancel() {
        const QStringList names{"Basic", "Images only"};
        {
            // Position 1 is preselected, so OK accepts with that position.
            TTemplateForm form(names, 1);
            form.open();
            Named<QPushButton>(&form, "OK")->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QCOMPARE(form.SelectedPosition(), 1);
        }
        {
            // -1 means nothing is selected, so OK must refuse.
            TTemplateForm form(names, -1);
            form.open();
            QString shown;
            // The zero timer fires inside the message box's own modal event loop, started by the
            // click below. It reads the warning text and closes the box so that click() can
            // return.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                shown = box->text();
                box->accept();
            });
            Named<QPushButton>(&form, "OK")->click();
            QCOMPARE(shown, QString("Select a Template first!"));
            // After the warning the dialog stays open, neither accepted nor rejected.
            QVERIFY(form.isVisible());
            Named<QPushButton>(&form, "Neu")->click();
            // "Neu" ends the dialog with its own result code, apart from Accepted and Rejected,
            // and hides it.
            QCOMPARE(form.result(), TTemplateForm::NewTemplateResult);
            QVERIFY(!form.isVisible());
        }
        {
            TTemplateForm form(names, 0);
            form.open();
            // Cancel rejects even though a template was preselected.
            Named<QPushButton>(&form, "Abbrechen")->click();
            QCOMPARE(form.result(), int(QDialog::Rejected));
        }
    }
};

QTEST_MAIN(WidgetDialogsTest)
#include "WidgetDialogsTest.moc"
