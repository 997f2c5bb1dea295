/*
 * Checks that windows are translated by the number tag of each control. A language text maps tags
 * to captions, and TranslateWindow puts them on the window's labels, buttons, groups, tabs,
 * actions and menus, along with their hints and accessible names. Passing a null language brings
 * back the captions the widgets were built with. Further tests strip mnemonics for accessible
 * names, check that each shipped language file gives every tagged control of the real dialogs a
 * caption, and check that the settings dialog takes its own generated texts from the language.
 */
#include "gui/Translation.h"

#include "Named.h"
#include "gui/AboutBox.h"
#include "gui/CredentialsDialog.h"
#include "gui/DiagnosticLogWindow.h"
#include "gui/PasswordsDialog.h"
#include "gui/SettingsDialog.h"
#include "gui/ShutdownWindow.h"
#include "services/LangLoader.h"
#include "support/TempHome.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <filesystem>
#include <memory>

using namespace glimar;
using namespace glimar::gui;
using glimar::test::Named;

namespace {

// Made editable so the combo box owns a line edit; a non-editable QComboBox has no lineEdit(), and
// the test checks that edit's accessible name.
QComboBox* EditableList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setEditable(true);
    return list;
}

// A window with one tagged control of each kind the translation knows.
struct Window {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    // The label gets tag 10 and is tied to the field; the test expects the field's accessible name
    // to follow this caption without "&" and ":".
    QLabel* label = LabelFor(field, "&Field:", 10);
    QComboBox* list = EditableList(&window);
    QLabel* listLabel = LabelFor(list, "&List:", 24);
    QPushButton* button = new QPushButton("&Built-in", &window);
    QPushButton* untagged = new QPushButton("&Design", &window);
    QGroupBox* group = new QGroupBox("Group", &window);
    QCheckBox* check = new QCheckBox("Check", group);
    QTabWidget* tabs = new QTabWidget(&window);
    // Created without a parent; addTab in the constructor reparents it into the tab widget, which
    // then owns it.
    QWidget* page = new QWidget;
    QAction* action = new QAction("&Action", &window);
    QMenu* menu = new QMenu("&Menu", &window);

    // The captions and hints set here are the built-in texts that a null language is expected to
    // restore. Tag 0 on the "&Design" button marks it as untagged.
    Window() {
        window.setWindowTitle("Window");
        button->setToolTip("built-in hint");
        tabs->addTab(page, "Tab");
        Caption(button, 12);
        Caption(untagged, 0);
        Caption(group, 14);
        Caption(check, 16);
        SetTag(&window, 1);
        SetTag(page, 18);
        SetTag(action, 20);
        SetTag(menu, 22);
    }
};

// The file name is never read from disk here; it only shows up in failure messages through
// FileName.
TLanguage Language(const char* text) {
    TLanguage language("test.lng");
    language.LoadFromText(text);
    return language;
}

// Loads a real language file from the source tree's languages folder, located through the
// GLIMAR_SOURCE_DIR definition.
TLanguage Shipped(const char* name) {
    TLanguage language((std::filesystem::path(GLIMAR_SOURCE_DIR) / "languages" / name).string());
    language.Load();
    return language;
}

// Every tagged object of the window shows a caption.
void ExpectEveryTaggedCaption(QWidget* window, const TLanguage& language) {
    // Translates first, then walks the window itself and all its descendants, skipping tag 0.
    // Casts are tried in order, so a QCheckBox counts as a button before the plain QWidget
    // fallback reads a window title. A tagged object of none of these kinds keeps an empty caption
    // and fails the check.
    TranslateWindow(window, &language);
    QObjectList tagged{window};
    tagged += window->findChildren<QObject*>();
    int checked = 0;
    for (QObject* object : tagged) {
        if (Tag(object) == 0) continue;
        QString caption;
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            caption = button->text();
        else if (auto* label = qobject_cast<QLabel*>(object))
            caption = label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(object))
            caption = group->title();
        else if (auto* widget = qobject_cast<QWidget*>(object))
            caption = widget->windowTitle();
        // The failure message names the language file, the tag and the window's object name, so
        // one message locates the missing string.
        QVERIFY2(!caption.isEmpty(), qPrintable(QString("%1 tag %2 in %3")
                                                    .arg(QString::fromStdString(language.FileName))
                                                    .arg(Tag(object))
                                                    .arg(window->objectName())));
        ++checked;
    }
    // Makes sure each dialog had at least one tagged object, so a dialog with no tags cannot pass
    // by default.
    QVERIFY(checked > 0);
}

} // namespace

