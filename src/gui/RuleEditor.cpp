/*
 * Builds the widget side of the filter rule editor: a rule dialog, a mask condition dialog and a
 * file size condition dialog, each over a logic object held by reference, plus TWidgetRuleUI to
 * run them modally and TRuleListEditor for the project's rule list. Every window follows the same
 * loop: user input goes to the logic at once, then Refresh rebuilds the controls from the logic
 * while filling_ is set, so the signals that refilling fires are not fed back. Captions come from
 * the texts classes and are numbered through Caption, and Run translates a dialog before showing
 * it.
 */
#include "gui/RuleEditor.h"

#include "gui/Translation.h"
#include "rules/HTTPGlimarRulesTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace glimar::gui {

namespace {

// The logic's texts are std::string, which fromStdString reads as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Caption numbers of the rule windows; buttons leave tag + 1 for their tool tips.
enum : int {
    kConditionsGroup = 2500,
    kConditionsLabel = 2502,
    kActionsGroup = 2504,
    kActionsLabel = 2506,
    kDescriptionGroup = 2508,
    kOk = 2510,
    kCancel = 2512,
    kConditionCaption = 2514,
    kEditGroup = 2516,
    kAddMask = 2518,
    kRemoveMask = 2522,
    kEditMask = 2524,
    kOptionsGroup = 2526,
    kAndOption = 2528,
    kOrOption = 2530,
    kNegateOption = 2532,
    kGreaterCheck = 2540,
    kLessCheck = 2542,
    kAddRule = 2550,
    kEditRule = 2552,
    kDeleteRule = 2554,
    kMoveUp = 2556,
    kMoveDown = 2558,
};

// Works for any control whose constructor takes (text, parent), such as QLabel, QCheckBox,
// QRadioButton and QPushButton; the caption is read as UTF-8 and its tag is registered through
// Caption.
template <typename Control>
Control* Captioned(QWidget* parent, const char* caption, int tag) {
    auto* control = new Control(QString::fromUtf8(caption), parent);
    Caption(control, tag);
    return control;
}

QGroupBox* Group(QWidget* parent, const char* caption, int tag) {
    auto* group = new QGroupBox(QString::fromUtf8(caption), parent);
    Caption(group, tag);
    return group;
}

// OK is the explicit default button, so Enter in a field presses OK; the dialogs turn auto default
// off for their other buttons so that focusing one of them does not take this over.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    Caption(ok, kOk);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("C&ancel", QDialogButtonBox::RejectRole);
    Caption(cancel, kCancel);
    // The button roles alone do not close the dialog; these connections turn the box's signals
    // into accept and reject.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The "Options" group of both condition editors.
QGroupBox* OptionsGroup(QWidget* parent, QRadioButton*& andButton, QRadioButton*& orButton,
                        QCheckBox*& negate) {
    // The three controls are handed back through the reference parameters so each dialog keeps
    // them as members; the two radio buttons share the group as parent, which makes them
    // exclusive.
    QGroupBox* group = Group(parent, TConditionEditorTexts::OptionsGroup, kOptionsGroup);
    andButton = Captioned<QRadioButton>(group, TConditionEditorTexts::AndOption, kAndOption);
    orButton = Captioned<QRadioButton>(group, TConditionEditorTexts::OrOption, kOrOption);
    negate = Captioned<QCheckBox>(group, TConditionEditorTexts::NegateOption, kNegateOption);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(andButton);
    layout->addWidget(orButton);
    layout->addWidget(negate);
    return group;
}

QListWidget* CheckList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setAccessibleName(name);
    return list;
}

