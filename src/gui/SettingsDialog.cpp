/*
 * Builds a paged settings dialog: a page tree (pages_) selects pages in a stacked widget (stack_),
 * and each tree item stores its page's stack index under Qt::UserRole. The constructor builds the
 * pages in kPages order, fills the Netscape-user and dial-up lists from the sources, sets the
 * texts the unit owns and then loads the controls from its copy of the record. LoadControls and
 * StoreControls map record fields to widgets and back, and accept stores into the copy before
 * closing. SetOwnTexts and ShowPage both depend on the stack order matching kPages.
 */
#include "gui/SettingsDialog.h"

#include "app/PasswordsEditor.h"
#include "gui/PagedDialog.h"
#include "gui/Translation.h"
#include "platform/DialUpNetworking.h"
#include "platform/FileUtils.h"
#include "services/LangLoader.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace glimar::gui {

namespace {

// QString::fromStdString reads the bytes as UTF-8; every record and source string passes through
// here on its way into a widget.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The settings unit's own texts: string numbers and built-in texts.
constexpr int kStandardDirectoryText = 1000;
constexpr int kNetscapeDirectoryText = 1001;
// The three connection-type entries take consecutive numbers from here, 1002, 1003 and 1004, one
// per entry of kConnectionTypes.
constexpr int kFirstConnectionTypeText = 1002;
// Numbers run from here through the page tree in display order, each group before its pages:
// Bookmark Import 1006, Netscape 1007, Internet Explorer 1008, Behaviour 1009, and so on up to
// Download Directory at 1018.
constexpr int kFirstPageText = 1006;
constexpr const char* kStandardDirectory = "Use Standard Directory: ";
constexpr const char* kNetscapeDirectory = "Use Netscape Directory: ";
// An entry's position is both its combo index and the stored ConnType, and UpdateConnectionFields
// relies on it: 1 shows the dial-up group and 2 shows the other-software group.
constexpr std::array<const char*, 3> kConnectionTypes = {"Direct Connection to the Internet",
                                                         "Use Windows Dial-Up Networking",
                                                         "Use other Software for Connection"};

// The page tree: groups and their pages, in the order their texts are numbered.
struct TPageName {
    const char* group;
    const char* page;
};
// SetOwnTexts indexes this by top-level item position, so the order must be the order in which
// AddPage first meets each group.
constexpr std::array<const char*, 4> kGroups = {"Bookmark Import", "Behaviour", "Connection",
                                                "Advanced"};
// SetOwnTexts indexes this with a page's stack index, so its order must stay the order in which
// the Build functions call AddPage.
constexpr std::array<TPageName, 9> kPages = {{
    {"Bookmark Import", "Netscape"},
    {"Bookmark Import", "Internet Explorer"},
    {"Behaviour", "Clipboard"},
    {"Behaviour", "Identification"},
    {"Behaviour", "AutoSave"},
    {"Connection", "Proxy"},
    {"Connection", "Timeouts"},
    {"Connection", "Internet Connection"},
    {"Advanced", "Download Directory"},
}};

// These are presets for an editable combo; the user may type any other text, and currentText is
// what gets stored.
constexpr std::array<const char*, 4> kIdentifications = {
    "Mozilla/3.0 (compatible)", "Mozilla/4.0 (compatible; MSIE 5.01)", "Mozilla/4.01 (Win95; I)",
    "Mozilla/4.0 (compatible; HTTP Glimar Offline-Browser)"};

// Button i becomes clipboardChoice_[i], so this order must match TClipboardChoice's values:
// Silent, FromTemplate, NewProject.
constexpr std::array<const char*, 3> kClipboardChoices = {
    "Stilles Erstellen eines Projektes ohne Vorlage",
    "Erstellen eines Projektes nur durch Abfrage einer Vorlage",
    "Erstellen eines komplett neuen Projekts"};

// A null language gives the built-in text; otherwise the language's string of that number replaces
// it.
QString Text(const TLanguage* language, int number, const char* builtIn) {
    return language ? Q(language->GetString(number)) : QString::fromUtf8(builtIn);
}

// Creates a button of any type that takes (text, parent) and hands it, with its tag, to Caption.
template <typename Button>
Button* Captioned(QWidget* parent, const QString& caption, int tag) {
    auto* button = new Button(caption, parent);
    Caption(button, tag);
    return button;
}

// When password is true, QLineEdit::Password hides the typed text; the proxy and dial-up passwords
// use this.
QLineEdit* Field(QWidget* parent, bool password = false) {
    auto* field = new QLineEdit(parent);
    if (password) field->setEchoMode(QLineEdit::Password);
    return field;
}

// setRange comes before setValue because QSpinBox clamps every value to its range; the preset and
// any later value set by LoadControls are clamped the same way.
QSpinBox* Number(QWidget* parent, int minimum, int maximum, int preset) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(preset);
    return box;
}

