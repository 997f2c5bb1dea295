/*
 * Adapts the controller's TStructureModel to Qt's item model so that a QTreeView shows it without
 * copying nodes. Each index carries the node pointer itself, the invisible root maps to the
 * invalid index, and row and parent come from the node's own Row and Parent. The structure calls
 * the listener methods around inserts, moves and resets, and the model turns them into Qt's
 * begin/end pairs. Column changes are pulled instead: TStructureView::Draw asks TakeChanged for
 * the changed nodes, redraws just those rows and updates the sync bar.
 */
#include "gui/StructureView.h"

#include "services/MessageTable.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace glimar::gui {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A size of 0 gives an empty cell; 2048 gives "2.00 KB".
QString SizeText(int64_t size) {
    if (size == 0) return {};
    return QString::asprintf("%.2f KB", static_cast<double>(size) / 1024);
}

// Any status other than the two named reads as not downloaded.
QString StatusText(TLinkStatus status) {
    switch (status) {
    case lsDownloaded:
        return Q(Msg(msgDownloaded));
    case lsFilteredOut:
        return Q(Msg(msgFilteredOut));
    default:
        return Q(Msg(msgNotDownloaded));
    }
}

} // namespace

TStructureItemModel::TStructureItemModel(app::TStructureModel& structure, QObject* parent)
    : QAbstractItemModel(parent), structure_(structure) {
    // data() picks from this array by node.Icon(), so the order here is the order that index
    // follows.
    QStyle* style = QApplication::style();
    icons_ = {style->standardIcon(QStyle::SP_DriveNetIcon), style->standardIcon(QStyle::SP_DirIcon),
              style->standardIcon(QStyle::SP_FileDialogContentsView),
              style->standardIcon(QStyle::SP_FileIcon)};
    // From now on the structure reports its inserts, moves and resets to this model; the
    // destructor unregisters it, so no call reaches a destroyed model.
    structure_.SetListener(this);
}

TStructureItemModel::~TStructureItemModel() {
    structure_.SetListener(nullptr);
}

app::TStructureNode* TStructureItemModel::NodeAt(const QModelIndex& index) const {
    // The invalid index stands for the structure's root, so the top-level rows are the root's
    // children.
    return index.isValid() ? static_cast<app::TStructureNode*>(index.internalPointer())
                           : &structure_.Root();
}

QModelIndex TStructureItemModel::IndexOf(const app::TStructureNode& node, int column) const {
    // The root has no parent and is the invalid index; every other node's row comes from its
    // position under its parent.
    if (!node.Parent) return {};
    return createIndex(node.Row(), column, const_cast<app::TStructureNode*>(&node));
}

QModelIndex TStructureItemModel::index(int row, int column, const QModelIndex& parent) const {
    const app::TStructureNode* owner = NodeAt(parent);
    // Rejects rows past the owner's children and columns outside 0 to 2.
    if (row < 0 || column < 0 || column >= 3 || size_t(row) >= owner->Children.size()) return {};
    return createIndex(row, column, owner->Children[row].get());
}

QModelIndex TStructureItemModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    // Always column 0 of the parent; a top-level node's parent is the root and so yields the
    // invalid index.
    return IndexOf(*NodeAt(index)->Parent);
}

int TStructureItemModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, as Qt's tree views expect.
    if (parent.column() > 0) return 0;
    return static_cast<int>(NodeAt(parent)->Children.size());
}

int TStructureItemModel::columnCount(const QModelIndex&) const {
    return 3;
}

QVariant TStructureItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const app::TStructureNode& node = *NodeAt(index);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0) return Q(node.Name);
        if (index.column() == 1) return SizeText(node.Size);
        // The status column stays blank for nodes without a link.
        return node.HasLink ? StatusText(node.Status) : QString();
    case Qt::DecorationRole:
        if (index.column() == 0) return icons_[node.Icon()];
        return {};
    case Qt::FontRole:
        // The bold font applies to all three columns of a downloaded node.
        if (node.Status == lsDownloaded) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        if (node.Status == lsFilteredOut) return QBrush(Qt::red);
        return {};
    default:
        return {};
    }
}

QVariant TStructureItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case 0:
        return Q(Msg(msgColumnStructure));
    case 1:
        return Q(Msg(msgColumnFilesize));
    case 2:
        return Q(Msg(msgColumnDownloadStatus));
    default:
        return {};
    }
}

void TStructureItemModel::Redraw(const std::vector<app::TStructureNode*>& nodes) {
    for (const app::TStructureNode* node : nodes)
        emit dataChanged(IndexOf(*node, 0), IndexOf(*node, 2));
}

void TStructureItemModel::TextsChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, 2);
    // The status column's texts follow the language too.
    if (!structure_.Empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 2));
}

void TStructureItemModel::BeginInsert(app::TStructureNode& parent, int row) {
    // A single row at the given position under the parent; EndInsert must follow once the child is
    // added.
    beginInsertRows(IndexOf(parent), row, row);
}

void TStructureItemModel::EndInsert() {
    endInsertRows();
}

void TStructureItemModel::BeginMove(app::TStructureNode& parent, int from, int to) {
    // Example: moving row 2 to 5 passes destination 6, and moving row 5 to 2 passes 2.
    const QModelIndex owner = IndexOf(parent);
    // Qt counts the destination among the rows before the move.
    beginMoveRows(owner, from, from, owner, to > from ? to + 1 : to);
}

void TStructureItemModel::EndMove() {
    endMoveRows();
}

void TStructureItemModel::BeginReset() {
    beginResetModel();
}

void TStructureItemModel::EndReset() {
    endResetModel();
}

TStructureView::TStructureView(app::TStructureModel& structure, QWidget* parent)
    : QWidget(parent), structure_(structure) {
    model_ = new TStructureItemModel(structure, this);
    // Created without a parent; the layout below parents it to this widget.
    tree_ = new QTreeView;
    tree_->setModel(model_);
    tree_->setUniformRowHeights(true); // keeps scrolling cheap at many rows
    tree_->setAcceptDrops(false);
    tree_->setColumnWidth(0, 260); // room for a server with its port
    syncBar_ = new QProgressBar;
    syncBar_->setRange(0, 100);
    syncBar_->setValue(0);
    syncBar_->setTextVisible(false);
    syncBar_->setAccessibleName("Structure sync");
    percentLabel_ = new QLabel("0%");
    percentLabel_->setAccessibleName("Structure sync percent");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(syncBar_, 1);
    bottom->addWidget(percentLabel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_, 1);
    layout->addLayout(bottom);
}

const app::TStructureNode* TStructureView::Selected() const {
    const QModelIndex current = tree_->currentIndex();
    // Null when no row is current.
    return current.isValid() ? model_->NodeAt(current) : nullptr;
}

void TStructureView::Draw() {
    // Redraws only the nodes that TakeChanged returns, then updates the bar.
    model_->Redraw(structure_.TakeChanged());
    const int percent = structure_.Percent();
    // The bar and the label change only when the percent does.
    if (syncBar_->value() != percent) {
        syncBar_->setValue(percent);
        percentLabel_->setText(QString::number(percent) + "%");
    }
}

} // namespace glimar::gui