// Row i is line i, so the itemChanged handlers can pass a row straight back as the line's index.
// setCheckState fires itemChanged, which is why every caller sets filling_ around this.
void Fill(QListWidget* list, const std::vector<TCheckListLine>& lines) {
    list->clear();
    for (const TCheckListLine& line : lines) {
        auto* item = new QListWidgetItem(Q(line.Text), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(line.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace

// ---- Rule dialog ----

TRuleDialog::TRuleDialog(TFilterRuleDialog& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    setObjectName("TRuleDialog");
    setWindowTitle(Q(logic_.Caption()));
    setAccessibleName(windowTitle());
    resize(560, 600); // the element lines are long

    QGroupBox* conditionsGroup = Group(this, TFilterRuleDialog::ConditionsGroup, kConditionsGroup);
    auto* conditionsLabel =
        Captioned<QLabel>(conditionsGroup, TFilterRuleDialog::ConditionsLabel, kConditionsLabel);
    conditions_ = CheckList(conditionsGroup, TFilterRuleDialog::ConditionsGroup);
    auto* conditionsLayout = new QVBoxLayout(conditionsGroup);
    conditionsLayout->addWidget(conditionsLabel);
    conditionsLayout->addWidget(conditions_);

    QGroupBox* actionsGroup = Group(this, TFilterRuleDialog::ActionsGroup, kActionsGroup);
    auto* actionsLabel =
        Captioned<QLabel>(actionsGroup, TFilterRuleDialog::ActionsLabel, kActionsLabel);
    actions_ = CheckList(actionsGroup, TFilterRuleDialog::ActionsGroup);
    auto* actionsLayout = new QVBoxLayout(actionsGroup);
    actionsLayout->addWidget(actionsLabel);
    actionsLayout->addWidget(actions_);

    QGroupBox* descriptionGroup =
        Group(this, TFilterRuleDialog::DescriptionGroup, kDescriptionGroup);
    description_ = new QTextBrowser(descriptionGroup);
    description_->setAccessibleName(TFilterRuleDialog::DescriptionGroup);
    // With link following off the browser does not load the href as a page; anchorClicked is still
    // emitted and handled below.
    description_->setOpenLinks(false);
    auto* descriptionLayout = new QVBoxLayout(descriptionGroup);
    descriptionLayout->addWidget(description_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(conditionsGroup);
    layout->addWidget(actionsGroup);
    layout->addWidget(descriptionGroup);
    layout->addWidget(OkCancel(this));

    // A check mark is passed to the logic by row, then Refresh rebuilds both lists and the
    // description from the logic, whatever that toggle changed; the itemChanged signals that Fill
    // itself raises are skipped through filling_.
    connect(conditions_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        logic_.SetConditionChecked(static_cast<size_t>(conditions_->row(item)),
                                   item->checkState() == Qt::Checked);
        Refresh();
    });
    connect(actions_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        logic_.SetActionChecked(static_cast<size_t>(actions_->row(item)),
                                item->checkState() == Qt::Checked);
        Refresh();
    });
    // Each link's href is its start position as decimal text, so it is read back as a number; an
    // href that is not a number gives 0.
    connect(description_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { ClickDescription(url.toString().toULongLong()); });
    // Fills the controls once before the dialog is first shown.
    Refresh();
}

// Refreshes only when the logic reports a hit, so a click that hits nothing leaves the controls as
// they are; the result goes back to callers that click by position.
bool TRuleDialog::ClickDescription(size_t position) {
    const bool hit = logic_.Click(position);
    if (hit) Refresh();
    return hit;
}

// Positions count the description as one text with each line followed by one break: lines "ab" and
// "cd" with a link at start 0 of the second line give 2 + 1 + 0 = 3, the same number Refresh
// writes into that link's href.
std::vector<std::pair<size_t, QString>> TRuleDialog::Links() const {
    std::vector<std::pair<size_t, QString>> links;
    size_t offset = 0;
    for (const TDescriptionLine& line : logic_.Description().Lines) {
        for (const TDescriptionLink& link : line.Links)
            links.emplace_back(offset + link.Start, Q(line.Text.substr(link.Start, link.Length)));
        offset += line.Text.size() + 1;
    }
    return links;
}

QString TRuleDialog::DescriptionText() const {
    return description_->toPlainText();
}

void TRuleDialog::Refresh() {
    // filling_ spans both Fill calls, so the itemChanged signals they raise are not taken as the
    // user's clicks.
    filling_ = true;
    Fill(conditions_, logic_.ConditionLines());
    Fill(actions_, logic_.ActionLines());
    filling_ = false;
    // Each link carries the position of its first character in the description's text.
    QString html = "<p style=\"white-space:pre\">";
    size_t offset = 0;
    for (const TDescriptionLine& line : logic_.Description().Lines) {
        size_t at = 0;
        // Links must come in ascending, non-overlapping order within their line, because
        // link.Start - at is unsigned. Example: line "see mask here" with one link at Start 4,
        // Length 4 gives "see ", then <a href="4">mask</a>, then " here".
        for (const TDescriptionLink& link : line.Links) {
            html += Q(line.Text.substr(at, link.Start - at)).toHtmlEscaped();
            html += QString("<a href=\"%1\" style=\"color:blue\">").arg(offset + link.Start) +
                    Q(line.Text.substr(link.Start, link.Length)).toHtmlEscaped() + "</a>";
            at = link.Start + link.Length;
        }
        // The rest of the line after the last link; std::min keeps substr from throwing when that
        // link reaches past the line's end.
        html += Q(line.Text.substr(std::min(at, line.Text.size()))).toHtmlEscaped() + "<br>";
        // The +1 counts the line break, as in Links, so hrefs and Links agree.
        offset += line.Text.size() + 1;
    }
    description_->setHtml(html + "</p>");
}

// ---- Mask condition editor ----

TMaskConditionDialog::TMaskConditionDialog(TMaskConditionEditor& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    setObjectName("TMaskConditionDialog");
    setWindowTitle(TConditionEditorTexts::Caption);
    Caption(this, kConditionCaption);

    auto* hint = new QLabel(Q(logic_.HintLabel()), this);
    hint->setAccessibleName(hint->text());

    QGroupBox* editGroup = Group(this, TMaskConditionEditor::EditGroup, kEditGroup);
    edit_ = new QLineEdit(editGroup);
    edit_->setAccessibleName(TMaskConditionEditor::EditGroup);
    add_ = Captioned<QPushButton>(editGroup, TMaskConditionEditor::AddButton, kAddMask);
    // With auto default off, focusing this button does not make it the dialog's default, so Enter
    // keeps pressing OK.
    add_->setAutoDefault(false);
    auto* editLayout = new QHBoxLayout(editGroup);
    // Stretch 1 gives the edit field all spare width while the button keeps its own size.
    editLayout->addWidget(edit_, 1);
    editLayout->addWidget(add_);

    QGroupBox* descriptionGroup =
        Group(this, TMaskConditionEditor::DescriptionGroup, kDescriptionGroup);
    list_ = new QListWidget(descriptionGroup);
    list_->setAccessibleName(TMaskConditionEditor::DescriptionGroup);
    remove_ =
        Captioned<QPushButton>(descriptionGroup, TMaskConditionEditor::RemoveButton, kRemoveMask);
    editButton_ =
        Captioned<QPushButton>(descriptionGroup, TMaskConditionEditor::EditButton, kEditMask);
    remove_->setAutoDefault(false);
    editButton_->setAutoDefault(false);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(remove_);
    listButtons->addWidget(editButton_);
    listButtons->addStretch();
    auto* descriptionLayout = new QVBoxLayout(descriptionGroup);
    descriptionLayout->addWidget(list_);
    descriptionLayout->addLayout(listButtons);

    QGroupBox* options = OptionsGroup(this, and_, or_, negate_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(editGroup);
    layout->addWidget(descriptionGroup);
    layout->addWidget(options);
    layout->addWidget(OkCancel(this));

    // Typing only updates the logic's edit text and Add's state without a Refresh, which would set
    // the text again and move the cursor to the end.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (filling_) return;
        logic_.SetEditText(text.toStdString());
        add_->setEnabled(logic_.CanAdd());
    });
    // After Add the whole dialog is rebuilt from the logic, which decides what the field and the
    // list show next; focus goes back to the field for the next mask.
    connect(add_, &QPushButton::clicked, this, [this] {
        logic_.Add();
        Refresh();
        edit_->setFocus();
    });
    // row is -1 when no row is current, and Select receives it as is; the button states follow the
    // logic's answer to the new selection.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (filling_) return;
        logic_.Select(row);
        remove_->setEnabled(logic_.CanRemove());
        editButton_->setEnabled(logic_.CanEdit());
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        logic_.Remove();
        Refresh();
    });
    connect(editButton_, &QPushButton::clicked, this, [this] {
        logic_.EditSelected();
        Refresh();
    });
    // toggled fires for both radio buttons when the choice moves, once off and once on; only the
    // one turning on sets the operator, 0 for And and 1 for Or.
    connect(and_, &QRadioButton::toggled, this, [this](bool on) {
        if (filling_ || !on) return;
        logic_.SetOperator(0);
        Refresh();
    });
    connect(or_, &QRadioButton::toggled, this, [this](bool on) {
        if (filling_ || !on) return;
        logic_.SetOperator(1);
        Refresh();
    });
    connect(negate_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        logic_.SetNegate(on);
        Refresh();
    });
    Refresh();
}

