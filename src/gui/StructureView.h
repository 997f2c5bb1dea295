#pragma once
// The structure panel: the run's tree of servers, folders and files over the controller's
// structure nodes, with the sync bar and its percent label. Rows enter as the nodes do, so a
// site of many thousand files never makes the view rebuild itself.
#include "app/StructureModel.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QWidget>
#include <array>
#include <vector>

class QLabel;
class QProgressBar;
class QTreeView;

namespace glimar::gui {

class TStructureItemModel : public QAbstractItemModel, public app::IStructureListener {
    Q_OBJECT

public:
    explicit TStructureItemModel(app::TStructureModel& structure, QObject* parent = nullptr);
    ~TStructureItemModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    app::TStructureNode* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const app::TStructureNode& node, int column = 0) const;
    // Redraws the nodes whose columns changed.
    void Redraw(const std::vector<app::TStructureNode*>& nodes);
    // The column titles follow the language.
    void TextsChanged();

    // IStructureListener
    void BeginInsert(app::TStructureNode& parent, int row) override;
    void EndInsert() override;
    void BeginMove(app::TStructureNode& parent, int from, int to) override;
    void EndMove() override;
    void BeginReset() override;
    void EndReset() override;

private:
    app::TStructureModel& structure_;
    std::array<QIcon, 4> icons_;
};

class TStructureView : public QWidget {
    Q_OBJECT

public:
    explicit TStructureView(app::TStructureModel& structure, QWidget* parent = nullptr);

    QTreeView* Tree() const { return tree_; }
    TStructureItemModel* Model() const { return model_; }
    QProgressBar* SyncBar() const { return syncBar_; }
    QLabel* PercentLabel() const { return percentLabel_; }
    // The node of the current row, or none.
    const app::TStructureNode* Selected() const;
    // The changed nodes and the bar.
    void Draw();

private:
    app::TStructureModel& structure_;
    TStructureItemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QProgressBar* syncBar_ = nullptr;
    QLabel* percentLabel_ = nullptr;
};

} // namespace glimar::gui
