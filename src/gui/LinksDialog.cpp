/*
 * Modal dialog that lists a page's links in a two-column tree with a check box per row. Item i of
 * the tree stays tied to rows_[i]: the constructor adds items in the order of rows_, Rows copies
 * rows_ and takes each Checked from item i, and ApplyMask tests rows_[i].URL and checks item i.
 * Marks come from the user's clicks, from ApplyMask through the apply button or the mask field's
 * OnEnter, and from SelectAll.
 */
#include "gui/LinksDialog.h"

#include "gui/Translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace glimar::gui {

TfmSelectFilesFromList::TfmSelectFilesFromList(const QString& title,
                                               const std::vector<app::TLinkRow>& rows,
                                               QWidget* parent)
    : QDialog(parent), rows_(rows) {
    setObjectName("TfmSelectFilesFromList");
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);

    list_ = new QTreeWidget(this);
    list_->setObjectName("lvLinks");
    list_->setAccessibleName("Links");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({"URL", "Level"});
    for (const app::TLinkRow& row : rows_) {
        auto* item = new QTreeWidgetItem(
            list_, {QString::fromStdString(row.URL), QString::number(row.Level)});
        // Each row starts checked or unchecked as its Checked field says.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
    }
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    mask_ = new TMaskField(this);
    mask_->setObjectName("edMask");
    // OnEnter runs the same ApplyMask as the apply button.
    mask_->OnEnter = [this] { ApplyMask(); };
    auto* apply = new QPushButton("Über&nehmen", this);
    apply->setObjectName("btApply");
    Caption(apply, 2802);
    caseSensitive_ = new QCheckBox("&Groß-/Kleinschreibung", this);
    caseSensitive_->setObjectName("cbCaseSensitive");
    Caption(caseSensitive_, 2803);
    auto* selectAll = new QPushButton("Select All", this);
    selectAll->setObjectName("btSelectAll");
    Caption(selectAll, 2804);
    connect(apply, &QPushButton::clicked, this, &TfmSelectFilesFromList::ApplyMask);
    connect(selectAll, &QPushButton::clicked, this, &TfmSelectFilesFromList::SelectAll);

    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(LabelFor(mask_, "M&aske (z.B. *.zip oder te?s*d.exe)", 2801));
    maskRow->addWidget(mask_, 1);
    maskRow->addWidget(apply);
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(caseSensitive_);
    optionRow->addStretch(1);
    optionRow->addWidget(selectAll);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    Caption(ok, 2805);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    Caption(cancel, 2806);
    // A push button in a dialog is auto-default and would be pressed by Enter. With all four off
    // and none made default, Enter in the mask field does not press OK and close the dialog.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    apply->setAutoDefault(false);
    selectAll->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(maskRow);
    layout->addLayout(optionRow);
    layout->addWidget(buttons);
    resize(560, 380);
}

QString TfmSelectFilesFromList::Mask() const {
    return mask_->text();
}

void TfmSelectFilesFromList::SetMask(const QString& mask) {
    mask_->setText(mask);
}

std::vector<app::TLinkRow> TfmSelectFilesFromList::Rows() const {
    // Only Checked is taken from the tree; the bound on both counts stops at the shorter list.
    std::vector<app::TLinkRow> rows = rows_;
    for (int i = 0; i < list_->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i)
        rows[static_cast<size_t>(i)].Checked = list_->topLevelItem(i)->checkState(0) == Qt::Checked;
    return rows;
}

void TfmSelectFilesFromList::ApplyMask() {
    // The mask and the case option are read afresh at each call, so editing the mask and applying
    // again adds the new matches to those already checked.
    const std::string mask = mask_->text().toStdString();
    const bool caseSensitive = caseSensitive_->isChecked();
    // Rows whose URL MaskMatches accepts become checked, and the rest keep their marks, so two
    // masks applied in turn check the rows of both.
    for (int i = 0; i < list_->topLevelItemCount() && i < static_cast<int>(rows_.size()); ++i)
        if (app::MaskMatches(mask, rows_[static_cast<size_t>(i)].URL, caseSensitive))
            list_->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

// Checks every item whatever its row; unchecking is left to the user.
void TfmSelectFilesFromList::SelectAll() {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

} // namespace glimar::gui
