/*
 * Drives the rule list editor, the rule dialog and its condition dialogs through a TWidgetRuleUI
 * whose Exec callback stands in for each modal run, so every dialog is filled in by script and
 * answered Accepted or Rejected without user input. The callback tells dialogs apart by their type
 * and records their object names, which lets a test check which dialogs opened and in what order.
 * Results are read back from the rules file that TProjectOptions::Ok writes, loaded into a fresh
 * THTTPGlimarRules. A third test walks the children of each window under both shipped language
 * files and checks the translation tag of each tagged object.
 */
#include "gui/RuleEditor.h"

#include "Named.h"
#include "gui/Translation.h"
#include "platform/Paths.h"
#include "services/LangLoader.h"
#include "support/OptionsTree.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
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

// Checks the line of a check list that shows the text.
bool Check(QWidget* dialog, const char* list, const QString& text) {
    // Only the first item whose text starts with the given text is checked; a missing list or no
    // matching item gives false, so callers can chain the steps with && and stop at the first
    // miss.
    auto* widget = Named<QListWidget>(dialog, list);
    if (!widget) return false;
    for (int i = 0; i < widget->count(); ++i) {
        if (!widget->item(i)->text().startsWith(text)) continue;
        widget->item(i)->setCheckState(Qt::Checked);
        return true;
    }
    return false;
}

// Follows the description's link whose words start with the text.
bool Click(TRuleDialog& dialog, const QString& words) {
    // Links pairs a position in the description with the words linked there; clicking passes that
    // position on, and the result of ClickDescription is returned, so a link that does nothing
    // also reads as failure.
    for (const auto& [position, linked] : dialog.Links()) {
        if (linked.startsWith(words)) return dialog.ClickDescription(position);
    }
    return false;
}

} // namespace

class RuleEditorTest : public QObject {
    Q_OBJECT
private slots:
    // A user builds "file names *.zip or *.rar, negated file size < 10 KB -> exclude" with
    // the windows alone; OK of the options writes it to the rules file.
    void ARuleMadeInTheEditorIsSavedInTheRulesFile() {
        OptionsTree t;
        test::RecordingDialogs dialogs;
        app::TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        TWidgetRuleUI ui;
        QStringList opened;
        // Every modal dialog the editor opens comes through here; the object name is recorded
        // before dispatch, so a dialog that is rejected still appears in the opened list.
        ui.Exec = [&](QDialog& dialog) {
            opened << dialog.objectName();
            if (auto* rule = qobject_cast<TRuleDialog*>(&dialog)) {
                bool ok = Check(rule, "Conditions", "Filename must match") &&
                          Check(rule, "Conditions", "Filesize must be") &&
                          Check(rule, "Actions", "Exclude file from download");
                ok = ok && rule->DescriptionText().contains("Exclude file from download");
                // Clicking 'mask' opens the mask condition dialog and clicking '...' opens the
                // file size dialog, which is why those two follow TRuleDialog in the expected
                // order.
                ok = ok && Click(*rule, "'mask'") && Click(*rule, "'...'");
                ok = ok && Click(*rule, "and"); // the rule's operator becomes "or"
                ok = ok && rule->DescriptionText().contains("   or Filesize must not be < 10 KB");
                // Any failed step rejects the rule dialog, so a scripting failure shows up as a
                // missing row or a wrong saved rule in the checks below.
                return int(ok ? QDialog::Accepted : QDialog::Rejected);
            }
            if (qobject_cast<TMaskConditionDialog*>(&dialog)) {
                auto* field = Named<QLineEdit>(&dialog, "Edit Contents");
                auto* add = Named<QPushButton>(&dialog, "Add");
                // The Add button must start disabled while the field is empty; if it is enabled,
                // the script rejects the dialog.
                if (!field || !add || add->isEnabled()) return int(QDialog::Rejected);
                QTest::keyClicks(field, "*.zip");
                add->click();
                // The OR choice here is what the saved condition's Operator of 1 reflects.
                Named<QRadioButton>(&dialog, "At least one of the sub-conditions must be met "
                                             "(boolean OR)")
                    ->click();
                // OK takes what is still in the field.
                QTest::keyClicks(field, "*.rar");
                return int(QDialog::Accepted);
            }
            if (qobject_cast<TFileSizeConditionDialog*>(&dialog)) {
                Named<QCheckBox>(&dialog, "Filesize must be less than (in KBytes)")->click();
                Named<QSpinBox>(&dialog, "Filesize must be less than (in KBytes)")->setValue(10);
                Named<QCheckBox>(&dialog, "Negotiate the whole condition")->click();
                const QString memo = Named<QPlainTextEdit>(&dialog, "Description")->toPlainText();
                // The dialog is accepted only if its live description already reads as negated
                // with the 10 KB limit, so the wording is checked before the rule dialog checks it
                // again.
                return int(memo == "Filesize must not be < 10 KB" ? QDialog::Accepted
                                                                  : QDialog::Rejected);
            }
            return int(QDialog::Rejected);
        };
        TRuleListEditor editor(options, ui);
        Named<QPushButton>(&editor, "Add Rule")->click();
        QCOMPARE(opened,
                 (QStringList{"TRuleDialog", "TMaskConditionDialog", "TFileSizeConditionDialog"}));
        QTreeWidget* list = editor.List();
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("New Rule"));
        // Editing the row text renames the rule itself; the saved Name below is "archives", not
        // "New Rule".
        list->topLevelItem(0)->setText(0, "archives");
        // Ok writes the options, and with them the rules to the project's .prj.rules file, which
        // is then read back on its own.
        QVERIFY(options.Ok());

