#pragma once
// The file selection over a stored project's structure: servers, folders and files with
// check boxes; checking a folder checks what it holds.
#include "gui/MaskField.h"

#include <QDialog>

class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace glimar::app {
class TStructureSelection;
struct TSelectionNode;
} // namespace glimar::app

namespace glimar::gui {

class TSelectForm : public QDialog {
    Q_OBJECT
public:
    // selection: not owned; built when the dialog is first shown, marked on OK.
    explicit TSelectForm(app::TStructureSelection& selection, QWidget* parent = nullptr);

    // Builds the selection under the "Loading Structure..." progress and fills the tree; runs
    // by itself once the dialog is on screen.
    void Load();
    bool Loaded() const { return loaded_; }
    // "Über&nehmen": checks every node whose name matches the mask; never unchecks.
    void ApplyMask();
    // The tree's marks into the selection.
    void TakeMarks();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AddNodes(app::TSelectionNode& node, QTreeWidgetItem* parent);

    app::TStructureSelection& selection_;
    QTreeWidget* tree_;
    TMaskField* mask_;
    QCheckBox* caseSensitive_;
    bool loaded_ = false;
};

} // namespace glimar::gui
