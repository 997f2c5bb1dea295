/*
 * Shows a stored project's structure selection as a checkable tree and writes the marks back on
 * OK. Loading waits until the dialog is on screen: showEvent queues Load, which builds the
 * selection under a modal progress and then calls AddNodes for each server, recursing into the
 * children. Each tree item keeps the address of its TSelectionNode in its user data, and TakeMarks
 * reads it back through NodeOf, so the nodes must outlive the tree's items. The mask row only ever
 * adds checks, and OK copies every item's state into its node before accepting.
 */
#include "gui/StructureDialog.h"

#include "app/FileSelection.h"
#include "app/StructureSelection.h"
#include "gui/Translation.h"
#include "services/MessageTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace glimar::gui {

namespace {

// Recovers the node whose address AddNodes stored as an integer in column 0's user data; an item
// without such data yields null.
app::TSelectionNode* NodeOf(const QTreeWidgetItem* item) {
    return reinterpret_cast<app::TSelectionNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

} // namespace

TSelectForm::TSelectForm(app::TStructureSelection& selection, QWidget* parent)
    : QDialog(parent), selection_(selection) {
    setObjectName("TSelectForm");
    setWindowTitle("Auswahl der Dateien");
    setAccessibleName("Auswahl der Dateien");
    SetTag(this, 2840);
    setModal(true);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName("tvStructure");
    tree_->setAccessibleName("Structure");
    tree_->setHeaderLabels({"Structure", "Filesize"});
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    mask_ = new TMaskField(this);
    mask_->setObjectName("edMask");
    // Enter in the mask field does the same as the "Über&nehmen" button.
    mask_->OnEnter = [this] { ApplyMask(); };
    auto* apply = new QPushButton("Über&nehmen", this);
    apply->setObjectName("btApply");
    Caption(apply, 2842);
    caseSensitive_ = new QCheckBox("&Groß-/Kleinschreibung", this);
    caseSensitive_->setObjectName("cbCaseSensitive");
    Caption(caseSensitive_, 2843);
    connect(apply, &QPushButton::clicked, this, &TSelectForm::ApplyMask);

    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(LabelFor(mask_, "M&aske (z.B. *.zip oder te?s*d.exe)", 2841));
    maskRow->addWidget(mask_, 1);
    maskRow->addWidget(apply);
    maskRow->addWidget(caseSensitive_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    Caption(ok, 2844);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    Caption(cancel, 2845);
    // Turned off so that focusing one of these buttons does not make it the button that Enter
    // presses.
    for (QPushButton* button : {ok, cancel, apply})
        button->setAutoDefault(false);
    // Marks are taken only on OK; Cancel leaves the selection's nodes as they were.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        TakeMarks();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(maskRow);
    layout->addWidget(buttons);
    resize(600, 450);
}

void TSelectForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is on screen before the structure is read, so the progress has a window.
    if (!loaded_) QTimer::singleShot(0, this, &TSelectForm::Load);
}

void TSelectForm::Load() {
    // Set before building, so a second call returns at once, even one reached from the events the
    // progress dialog processes.
    if (loaded_) return;
    loaded_ = true;
    const QString loading = QString::fromStdString(Msg(msgLoadingStructure));
    // The empty cancel text gives the progress no cancel button, and a minimum duration of 0 shows
    // it at once.
    QProgressDialog status(loading, QString(), 0, 100, this);
    status.setWindowTitle(loading);
    status.setAccessibleName(loading);
    status.setMinimumDuration(0);
    status.setWindowModality(Qt::WindowModal);
    selection_.Build([&status](int percent) { status.setValue(percent); });
    status.close();
    tree_->clear();
    for (auto& server : selection_.Servers())
        AddNodes(*server, nullptr);
}

void TSelectForm::AddNodes(app::TSelectionNode& node, QTreeWidgetItem* parent) {
    QTreeWidgetItem* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, QString::fromStdString(node.Name));
    // A size of 0 leaves the column empty; 1536 bytes shows as "1.50 KB".
    if (node.Size != 0) item->setText(1, QString::asprintf("%.2f KB", node.Size / 1024.0));
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    // Folders get automatic tristate, so Qt derives their check from their children, and a check
    // set on a folder spreads down to them.
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsUserCheckable;
    if (!node.Children.empty()) flags |= Qt::ItemIsAutoTristate;
    item->setFlags(flags);
    // Children first, so a folder's state follows what it holds.
    item->setCheckState(0, Qt::Unchecked);
    for (auto& child : node.Children)
        AddNodes(*child, item);
    // Only leaves take the node's stored mark; a folder's own Checked flag is not read here.
    if (node.Children.empty()) item->setCheckState(0, node.Checked ? Qt::Checked : Qt::Unchecked);
}

void TSelectForm::ApplyMask() {
    const std::string mask = mask_->text().toStdString();
    const bool caseSensitive = caseSensitive_->isChecked();
    // Walks every item, servers and folders included, and matches the mask against the shown name
    // only; a matching folder checks everything it holds.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (app::MaskMatches(mask, (*it)->text(0).toStdString(), caseSensitive))
            (*it)->setCheckState(0, Qt::Checked);
}

void TSelectForm::TakeMarks() {
    // A partly checked folder counts as unchecked; items without a node are skipped.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (app::TSelectionNode* node = NodeOf(*it))
            node->Checked = (*it)->checkState(0) == Qt::Checked;
}

} // namespace glimar::gui