// Selects the entry of that name, else the first one; false when the list is empty.
bool SelectByName(QComboBox* combo, const std::string& name) {
    // An empty list has nothing to select, and StoreControls also skips empty lists, so the record
    // keeps the stored name.
    if (combo->count() == 0) return false;
    // MatchFixedString together with MatchCaseSensitive means an exact, case-sensitive match; a
    // name not in the list falls back to entry 0, e.g. a stored "work" with entries "Home" and
    // "Work" selects "Home".
    const int index = combo->findText(Q(name), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index >= 0 ? index : 0);
    return true;
}

} // namespace

// The Netscape users and directory stay empty here, so the user list has no entries and the
// Netscape directory radio shows only its prefix.
TSettingsSources LocalSettingsSources() {
    TSettingsSources sources;
    sources.FavoritesFolder = GetFavoritesFolder();
    // The dial-up entries of NetworkManager, where it runs; asked while the dialog opens.
    const auto networking = MakeDialUpNetworking([](const std::function<void()>&) {});
    // Where this is not available, DialUpEntries stays empty and the dialog's dial-up combo has no
    // entries.
    if (networking->Available()) {
        for (const std::string& name : networking->Entries()) {
            const TDialUpCredentials stored = networking->StoredCredentials(name);
            // Entries keep the order of Entries(); UpdateStoredLogin depends on an entry's combo
            // index equalling its index in DialUpEntries.
            sources.DialUpEntries.push_back({name, stored.UserName, stored.Password});
        }
    }
    return sources;
}

// Only 0 and 2 have their own choice; 1 and any other value, e.g. 7, become FromTemplate, so
// LoadControls always has a radio to check.
TClipboardChoice ClipboardChoiceOf(uint8_t clipboardType) {
    switch (clipboardType) {
    case 0:
        return TClipboardChoice::Silent;
    case 2:
        return TClipboardChoice::NewProject;
    default:
        return TClipboardChoice::FromTemplate;
    }
}

uint8_t ClipboardTypeOf(TClipboardChoice choice) {
    // The enum's values equal the record's codes, so the cast is the whole conversion; a stored 7
    // comes back as 1 after a load and a store.
    return static_cast<uint8_t>(choice);
}

TSettingsForm::TSettingsForm(const TProgramSettings& settings, QWidget* parent,
                             TSettingsSources sources)
    : TPagedDialog(parent), settings_(settings), sources_(std::move(sources)) {
    setObjectName("TSettingsForm");
    setWindowTitle("Einstellungen");
    setAccessibleName("Einstellungen");
    SetTag(this, 1005);

    // Each AddPage call takes the next stack index, 0 through 8 in kPages order, and SetOwnTexts
    // and ShowPage read those indexes back.
    BuildBookmarkPages();
    BuildBehaviourPages();
    BuildConnectionPages();
    BuildAdvancedPage();
    LayOutPages(1068, 1070);
    // The first group's first child is the Netscape page, so the dialog opens on it; this needs
    // BuildBookmarkPages to run first.
    pages_->setCurrentItem(pages_->topLevelItem(0)->child(0));

    // The lists first, so that the record can select in them.
    for (const std::string& user : sources_.NetscapeUsers)
        user_->addItem(Q(user));
    for (const TDialUpEntryInfo& entry : sources_.DialUpEntries)
        dialUpEntry_->addItem(Q(entry.Name));
    // Gives the empty connection-type entries, the two path radios and the tree their texts before
    // LoadControls selects among them.
    SetOwnTexts(nullptr);
    LoadControls(settings_);
}

