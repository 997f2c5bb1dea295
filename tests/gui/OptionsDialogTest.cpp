/*
 * Drives the project options dialog through its own widgets, found by accessible name, and checks
 * what reaches the project and its files. Each test builds an OptionsTree data home, wraps a
 * project or template node in TProjectOptions and opens a TOptionsForm over it with a rule UI and
 * recording or scripted dialogs. OK must write the values back, while Cancel must leave the
 * project and its files as they were. Many controls are found by German captions, so the tests
 * also pin the wording the form shows. The last test loads each shipped language file and requires
 * text for every tagged control.
 */
#include "gui/OptionsDialog.h"

#include "Named.h"
#include "gui/RuleEditor.h"
#include "gui/Translation.h"
#include "platform/Paths.h"
#include "services/LangLoader.h"
#include "support/OptionsTree.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

using namespace glimar;
using namespace glimar::gui;
using glimar::test::Named;
using glimar::test::OptionsTree;

namespace {

// Every control away from its default, the numbers at the ends of their fields, and only
// what the windows can show (a server scope, names without blanks).
app::TProjectOptionValues Changed() {
    app::TProjectOptionValues v = test::ChangedOptionValues();
    v.Scope = scServer;
    // The exclude list holds a duplicate and an upper-case dotted entry. The round trip in the
    // first test compares for equality, so it proves the dialog stores the list as given, with
    // nothing merged or normalised.
    v.ExcludeList = {"zip", "zip", ".EXE"};
    v.MinFileSize = 100;
    v.JavaScriptMode = jsIgnore;
    return v;
}

// No rule dialog is expected unless a test sets one up.
struct NoRuleUI : TWidgetRuleUI {
    NoRuleUI() {
        // Exec takes the place of running the dialog modally. It logs the dialog's object name and
        // rejects, so a stray rule dialog shows up in the test output instead of blocking the run.
        Exec = [](QDialog& dialog) {
            qWarning("unexpected dialog %s", qPrintable(dialog.objectName()));
            return int(QDialog::Rejected);
        };
    }
};

} // namespace

// The options form of a new project on its politeness page; the file chooser answers
// `chosen` and keeps the start it was offered.
struct PolitenessForm {
    // Member order matters: options is built from t and dialogs, and form from options and ui.
    // These fields must stay declared before the ones that use them.
    OptionsTree t;
    test::RecordingDialogs dialogs;
    NoRuleUI ui;
    app::TProjectOptions options{t.tree, *t.project, "", dialogs, nullptr};
    TOptionsForm form{options, ui};
    // The start text the chooser was called with, so a test can check that the dialog offers the
    // field's current contents.
    QString offered;

    explicit PolitenessForm(QString chosen) {
        // Stands in for a file dialog: it records the start it is given and always answers the
        // fixed path, so no window opens.
        form.SetFileChooser([this, chosen](const QString& start) -> std::optional<QString> {
            offered = start;
            return chosen;
        });
        // Shown, so that visibility checks and clicks act as they would on a real window.
        form.show();
    }
};

class OptionsDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The user sets every control; OK stores them, a reopened dialog shows them again.
    void EveryControlGoesThroughOkAndComesBack() {
        OptionsTree t;
        test::RecordingDialogs dialogs;
        NoRuleUI ui;
        {
            // Options and form live only inside this block. They are gone before the project is
            // read back, so the second dialog below starts from the stored project alone.
            app::TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
            TOptionsForm form(options, ui);
            // Guards the test: if the new project already held these values, the round trip would
            // prove nothing.
            QVERIFY(options.Values != Changed());
            form.LoadControls(Changed());
            form.accept();
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        // Accepting clears the new-project flag.
        QCOMPARE(t.Project().IsNew, false);
        QCOMPARE(app::OptionValuesOf(t.Project()), Changed());
        app::TProjectOptions again(t.tree, *t.project, "", dialogs, nullptr);
        TOptionsForm form(again, ui);
        app::TProjectOptionValues shown;
        // StoreControls reads the widgets into shown, so this compares what the reopened form
        // displays.
        form.StoreControls(shown);
        QCOMPARE(shown, Changed());
        // No warning or question may have been asked on the way.
        QVERIFY(dialogs.Asked.empty());
    }

    // Controls found by their names, as a user finds them.
    void NamedControlsEditTheirOptions() {
        OptionsTree t;
        test::RecordingDialogs dialogs;
        NoRuleUI ui;
        app::TProjectOptions options(t.tree, *t.project, "http://preset/", dialogs, nullptr);
        TOptionsForm form(options, ui);
        form.show();
        // The preset URL handed to TProjectOptions fills the URL field of the new project.
        QCOMPARE(Named<QLineEdit>(&form, "URL")->text(), QString("http://preset/"));
        auto* user = Named<QLineEdit>(&form, "Username");
        auto* use = Named<QCheckBox>(&form, "Use Username / Password");
        QVERIFY(user && use);
        // The username field stays disabled until the authentication box is ticked.
        QVERIFY(!user->isEnabled());
        use->click();
        QVERIFY(user->isEnabled());
        QTest::keyClicks(user, "bob");

        QVERIFY(form.ShowPage("Project Mode"));
        // This choice is only enabled once the mirror mode radio has been clicked.
        auto* skip = Named<QRadioButton>(&form, "Links mit ungültigen Zeichen nicht verfolgen");
        QVERIFY(skip && !skip->isEnabled());
        Named<QRadioButton>(&form, "Spiegeln (Es werden keine Dateien modifiziert)")->click();
        QVERIFY(skip->isEnabled());
        skip->click();

        QVERIFY(form.ShowPage("Limits"));
        auto* levels = Named<QSpinBox>(&form, "Maximal Ebenen herunterladen");
        auto* size = Named<QSpinBox>(&form, "Maximal KB herunterladen");
        QVERIFY(levels && size);
        // QSpinBox clamps to its maximum, so the stored level count is expected to be 32767.
        levels->setValue(40000); // beyond the field
        size->setValue(12);

        QVERIFY(form.ShowPage("File Extensions"));
        auto* entry = Named<QLineEdit>(&form, "Hinzufügen");
        auto* add = Named<QPushButton>(&form, "Hinzufügen");
        auto* remove = Named<QPushButton>(&form, "Entfernen");
        auto* list = Named<QListWidget>(&form, "Dateien mit folgender Erweiterung nicht laden");
        QVERIFY(entry && add && remove && list);
        // Add needs text in the entry and Remove needs a selected row, so both start disabled.
        QVERIFY(!add->isEnabled());
        QVERIFY(!remove->isEnabled());
        QTest::keyClicks(entry, "zip");
        QVERIFY(add->isEnabled());
        add->click();
        // Adding empties the entry, ready for the next extension.
        QVERIFY(entry->text().isEmpty());
        // Row 1 is removed. The expected list afterwards still holds "zip" twice, so the list
        // keeps duplicate entries.
        list->setCurrentRow(1);
        QVERIFY(remove->isEnabled());
        remove->click();

        form.accept();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        const TDownloadProject& p = t.Project();
        QCOMPARE(p.URL, std::string("http://preset/"));
        QCOMPARE(p.UserName, std::string("bob"));
        QVERIFY(p.UseAuthentication);
        QCOMPARE(p.ProjectMode, pmMirror);
        // Clicking the skip choice is expected to leave the mirroring mode at zero.
        QCOMPARE(int(p.MirroringMode), 0);
        QCOMPARE(p.MaxLevelCount, 32767);
        QCOMPARE(p.MaxProjSize, 12);
        QCOMPARE(p.ExcludeList, (std::vector<std::string>{"zip", "zip"}));
    }

    // The politeness page as a user fills it: the cookies file chosen with Browse.
    void ThePolitenessPageChoosesACookiesFile() {
        // The chooser answers this path whatever start it is given.
        PolitenessForm page("/home/anna/cookies.txt");
        OptionsTree& t = page.t;
        TOptionsForm& form = page.form;
        const QString& offered = page.offered;
        QVERIFY(form.ShowPage("Politeness"));
        auto* robots = Named<QCheckBox>(&form, "robots.txt beachten");
        QVERIFY(robots && robots->isChecked());
        robots->click();
        // The speed is entered in KB per second, but the project stores bytes: 64 becomes 64 *
        // 1024 = 65536, as checked below.
        Named<QSpinBox>(&form, "Höchstens KB pro Sekunde laden (0 = unbegrenzt)")->setValue(64);
        auto* file = Named<QLineEdit>(&form, "Cookie-Datei (cookies.txt)");
        QVERIFY(file);
        // Text already in the field becomes the start offered to the chooser, which is checked
        // after the click.
        file->setText("/tmp/old.txt");
        Named<QPushButton>(&form, "Cookie-Datei wählen...")->click();
        QCOMPARE(offered, QString("/tmp/old.txt"));
        QVERIFY(form.ShowPage("Links"));
        // Only this links box is clicked, so it is the only links option changed on that page.
        Named<QCheckBox>(&form, "Links auf nicht geladene Dateien zeigen auf ihre Webadresse")
            ->click();
        form.accept();
        const TDownloadProject& p = t.Project();
        QVERIFY(!p.HonourRobots);
        QCOMPARE(p.RateLimit, 64 * 1024);
        QCOMPARE(p.CookiesFile, std::string("/home/anna/cookies.txt"));
        QVERIFY(p.LinkMissingToWeb);
        // ModernLinks is never clicked here, yet it is expected to be set after OK.
        QVERIFY(p.ModernLinks);
    }

    // Certificates are checked by default; the authorities file is chosen beside the box.
    void ThePolitenessPageSetsHowCertificatesAreChecked() {
        PolitenessForm page("/etc/company/authorities.pem");
        OptionsTree& t = page.t;
        TOptionsForm& form = page.form;
        const QString& offered = page.offered;
        QVERIFY(form.ShowPage("Politeness"));
        auto* check = Named<QCheckBox>(&form, "Zertifikate prüfen (https)");
        QVERIFY(check && check->isChecked());
        auto* file = Named<QLineEdit>(
            &form, "Weitere Zertifizierungsstellen (PEM-Datei, leer: nur die des Systems)");
        // A new project starts with an empty authorities field, meaning only the system's
        // authorities are used.
        QVERIFY(file && file->text().isEmpty());
        file->setText("/tmp/old.pem");
        Named<QPushButton>(&form, "Zertifizierungsstellen-Datei wählen...")->click();
        QCOMPARE(offered, QString("/tmp/old.pem"));
        // The chosen path replaces the field text at once, before OK is pressed.
        QCOMPARE(file->text(), QString("/etc/company/authorities.pem"));
        check->click();
        form.accept();
        QVERIFY(!t.Project().CheckCertificates);
        QCOMPARE(t.Project().CaCertificateFile, std::string("/etc/company/authorities.pem"));
        // Choosing the authorities file must leave the cookies file empty.
        QCOMPARE(t.Project().CookiesFile, std::string());
    }

    // Cancel comes after changed values have been loaded and a rule added. The project in memory,
    // its rules file and the other project files must all be as before.
    void CancelLeavesTheProjectAndItsFilesAsTheyWere() {
        OptionsTree t;
        t.Project().IsNew = false;
        t.Project().URL = "http://a/";
        {
            // A rules file with one rule is written first, so the comparison after Cancel has real
            // content.
            THTTPGlimarRules rules;
            rules.AddRule().Name = "kept";
            rules.SaveToFile(t.File(".prj.rules"));
        }
        const std::string rulesBefore = test::TempHome::ReadFile(t.File(".prj.rules"));
        test::RecordingDialogs dialogs;
        TWidgetRuleUI ui;
        // This UI answers the rule dialog by checking its first list item and accepting, so Add
        // Rule really adds a rule. Any other dialog is rejected.
        ui.Exec = [](QDialog& dialog) {
            if (auto* rule = qobject_cast<TRuleDialog*>(&dialog)) {
                rule->findChildren<QListWidget*>().first()->item(0)->setCheckState(Qt::Checked);
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        };
        {
            app::TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
            TOptionsForm form(options, ui);
            form.LoadControls(Changed());
            QVERIFY(form.ShowPage("Advanced Filters"));
            Named<QPushButton>(&form, "Add Rule")->click();
            // The kept rule plus the newly added one.
            QCOMPARE(form.RuleEditor()->List()->topLevelItemCount(), 2);
            form.reject();
        }
        QCOMPARE(t.Project().URL, std::string("http://a/"));
        // The exclude list that Changed() loaded into the controls never reached the project.
        QCOMPARE(t.Project().ExcludeList, std::vector<std::string>{});
        QCOMPARE(test::TempHome::ReadFile(t.File(".prj.rules")), rulesBefore);
        // Nothing was saved: neither a plugins file nor a project file was written.
        QVERIFY(!std::filesystem::exists(t.File(".prj.plugins")));
        QVERIFY(!std::filesystem::exists(t.File(".prj")));
    }

    void ChangingTheURLOfADownloadedProjectKeepsTheDialogOpenOnCancel() {
        OptionsTree t;
        t.Project().IsNew = false;
        t.Project().URL = "http://a/";
        // A data file beside the project marks it as already downloaded, which makes a URL change
        // ask first.
        t.home.WriteFile("Projects/p.dat", "x");
        test::ScriptedDialogs dialogs;
        // The scripted answer declines the one warning.
        dialogs.Warnings = {false};
        NoRuleUI ui;
        app::TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        TOptionsForm form(options, ui);
        form.show();
        auto* url = Named<QLineEdit>(&form, "URL");
        url->setText("http://b/");
        form.accept();
        // Declining keeps the dialog open with the edited URL and leaves the project's URL
        // untouched.
        QVERIFY(form.isVisible());
        QCOMPARE(url->text(), QString("http://b/"));
        QCOMPARE(t.Project().URL, std::string("http://a/"));
        QCOMPARE(dialogs.Asked.size(), size_t(1));
    }

    void ATemplateShowsNoURLAndNoDestination() {
        OptionsTree t;
        test::RecordingDialogs dialogs;
        NoRuleUI ui;
        // The same page is opened for the project and then for the template. Only the project
        // shows the URL and destination fields, while the login box appears for both.
        for (TProjectNode* node : {t.project, t.templ}) {
            app::TProjectOptions options(t.tree, *node, "", dialogs, nullptr);
            TOptionsForm form(options, ui);
            form.show();
            QVERIFY(form.ShowPage("Start Data"));
            const bool shown = node == t.project;
            QCOMPARE(Named<QLineEdit>(&form, "URL")->isVisible(), shown);
            QCOMPARE(Named<QLineEdit>(&form, "Zielverzeichnis")->isVisible(), shown);
            QVERIFY(Named<QCheckBox>(&form, "Use Username / Password")->isVisible());
        }
    }

    void EveryCaptionHasItsTextInEveryShippedLanguage() {
        OptionsTree t;
        test::RecordingDialogs dialogs;
        NoRuleUI ui;
        app::TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        TOptionsForm form(options, ui);
        int tagged = 0;
        for (const char* file : {"English.lng", "Deutsch.lng"}) {
            TLanguage language((FindBundled("languages") / file).string());
            language.Load();
            QList<QObject*> objects = form.findChildren<QObject*>();
            objects << &form;
            for (QObject* object : objects) {
                // Tag 0 means the object carries no translated caption, so it is skipped.
                const int tag = Tag(object);
                if (tag == 0) continue;
                // Every tag must fall between 2300 and 2599; the failure message names the stray
                // tag.
                QVERIFY2(tag >= 2300 && tag < 2600, qPrintable(QString::number(tag)));
                QVERIFY2(!language.GetString(tag).empty(),
                         qPrintable(QString("%1 lacks %2").arg(file).arg(tag)));
                ++tagged;
            }
            // The page captions 2400 to 2411 are checked directly, whether or not a widget carries
            // them.
            for (int page = 2400; page < 2412; ++page)
                QVERIFY2(!language.GetString(page).empty(),
                         qPrintable(QString("%1 lacks %2").arg(file).arg(page)));
        }
        // Guards against a form whose tags went missing, which would let the loops above pass
        // without checking anything.
        QVERIFY(tagged > 80);
        // Switched to German, the page tree and the captions follow.
        TLanguage german((FindBundled("languages") / "Deutsch.lng").string());
        german.Load();
        // Switches the already built form. Afterwards the authentication box must be found by its
        // German name, and the "Limits" page must still open.
        form.ApplyLanguage(&german);
        QVERIFY(Named<QCheckBox>(&form, "Benutzername / Passwort verwenden"));
        QVERIFY(form.ShowPage("Limits"));
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test.
QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
