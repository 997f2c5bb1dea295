/*
 * Turns Qt's drag, drop and edit events on the tree into calls of the three callbacks CanDrop,
 * Drop and Renamed. Each item finds its node through a pointer kept in column 0. A drop is told to
 * do nothing, so the view never moves items itself and leaves that to whoever handles Drop.
 */
#include "gui/ProjectTreeView.h"

#include <QDropEvent>

namespace glimar::gui {

TProjectTreeView::TProjectTreeView(QWidget* parent) : QTreeWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // InternalMove takes only drags that start in this same view; the source checks below keep the
    // same rule.
    setDragDropMode(QAbstractItemView::InternalMove);
    // Only the edit key starts in-place editing, so clicks and double clicks never open the
    // caption editor.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        TProjectNode* node = NodeOf(item);
        // itemChanged fires for any change of the item, including captions set from the node, so
        // only a column 0 text that differs from the node's name is passed on as a rename.
        if (column == 0 && node && Renamed && item->text(0).toStdString() != node->Name)
            Renamed(*node, item->text(0).toStdString());
    });
}

TProjectNode* TProjectTreeView::NodeOf(const QTreeWidgetItem* item) {
    // The node is stored as a raw void* under Qt::UserRole in column 0; a null item, or an item
    // without that data, gives nullptr.
    return item ? static_cast<TProjectNode*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

TProjectNode* TProjectTreeView::Dragged() const {
    return NodeOf(currentItem());
}

void TProjectTreeView::dragMoveEvent(QDragMoveEvent* event) {
    TProjectNode* dragged = Dragged();
    // The target is null over empty space; CanDrop decides whether such a drop is allowed.
    const TProjectNode* target = NodeOf(itemAt(event->position().toPoint()));
    if (event->source() == this && dragged && CanDrop && CanDrop(*dragged, target)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TProjectTreeView::dropEvent(QDropEvent* event) {
    TProjectNode* dragged = Dragged();
    TProjectNode* target = NodeOf(itemAt(event->position().toPoint()));
    // The tree is drawn again from the nodes, so the widget moves nothing itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // Unlike CanDrop, Drop needs a target, so a drop on empty space does nothing.
    if (event->source() == this && dragged && target && Drop) Drop(*dragged, *target);
}

} // namespace glimar::gui