// Finds the group by its current tree text, with the last match winning, and creates the group
// item when none matches. Because it compares displayed text, pages must be added before
// SetOwnTexts replaces the group captions.
QWidget* TSettingsForm::AddPage(const QString& group, const QString& name) {
    QTreeWidgetItem* parent = nullptr;
    for (int i = 0; i < pages_->topLevelItemCount(); ++i) {
        if (pages_->topLevelItem(i)->text(0) == group) parent = pages_->topLevelItem(i);
    }
    auto* page = new QWidget(stack_);
    page->setObjectName(name);
    page->setAccessibleName(name);
    // addWidget returns the new page's stack index, which counts up from 0 in call order.
    const int index = stack_->addWidget(page);
    if (!parent) {
        // A group shows its first page.
        parent = new QTreeWidgetItem(pages_, {group});
        // The group item carries the same index as its first child; ShowPage skips items without a
        // parent, so it selects the child.
        parent->setData(0, Qt::UserRole, index);
    }
    auto* item = new QTreeWidgetItem(parent, {name});
    item->setData(0, Qt::UserRole, index);
    return page;
}

void TSettingsForm::BuildBookmarkPages() {
    QWidget* netscape = AddPage("Bookmark Import", "Netscape");
    loadBookmarks_ = Captioned<QCheckBox>(netscape, "Import Bookmarks at Start-Up", 1020);
    bookmUser_ = Captioned<QRadioButton>(netscape, "&User Profile:", 1022);
    user_ = new QComboBox(netscape);
    user_->setAccessibleName("Netscape User");
    // This radio and favStandard_ get no caption here; SetOwnTexts sets each to a prefix followed
    // by a path from the sources.
    bookmNetscapeDir_ = new QRadioButton(netscape);
    bookmOther_ = Captioned<QRadioButton>(netscape, "&Other File or Directory:", 1024);
    bookmOtherLocation_ = Field(netscape);
    bookmOtherLocation_->setAccessibleName("Other Bookmark Location");
    auto* netscapeLayout = new QVBoxLayout(netscape);
    netscapeLayout->addWidget(loadBookmarks_);
    netscapeLayout->addWidget(bookmUser_);
    netscapeLayout->addWidget(user_);
    netscapeLayout->addWidget(bookmNetscapeDir_);
    netscapeLayout->addWidget(bookmOther_);
    netscapeLayout->addWidget(bookmOtherLocation_);
    // The three radios share the page as parent, so Qt's auto-exclusivity lets only one of them be
    // checked; the two Favorites radios below work the same way.
    netscapeLayout->addStretch();

    QWidget* explorer = AddPage("Bookmark Import", "Internet Explorer");
    loadFavorites_ = Captioned<QCheckBox>(explorer, "Import Favorites at Start-Up", 1026);
    favStandard_ = new QRadioButton(explorer);
    favOther_ = Captioned<QRadioButton>(explorer, "Other &Directory:", 1028);
    favOtherLocation_ = Field(explorer);
    favOtherLocation_->setAccessibleName("Other Favorites Directory");
    auto* explorerLayout = new QVBoxLayout(explorer);
    explorerLayout->addWidget(loadFavorites_);
    explorerLayout->addWidget(favStandard_);
    explorerLayout->addWidget(favOther_);
    explorerLayout->addWidget(favOtherLocation_);
    explorerLayout->addStretch();
}

void TSettingsForm::BuildBehaviourPages() {
    QWidget* clipboard = AddPage("Behaviour", "Clipboard");
    clipboardEnabled_ = Captioned<QCheckBox>(clipboard, "Monitor the Clipboard", 1030);
    auto* clipboardLayout = new QVBoxLayout(clipboard);
    clipboardLayout->addWidget(clipboardEnabled_);
    // The three radios get tags 1032, 1034 and 1036 and are exclusive, because they share the
    // clipboard page as parent.
    for (size_t i = 0; i < kClipboardChoices.size(); ++i) {
        clipboardChoice_[i] = Captioned<QRadioButton>(
            clipboard, QString::fromUtf8(kClipboardChoices[i]), 1032 + 2 * static_cast<int>(i));
        clipboardLayout->addWidget(clipboardChoice_[i]);
    }
    clipboardLayout->addStretch();

    QWidget* identification = AddPage("Behaviour", "Identification");
    identifyAs_ = new QComboBox(identification);
    // Because the combo is editable, LoadControls can show any stored text with setEditText,
    // preset or not.
    identifyAs_->setEditable(true);
    for (const char* text : kIdentifications)
        identifyAs_->addItem(text);
    auto* identificationLayout = new QFormLayout(identification);
    identificationLayout->addRow(LabelFor(identifyAs_, "&Identify As:", 1038), identifyAs_);

    QWidget* autosave = AddPage("Behaviour", "AutoSave");
    autosaveEnabled_ = Captioned<QCheckBox>(autosave, "Autosave Projects", 1039);
    // The range is 0..32767 minutes, with 10 as the preset until LoadControls sets the record's
    // value.
    autosaveMinutes_ = Number(autosave, 0, 32767, 10);
    auto* autosaveLayout = new QFormLayout(autosave);
    autosaveLayout->addRow(autosaveEnabled_);
    autosaveLayout->addRow(LabelFor(autosaveMinutes_, "Autosave Interval (&Minutes):", 1041),
                           autosaveMinutes_);
}

