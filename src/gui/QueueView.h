#pragma once
// The queue on screen: projects dragged from the project tree are dropped before the entry
// under the mouse, entries are dragged to another place; whether a drop is taken is the
// controller's call, and the list is drawn again from the queue.
#include "project/ProjectManagement.h"

#include <QTreeWidget>
#include <functional>

namespace glimar::gui {

class TQueueView : public QTreeWidget {
    Q_OBJECT

public:
    explicit TQueueView(QWidget* parent = nullptr);

    // The selected entries' positions.
    std::vector<int> SelectedPositions() const;

    // Where the list finds the node dragged from the tree.
    std::function<TProjectNode*(const QObject* source)> DraggedNode;
    std::function<bool(const TProjectNode& node)> CanDropNode;
    std::function<void(TProjectNode& node, int before)> DropNode;
    std::function<bool(int from, int before)> CanMoveEntry;
    std::function<void(int from, int before)> MoveEntry;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The entry under the point, or -1 below the last one.
    int PositionAt(const QPoint& point) const;
    bool Accepts(const QDropEvent* event) const;
};

} // namespace glimar::gui
