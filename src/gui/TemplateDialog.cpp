/*
 * Builds two modal dialogs used when creating a project. TTemplateForm lists template names,
 * refuses OK without a selected row, and ends with NewTemplateResult when "Neu" is pressed; the
 * caller reads SelectedPosition afterwards. TfmSelectDirectory edits a folder path, typed or taken
 * from the system folder chooser, next to a check box, and the caller reads Folder and
 * AlwaysDefault after exec. Titles and buttons are tagged for TranslateWindow.
 */
#include "gui/TemplateDialog.h"

#include "gui/Translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace glimar::gui {

namespace {

// The widest name fits, with some room beside it.
constexpr int kNameMargin = 25;

// Adds a button in the given role, names it by its caption and tags it, so the tag's text replaces
// the caption on translation.
QPushButton* AddButton(QDialogButtonBox* buttons, const QString& caption,
                       QDialogButtonBox::ButtonRole role, int tag) {
    QPushButton* button = buttons->addButton(caption, role);
    Caption(button, tag);
    return button;
}

} // namespace

TTemplateForm::TTemplateForm(const QStringList& names, int preselected, QWidget* parent)
    : QDialog(parent) {
    setObjectName("TTemplateForm");
    setWindowTitle("Vorlageneinstellungen ");
    setAccessibleName(windowTitle());
    SetTag(this, 2600);
    setModal(true);

    list_ = new QListWidget(this);
    list_->addItems(names);
    auto* prompt = LabelFor(list_, "Welche Vorlage soll verwendet werden?", 2601);
    // An out-of-range position, -1 included, leaves no row current.
    if (preselected >= 0 && preselected < list_->count()) list_->setCurrentRow(preselected);
    // Example: a widest name of 180 pixels gives a minimum list width of 205.
    int widest = 0;
    const QFontMetrics metrics(list_->font());
    for (const QString& name : names)
        widest = std::max(widest, metrics.horizontalAdvance(name));
    list_->setMinimumWidth(widest + kNameMargin);
    // A double click goes through the overridden accept, so it too needs a selected row.
    connect(list_, &QListWidget::itemDoubleClicked, this, &TTemplateForm::accept);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* newTemplate = AddButton(buttons, "Neu", QDialogButtonBox::ActionRole, 2604);
    // Ends exec with 4, which differs from QDialog's Accepted (1) and Rejected (0).
    connect(newTemplate, &QPushButton::clicked, this, [this] { done(NewTemplateResult); });
    QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, 2602);
    ok->setDefault(true);
    AddButton(buttons, "Abbrechen", QDialogButtonBox::RejectRole, 2603);
    connect(buttons, &QDialogButtonBox::accepted, this, &TTemplateForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    list_->setFocus();
}

int TTemplateForm::SelectedPosition() const {
    // A current row that is not selected counts as none.
    return list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
}

void TTemplateForm::accept() {
    // Keeps the dialog open with a message rather than accepting without a template.
    if (SelectedPosition() < 0) {
        QMessageBox::information(this, windowTitle(), "Select a Template first!");
        return;
    }
    QDialog::accept();
}

TfmSelectDirectory::TfmSelectDirectory(const QString& prompt, const QString& startFolder,
                                       bool alwaysDefault, QWidget* parent)
    : QDialog(parent) {
    setObjectName("TfmSelectDirectory");
    setWindowTitle("Ordner auswählen");
    setAccessibleName(windowTitle());
    SetTag(this, 2610);
    setModal(true);

    folder_ = new QLineEdit(startFolder, this);
    // Tag 0 keeps the caller's prompt; translation never replaces it.
    auto* label = LabelFor(folder_, prompt, 0);
    auto* browse = new QPushButton("&Browse...", this);
    Caption(browse, 2611);
    connect(browse, &QPushButton::clicked, this, [this] {
        // Starts at the typed folder; cancelling the chooser returns an empty string, and the
        // field stays unchanged.
        const QString chosen = QFileDialog::getExistingDirectory(this, windowTitle(), Folder());
        if (!chosen.isEmpty()) folder_->setText(chosen);
    });
    alwaysDefault_ = new QCheckBox("Immer das Standard-Verzeichnis verwenden", this);
    Caption(alwaysDefault_, 2612);
    alwaysDefault_->setChecked(alwaysDefault);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, 2613);
    ok->setDefault(true);
    AddButton(buttons, "Abbrechen", QDialogButtonBox::RejectRole, 2614);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(folder_);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    layout->addWidget(alwaysDefault_);
    layout->addWidget(buttons);
}

QString TfmSelectDirectory::Folder() const {
    return folder_->text();
}

bool TfmSelectDirectory::AlwaysDefault() const {
    return alwaysDefault_->isChecked();
}

} // namespace glimar::gui