void TSettingsForm::BuildConnectionPages() {
    QWidget* proxy = AddPage("Connection", "Proxy");
    proxyEnabled_ = Captioned<QCheckBox>(proxy, "Use a Proxy Server", 1042);
    proxyServer_ = Field(proxy);
    proxyPort_ = Field(proxy);
    proxyUserName_ = Field(proxy);
    proxyPassword_ = Field(proxy, true);
    auto* proxyLayout = new QFormLayout(proxy);
    proxyLayout->addRow(proxyEnabled_);
    proxyLayout->addRow(LabelFor(proxyServer_, "Proxy &Server:", 1044), proxyServer_);
    proxyLayout->addRow(LabelFor(proxyPort_, "Proxy P&ort:", 1045), proxyPort_);
    proxyLayout->addRow(LabelFor(proxyUserName_, "Proxy &Username:", 1046), proxyUserName_);
    proxyLayout->addRow(LabelFor(proxyPassword_, "Proxy &Password:", 1047), proxyPassword_);

    QWidget* timeouts = AddPage("Connection", "Timeouts");
    timeOutEnabled_ = Captioned<QCheckBox>(timeouts, "Enable Time-Out", 1048);
    // The time-out range 0..32000 and the tries range 0..32767 both fit int16_t, the type that
    // StoreControls casts them to.
    timeOutLength_ = Number(timeouts, 0, 32000, 30);
    numberOfTries_ = Number(timeouts, 0, 32767, 5);
    auto* timeoutsLayout = new QFormLayout(timeouts);
    timeoutsLayout->addRow(timeOutEnabled_);
    timeoutsLayout->addRow(LabelFor(timeOutLength_, "&Time-Out (Seconds):", 1050), timeOutLength_);
    timeoutsLayout->addRow(LabelFor(numberOfTries_, "&Number of Tries:", 1051), numberOfTries_);
    // Beside the time-outs: both say when a connection to a server is given up.
    checkCertificates_ = Captioned<QCheckBox>(timeouts, "Check https certificates", 1072);
    timeoutsLayout->addRow(checkCertificates_);

    QWidget* connection = AddPage("Connection", "Internet Connection");
    connType_ = new QComboBox(connection);
    for (size_t i = 0; i < kConnectionTypes.size(); ++i)
        connType_->addItem(QString());

    // UpdateConnectionFields shows at most one of the two groups, chosen by the connection-type
    // index.
    dialUpGroup_ = new QGroupBox("Dial-Up Networking", connection);
    Caption(dialUpGroup_, 1053);
    dialUpEntry_ = new QComboBox(dialUpGroup_);
    dialUpUserName_ = Field(dialUpGroup_);
    dialUpPassword_ = Field(dialUpGroup_, true);
    // These labels show the login the system stores for the selected entry, with the password
    // masked.
    storedUserName_ = new QLabel(dialUpGroup_);
    storedPassword_ = new QLabel(dialUpGroup_);
    auto* dialUpLayout = new QFormLayout(dialUpGroup_);
    dialUpLayout->addRow(LabelFor(dialUpEntry_, "Dial-Up &Entry:", 1054), dialUpEntry_);
    dialUpLayout->addRow(LabelFor(dialUpUserName_, "Dial-Up &Username:", 1055), dialUpUserName_);
    dialUpLayout->addRow(LabelFor(dialUpPassword_, "Dial-Up &Password:", 1056), dialUpPassword_);
    dialUpLayout->addRow(LabelFor(storedUserName_, "Stored Username:", 1057), storedUserName_);
    dialUpLayout->addRow(LabelFor(storedPassword_, "Stored Password:", 1058), storedPassword_);

    otherSoftwareGroup_ = new QGroupBox("Other Software", connection);
    Caption(otherSoftwareGroup_, 1059);
    connScript_ = Field(otherSoftwareGroup_);
    disConnScript_ = Field(otherSoftwareGroup_);
    disConnWndName_ = Field(otherSoftwareGroup_);
    auto* otherLayout = new QFormLayout(otherSoftwareGroup_);
    otherLayout->addRow(LabelFor(connScript_, "&Connect Program:", 1060), connScript_);
    otherLayout->addRow(LabelFor(disConnScript_, "&Disconnect Program:", 1061), disConnScript_);
    otherLayout->addRow(LabelFor(disConnWndName_, "Disconnect &Window:", 1062), disConnWndName_);

    auto* connectionLayout = new QFormLayout(connection);
    connectionLayout->addRow(LabelFor(connType_, "Connection &Type:", 1052), connType_);
    connectionLayout->addRow(dialUpGroup_);
    connectionLayout->addRow(otherSoftwareGroup_);
    // setCurrentIndex emits only when the index changes, so LoadControls also calls both slots
    // itself at the end.
    connect(connType_, &QComboBox::currentIndexChanged, this,
            &TSettingsForm::UpdateConnectionFields);
    connect(dialUpEntry_, &QComboBox::currentIndexChanged, this, &TSettingsForm::UpdateStoredLogin);
}