        THTTPGlimarRules saved;
        saved.LoadFromFile(t.File(".prj.rules"));
        QCOMPARE(saved.Count(), size_t(1));
        THTTPGlimarRule& rule = saved.Get(0);
        QCOMPARE(rule.Name, std::string("archives"));
        QCOMPARE(int(rule.Operator), 1);
        auto& names = rule.Find<TFileNameCondition>();
        QVERIFY(names.Enabled);
        // Only "*.zip" went through Add, so "*.rar" reaching the list shows that accepting the
        // dialog keeps the text left in the field.
        QCOMPARE(names.Masks, (std::vector<std::string>{"*.zip", "*.rar"}));
        QCOMPARE(int(names.Operator), 1);
        auto& size = rule.Find<TFileSizeCondition>();
        QVERIFY(size.Enabled && size.UseMax && !size.UseMin && size.Negate);
        QCOMPARE(size.MaxKB, 10);
        QVERIFY(rule.Find<TExcludeAction>().Enabled);
        // Only the exclude action was checked, so force download must stay off.
        QVERIFY(!rule.Find<TForceDownloadAction>().Enabled);
    }

    void TheListEditsReordersAndDeletesRules() {
        OptionsTree t;
        {
            THTTPGlimarRules rules;
            for (const char* name : {"one", "two", "three"})
                rules.AddRule().Name = name;
            rules.SaveToFile(t.File(".prj.rules"));
        }
        test::RecordingDialogs dialogs;
        app::TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        TWidgetRuleUI ui;
        int cancelled = 0;
        // Rejects every dialog, but first checks Force download in it, so the test can see whether
        // a cancelled edit leaves its changes behind.
        ui.Exec = [&](QDialog& dialog) {
            // Changes made in a cancelled rule dialog are undone.
            Check(&dialog, "Actions", "Force download");
            ++cancelled;
            return int(QDialog::Rejected);
        };
        TRuleListEditor editor(options, ui);
        QTreeWidget* list = editor.List();
        // Each row reads as its name plus "+" when its box is checked and "-" when not.
        auto rows = [list] {
            QStringList names;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                names << list->topLevelItem(i)->text(0) +
                             (list->topLevelItem(i)->checkState(0) == Qt::Checked ? "+" : "-");
            return names;
        };
        QCOMPARE(rows(), (QStringList{"one+", "two+", "three+"}));
        auto* edit = Named<QPushButton>(&editor, "Edit Rule");
        auto* remove = Named<QPushButton>(&editor, "Delete Rule");
        auto* up = Named<QPushButton>(&editor, "Move Up");
        auto* down = Named<QPushButton>(&editor, "Move Down");
        QVERIFY(edit && remove && up && down);
        // No row is current yet, so Edit and Delete start disabled.
        QVERIFY(!edit->isEnabled() && !remove->isEnabled());

        // This cancel is the first of the two counted below.
        Named<QPushButton>(&editor, "Add Rule")->click(); // cancelled: no row
        QCOMPARE(rows(), (QStringList{"one+", "two+", "three+"}));
        list->setCurrentItem(list->topLevelItem(2));
        // The last row can move up but not down.
        QVERIFY(edit->isEnabled() && up->isEnabled() && !down->isEnabled());
        edit->click();
        QCOMPARE(cancelled, 2);
        // The box checked in the cancelled dialog left the rule's first action disabled.
        QVERIFY(!options.Rules().Get(2).Actions[0]->Enabled);
        up->click();
        up->click();
        // Two moves up take the third row to the top: one, two, three becomes one, three, two and
        // then three, one, two.
        QCOMPARE(rows(), (QStringList{"three+", "one+", "two+"}));
        // Unchecking the row disables the rule; the saved rule "one" is read back with Enabled
        // false.
        list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        list->setCurrentItem(list->topLevelItem(2));
        // With "two" current, Delete removes it, leaving two rows.
        remove->click();
        QCOMPARE(rows(), (QStringList{"three+", "one-"}));
        QVERIFY(options.Ok());

        THTTPGlimarRules saved;
        saved.LoadFromFile(t.File(".prj.rules"));
        QCOMPARE(saved.Count(), size_t(2));
        QCOMPARE(saved.Get(0).Name, std::string("three"));
        QCOMPARE(saved.Get(1).Name, std::string("one"));
        QVERIFY(!saved.Get(1).Enabled);
    }

    void EveryCaptionHasItsTextInEveryShippedLanguage() {
        THTTPGlimarRule rule;
        TWidgetRuleUI ui;
        // Each dialog and the list editor are built once and then checked under both language
        // files.
        TFilterRuleDialog ruleLogic(rule, ui);
        TMaskConditionEditor maskLogic(rule.Find<TURLCondition>());
        TFileSizeConditionEditor sizeLogic(rule.Find<TFileSizeCondition>());
        OptionsTree t;
        test::RecordingDialogs dialogs;
        app::TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        TRuleDialog ruleDialog(ruleLogic);
        TMaskConditionDialog maskDialog(maskLogic);
        TFileSizeConditionDialog sizeDialog(sizeLogic);
        TRuleListEditor list(options, ui);
        int tagged = 0;
        // The count runs across both files, so each tagged object is counted once per language.
        for (const char* file : {"English.lng", "Deutsch.lng"}) {
            TLanguage language((FindBundled("languages") / file).string());
            language.Load();
            for (QWidget* window :
                 std::initializer_list<QWidget*>{&ruleDialog, &maskDialog, &sizeDialog, &list}) {
                QList<QObject*> objects = window->findChildren<QObject*>();
                objects << window;
                for (QObject* object : objects) {
                    const int tag = Tag(object);
                    // A zero tag marks an object with no translated text; it is skipped.
                    if (tag == 0) continue;
                    // Tags outside 2500 to 2599 fail, with the tag printed as the message.
                    QVERIFY2(tag >= 2500 && tag < 2600, qPrintable(QString::number(tag)));
                    QVERIFY2(!language.GetString(tag).empty(),
                             qPrintable(QString("%1 lacks %2").arg(file).arg(tag)));
                    ++tagged;
                }
            }
        }
        // More than 40 tagged objects across both passes guards against a walk that finds almost
        // nothing.
        QVERIFY(tagged > 40);
    }
};

QTEST_MAIN(RuleEditorTest)
#include "RuleEditorTest.moc"
