#pragma once
// The project tree on screen: nodes are dragged onto folders and projects and their
// captions edited in place; whether a drop or a new name is taken is the controller's call.
#include "project/ProjectManagement.h"

#include <QTreeWidget>
#include <functional>
#include <string>

namespace glimar::gui {

class TProjectTreeView : public QTreeWidget {
    Q_OBJECT

public:
    explicit TProjectTreeView(QWidget* parent = nullptr);

    static TProjectNode* NodeOf(const QTreeWidgetItem* item);

    std::function<bool(const TProjectNode& dragged, const TProjectNode* target)> CanDrop;
    std::function<void(TProjectNode& dragged, TProjectNode& target)> Drop;
    std::function<void(TProjectNode& node, const std::string& caption)> Renamed;

protected:
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TProjectNode* Dragged() const;
};

} // namespace glimar::gui
