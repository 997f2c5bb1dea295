/*
 * Builds the project options dialog: a tree of page names (pages_) beside a stack of page widgets
 * (stack_), both filled from an app::TProjectOptions. Each Build* method creates one page through
 * AddPage. AddPage ties the tree item to the page's stack index under Qt::UserRole and its
 * built-in name under Qt::UserRole + 1, and ShowPage and SetPageTexts find items by that name.
 * LoadControls copies options_.Values into the controls once, at the end of construction, and
 * StoreControls copies them back only in accept. The exclude-list and plug-in controls also write
 * into options_ while the user edits them. Captions carry text numbers for Caption and LabelFor,
 * and the page tree is numbered from kFirstPageText, so ApplyLanguage can translate both.
 */
#include "gui/OptionsDialog.h"

#include "gui/PagedDialog.h"
#include "gui/RuleEditor.h"
#include "gui/Translation.h"
#include "services/LangLoader.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

namespace glimar::gui {

namespace {

// fromStdString reads the bytes as UTF-8, so strings from options_ and the language come back
// unchanged.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The built-in captions in this file are UTF-8 literals with umlauts, so they must go through
// fromUtf8 and not a Latin-1 conversion.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// The page tree: each page with the group it belongs to, in the order their texts are
// numbered from kFirstPageText (a group's text comes just before its first page's).
constexpr int kFirstPageText = 2400;
// A null group means the page sits at the top level of the tree.
struct TPageName {
    const char* group;
    const char* page;
};
// The order here fixes the text numbers, not the tree order. Tracing SetPageTexts gives General
// 2400, Project Mode 2401, Scope 2402, Start Data 2403, Filters 2404, File Extensions 2405, Limits
// 2406, Misc 2407, Advanced Filters 2408, Plugins 2409, Links 2410 and Politeness 2411.
constexpr std::array<TPageName, 10> kPages = {{
    {"General", "Project Mode"},
    {"General", "Scope"},
    {nullptr, "Start Data"},
    {"Filters", "File Extensions"},
    {"Filters", "Limits"},
    {nullptr, "Misc"},
    {nullptr, "Advanced Filters"},
    {nullptr, "Plugins"},
    {nullptr, "Links"},
    {nullptr, "Politeness"},
}};

// Index i is the stored TProjectMode value (see LoadControls and StoreControls), and its caption
// tag is 2312 + 2 * i, so 2312 to 2318.
constexpr std::array<const char*, 4> kModes = {
    "Download zum Offlinebrowsen", "Spiegeln (Es werden keine Dateien modifiziert)",
    "Anzeigen der Struktur (Dabei werden nur die HTML Dateien geladen) ", "Halb-Automatik Modus"};
// Index i is the stored TScope value, with tags 2324, 2326 and 2328.
constexpr std::array<const char*, 3> kScopes = {
    "In Startverzeichnis bleiben", "Auf dem Startserver bleiben", "In der Startdomain bleiben"};
// Index i is the stored TJavaScriptMode value, with tags 2362, 2364 and 2366.
constexpr std::array<const char*, 3> kJavaScript = {
    "JavaScript interpretieren", "JavaScript ignorieren", "JavaScript entfernen"};

// Builds a control showing the built-in caption and hands it with its text number to Caption.
// Callers read the control's accessibleName() right afterwards to name the fields next to it.
template <typename Control>
Control* Captioned(QWidget* parent, const char* caption, int tag) {
    auto* control = new Control(U(caption), parent);
    Caption(control, tag);
    return control;
}

// A spin field over a range of the dialog's numbers (TNumberRange or TWideNumberRange).
template <typename Range>
QSpinBox* Number(QWidget* parent, Range range) {
    // QSpinBox clamps any later setValue to this range, so a stored value outside it is loaded as
    // the nearest bound.
    auto* box = new QSpinBox(parent);
    box->setRange(range.Min, range.Max);
    return box;
}

// Ids follow the order given (0, 1, ...), matching the array indices of the callers. The group is
// exclusive by default and is owned by owner, so callers may drop the returned pointer.
QButtonGroup* Exclusive(QObject* owner, std::initializer_list<QRadioButton*> buttons) {
    auto* group = new QButtonGroup(owner);
    int id = 0;
    for (QRadioButton* button : buttons)
        group->addButton(button, id++);
    return group;
}

} // namespace

// Pages enter the stack and the tree in call order, so Advanced Filters comes after Politeness and
// before Plugins. Texts still fit, because SetPageTexts matches by name.
TOptionsForm::TOptionsForm(app::TProjectOptions& options, IFilterRuleUI& ruleUI, QWidget* parent)
    : TPagedDialog(parent), options_(options) {
    setObjectName("TOptionsForm");
    setWindowTitle(app::TProjectOptions::Title);
    Caption(this, 2380);

    BuildProjectMode();
    BuildScope();
    BuildStartData();
    BuildExtensions();
    BuildLimits();
    BuildMisc();
    BuildLinks();
    BuildPoliteness();
    QWidget* advanced = AddPage("Advanced Filters");
    // The rule editor works on the same options_ object and fills the Advanced Filters page
    // through a layout parented to that page.
    rules_ = new TRuleListEditor(options_, ruleUI, advanced);
    (new QVBoxLayout(advanced))->addWidget(rules_);
    BuildPlugins();
    // With no language each group and page gets its built-in name, using the same matching that
    // ApplyLanguage relies on later.
    SetPageTexts(nullptr);
    LayOutPages(2376, 2378);
    // The first top-level item is the General group, which carries the stack index of its first
    // page, Project Mode.
    pages_->setCurrentItem(pages_->topLevelItem(0));

    // A template is no download of its own: it has no start address and no destination.
    if (options_.IsTemplate()) {
        // Only hidden, not removed: StoreControls still copies url_ and destination_, so a
        // template keeps whatever these fields were loaded with.
        for (QWidget* widget :
             {static_cast<QWidget*>(urlLabel_), static_cast<QWidget*>(url_),
              static_cast<QWidget*>(destinationLabel_), static_cast<QWidget*>(destination_),
              static_cast<QWidget*>(chooseDestination_)})
            widget->setVisible(false);
    }
    // Runs last so every control it fills already exists. Its closing UpdateEnabled sets the
    // dependent enabled states.
    LoadControls(options_.Values);
}

// With an empty group the item goes to the top level. Otherwise the page joins the top-level item
// whose stored name equals group, and that item is created on first use. A top-level page named
// like a group would be taken as that group here.
QWidget* TOptionsForm::AddPage(const QString& name, const QString& group) {
    auto* page = new QWidget(stack_);
    page->setObjectName(name);
    page->setAccessibleName(name);
    // The stack index returned here is what the tree items store under Qt::UserRole to select this
    // page.
    const int index = stack_->addWidget(page);
    QTreeWidgetItem* parent = nullptr;
    if (!group.isEmpty()) {
        for (int i = 0; i < pages_->topLevelItemCount(); ++i) {
            if (pages_->topLevelItem(i)->data(0, Qt::UserRole + 1).toString() == group)
                parent = pages_->topLevelItem(i);
        }
        if (!parent) {
            // A group shows its first page.
            parent = new QTreeWidgetItem(pages_, {group});
            // The group item stores the index of the page that created it, so choosing the group
            // shows its first page.
            parent->setData(0, Qt::UserRole, index);
            parent->setData(0, Qt::UserRole + 1, group);
        }
    }
    // Group and page items both store their name under UserRole + 1, so later lookups tell them
    // apart by childCount().
    auto* item = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(pages_, {name});
    item->setData(0, Qt::UserRole, index);
    item->setData(0, Qt::UserRole + 1, name);
    return page;
}

// The URL and destination labels are kept as members so the constructor can hide them, with the
// fields, for templates.
void TOptionsForm::BuildStartData() {
    QWidget* page = AddPage("Start Data");
    url_ = new QLineEdit(page);
    destination_ = new QLineEdit(page);
    chooseDestination_ = Captioned<QPushButton>(page, "&Browse...", 2304);
    // Without autoDefault a focused Browse button does not take over Enter, which stays with the
    // dialog's default button.
    chooseDestination_->setAutoDefault(false);
    useAuthentication_ = Captioned<QCheckBox>(page, "Use Username / Password", 2306);
    userName_ = new QLineEdit(page);
    password_ = new QLineEdit(page);
    password_->setEchoMode(QLineEdit::Password);
    urlLabel_ = LabelFor(url_, "URL:", 2300);
    destinationLabel_ = LabelFor(destination_, "Zielverzeichnis:", 2302);
    auto* destinationRow = new QHBoxLayout;
    destinationRow->addWidget(destination_, 1);
    destinationRow->addWidget(chooseDestination_);
    auto* layout = new QFormLayout(page);
    layout->addRow(urlLabel_, url_);
    layout->addRow(destinationLabel_, destinationRow);
    layout->addRow(useAuthentication_);
    layout->addRow(LabelFor(userName_, "Username", 2308), userName_);
    layout->addRow(LabelFor(password_, "Password", 2310), password_);
    // The user name and password fields are enabled only while this box is checked (see
    // UpdateEnabled).
    connect(useAuthentication_, &QCheckBox::toggled, this, &TOptionsForm::UpdateEnabled);
    connect(chooseDestination_, &QPushButton::clicked, this, [this] {
        // An empty optional, such as a cancelled choice, leaves the field as it was. The chooser
        // starts from the current text.
        if (std::optional<QString> folder = chooseFolder_(destination_->text()))
            destination_->setText(*folder);
    });
}

// Every mode button re-runs UpdateEnabled, because the mirroring choices below depend on whether
// the mirror mode is checked.
void TOptionsForm::BuildProjectMode() {
    QWidget* page = AddPage("Project Mode", "General");
    auto* layout = new QVBoxLayout(page);
    for (size_t i = 0; i < kModes.size(); ++i) {
        mode_[i] = Captioned<QRadioButton>(page, kModes[i], 2312 + 2 * static_cast<int>(i));
        layout->addWidget(mode_[i]);
        connect(mode_[i], &QRadioButton::toggled, this, &TOptionsForm::UpdateEnabled);
    }
    // The mode group is not kept. It lives as a child of the dialog, and only its exclusivity is
    // needed.
    Exclusive(this, {mode_[0], mode_[1], mode_[2], mode_[3]});
    mirrorSkip_ =
        Captioned<QRadioButton>(page, "Links mit ungültigen Zeichen nicht verfolgen", 2320);
    mirrorReplace_ = Captioned<QRadioButton>(page, "Ungültige Zeichen in Links umwandeln in", 2322);
    // Kept, unlike the other groups, because LoadControls has to lift its exclusivity to clear
    // both buttons.
    mirrorGroup_ = Exclusive(this, {mirrorSkip_, mirrorReplace_});
    mirrorReplacement_ = new QLineEdit(page);
    // The replacement field has no label of its own, so it borrows the accessible name of the
    // button it completes.
    mirrorReplacement_->setAccessibleName(mirrorReplace_->accessibleName());
    mirrorReplacement_->setMaximumWidth(80);
    auto* replaceRow = new QHBoxLayout;
    replaceRow->addWidget(mirrorReplace_);
    replaceRow->addWidget(mirrorReplacement_);
    replaceRow->addStretch();
    layout->addWidget(mirrorSkip_);
    layout->addLayout(replaceRow);
    layout->addStretch();
}

void TOptionsForm::BuildScope() {
    QWidget* page = AddPage("Scope", "General");
    auto* layout = new QVBoxLayout(page);
    for (size_t i = 0; i < kScopes.size(); ++i) {
        scope_[i] = Captioned<QRadioButton>(page, kScopes[i], 2324 + 2 * static_cast<int>(i));
        layout->addWidget(scope_[i]);
    }
    Exclusive(this, {scope_[0], scope_[1], scope_[2]});
    followExternalLinks_ = Captioned<QCheckBox>(
        page, "Auch externe Links verfolgen (außerhalb des Servers/ Domain)", 2330);
    useMaxExternalLevelCount_ = Captioned<QCheckBox>(
        page, "Externe Links nur bis zu einer bestimmten Tiefe verfolgen", 2332);
    // The external depth uses kPercentRange, unlike the limits on the Filters pages.
    maxExternalLevelCount_ = Number(page, app::kPercentRange);
    maxExternalLevelCount_->setAccessibleName(useMaxExternalLevelCount_->accessibleName());
    followExternalImages_ = Captioned<QCheckBox>(
        page, "Bilder, die außerhalb des Suchbereichs liegen, in jedem Fall herunterladen", 2334);
    auto* depthRow = new QHBoxLayout;
    depthRow->addWidget(useMaxExternalLevelCount_);
    depthRow->addWidget(maxExternalLevelCount_);
    depthRow->addStretch();
    layout->addWidget(followExternalLinks_);
    layout->addLayout(depthRow);
    layout->addWidget(followExternalImages_);
    layout->addStretch();
    // Only this box gates the depth controls. useMaxExternalLevelCount_ does not enable or disable
    // the number field.
    connect(followExternalLinks_, &QCheckBox::toggled, this, &TOptionsForm::UpdateEnabled);
}

void TOptionsForm::BuildExtensions() {
    QWidget* page = AddPage("File Extensions", "Filters");
    excludeList_ = new QListWidget(page);
    excludeEntry_ = new QLineEdit(page);
    excludeAdd_ = Captioned<QPushButton>(page, "&Hinzufügen", 2338);
    excludeRemove_ = Captioned<QPushButton>(page, "&Entfernen", 2340);
    QLabel* label = LabelFor(excludeList_, "Dateien mit folgender Erweiterung nicht laden:", 2336);
    excludeEntry_->setAccessibleName(excludeAdd_->accessibleName());
    auto* entryRow = new QHBoxLayout;
    entryRow->addWidget(excludeEntry_, 1);
    entryRow->addWidget(excludeAdd_);
    entryRow->addWidget(excludeRemove_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(label);
    layout->addWidget(excludeList_);
    layout->addLayout(entryRow);
    for (QPushButton* button : {excludeAdd_, excludeRemove_})
        button->setAutoDefault(false);

    // Each keystroke goes into options_.ExcludeEntry, and options_ alone decides whether the text
    // may be added.
    connect(excludeEntry_, &QLineEdit::textChanged, this, [this](const QString& text) {
        options_.ExcludeEntry = text.toStdString();
        excludeAdd_->setEnabled(options_.CanAddExclude());
    });
    // A row of -1, meaning no selection, is passed through as well, so options_ can disable
    // Remove.
    connect(excludeList_, &QListWidget::currentRowChanged, this, [this](int row) {
        options_.SelectedExclude = row;
        excludeRemove_->setEnabled(options_.CanRemoveExclude());
    });
    connect(excludeAdd_, &QPushButton::clicked, this, [this] {
        if (!options_.CanAddExclude()) return;
        options_.AddExclude();
        // The new row is read from the end of Values.ExcludeList, so the list widget stays in step
        // with options_ only as long as AddExclude appends there.
        excludeList_->addItem(Q(options_.Values.ExcludeList.back()));
        // Clearing fires textChanged with empty text, which stores the empty entry and re-checks
        // Add.
        excludeEntry_->clear();
        excludeEntry_->setFocus();
    });
    connect(excludeRemove_, &QPushButton::clicked, this, [this] {
        if (!options_.CanRemoveExclude()) return;
        // The row is read before RemoveExclude, since the removal may change SelectedExclude.
        const int row = options_.SelectedExclude;
        options_.RemoveExclude();
        // takeItem gives up ownership of the item, so it is deleted here.
        delete excludeList_->takeItem(row);
        excludeList_->setCurrentRow(-1);
        // Re-checked directly, because setCurrentRow(-1) emits nothing when the row is already -1
        // after takeItem.
        excludeRemove_->setEnabled(options_.CanRemoveExclude());
    });
}

// Grid columns hold the box, the number and the unit. Column 3 and the row after the last take the
// stretch, pushing the rows to the top left.
void TOptionsForm::BuildLimits() {
    QWidget* page = AddPage("Limits", "Filters");
    auto* layout = new QGridLayout(page);
    int line = 0;
    // Captures layout, page and line by reference, so each call adds one grid line and advances
    // line.
    auto row = [&](const char* caption, int tag, app::TNumberRange range, const char* unit,
                   int unitTag) {
        TLimitRow limit{Captioned<QCheckBox>(page, caption, tag), Number(page, range)};
        auto* unitLabel = Captioned<QLabel>(page, unit, unitTag);
        // Two rows share a caption: the field is named by caption and unit together.
        limit.value->setAccessibleName(limit.use->accessibleName() + " " +
                                       unitLabel->accessibleName());
        layout->addWidget(limit.use, line, 0);
        layout->addWidget(limit.value, line, 1);
        layout->addWidget(unitLabel, line, 2);
        ++line;
        return limit;
    };
    maxFileSize_ = row("Maximale Dateigröße", 2342, app::kWideRange, "KB", 2344);
    // The two size rows share unit tag 2344, and only this one uses kPercentRange instead of
    // kWideRange.
    minFileSize_ = row("Minimale Dateigröße", 2346, app::kPercentRange, "KB", 2344);
    maxFileCount_ = row("Nicht mehr als", 2348, app::kWideRange, "Dateien herunterladen", 2350);
    minDriveSpace_ = row("Aufhören, wenn weniger als", 2352, app::kWideRange,
                         "KB auf der Festplatte verbleiben", 2354);
    // maxLevelCount_ and maxProjSize_ share caption tag 2356 and differ only in their unit label,
    // which is why the value names join caption and unit.
    maxLevelCount_ = row("Maximal", 2356, app::kWideRange, "Ebenen herunterladen", 2358);
    maxProjSize_ = row("Maximal", 2356, app::kWideRange, "KB herunterladen", 2360);
    layout->setRowStretch(line, 1);
    layout->setColumnStretch(3, 1);
}

void TOptionsForm::BuildMisc() {
    QWidget* page = AddPage("Misc");
    auto* layout = new QVBoxLayout(page);
    for (size_t i = 0; i < kJavaScript.size(); ++i) {
        javaScript_[i] =
            Captioned<QRadioButton>(page, kJavaScript[i], 2362 + 2 * static_cast<int>(i));
        layout->addWidget(javaScript_[i]);
    }
    Exclusive(this, {javaScript_[0], javaScript_[1], javaScript_[2]});
    downloadBackgrounds_ = Captioned<QCheckBox>(page, "Hintergründe laden", 2368);
    resetOnProjectStart_ = Captioned<QCheckBox>(
        page, "Reset Project´s data at Download Start (Useful for News-Sites)", 2370);
    layout->addWidget(downloadBackgrounds_);
    layout->addWidget(resetOnProjectStart_);
    layout->addStretch();
}

void TOptionsForm::BuildLinks() {
    QWidget* page = AddPage("Links");
    auto* layout = new QVBoxLayout(page);
    modernLinks_ = Captioned<QCheckBox>(
        page, "Links aus heutigem HTML finden (srcset, Lazy-Bilder, Medien, Icons)", 2382);
    linkFolderDocuments_ =
        Captioned<QCheckBox>(page, "Links auf Verzeichnisse nennen deren Standarddokument", 2384);
    linkMissingToWeb_ = Captioned<QCheckBox>(
        page, "Links auf nicht geladene Dateien zeigen auf ihre Webadresse", 2386);
    for (QCheckBox* box : {modernLinks_, linkFolderDocuments_, linkMissingToWeb_})
        layout->addWidget(box);
    layout->addStretch();
}

// The request pause, rate limit, cookie file and certificate settings share this page. Their text
// numbers run from 2388 to 2398 and then 2412 to 2416.
void TOptionsForm::BuildPoliteness() {
    QWidget* page = AddPage("Politeness");
    honourRobots_ = Captioned<QCheckBox>(page, "robots.txt beachten", 2388);
    requestWait_ = Number(page, app::kWaitRange);
    rateLimit_ = Number(page, app::kRateRange);
    cookiesFile_ = new QLineEdit(page);
    chooseCookiesFile_ = Captioned<QPushButton>(page, "Cookie-Datei &wählen...", 2398);
    chooseCookiesFile_->setAutoDefault(false);
    updateCookies_ =
        Captioned<QCheckBox>(page, "Cookie-Datei mit den Cookies der Server aktualisieren", 2396);
    auto* cookiesRow = new QHBoxLayout;
    cookiesRow->addWidget(cookiesFile_, 1);
    cookiesRow->addWidget(chooseCookiesFile_);
    // How a run trusts the https servers it talks to belongs with how it treats servers.
    checkCertificates_ = Captioned<QCheckBox>(page, "Zertifikate prüfen (https)", 2412);
    caCertificateFile_ = new QLineEdit(page);
    chooseCaCertificateFile_ =
        Captioned<QPushButton>(page, "Zertifizierungsstellen-D&atei wählen...", 2416);
    chooseCaCertificateFile_->setAutoDefault(false);
    auto* authoritiesRow = new QHBoxLayout;
    authoritiesRow->addWidget(caCertificateFile_, 1);
    authoritiesRow->addWidget(chooseCaCertificateFile_);
    auto* layout = new QFormLayout(page);
    layout->addRow(honourRobots_);
    layout->addRow(
        LabelFor(requestWait_, "Pause zwischen zwei Anfragen an einen Server (ms):", 2390),
        requestWait_);
    layout->addRow(LabelFor(rateLimit_, "Höchstens KB pro Sekunde laden (0 = unbegrenzt):", 2392),
                   rateLimit_);
    layout->addRow(LabelFor(cookiesFile_, "Cookie-Datei (cookies.txt):", 2394), cookiesRow);
    layout->addRow(updateCookies_);
    layout->addRow(checkCertificates_);
    layout->addRow(
        LabelFor(caCertificateFile_,
                 "Weitere Zertifizierungsstellen (PEM-Datei, leer: nur die des Systems):", 2414),
        authoritiesRow);
    // Both choosers reuse chooseFile_, starting from the field's current text. A cancelled choice
    // leaves the field as it was.
    connect(chooseCookiesFile_, &QPushButton::clicked, this, [this] {
        if (std::optional<QString> file = chooseFile_(cookiesFile_->text()))
            cookiesFile_->setText(*file);
    });
    connect(chooseCaCertificateFile_, &QPushButton::clicked, this, [this] {
        if (std::optional<QString> file = chooseFile_(caCertificateFile_->text()))
            caCertificateFile_->setText(*file);
    });
}

void TOptionsForm::BuildPlugins() {
    QWidget* page = AddPage("Plugins");
    plugins_ = new QListWidget(page);
    plugins_->setAccessibleName("Plugins");
    configure_ = Captioned<QPushButton>(page, "Configure", 2372);
    showData_ = Captioned<QPushButton>(page, "Show Data", 2374);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {configure_, showData_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(plugins_, 1);
    layout->addLayout(buttons);

    // List row i stands for entry i of options_.Plugins(), and SetPluginChecked relies on that, so
    // the list must not be sorted or reordered. The items are filled before itemChanged is
    // connected, so setting their check states does not write back.
    for (const TPluginSettingsEntry& entry : options_.Plugins()) {
        auto* item = new QListWidgetItem(Q(entry.Name), plugins_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.Enabled ? Qt::Checked : Qt::Unchecked);
    }
    connect(plugins_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        options_.SetPluginChecked(static_cast<size_t>(plugins_->row(item)),
                                  item->checkState() == Qt::Checked);
    });
    connect(plugins_, &QListWidget::currentRowChanged, this, &TOptionsForm::UpdatePluginButtons);
    // Does nothing without a current row. Only std::exception is caught, and ShowError is called
    // only if it is set.
    auto guarded = [this](auto call) {
        const int row = plugins_->currentRow();
        if (row < 0) return;
        // A failing plug-in call ends the command; the dialog stays open.
        try {
            call(static_cast<size_t>(row));
        } catch (const std::exception& error) {
            if (ShowError) ShowError(error.what());
        }
    };
    connect(configure_, &QPushButton::clicked, this,
            [this, guarded] { guarded([this](size_t row) { options_.Configure(row, winId()); }); });
    connect(showData_, &QPushButton::clicked, this,
            [this, guarded] { guarded([this](size_t row) { options_.ShowData(row); }); });
    // With no current row yet, both buttons start disabled.
    UpdatePluginButtons();
}

// Reads currentRow() itself instead of a signal argument, so the same method serves the signal and
// the explicit call in BuildPlugins.
void TOptionsForm::UpdatePluginButtons() {
    const int row = plugins_->currentRow();
    configure_->setEnabled(row >= 0 && options_.CanConfigure(static_cast<size_t>(row)));
    showData_->setEnabled(row >= 0 && options_.CanShowData(static_cast<size_t>(row)));
}

// Recomputes every dependent enabled state from scratch. That lets any toggle call it, and lets
// LoadControls call it once at the end.
void TOptionsForm::UpdateEnabled() {
    const bool authentication = useAuthentication_->isChecked();
    userName_->setEnabled(authentication);
    password_->setEnabled(authentication);
    const bool mirror = mode_[pmMirror]->isChecked();
    for (QWidget* widget :
         {static_cast<QWidget*>(mirrorSkip_), static_cast<QWidget*>(mirrorReplace_),
          static_cast<QWidget*>(mirrorReplacement_)})
        widget->setEnabled(mirror);
    // Only the depth controls depend on this. followExternalImages_ stays enabled either way.
    const bool external = followExternalLinks_->isChecked();
    useMaxExternalLevelCount_->setEnabled(external);
    maxExternalLevelCount_->setEnabled(external);
}

// Out-of-range stored indices are clamped to the last button. For example, ProjectMode 7 checks
// mode_[3], and Scope 5 checks scope_[2].
void TOptionsForm::LoadControls(const app::TProjectOptionValues& v) {
    url_->setText(Q(v.URL));
    destination_->setText(Q(v.Destination));
    useAuthentication_->setChecked(v.UseAuthentication);
    userName_->setText(Q(v.UserName));
    password_->setText(Q(v.Password));

    mode_[std::min<size_t>(v.ProjectMode, 3)]->setChecked(true);
    // The stored 2 leaves both buttons unset.
    mirrorGroup_->setExclusive(false);
    // With exclusivity lifted just above, setChecked(false) can clear a checked button.
    // MirroringMode 1 checks Replace and clears Skip, while 2 or any other value clears both.
    mirrorSkip_->setChecked(v.MirroringMode == 0);
    mirrorReplace_->setChecked(v.MirroringMode == 1);
    mirrorGroup_->setExclusive(true);
    mirrorReplacement_->setText(Q(v.MirroringReplacement));

    scope_[std::min<size_t>(v.Scope, 2)]->setChecked(true);
    followExternalLinks_->setChecked(v.FollowExternalLinks);
    useMaxExternalLevelCount_->setChecked(v.UseMaxExternalLevelCount);
    maxExternalLevelCount_->setValue(v.MaxExternalLevelCount);
    followExternalImages_->setChecked(v.FollowExternalImages);

    // The list is rebuilt from the values, and Add and Remove stay disabled until the user types
    // or picks a row.
    excludeList_->clear();
    for (const std::string& extension : v.ExcludeList)
        excludeList_->addItem(Q(extension));
    excludeEntry_->clear();
    excludeList_->setCurrentRow(-1);
    excludeAdd_->setEnabled(false);
    excludeRemove_->setEnabled(false);

    // Each row is paired with its flag and value by address, so this table and the one in
    // StoreControls cover the same six rows regardless of their order.
    const std::pair<const TLimitRow*, std::pair<bool, int16_t>> limits[] = {
        {&maxFileSize_, {v.UseMaxFileSize, v.MaxFileSize}},
        {&minFileSize_, {v.UseMinFileSize, v.MinFileSize}},
        {&maxFileCount_, {v.UseMaxFileCount, v.MaxFileCount}},
        {&minDriveSpace_, {v.UseMinDriveSpace, v.MinDriveSpace}},
        {&maxLevelCount_, {v.UseMaxLevelCount, v.MaxLevelCount}},
        {&maxProjSize_, {v.UseMaxProjSize, v.MaxProjSize}},
    };
    for (const auto& [row, value] : limits) {
        row->use->setChecked(value.first);
        row->value->setValue(value.second);
    }

    // Clamped like ProjectMode and Scope, so JavaScriptMode 4 checks javaScript_[2].
    javaScript_[std::min<size_t>(v.JavaScriptMode, 2)]->setChecked(true);
    downloadBackgrounds_->setChecked(v.DownloadBackgrounds);
    resetOnProjectStart_->setChecked(v.ResetOnProjectStart);

    modernLinks_->setChecked(v.ModernLinks);
    linkFolderDocuments_->setChecked(v.LinkFolderDocuments);
    linkMissingToWeb_->setChecked(v.LinkMissingToWeb);
    honourRobots_->setChecked(v.HonourRobots);
    requestWait_->setValue(v.RequestWait);
    rateLimit_->setValue(v.RateLimit);
    cookiesFile_->setText(Q(v.CookiesFile));
    updateCookies_->setChecked(v.UpdateCookies);
    checkCertificates_->setChecked(v.CheckCertificates);
    caCertificateFile_->setText(Q(v.CaCertificateFile));
    // Toggled signals fire only on real changes, so this final call makes the enabled states match
    // even when a loaded value equals the control's previous state.
    UpdateEnabled();
}

// For each radio group, the stored value changes only if one of its buttons is checked. If none
// is, the old value stays, except for MirroringMode, which becomes 2.
void TOptionsForm::StoreControls(app::TProjectOptionValues& v) const {
    v.URL = url_->text().toStdString();
    v.Destination = destination_->text().toStdString();
    v.UseAuthentication = useAuthentication_->isChecked();
    v.UserName = userName_->text().toStdString();
    v.Password = password_->text().toStdString();

    for (size_t i = 0; i < 4; ++i) {
        if (mode_[i]->isChecked()) v.ProjectMode = static_cast<TProjectMode>(i);
    }
    v.MirroringMode = mirrorSkip_->isChecked() ? 0 : mirrorReplace_->isChecked() ? 1 : 2;
    v.MirroringReplacement = mirrorReplacement_->text().toStdString();

    for (size_t i = 0; i < 3; ++i) {
        if (scope_[i]->isChecked()) v.Scope = static_cast<TScope>(i);
    }
    v.FollowExternalLinks = followExternalLinks_->isChecked();
    v.UseMaxExternalLevelCount = useMaxExternalLevelCount_->isChecked();
    v.MaxExternalLevelCount = static_cast<int16_t>(maxExternalLevelCount_->value());
    v.FollowExternalImages = followExternalImages_->isChecked();

    // Rebuilt from the widget, so any list AddExclude or RemoveExclude wrote earlier is replaced
    // by what the user sees.
    v.ExcludeList.clear();
    for (int i = 0; i < excludeList_->count(); ++i)
        v.ExcludeList.push_back(excludeList_->item(i)->text().toStdString());

    const std::pair<const TLimitRow*, std::pair<bool*, int16_t*>> limits[] = {
        {&maxFileSize_, {&v.UseMaxFileSize, &v.MaxFileSize}},
        {&minFileSize_, {&v.UseMinFileSize, &v.MinFileSize}},
        {&maxFileCount_, {&v.UseMaxFileCount, &v.MaxFileCount}},
        {&minDriveSpace_, {&v.UseMinDriveSpace, &v.MinDriveSpace}},
        {&maxLevelCount_, {&v.UseMaxLevelCount, &v.MaxLevelCount}},
        {&maxProjSize_, {&v.UseMaxProjSize, &v.MaxProjSize}},
    };
    for (const auto& [row, value] : limits) {
        *value.first = row->use->isChecked();
        *value.second = static_cast<int16_t>(row->value->value());
    }

    for (size_t i = 0; i < 3; ++i) {
        if (javaScript_[i]->isChecked()) v.JavaScriptMode = static_cast<TJavaScriptMode>(i);
    }
    v.DownloadBackgrounds = downloadBackgrounds_->isChecked();
    v.ResetOnProjectStart = resetOnProjectStart_->isChecked();

    v.ModernLinks = modernLinks_->isChecked();
    v.LinkFolderDocuments = linkFolderDocuments_->isChecked();
    v.LinkMissingToWeb = linkMissingToWeb_->isChecked();
    v.HonourRobots = honourRobots_->isChecked();
    v.RequestWait = requestWait_->value();
    v.RateLimit = rateLimit_->value();
    v.CookiesFile = cookiesFile_->text().toStdString();
    v.UpdateCookies = updateCookies_->isChecked();
    v.CheckCertificates = checkCertificates_->isChecked();
    v.CaCertificateFile = caCertificateFile_->text().toStdString();
}

// Texts are looked up as language->GetString(number), or left as built-in names when language is
// null. Items are found by built-in name, so every name in kPages must match the one passed to
// AddPage.
void TOptionsForm::SetPageTexts(const TLanguage* language) {
    // Groups and pages in the order of kPages, each text once.
    auto text = [language](int number, const char* builtIn) {
        return language ? Q(language->GetString(number)) : U(builtIn);
    };
    int number = kFirstPageText;
    const char* lastGroup = nullptr;
    for (const TPageName& name : kPages) {
        // A new number is used only when the group differs from the previous entry's. A group that
        // reappeared after an ungrouped page would take a second number.
        if (name.group && (!lastGroup || std::string_view(lastGroup) != name.group)) {
            for (int i = 0; i < pages_->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = pages_->topLevelItem(i);
                if (item->data(0, Qt::UserRole + 1).toString() == name.group)
                    item->setText(0, text(number, name.group));
            }
            ++number;
        }
        lastGroup = name.group;
        // The iterator visits children as well, and the childCount() test skips group items that
        // share a page's stored name.
        QTreeWidgetItemIterator it(pages_);
        for (; *it; ++it) {
            if ((*it)->childCount() == 0 &&
                (*it)->data(0, Qt::UserRole + 1).toString() == U(name.page))
                (*it)->setText(0, text(number, name.page));
        }
        ++number;
    }
}

// The page tree items are not widgets and got no Caption numbers, so SetPageTexts translates them
// separately.
void TOptionsForm::ApplyLanguage(const TLanguage* language) {
    TranslateWindow(this, language);
    SetPageTexts(language);
}

// Matches the built-in name kept under UserRole + 1, not the shown text, so it works in any
// language. Group names and unknown names return false.
bool TOptionsForm::ShowPage(const QString& name) {
    QTreeWidgetItemIterator it(pages_);
    for (; *it; ++it) {
        if ((*it)->childCount() == 0 && (*it)->data(0, Qt::UserRole + 1).toString() == name) {
            pages_->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void TOptionsForm::accept() {
    // Stored first so that Ok() judges the edited values. When Ok() refuses, those values stay in
    // options_.Values while the dialog remains open.
    StoreControls(options_.Values);
    // The URL warning answered with Cancel keeps the dialog open.
    if (!options_.Ok()) return;
    QDialog::accept();
}

void TOptionsForm::reject() {
    // StoreControls is not called here, so the control contents never reach Values. options_ is
    // told about the cancel before the dialog closes.
    options_.Cancel();
    QDialog::reject();
}

} // namespace glimar::gui
