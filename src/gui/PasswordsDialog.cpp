/*
 * Edits the saved passwords through app::TPasswordsEditor, which holds the rows and the selected
 * row. The list shows the editor's rows with masked passwords, and the three fields feed Add,
 * Apply and Delete. Each change that succeeds rebuilds the whole list through Fill, which also
 * restores the editor's selection. The editor loads when the dialog is first shown. OK saves, and
 * the dialog closes only when Save reports no error.
 */
#include "gui/PasswordsDialog.h"

#include "gui/Translation.h"
#include "services/MessageTable.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace glimar::gui {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// An empty path picks the editor's default constructor; any other path is passed on to the editor.
app::TPasswordsEditor MakeEditor(std::filesystem::path file) {
    return file.empty() ? app::TPasswordsEditor() : app::TPasswordsEditor(std::move(file));
}

} // namespace

TPasswordsDialog::TPasswordsDialog(QWidget* parent, std::filesystem::path file)
    : QDialog(parent), editor_(MakeEditor(std::move(file))) {
    setObjectName("TfmPasswords");
    setWindowTitle("Passwords");
    setAccessibleName("Passwords");
    SetTag(this, 2200);
    setModal(true);
    resize(520, 380); // the addresses need the room
    // Load and Save errors are shown through this, as a critical message box titled with the error
    // message.
    showError_ = [this](const QString& text) {
        QMessageBox::critical(this, Q(Msg(msgError)), text);
    };

    list_ = new QTreeWidget(this);
    list_->setObjectName("PasswordList");
    list_->setAccessibleName(windowTitle()); // the list is what the window shows
    list_->setHeaderLabels({"URL", "Username", "Password"});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(true);

    url_ = new QLineEdit(this);
    url_->setObjectName("edURL");
    userName_ = new QLineEdit(this);
    userName_->setObjectName("edUserName");
    password_ = new QLineEdit(this);
    password_->setObjectName("edPassword");
    password_->setEchoMode(QLineEdit::Password);
    auto* fields = new QFormLayout;
    fields->addRow(LabelFor(url_, "&URL:", 2201), url_);
    fields->addRow(LabelFor(userName_, "User&name:", 2202), userName_);
    fields->addRow(LabelFor(password_, "Pass&word:", 2203), password_);

    add_ = new QPushButton("A&dd", this);
    add_->setObjectName("acAdd");
    Caption(add_, 2204);
    apply_ = new QPushButton("A&pply", this);
    apply_->setObjectName("acApply");
    Caption(apply_, 2206);
    delete_ = new QPushButton("D&elete", this);
    delete_->setObjectName("acDelete");
    Caption(delete_, 2208);
    // Without auto-default, Enter pressed while one of these buttons has focus goes to the default
    // OK button instead.
    for (QPushButton* button : {add_, apply_, delete_})
        button->setAutoDefault(false);
    auto* commands = new QHBoxLayout;
    commands->addWidget(add_);
    commands->addWidget(apply_);
    commands->addWidget(delete_);
    commands->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    Caption(ok, 2210);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("C&ancel", QDialogButtonBox::RejectRole);
    Caption(cancel, 2212);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(fields);
    layout->addLayout(commands);
    layout->addWidget(buttons);
    setTabOrder(list_, url_);
    setTabOrder(url_, userName_);
    setTabOrder(userName_, password_);
    setTabOrder(password_, add_);
    setTabOrder(add_, apply_);
    setTabOrder(apply_, delete_);
    setTabOrder(delete_, ok);
    setTabOrder(ok, cancel);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TPasswordsDialog::SelectionChanged);
    connect(add_, &QPushButton::clicked, this, &TPasswordsDialog::Add);
    connect(apply_, &QPushButton::clicked, this, &TPasswordsDialog::ApplyFields);
    connect(delete_, &QPushButton::clicked, this, &TPasswordsDialog::DeleteSelected);
    connect(buttons, &QDialogButtonBox::accepted, this, &TPasswordsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPasswordsDialog::reject);
    // This runs before anything is loaded, so the buttons start in the editor's empty state.
    UpdateActions();
}

void TPasswordsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Loading happens on the first show only, so hiding and showing the dialog again does not
    // reload over unsaved edits. Fill still runs when Load fails, and the error is shown after the
    // list is drawn.
    if (loaded_) return;
    loaded_ = true;
    const std::optional<std::string> error = editor_.Load();
    Fill();
    if (error) showError_(Q(*error));
}

void TPasswordsDialog::accept() {
    // A failed save keeps the dialog open with every edit still in place.
    if (const std::optional<std::string> error = editor_.Save()) {
        showError_(Q(*error));
        return;
    }
    QDialog::accept();
}

void TPasswordsDialog::Fill() {
    // Blocking signals stops clear() from firing SelectionChanged. That would call
    // editor_.Select(nullopt) and lose the selection that is restored below.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (size_t i = 0; i < editor_.Count(); ++i) {
        const app::TPasswordRow row = editor_.Row(i);
        list_->addTopLevelItem(
            new QTreeWidgetItem({Q(row.URL), Q(row.UserName), Q(row.MaskedPassword)}));
    }
    // The row index from the editor becomes the list row, since the list is rebuilt in the same
    // order as the editor's rows.
    if (const std::optional<size_t> selected = editor_.Selected()) {
        list_->setCurrentItem(list_->topLevelItem(static_cast<int>(*selected)));
    }
    UpdateActions();
}

void TPasswordsDialog::UpdateActions() {
    apply_->setEnabled(editor_.CanApply());
    delete_->setEnabled(editor_.CanDelete());
}

void TPasswordsDialog::SelectionChanged() {
    const QList<QTreeWidgetItem*> items = list_->selectedItems();
    // With nothing selected, the fields keep their text, so they can still be used for Add.
    if (items.isEmpty()) {
        editor_.Select(std::nullopt);
    } else {
        const int row = list_->indexOfTopLevelItem(items.first());
        editor_.Select(static_cast<size_t>(row));
        // The fields get the entry's real password, while the list only shows MaskedPassword.
        const TPassWordEntry& entry = editor_.Entry(static_cast<size_t>(row));
        url_->setText(Q(entry.URL));
        userName_->setText(Q(entry.UserName));
        password_->setText(Q(entry.Password));
    }
    UpdateActions();
}

void TPasswordsDialog::Add() {
    // Add always rebuilds the list. Apply and Delete rebuild it only when the editor returns true.
    editor_.Add(url_->text().toStdString(), userName_->text().toStdString(),
                password_->text().toStdString());
    Fill();
}

void TPasswordsDialog::ApplyFields() {
    // When Apply returns false, the list and the fields are left as they are.
    if (editor_.Apply(url_->text().toStdString(), userName_->text().toStdString(),
                      password_->text().toStdString())) {
        Fill();
    }
}

void TPasswordsDialog::DeleteSelected() {
    if (editor_.Delete()) Fill();
}

} // namespace glimar::gui
