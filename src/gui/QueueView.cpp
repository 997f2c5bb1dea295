/*
 * Maps drags over the queue list to five callbacks. A drag from this list moves the current entry.
 * A drag from any other source is asked through DraggedNode for a project node to insert. Accepts
 * makes the same choice for drag enter, drag move and drop, and the drop only reports positions,
 * never moving items itself.
 */
#include "gui/QueueView.h"

#include <QDropEvent>
#include <algorithm>

namespace glimar::gui {

TQueueView::TQueueView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

std::vector<int> TQueueView::SelectedPositions() const {
    std::vector<int> positions;
    for (QTreeWidgetItem* item : selectedItems())
        positions.push_back(indexOfTopLevelItem(item));
    // selectedItems gives no row order, so the positions are sorted ascending; selecting row 3 and
    // then row 1 gives {1, 3}.
    std::sort(positions.begin(), positions.end());
    return positions;
}

int TQueueView::PositionAt(const QPoint& point) const {
    QTreeWidgetItem* item = itemAt(point);
    // Entries are top-level items only, so the top-level index is the queue position; no item
    // under the point gives -1.
    return item ? indexOfTopLevelItem(item) : -1;
}

bool TQueueView::Accepts(const QDropEvent* event) const {
    const int before = PositionAt(event->position().toPoint());
    // An entry dragged inside the list is the current item; CanMoveEntry gets its row and the row
    // it would land before, which is -1 below the last entry.
    if (event->source() == this)
        return currentItem() && CanMoveEntry &&
               CanMoveEntry(indexOfTopLevelItem(currentItem()), before);
    // For any other source the node is looked up; with no DraggedNode callback, nothing from
    // outside is taken.
    const TProjectNode* node = DraggedNode ? DraggedNode(event->source()) : nullptr;
    return node && CanDropNode && CanDropNode(*node);
}

void TQueueView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event); // an entering drag is a moving one that just began
}

void TQueueView::dragMoveEvent(QDragMoveEvent* event) {
    if (Accepts(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TQueueView::dropEvent(QDropEvent* event) {
    const bool accepted = Accepts(event);
    const int before = PositionAt(event->position().toPoint());
    // The list is drawn again from the queue, so the widget moves nothing itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // A refused drop still ends the drag here, because the event was accepted above with no
    // action.
    if (!accepted) return;
    if (event->source() == this) {
        if (MoveEntry) MoveEntry(indexOfTopLevelItem(currentItem()), before);
    } else if (TProjectNode* node = DraggedNode(event->source()); node && DropNode) {
        DropNode(*node, before);
    }
}

} // namespace glimar::gui