void TMaskConditionDialog::Refresh() {
    filling_ = true;
    edit_->setText(Q(logic_.EditText()));
    list_->clear();
    for (const std::string& line : logic_.ListLines())
        list_->addItem(Q(line));
    // setCurrentRow fires currentRowChanged, which filling_ keeps from calling Select again with
    // the row the logic already has.
    list_->setCurrentRow(logic_.Selected());
    (logic_.Operator() == 0 ? and_ : or_)->setChecked(true);
    negate_->setChecked(logic_.Negate());
    // The button states are set here because the row handler that would set them is off during
    // filling.
    add_->setEnabled(logic_.CanAdd());
    remove_->setEnabled(logic_.CanRemove());
    editButton_->setEnabled(logic_.CanEdit());
    filling_ = false;
}

// ---- File size condition editor ----

TFileSizeConditionDialog::TFileSizeConditionDialog(TFileSizeConditionEditor& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    setObjectName("TFileSizeConditionDialog");
    setWindowTitle(TConditionEditorTexts::Caption);
    Caption(this, kConditionCaption);

    useMin_ = Captioned<QCheckBox>(this, TFileSizeConditionEditor::GreaterCheck, kGreaterCheck);
    minKB_ = new QSpinBox(this);
    useMax_ = Captioned<QCheckBox>(this, TFileSizeConditionEditor::LessCheck, kLessCheck);
    maxKB_ = new QSpinBox(this);
    // Both spin boxes take 0 up to the largest int.
    for (QSpinBox* box : {minKB_, maxKB_})
        box->setRange(0, 2147483647);
    // Each spin box takes the accessible name of its check box, as it has no caption of its own.
    minKB_->setAccessibleName(useMin_->accessibleName());
    maxKB_->setAccessibleName(useMax_->accessibleName());
    auto* bounds = new QGridLayout;
    bounds->addWidget(useMin_, 0, 0);
    bounds->addWidget(minKB_, 0, 1);
    bounds->addWidget(useMax_, 1, 0);
    bounds->addWidget(maxKB_, 1, 1);

    QGroupBox* options = OptionsGroup(this, and_, or_, negate_);
    // The group reuses the mask editor's description caption and the shared description tag.
    QGroupBox* descriptionGroup =
        Group(this, TMaskConditionEditor::DescriptionGroup, kDescriptionGroup);
    description_ = new QPlainTextEdit(descriptionGroup);
    description_->setReadOnly(true);
    description_->setAccessibleName(TMaskConditionEditor::DescriptionGroup);
    auto* descriptionLayout = new QVBoxLayout(descriptionGroup);
    descriptionLayout->addWidget(description_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bounds);
    layout->addWidget(options);
    layout->addWidget(descriptionGroup);
    layout->addWidget(OkCancel(this));

    // Every control calls Store, which writes all values at once, so no handler has to know which
    // control changed; each radio button calls it on both of its toggles, on and off.
    for (QCheckBox* box : {useMin_, useMax_, negate_})
        connect(box, &QCheckBox::toggled, this, &TFileSizeConditionDialog::Store);
    for (QRadioButton* button : {and_, or_})
        connect(button, &QRadioButton::toggled, this, &TFileSizeConditionDialog::Store);
    for (QSpinBox* box : {minKB_, maxKB_})
        connect(box, &QSpinBox::valueChanged, this, &TFileSizeConditionDialog::Store);
    Refresh();
}

