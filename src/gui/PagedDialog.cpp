#include "gui/PagedDialog.h"

#include "gui/Translation.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace glimar::gui {

void LayOutPagedDialog(QDialog& dialog, QTreeWidget& pages, QStackedWidget& stack, int okTag,
                       int cancelTag) {
    pages.expandAll();
    QObject::connect(&pages, &QTreeWidget::currentItemChanged, &stack,
                     [&stack](QTreeWidgetItem* item) {
                         if (item) stack.setCurrentIndex(item->data(0, Qt::UserRole).toInt());
                     });

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    Caption(ok, okTag);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("C&ancel", QDialogButtonBox::RejectRole);
    Caption(cancel, cancelTag);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(&pages);
    body->addWidget(&stack, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(body);
    layout->addWidget(buttons);
}

} // namespace glimar::gui
