/*
 * Tests TSettingsForm, the program settings dialog, in both directions: a TProgramSettings record
 * is shown in named controls when the form is built, and StoreControls, accept or OK write the
 * controls back into the record that Settings returns. TSettingsSources supplies the lists the
 * form offers, Netscape users and dial-up entries, and the folders named in radio captions, so
 * each test sets up its choices without the environment. Controls are found by their captions
 * through Named. Changed sets every field away from its default, and its two arguments choose one
 * option in each of the two single-choice groups.
 */
#include "gui/SettingsDialog.h"

#include "Named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

using namespace glimar;
using namespace glimar::gui;
using glimar::test::Named;

namespace {

TSettingsSources Sources() {
    // Each dial-up entry carries a name, a stored username and a stored password; the form shows
    // the username and masks the password.
    TSettingsSources sources;
    sources.NetscapeUsers = {"anna", "bob"};
    sources.DialUpEntries = {{"Home", "h-user", "abc"}, {"Work", "w-user", "secret"}};
    // The Netscape directory and favorites folder reappear inside radio captions, for example "Use
    // Netscape Directory: /opt/netscape".
    sources.NetscapeDirectory = "/opt/netscape";
    sources.FavoritesFolder = "/home/u/Favorites";
    return sources;
}

// Every field away from its default; the radio flags as one choice of each group.
TProgramSettings Changed(uint8_t clipboardType, uint8_t connType) {
    TProgramSettings s;
    s.FavStandard = false;
    s.FavOther = true;
    s.LoadFavOnStartUp = false;
    s.BookmUserSelect = false;
    s.BookmOther = false;
    s.BookmNetscpDir = true;
    s.LoadBookmOnStartUp = true;
    s.ClipboardEnabled = false;
    s.ProxyEnabled = true;
    s.TimeOutEnabled = false;
    s.ClipboardType = clipboardType;
    s.ProxyServer = "proxy.local";
    s.ProxyPort = "3128";
    s.ProxyUsername = "pu";
    s.ProxyPassword = "pp";
    s.BookmOtherLocation = "/x/bookmark.htm";
    s.FavOtherLocation = "/x/favs";
    s.SelectedUser = "bob";
    s.DefaultDownloadDir = "/data/sites";
    s.IdentifyAs = "my own agent";
    s.TimeOutLength = 32000;
    s.NumberOfTries = 0;
    s.CheckCertificates = false;
    s.ConnType = connType;
    s.DialUpUserName = "du";
    s.DialUpPassword = "dp";
    s.DialUpEntry = "Work";
    s.ConnScript = "connect.sh";
    s.DisConnScript = "disconnect.sh";
    s.DisConnWndName = "Dialer";
    s.AlwaysUseDefaultDir = true;
    s.AutosaveEnabled = false;
    s.AutosaveMinutes = 32767;
    return s;
}

} // namespace

class SettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void StoresEveryControlBackIntoTheRecord() {
        // The second record flips each pair of exclusive flags and picks the first entry of each
        // list, so the three records together check each clipboard option (2, 0, 1) and each
        // connection type (2, 1, 0).
        TProgramSettings otherChoices = Changed(0, 1);
        otherChoices.BookmNetscpDir = false;
        otherChoices.BookmOther = true;
        otherChoices.FavStandard = true;
        otherChoices.FavOther = false;
        otherChoices.SelectedUser = "anna";
        otherChoices.DialUpEntry = "Home";
        for (const TProgramSettings& record : {Changed(2, 2), otherChoices, Changed(1, 0)}) {
            TSettingsForm form(record, nullptr, Sources());
            // Because stored starts at defaults and every field of each record differs from them,
            // any field StoreControls fails to write breaks the equality.
            TProgramSettings stored; // every field at its default: each one must be written
            form.StoreControls(stored);
            QVERIFY(stored == record);
            // Settings already matches the record before any accept.
            QVERIFY(form.Settings() == record);
        }
    }

    void ShowsTheRecordInTheNamedControls() {
        TSettingsForm form(Changed(2, 2), nullptr, Sources());
        QCOMPARE(Named<QLineEdit>(&form, "Proxy Server")->text(), QString("proxy.local"));
        QCOMPARE(Named<QSpinBox>(&form, "Time-Out (Seconds)")->value(), 32000);
        QCOMPARE(Named<QComboBox>(&form, "Identify As")->currentText(), QString("my own agent"));
        // ClipboardType 2 selects this option, as the clipboard cases below confirm.
        QVERIFY(Named<QRadioButton>(&form, "Erstellen eines komplett neuen Projekts")->isChecked());
        QVERIFY(Named<QRadioButton>(&form, "Use Netscape Directory: /opt/netscape")->isChecked());
        // This line checks only that the standard favorites button exists, not that it is checked.
        QVERIFY(Named<QRadioButton>(&form, "Use Standard Directory: /home/u/Favorites"));
        QCOMPARE(Named<QComboBox>(&form, "Connection Type")->currentText(),
                 QString("Use other Software for Connection"));
        QCOMPARE(form.windowTitle(), QString("Einstellungen"));
    }

    void MapsTheClipboardOptionBothWays() {
        const struct {
            uint8_t type;
            const char* caption;
            uint8_t stored;
        } cases[] = {
            {0, "Stilles Erstellen eines Projektes ohne Vorlage", 0},
            {1, "Erstellen eines Projektes nur durch Abfrage einer Vorlage", 1},
            {2, "Erstellen eines komplett neuen Projekts", 2},
            {7, "Erstellen eines Projektes nur durch Abfrage einer Vorlage", 1},
        };
        for (const auto& c : cases) {
            TProgramSettings record;
            record.ClipboardType = c.type;
            TSettingsForm form(record, nullptr, Sources());
            auto* radio = Named<QRadioButton>(&form, c.caption);
            QVERIFY(radio);
            QVERIFY2(radio->isChecked(), c.caption);
            // accept stores the controls, so Settings afterwards shows the mapped value.
            form.accept();
            QCOMPARE(form.Settings().ClipboardType, c.stored);
        }
    }

    void CancelAfterChangesLeavesTheRecord() {
        const TProgramSettings record = Changed(1, 1);
        TSettingsForm form(record, nullptr, Sources());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Named<QLineEdit>(&form, "Proxy Server")->setText("changed");
        Named<QRadioButton>(&form, "Stilles Erstellen eines Projektes ohne Vorlage")->click();
        Named<QSpinBox>(&form, "Number of Tries")->setValue(9);
        // Escape rejects the dialog, and the edits made after it was shown must not reach
        // Settings.
        QTest::keyClick(&form, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), 5000);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(form.Settings() == record);
    }

    void OkStoresChangedControls() {
        TSettingsForm form(TProgramSettings{}, nullptr, Sources());
        // The injected chooser stands in for the folder dialog and answers "/chosen" at once.
        form.SetFolderChooser([](const QString&) { return std::optional<QString>("/chosen"); });
        Named<QPushButton>(&form, "Choose Folder...")->click();
        Named<QComboBox>(&form, "Netscape User")->setCurrentIndex(1);
        // Index 3 of the Identify As list is the agent string checked below.
        Named<QComboBox>(&form, "Identify As")->setCurrentIndex(3);
        Named<QSpinBox>(&form, "Autosave Interval (Minutes)")->setValue(99999); // above the range
        // A login typed with the proxy's name is kept as the proxy's login.
        Named<QLineEdit>(&form, "Proxy Server")->setText("carol:pw@proxy.lan");
        Named<QPushButton>(&form, "OK")->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.Settings().DefaultDownloadDir, std::string("/chosen"));
        QCOMPARE(form.Settings().SelectedUser, std::string("bob"));
        QCOMPARE(form.Settings().IdentifyAs,
                 std::string("Mozilla/4.0 (compatible; HTTP Glimar Offline-Browser)"));
        // The spin box holds 32767 at most, so 99999 is stored as 32767.
        QCOMPARE(form.Settings().AutosaveMinutes, 32767);
        QCOMPARE(form.Settings().ProxyServer, std::string("proxy.lan"));
        QCOMPARE(form.Settings().ProxyUsername, std::string("carol"));
        QCOMPARE(form.Settings().ProxyPassword, std::string("pw"));
    }

    // Checked by default; the box beside the time-outs turns it off and shows it off.
    void TheCertificateBoxMapsToTheSetting() {
        TSettingsForm form(TProgramSettings{}, nullptr, Sources());
        auto* box = Named<QCheckBox>(&form, "Check https certificates");
        QVERIFY(box && box->isChecked());
        box->click();
        Named<QPushButton>(&form, "OK")->click();
        QVERIFY(!form.Settings().CheckCertificates);
        // A second form built from the stored record shows the box unchecked, so the setting maps
        // back to the control as well.
        TSettingsForm again(form.Settings(), nullptr, Sources());
        QVERIFY(!Named<QCheckBox>(&again, "Check https certificates")->isChecked());
    }

    void AStoredNameMissingFromAListSelectsTheFirstEntry() {
        TProgramSettings record;
        record.SelectedUser = "gone";
        record.DialUpEntry = "gone too";
        TSettingsForm form(record, nullptr, Sources());
        // With neither stored name in its list, each combo box falls back to its first entry.
        QCOMPARE(Named<QComboBox>(&form, "Netscape User")->currentText(), QString("anna"));
        QCOMPARE(Named<QComboBox>(&form, "Dial-Up Entry")->currentText(), QString("Home"));
        // Beside the entry: the login the system keeps for it, the password masked.
        QCOMPARE(Named<QLabel>(&form, "Stored Username")->text(), QString("h-user"));
        // The masked password has one star per character of the entry's stored password: three for
        // the first entry, six for the second.
        QCOMPARE(Named<QLabel>(&form, "Stored Password")->text(), QString("***"));
        Named<QComboBox>(&form, "Dial-Up Entry")->setCurrentIndex(1);
        QCOMPARE(Named<QLabel>(&form, "Stored Password")->text(), QString("******"));
        // accept stores the fallback "anna" and the newly chosen "Work" over the stored names.
        form.accept();
        QCOMPARE(form.Settings().SelectedUser, std::string("anna"));
        QCOMPARE(form.Settings().DialUpEntry, std::string("Work"));
    }

    void EmptyListsKeepTheStoredNames() {
        TProgramSettings record;
        record.SelectedUser = "bob";
        record.DialUpEntry = "Work";
        // With empty lists there is nothing to select, and accept keeps the names from the record.
        TSettingsForm form(record, nullptr, TSettingsSources{});
        form.accept();
        QCOMPARE(form.Settings().SelectedUser, std::string("bob"));
        QCOMPARE(form.Settings().DialUpEntry, std::string("Work"));
    }

    void ShowsTheDialUpFieldsOfTheConnectionType() {
        TSettingsForm form(TProgramSettings{}, nullptr, Sources());
        // isVisible is true only when the widget and all its parents are shown, so the form is
        // shown and the page selected before visibility is compared.
        form.show();
        QVERIFY(form.ShowPage("Internet Connection"));
        auto* type = Named<QComboBox>(&form, "Connection Type");
        auto* dialUp = Named<QGroupBox>(&form, "Dial-Up Networking");
        auto* other = Named<QGroupBox>(&form, "Other Software");
        QVERIFY(type && dialUp && other);
        const struct {
            int type;
            bool dialUp;
            bool other;
        } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}};
        for (const auto& c : cases) {
            type->setCurrentIndex(c.type);
            QCOMPARE(dialUp->isVisible(), c.dialUp);
            QCOMPARE(other->isVisible(), c.other);
        }
    }

    void TheStandardFavoritesFolderComesFromTheEnvironment() {
        qputenv("HTTPGLIMAR_FAVORITES", "/somewhere/Favs");
        // Built without sources, the form reads the standard favorites folder from the environment
        // while it is constructed, which is why unsetting the variable right after does not change
        // the caption.
        TSettingsForm form(TProgramSettings{});
        qunsetenv("HTTPGLIMAR_FAVORITES");
        auto* standard = Named<QRadioButton>(&form, "Use Standard Directory: /somewhere/Favs");
        QVERIFY(standard);
        QVERIFY(standard->isChecked());
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