// Shows the logic's new description without a Refresh, so the controls keep the user's input as
// typed.
void TFileSizeConditionDialog::Store() {
    // Skipped while Refresh sets the controls: each setter there fires a signal while the other
    // fields still hold old values, which Store would write back over the logic's.
    if (filling_) return;
    logic_.SetUseMin(useMin_->isChecked());
    logic_.SetMinKB(minKB_->value());
    logic_.SetUseMax(useMax_->isChecked());
    logic_.SetMaxKB(maxKB_->value());
    // A checked Or means operator 1 and anything else 0, matching the choice in Refresh.
    logic_.SetOperator(or_->isChecked() ? 1 : 0);
    logic_.SetNegate(negate_->isChecked());
    description_->setPlainText(Q(logic_.Description()));
}

void TFileSizeConditionDialog::Refresh() {
    filling_ = true;
    useMin_->setChecked(logic_.UseMin());
    minKB_->setValue(logic_.MinKB());
    useMax_->setChecked(logic_.UseMax());
    maxKB_->setValue(logic_.MaxKB());
    (logic_.Operator() == 0 ? and_ : or_)->setChecked(true);
    negate_->setChecked(logic_.Negate());
    description_->setPlainText(Q(logic_.Description()));
    filling_ = false;
}

// ---- The rules' dialogs ----

