/*
 * Builds the frame that paged dialogs share. The constructor makes the page tree, the page stack
 * and the default folder and file choosers. A subclass then builds its pages and calls
 * LayOutPages, which links the tree to the stack through each item's page index, adds the OK and
 * Cancel buttons and arranges the window.
 */
#include "gui/PagedDialog.h"

#include "gui/Translation.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace glimar::gui {

TPagedDialog::TPagedDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    // An empty result from the folder dialog means the user cancelled, so it becomes nullopt
    // rather than an empty path; the file chooser below does the same.
    chooseFolder_ = [this](const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(this, QString(), start);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };
    chooseFile_ = [this](const QString& start) -> std::optional<QString> {
        const QString file = QFileDialog::getOpenFileName(this, QString(), start);
        if (file.isEmpty()) return std::nullopt;
        return file;
    };
    pages_ = new QTreeWidget(this);
    pages_->setObjectName("Pages");
    pages_->setAccessibleName("Pages");
    pages_->setHeaderHidden(true);
    pages_->setMaximumWidth(200);
    stack_ = new QStackedWidget(this);
}

void TPagedDialog::LayOutPages(int okTag, int cancelTag) {
    // Expanding every group keeps all the page names visible without any clicks.
    pages_->expandAll();
    // The item is null when the tree loses its current item, so the stack keeps its page. An item
    // without user data reads as 0 and shows the first page.
    connect(pages_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) stack_->setCurrentIndex(item->data(0, Qt::UserRole).toInt());
    });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    Caption(ok, okTag);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("C&ancel", QDialogButtonBox::RejectRole);
    Caption(cancel, cancelTag);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(pages_);
    // A stretch of 1 gives the extra width to the pages, while the tree stays capped at 200
    // pixels.
    body->addWidget(stack_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
}

} // namespace glimar::gui