void TSettingsForm::BuildAdvancedPage() {
    QWidget* directory = AddPage("Advanced", "Download Directory");
    defaultDownloadDir_ = Field(directory);
    auto* choose = Captioned<QPushButton>(directory, "&Choose Folder...", 1064);
    // With autoDefault off, focusing this button does not make it the button that Enter presses.
    choose->setAutoDefault(false);
    alwaysUseDefaultDir_ =
        Captioned<QCheckBox>(directory, "Always Use the Default Directory", 1066);
    auto* row = new QHBoxLayout;
    // Stretch factor 1 gives the field all the spare width, and the button keeps its natural size.
    row->addWidget(defaultDownloadDir_, 1);
    row->addWidget(choose);
    auto* layout = new QFormLayout(directory);
    layout->addRow(LabelFor(defaultDownloadDir_, "Default &Download Directory:", 1063), row);
    layout->addRow(alwaysUseDefaultDir_);
    connect(choose, &QPushButton::clicked, this, &TSettingsForm::ChooseDirectory);
}

void TSettingsForm::SetOwnTexts(const TLanguage* language) {
    // The prefix comes from the language or the built-in text, followed by the Favorites folder;
    // an empty folder leaves only the prefix. The accessible name is then derived from the
    // combined text.
    favStandard_->setText(Text(language, kStandardDirectoryText, kStandardDirectory) +
                          Q(sources_.FavoritesFolder));
    favStandard_->setAccessibleName(AccessibleCaption(favStandard_->text()));
    bookmNetscapeDir_->setText(Text(language, kNetscapeDirectoryText, kNetscapeDirectory) +
                               Q(sources_.NetscapeDirectory));
    bookmNetscapeDir_->setAccessibleName(AccessibleCaption(bookmNetscapeDir_->text()));
    for (size_t i = 0; i < kConnectionTypes.size(); ++i) {
        connType_->setItemText(
            static_cast<int>(i),
            Text(language, kFirstConnectionTypeText + static_cast<int>(i), kConnectionTypes[i]));
    }
    // The page tree: each group, then each page, by its own number.
    int number = kFirstPageText;
    // Each group takes a number for itself and then one for each child; a page's built-in text
    // comes from kPages at its stack index, not from its position in the tree.
    for (int g = 0; g < pages_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = pages_->topLevelItem(g);
        group->setText(0, Text(language, number++, kGroups[static_cast<size_t>(g)]));
        for (int p = 0; p < group->childCount(); ++p) {
            const int page = group->child(p)->data(0, Qt::UserRole).toInt();
            group->child(p)->setText(
                0, Text(language, number++, kPages[static_cast<size_t>(page)].page));
        }
    }
}

void TSettingsForm::ApplyLanguage(const TLanguage* language) {
    TranslateWindow(this, language);
    // SetOwnTexts runs last, so on any widget both of them touch, its texts are the ones that
    // remain.
    SetOwnTexts(language);
}

