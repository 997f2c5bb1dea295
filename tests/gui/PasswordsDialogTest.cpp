/*
 * Exercises the password list dialog through its named widgets and checks the list file it reads
 * and writes. Helpers write a list file before the dialog opens, read it back afterwards and
 * render the tree's rows as text. Shown opens the dialog and collects its error messages instead
 * of displaying them. The tests check that edits stay in the dialog until OK, that Cancel writes
 * nothing, and that read and write failures are reported while the dialog keeps what it has.
 */
#include "gui/PasswordsDialog.h"

#include "Named.h"
#include "platform/Paths.h"
#include "support/TempHome.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace glimar;
using namespace glimar::gui;
using glimar::test::Named;

namespace {

// Seeds the file with the given entries through the same list type the dialog uses.
void WriteList(const std::filesystem::path& file, std::initializer_list<TPassWordEntry> entries) {
    TPassWordList list;
    for (const TPassWordEntry& e : entries)
        list.Add(e.URL, e.UserName, e.Password);
    list.SaveToFile(SystemPathText(file));
}

// Reads the file back as one "URL user password" string per entry, for comparison.
QStringList Stored(const std::filesystem::path& file) {
    TPassWordList list;
    list.LoadFromFile(SystemPathText(file));
    QStringList entries;
    for (size_t i = 0; i < list.Count(); ++i) {
        entries << QString::fromStdString(list[i].URL + " " + list[i].UserName + " " +
                                          list[i].Password);
    }
    return entries;
}

// Renders each row as its three columns joined by spaces. The password column is masked with one
// asterisk per character, so "secret" shows six.
QStringList Rows(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows << item->text(0) + " " + item->text(1) + " " + item->text(2);
    }
    return rows;
}

struct Shown {
    TPasswordsDialog dialog;
    QStringList errors;
    // With no path given, the dialog reads the list in the test's data home, which the first test
    // relies on.
    explicit Shown(std::filesystem::path file = {}) : dialog(nullptr, std::move(file)) {
        // Errors are collected in errors instead of a message box, so tests can assert on their
        // text.
        dialog.SetErrorShower([this](const QString& text) { errors << text; });
        dialog.show();
    }
    QTreeWidget* List() { return Named<QTreeWidget>(&dialog, "Passwords"); }
    void Type(const char* url, const char* user, const char* password) {
        Named<QLineEdit>(&dialog, "URL")->setText(url);
        Named<QLineEdit>(&dialog, "Username")->setText(user);
        Named<QLineEdit>(&dialog, "Password")->setText(password);
    }
    void Click(const char* caption) { Named<QPushButton>(&dialog, caption)->click(); }
};

} // namespace

class PasswordsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void AddApplyDeleteThenOkWritesTheFile() {
        test::TempHome home;
        const auto file = home.Path() / "passwords.lst";
        WriteList(file, {{"http://a/", "ann", "abc"}});
        Shown shown;
        QTreeWidget* list = shown.List();
        QVERIFY(list);
        QCOMPARE(list->headerItem()->text(0), QString("URL"));
        QCOMPARE(list->headerItem()->text(1), QString("Username"));
        QCOMPARE(list->headerItem()->text(2), QString("Password"));
        QCOMPARE(Rows(list), QStringList{"http://a/ ann ***"});
        // With no row selected, Apply and Delete both start disabled.
        QVERIFY(!Named<QPushButton>(&shown.dialog, "Apply")->isEnabled());
        QVERIFY(!Named<QPushButton>(&shown.dialog, "Delete")->isEnabled());

        shown.Type("http://b/", "bob", "secret");
        shown.Click("Add");
        shown.Type("http://c/", "cid", "x");
        shown.Click("Add");
        QCOMPARE(Rows(list),
                 (QStringList{"http://a/ ann ***", "http://b/ bob ******", "http://c/ cid *"}));

        // Selecting a row loads its fields into the edit boxes and enables Apply.
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(Named<QPushButton>(&shown.dialog, "Apply")->isEnabled());
        QCOMPARE(Named<QLineEdit>(&shown.dialog, "Username")->text(), QString("ann"));
        Named<QLineEdit>(&shown.dialog, "Username")->setText("anna");
        // Apply changes only the user name; the password stays as stored, as the file check after
        // OK shows.
        shown.Click("Apply");
        list->setCurrentItem(list->topLevelItem(1));
        shown.Click("Delete");
        QCOMPARE(Rows(list), (QStringList{"http://a/ anna ***", "http://c/ cid *"}));
        // After the deletion no row is selected, so Delete is disabled again.
        QVERIFY(!Named<QPushButton>(&shown.dialog, "Delete")->isEnabled());

        QCOMPARE(Stored(file), QStringList{"http://a/ ann abc"}); // nothing before OK
        shown.Click("OK");
        QCOMPARE(shown.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Stored(file), (QStringList{"http://a/ anna abc", "http://c/ cid x"}));
        QVERIFY(shown.errors.isEmpty());
    }

    void CancelSavesNothing() {
        test::TempHome home;
        const auto file = home.Path() / "passwords.lst";
        WriteList(file, {{"http://a/", "ann", "abc"}});
        const std::string before = test::TempHome::ReadFile(file);
        Shown shown;
        shown.Type("http://b/", "bob", "secret");
        shown.Click("Add");
        shown.Click("Cancel");
        QCOMPARE(shown.dialog.result(), int(QDialog::Rejected));
        QCOMPARE(test::TempHome::ReadFile(file), before);
    }

    void AReadErrorIsShownAndKeepsWhatWasRead() {
        test::TempHome home;
        const auto file = home.Path() / "passwords.lst";
        WriteList(file, {{"http://a/", "ann", "abc"}, {"http://b/", "bob", "pw"}});
        std::string bytes = test::TempHome::ReadFile(file);
        // Cutting off the last two bytes damages the second entry, so loading fails partway
        // through.
        bytes.resize(bytes.size() - 2);
        home.WriteFile("passwords.lst", bytes);
        Shown shown;
        QCOMPARE(shown.errors, QStringList{"Cannot open Passwordlist please ensure that no other "
                                           "instance of HTTP Glimar is Saving!"});
        // Only the entry read before the failure is kept.
        QCOMPARE(Rows(shown.List()), QStringList{"http://a/ ann ***"});
    }

    void AWriteErrorKeepsTheDialogOpen() {
        test::TempHome home;
        // This folder does not exist, so saving on OK must fail.
        Shown shown(home.Path() / "missing folder" / "passwords.lst");
        shown.Type("http://b/", "bob", "secret");
        shown.Click("Add");
        shown.Click("OK");
        QCOMPARE(shown.errors, QStringList{"Cannot save Passwordlist please ensure that no other "
                                           "instance of HTTP Glimar is Saving!"});
        // A failed save keeps the dialog open with its entries.
        QVERIFY(shown.dialog.isVisible());
        QCOMPARE(Rows(shown.List()), QStringList{"http://b/ bob ******"});
    }
};

QTEST_MAIN(PasswordsDialogTest)
#include "PasswordsDialogTest.moc"