int TWidgetRuleUI::Run(QDialog& dialog) {
    // Each dialog is translated before it runs; with no CurrentLanguage callback, TranslateWindow
    // gets nullptr.
    TranslateWindow(&dialog, CurrentLanguage ? CurrentLanguage() : nullptr);
    return Exec(dialog);
}

bool TWidgetRuleUI::ShowRuleDialog(TFilterRuleDialog& logic) {
    // The dialog lives on the stack for one run, modal over parent_; changes have reached the
    // logic as the user made them, and the result only reports whether the dialog closed with OK.
    TRuleDialog dialog(logic, parent_);
    return Run(dialog) == QDialog::Accepted;
}

bool TWidgetRuleUI::ShowMaskConditionEditor(TMaskConditionEditor& editor) {
    TMaskConditionDialog dialog(editor, parent_);
    return Run(dialog) == QDialog::Accepted;
}

bool TWidgetRuleUI::ShowFileSizeConditionEditor(TFileSizeConditionEditor& editor) {
    TFileSizeConditionDialog dialog(editor, parent_);
    return Run(dialog) == QDialog::Accepted;
}

// A set Folder callback answers alone; otherwise the folder dialog starts at initial, and
// cancelling it gives an empty result, which returns false with chosen left unchanged.
bool TWidgetRuleUI::ChooseFolder(const std::string& initial, std::string& chosen) {
    if (Folder) return Folder(initial, chosen);
    const QString folder = QFileDialog::getExistingDirectory(parent_, QString(), Q(initial));
    if (folder.isEmpty()) return false;
    chosen = folder.toStdString();
    return true;
}

// ---- Rule list ----