bool TSettingsForm::ShowPage(const QString& name) {
    // The search goes by object name, which AddPage sets to the built-in page name and which
    // translation does not change. An unknown name returns false; e.g. "Timeouts" is stack index 6
    // and selects the Timeouts item under Connection.
    for (int i = 0; i < stack_->count(); ++i) {
        if (stack_->widget(i)->objectName() != name) continue;
        QTreeWidgetItemIterator it(pages_);
        for (; *it; ++it) {
            // The parent() check skips group items, which share their first page's index.
            if ((*it)->parent() && (*it)->data(0, Qt::UserRole).toInt() == i) {
                pages_->setCurrentItem(*it);
                return true;
            }
        }
    }
    return false;
}

void TSettingsForm::LoadControls(const TProgramSettings& s) {
    loadBookmarks_->setChecked(s.LoadBookmOnStartUp);
    // One radio shows the source that the import takes: the user's profile, else Netscape's
    // directory, else the other location.
    if (s.BookmUserSelect)
        bookmUser_->setChecked(true);
    else if (s.BookmNetscpDir)
        bookmNetscapeDir_->setChecked(true);
    else
        bookmOther_->setChecked(true);
    // With no Netscape users nothing is selected, and SelectedUser survives only in the record.
    SelectByName(user_, s.SelectedUser);
    bookmOtherLocation_->setText(Q(s.BookmOtherLocation));

    loadFavorites_->setChecked(s.LoadFavOnStartUp);
    if (s.FavStandard)
        favStandard_->setChecked(true);
    else
        favOther_->setChecked(true);
    favOtherLocation_->setText(Q(s.FavOtherLocation));

    clipboardEnabled_->setChecked(s.ClipboardEnabled);
    // The enum value indexes the array directly, which relies on kClipboardChoices matching the
    // enum order.
    clipboardChoice_[static_cast<int>(ClipboardChoiceOf(s.ClipboardType))]->setChecked(true);

    identifyAs_->setEditText(Q(s.IdentifyAs));
    autosaveEnabled_->setChecked(s.AutosaveEnabled);
    // The spin box clamps out-of-range values, so a stored value above 32767 shows as 32767.
    autosaveMinutes_->setValue(s.AutosaveMinutes);

    proxyEnabled_->setChecked(s.ProxyEnabled);
    proxyServer_->setText(Q(s.ProxyServer));
    proxyPort_->setText(Q(s.ProxyPort));
    proxyUserName_->setText(Q(s.ProxyUsername));
    proxyPassword_->setText(Q(s.ProxyPassword));

    timeOutEnabled_->setChecked(s.TimeOutEnabled);
    timeOutLength_->setValue(s.TimeOutLength);
    numberOfTries_->setValue(s.NumberOfTries);
    checkCertificates_->setChecked(s.CheckCertificates);

    // A stored type beyond the entries, e.g. 5 with three entries, falls back to 0, the direct
    // connection.
    connType_->setCurrentIndex(s.ConnType < connType_->count() ? s.ConnType : 0);
    SelectByName(dialUpEntry_, s.DialUpEntry);
    dialUpUserName_->setText(Q(s.DialUpUserName));
    dialUpPassword_->setText(Q(s.DialUpPassword));
    connScript_->setText(Q(s.ConnScript));
    disConnScript_->setText(Q(s.DisConnScript));
    disConnWndName_->setText(Q(s.DisConnWndName));

    defaultDownloadDir_->setText(Q(s.DefaultDownloadDir));
    alwaysUseDefaultDir_->setChecked(s.AlwaysUseDefaultDir);
    // The index setters above emit only on a change, so both dependent views are refreshed here
    // explicitly.
    UpdateConnectionFields();
    UpdateStoredLogin();
}