class TranslationTest : public QObject {
    Q_OBJECT
private slots:
    void TranslatesByTagAndRestoresTheBuiltInCaptions() {
        Window w;
        // Each line reads "tag=caption". Tags 13 and 21 give the hints of the button (12) and the
        // action (20), so a hint sits under the tag after its control's tag. Tag 16, the check
        // box, is left out on purpose.
        const TLanguage language = Language("1=Fenster\n10=&Feld:\n12=&Los\n13=Los-Hinweis\n"
                                            "14=Gruppe\n18=Seite\n20=A&ktion\n21=Aktionshinweis\n"
                                            "22=&Menü\n24=&Liste:\n");
        TranslateWindow(&w.window, &language);
        // An editable list's own text field is named with the list.
        QCOMPARE(w.list->accessibleName(), QString("Liste"));
        // The combo box's own edit field gets the same name as the combo, taken from its label
        // with tag 24.
        QCOMPARE(w.list->lineEdit()->accessibleName(), QString("Liste"));
        QCOMPARE(w.window.windowTitle(), QString("Fenster"));
        QCOMPARE(w.label->text(), QString("&Feld:"));
        // "&Feld:" becomes "Feld": the mnemonic marker and the trailing colon are dropped.
        QCOMPARE(w.field->accessibleName(), QString("Feld"));
        QCOMPARE(w.button->text(), QString("&Los"));
        QCOMPARE(w.button->toolTip(), QString("Los-Hinweis"));
        QCOMPARE(w.button->accessibleName(), QString("Los"));
        QCOMPARE(w.group->title(), QString("Gruppe"));
        QCOMPARE(w.tabs->tabText(0), QString("Seite"));
        QCOMPARE(w.action->text(), QString("A&ktion"));
        QCOMPARE(w.action->toolTip(), QString("Aktionshinweis"));
        QCOMPARE(w.menu->title(), QString("&Menü"));
        // Tag 0 keeps its caption; a string the language lacks blanks the caption.
        QCOMPARE(w.untagged->text(), QString("&Design"));
        // Tag 16 is missing from the language, so the check box's text and accessible name both
        // become empty, not English.
        QCOMPARE(w.check->text(), QString());
        QCOMPARE(w.check->accessibleName(), QString());

        // A null language restores every built-in caption, hint and accessible name, including
        // those that were blanked above.
        TranslateWindow(&w.window, nullptr);
        QCOMPARE(w.window.windowTitle(), QString("Window"));
        QCOMPARE(w.label->text(), QString("&Field:"));
        QCOMPARE(w.field->accessibleName(), QString("Field"));
        QCOMPARE(w.list->lineEdit()->accessibleName(), QString("List"));
        QCOMPARE(w.button->text(), QString("&Built-in"));
        QCOMPARE(w.button->toolTip(), QString("built-in hint"));
        QCOMPARE(w.button->accessibleName(), QString("Built-in"));
        QCOMPARE(w.check->text(), QString("Check"));
        QCOMPARE(w.group->title(), QString("Group"));
        QCOMPARE(w.tabs->tabText(0), QString("Tab"));
        QCOMPARE(w.action->text(), QString("&Action"));
        QCOMPARE(w.menu->title(), QString("&Menu"));
    }

    void AccessibleNamesDropTheMnemonic() {
        // A single "&" is removed and "&&" becomes a literal "&". FieldName also removes the
        // trailing colon and blank: "Proxy &Server: " becomes "Proxy Server".
        QCOMPARE(AccessibleCaption("C&ancel"), QString("Cancel"));
        QCOMPARE(AccessibleCaption("Save && Close"), QString("Save & Close"));
        QCOMPARE(FieldName("Proxy &Server: "), QString("Proxy Server"));
    }

    void ShippedLanguagesCaptionEveryTaggedControl() {
        // Every dialog below is built inside the temporary home, and each is built again for each
        // language.
        test::TempHome home;
        for (const char* name : {"English.lng", "Deutsch.lng"}) {
            const TLanguage language = Shipped(name);
            // A fresh set of dialogs is built for each language, so the English pass leaves no
            // captions behind for the German pass.
            TSettingsForm settings{TProgramSettings{}};
            ExpectEveryTaggedCaption(&settings, language);
            TPasswordsDialog passwords;
            ExpectEveryTaggedCaption(&passwords, language);
            TfmAuthorization credentials("r", "http://h/");
            ExpectEveryTaggedCaption(&credentials, language);
            TfmDownloadShutdownProgress shutdown;
            ExpectEveryTaggedCaption(&shutdown, language);
            TAboutBox about;
            ExpectEveryTaggedCaption(&about, language);
            TDiagnosticLogWindow log;
            ExpectEveryTaggedCaption(&log, language);
        }
    }

    // The favorites folder "/f" goes into a radio button's generated caption, so that caption has
    // to be composed from the language rather than looked up by tag.
    void TheSettingsDialogTakesItsOwnTextsFromTheLanguage() {
        TSettingsSources sources;
        sources.FavoritesFolder = "/f";
        TSettingsForm form(TProgramSettings{}, nullptr, sources);
        const TLanguage deutsch = Shipped("Deutsch.lng");
        form.ApplyLanguage(&deutsch);
        // The German caption must carry the folder from the sources appended after the colon.
        QVERIFY(Named<QRadioButton>(&form, "Standardverzeichnis verwenden: /f"));
        QCOMPARE(Named<QComboBox>(&form, "Verbindungsart")->currentText(),
                 QString("Direkte Verbindung zum Internet"));
        QCOMPARE(form.windowTitle(), QString("Einstellungen"));
        // A null language returns the same generated texts to English, including the selected
        // connection type's item text.
        form.ApplyLanguage(nullptr);
        QVERIFY(Named<QRadioButton>(&form, "Use Standard Directory: /f"));
        QCOMPARE(Named<QComboBox>(&form, "Connection Type")->currentText(),
                 QString("Direct Connection to the Internet"));
    }
};

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