TRuleListEditor::TRuleListEditor(app::TProjectOptions& options, IFilterRuleUI& ui, QWidget* parent)
    : QWidget(parent), options_(options), ui_(ui) {
    list_ = new QTreeWidget(this);
    list_->setColumnCount(1);
    list_->setHeaderLabels({Q(RuleText(rtRuleNameColumn))});
    list_->setAccessibleName(Q(RuleText(rtRuleNameColumn)));
    list_->setRootIsDecorated(false);
    // A rule is renamed in place with the edit key or a click on a row already selected; a double
    // click opens the rule dialog instead.
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    add_ = Captioned<QPushButton>(this, "&Add Rule", kAddRule);
    edit_ = Captioned<QPushButton>(this, "&Edit Rule", kEditRule);
    delete_ = Captioned<QPushButton>(this, "&Delete Rule", kDeleteRule);
    up_ = Captioned<QPushButton>(this, "Move &Up", kMoveUp);
    down_ = Captioned<QPushButton>(this, "Move Do&wn", kMoveDown);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {add_, edit_, delete_, up_, down_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    // Any change of a row, its text or its check mark, writes both back by index; filling_ keeps
    // Refresh's own item setup from doing so.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_) return;
        // Row i is rule i, as Refresh builds the rows in the order of RuleRows.
        const auto row = static_cast<size_t>(list_->indexOfTopLevelItem(item));
        options_.SetRuleName(row, item->text(0).toStdString());
        options_.SetRuleChecked(row, item->checkState(0) == Qt::Checked);
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    // A double click acts as the Edit button, so it does nothing when Edit would do nothing.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { edit_->click(); });
    // AddRule reports whether the new rule was kept; only then is the last row selected.
    connect(add_, &QPushButton::clicked, this, [this] {
        const bool kept = options_.AddRule(ui_);
        Refresh();
        if (kept) Select(list_->topLevelItemCount() - 1);
    });
    connect(edit_, &QPushButton::clicked, this, [this] {
        // Refresh clears the list and with it the current item, so the edited row is selected
        // again afterwards.
        const int row = Selected();
        if (row < 0) return;
        options_.EditRule(static_cast<size_t>(row), ui_);
        Refresh();
        Select(row);
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        const int row = Selected();
        if (row < 0) return;
        options_.DeleteRule(static_cast<size_t>(row));
        Refresh();
    });
    connect(up_, &QPushButton::clicked, this, [this] {
        const int row = Selected();
        // Row 0 cannot move up; row 2 is moved to position 1 and then selected there.
        if (row <= 0) return;
        options_.MoveRule(static_cast<size_t>(row), static_cast<size_t>(row - 1));
        Refresh();
        Select(row - 1);
    });
    connect(down_, &QPushButton::clicked, this, [this] {
        const int row = Selected();
        // The last row cannot move down: with 3 rows, row 2 gives 2 + 1 >= 3 and returns.
        if (row < 0 || row + 1 >= list_->topLevelItemCount()) return;
        options_.MoveRule(static_cast<size_t>(row), static_cast<size_t>(row + 1));
        Refresh();
        Select(row + 1);
    });
    Refresh();
}

// -1 means no current row; the list is flat, so the top-level index is the rule's index.
int TRuleListEditor::Selected() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

// A row out of range is ignored, but the buttons are still updated from whatever row is current.
void TRuleListEditor::Select(int row) {
    if (row >= 0 && row < list_->topLevelItemCount())
        list_->setCurrentItem(list_->topLevelItem(row));
    UpdateButtons();
}

void TRuleListEditor::Refresh() {
    // Rows filled here are not fed back into the rules.
    filling_ = true;
    list_->clear();
    for (const app::TRuleRow& row : options_.RuleRows()) {
        // Each row is editable and user-checkable, so both renaming and checking reach the rules
        // through itemChanged.
        auto* item = new QTreeWidgetItem(list_, {Q(row.Name)});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       Qt::ItemIsEditable);
        item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    UpdateButtons();
}

// Up needs a row above and Down a row below; with no current row, Edit, Delete, Up and Down are
// all off, while Add is never disabled here.
void TRuleListEditor::UpdateButtons() {
    const int row = Selected();
    edit_->setEnabled(row >= 0);
    delete_->setEnabled(row >= 0);
    up_->setEnabled(row > 0);
    down_->setEnabled(row >= 0 && row + 1 < list_->topLevelItemCount());
}

} // namespace glimar::gui