void TSettingsForm::StoreControls(TProgramSettings& s) const {
    // Writes every field that has a control; record fields without a control keep whatever they
    // held.
    s.LoadBookmOnStartUp = loadBookmarks_->isChecked();
    // All three flags are written, and because the radios are exclusive, at most one of them is
    // true.
    s.BookmUserSelect = bookmUser_->isChecked();
    s.BookmNetscpDir = bookmNetscapeDir_->isChecked();
    s.BookmOther = bookmOther_->isChecked();
    // An empty list shows no user: the stored one is kept rather than erased.
    if (user_->count() > 0) s.SelectedUser = user_->currentText().toStdString();
    s.BookmOtherLocation = bookmOtherLocation_->text().toStdString();

    s.LoadFavOnStartUp = loadFavorites_->isChecked();
    s.FavStandard = favStandard_->isChecked();
    s.FavOther = favOther_->isChecked();
    s.FavOtherLocation = favOtherLocation_->text().toStdString();

    s.ClipboardEnabled = clipboardEnabled_->isChecked();
    // Starts from FromTemplate and changes only when one of the other two radios is checked, so no
    // checked radio also yields FromTemplate.
    TClipboardChoice choice = TClipboardChoice::FromTemplate;
    if (clipboardChoice_[static_cast<int>(TClipboardChoice::NewProject)]->isChecked()) {
        choice = TClipboardChoice::NewProject;
    } else if (clipboardChoice_[static_cast<int>(TClipboardChoice::Silent)]->isChecked()) {
        choice = TClipboardChoice::Silent;
    }
    s.ClipboardType = ClipboardTypeOf(choice);

    s.IdentifyAs = identifyAs_->currentText().toStdString();
    s.AutosaveEnabled = autosaveEnabled_->isChecked();
    s.AutosaveMinutes = autosaveMinutes_->value();

    s.ProxyEnabled = proxyEnabled_->isChecked();
    s.ProxyPort = proxyPort_->text().toStdString();
    s.ProxyUsername = proxyUserName_->text().toStdString();
    s.ProxyPassword = proxyPassword_->text().toStdString();
    // The server text goes through SetProxyServer with the whole record rather than by direct
    // assignment, after the other proxy fields are stored.
    SetProxyServer(s, proxyServer_->text().toStdString());

    s.TimeOutEnabled = timeOutEnabled_->isChecked();
    // The spin box ranges keep these values within int16_t, so the casts never wrap.
    s.TimeOutLength = static_cast<int16_t>(timeOutLength_->value());
    s.NumberOfTries = static_cast<int16_t>(numberOfTries_->value());
    s.CheckCertificates = checkCertificates_->isChecked();

    // currentIndex is -1 only for an empty combo; std::max turns that into 0 before the unsigned
    // cast.
    s.ConnType = static_cast<uint8_t>(std::max(0, connType_->currentIndex()));
    // Same rule as SelectedUser: an empty list keeps the stored entry name.
    if (dialUpEntry_->count() > 0) s.DialUpEntry = dialUpEntry_->currentText().toStdString();
    s.DialUpUserName = dialUpUserName_->text().toStdString();
    s.DialUpPassword = dialUpPassword_->text().toStdString();
    s.ConnScript = connScript_->text().toStdString();
    s.DisConnScript = disConnScript_->text().toStdString();
    s.DisConnWndName = disConnWndName_->text().toStdString();

    s.DefaultDownloadDir = defaultDownloadDir_->text().toStdString();
    s.AlwaysUseDefaultDir = alwaysUseDefaultDir_->isChecked();
}

void TSettingsForm::UpdateConnectionFields() {
    // Index 0 (direct connection) hides both groups, 1 shows the dial-up group and 2 shows the
    // other-software group.
    dialUpGroup_->setVisible(connType_->currentIndex() == 1);
    otherSoftwareGroup_->setVisible(connType_->currentIndex() == 2);
}

void TSettingsForm::UpdateStoredLogin() {
    const int index = dialUpEntry_->currentIndex();
    // Both labels are cleared when nothing is selected (-1) or when the index has no source entry.
    if (index < 0 || static_cast<size_t>(index) >= sources_.DialUpEntries.size()) {
        storedUserName_->clear();
        storedPassword_->clear();
        return;
    }
    const TDialUpEntryInfo& entry = sources_.DialUpEntries[static_cast<size_t>(index)];
    storedUserName_->setText(Q(entry.UserName));
    // Only the masked form of the stored password from TPasswordsEditor::Mask reaches the label.
    storedPassword_->setText(Q(app::TPasswordsEditor::Mask(entry.Password)));
}

void TSettingsForm::ChooseDirectory() {
    // The current text is passed to chooseFolder_; an empty optional leaves the field unchanged.
    if (std::optional<QString> folder = chooseFolder_(defaultDownloadDir_->text())) {
        defaultDownloadDir_->setText(*folder);
    }
}

void TSettingsForm::accept() {
    // Storing before QDialog::accept means Settings() holds the edits once the dialog returns;
    // reject is not overridden, so Cancel leaves the copy as it was loaded.
    StoreControls(settings_);
    QDialog::accept();
}

} // namespace glimar::gui
