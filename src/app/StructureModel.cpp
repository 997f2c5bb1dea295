/*
 * Keeps a run's structure tree, with each node's children in StructureBefore order. Place builds a
 * link's server and folder nodes through ChildNamed and adds its leaf through Insert, which wraps
 * every row insertion or move in the listener's Begin and End calls. Later calls for the same link
 * go to Update, which pushes size changes up to the ancestors. MarkChanged queues each touched
 * node once until TakeChanged hands the queue out. Links point at their leaves through
 * StructureNode, which Clear and ForgetLinks cut before either side is freed.
 */
#include "app/StructureModel.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace glimar::app {

namespace {

using TChildren = std::vector<std::unique_ptr<TStructureNode>>;

// The first sibling that does not go before (icon, name).
TChildren::const_iterator FirstNotBefore(const TChildren& children, TStructureIcon icon,
                                         const std::string& name) {
    // The value argument is a dummy that the comparator ignores; each child is compared with the
    // fixed key, which holds only while the children stay in StructureBefore order.
    return std::lower_bound(children.begin(), children.end(), 0,
                            [&](const std::unique_ptr<TStructureNode>& child, int) {
                                return StructureBefore(child->Icon(), child->Name, icon, name);
                            });
}

// The first sibling that (icon, name) goes before: equal names keep their arrival order.
TChildren::const_iterator FirstAfter(const TChildren& children, TStructureIcon icon,
                                     const std::string& name) {
    // upper_bound puts a new node behind every sibling with an equal key, so a second "a.txt"
    // lands after the first.
    return std::upper_bound(children.begin(), children.end(), 0,
                            [&](int, const std::unique_ptr<TStructureNode>& child) {
                                return StructureBefore(icon, name, child->Icon(), child->Name);
                            });
}

// The sibling with exactly this name among those that sort like (icon, name).
TStructureNode* FindSorted(const TChildren& children, TStructureIcon icon,
                           const std::string& name) {
    // Equal keys differ only in letter case, as "Foo" and "foo" do; the walk stops at the first
    // sibling that sorts after the key and returns only an exact-case match.
    for (auto it = FirstNotBefore(children, icon, name); it != children.end(); ++it) {
        if (StructureBefore(icon, name, (*it)->Icon(), (*it)->Name)) break;
        if ((*it)->Name == name) return it->get();
    }
    return nullptr;
}

struct TLinkFacts {
    int64_t Size = 0;
    TLinkStatus Status = lsNotDownloaded;
};

TLinkFacts FactsOf(TDownloadLink& link) {
    // The link is locked like a mutex, and both values are copied under one hold so they agree.
    const std::lock_guard held(link);
    return {link.Size, link.Status};
}

} // namespace

TStructureIcon TStructureNode::Icon() const {
    // Any node with children shows as a folder, so a file's icon, and with it its sort key,
    // changes when it gets a child.
    return StructureIconOf(IsServer(), Directory || !Children.empty(), Name);
}

int TStructureNode::Row() const {
    if (!Parent) return 0;
    const TChildren& siblings = Parent->Children;
    // The binary search finds where this node's key starts, then the scan compares pointers; the
    // root reports 0 and a node not found -1.
    for (auto it = FirstNotBefore(siblings, Icon(), Name); it != siblings.end(); ++it)
        if (it->get() == this) return static_cast<int>(it - siblings.begin());
    // Only while this node's own key is changing; the slow way is still right.
    for (size_t row = 0; row < siblings.size(); ++row)
        if (siblings[row].get() == this) return static_cast<int>(row);
    return -1;
}

TStructureModel::~TStructureModel() {
    // The run's links may be gone already; they are not touched any more.
    listener_ = nullptr;
    ForgetLinks();
    Clear();
}

void TStructureModel::MarkChanged(TStructureNode& node) {
    // The Changed flag keeps a node from being queued twice; the root has no row and is never
    // queued.
    if (node.Changed || &node == &root_) return;
    node.Changed = true;
    changed_.push_back(&node);
}

std::vector<TStructureNode*> TStructureModel::TakeChanged() {
    for (TStructureNode* node : changed_)
        node->Changed = false;
    return std::exchange(changed_, {});
}

TStructureNode& TStructureModel::Insert(TStructureNode& parent,
                                        std::unique_ptr<TStructureNode> node) {
    // A file that gets its first child becomes a folder, which sorts elsewhere.
    const bool becomesFolder = parent.Children.empty() && !parent.Directory && &parent != &root_;
    // The row is read before the child goes in, while the parent's icon still matches its place.
    const int parentRow = becomesFolder ? parent.Row() : -1;
    node->Parent = &parent;
    const auto at = FirstAfter(parent.Children, node->Icon(), node->Name);
    const int row = static_cast<int>(at - parent.Children.begin());
    if (listener_) listener_->BeginInsert(parent, row);
    TStructureNode& inserted = **parent.Children.insert(at, std::move(node));
    ++nodeCount_;
    if (listener_) listener_->EndInsert();
    if (becomesFolder) {
        MarkChanged(parent);
        // The parent comes out so that its new row can be found among the others, then goes back
        // at its old row so that the listener sees the old layout at BeginMove. Example: files "a"
        // and "b" and folder "c"; when "a" gets a child, the folder "a" sorts after file "b" and
        // before "c", so to is 1 and it moves from row 0 to row 1.
        TChildren& siblings = parent.Parent->Children;
        auto moving = std::move(siblings[parentRow]);
        siblings.erase(siblings.begin() + parentRow);
        const int to =
            static_cast<int>(FirstAfter(siblings, moving->Icon(), moving->Name) - siblings.begin());
        siblings.insert(siblings.begin() + parentRow, std::move(moving));
        if (to != parentRow) {
            if (listener_) listener_->BeginMove(*parent.Parent, parentRow, to);
            auto moved = std::move(siblings[parentRow]);
            siblings.erase(siblings.begin() + parentRow);
            siblings.insert(siblings.begin() + to, std::move(moved));
            if (listener_) listener_->EndMove();
        }
    }
    return inserted;
}

TStructureNode& TStructureModel::ChildNamed(TStructureNode& parent, const std::string& name,
                                            int64_t size, bool directory) {
    const bool server = &parent == &root_;
    // Servers compare exactly; a folder may meet a file of the same name, which grows into
    // a folder.
    TStructureNode* found = nullptr;
    if (server) {
        found = FindSorted(parent.Children, siServer, name);
    } else {
        found = FindSorted(parent.Children, siFolder, name);
        // A file is looked up with the icon its name gives, page or file; it is then reused as
        // this folder and turns into one in Insert when its first child arrives.
        if (!found) found = FindSorted(parent.Children, StructureIconOf(false, false, name), name);
    }
    if (found) {
        // Each link adds its size to every node on its path, so a folder's size is the sum of its
        // links.
        found->Size += size;
        MarkChanged(*found);
        return *found;
    }
    auto node = std::make_unique<TStructureNode>();
    node->Name = name;
    node->Size = size;
    node->Directory = directory;
    return Insert(parent, std::move(node));
}

void TStructureModel::Update(TStructureNode& leaf, TDownloadLink& link) {
    const TLinkFacts facts = FactsOf(link);
    // Example: a leaf at 100 bytes whose link now has 150 adds 50 to each folder and to the server
    // above it; the root is left out.
    const int64_t difference = facts.Size - leaf.Size;
    if (difference == 0 && facts.Status == leaf.Status) return;
    leaf.Size = facts.Size;
    leaf.Status = facts.Status;
    MarkChanged(leaf);
    if (difference == 0) return;
    for (TStructureNode* up = leaf.Parent; up && up != &root_; up = up->Parent) {
        up->Size += difference;
        MarkChanged(*up);
    }
}

void TStructureModel::Place(TDownloadLink& link) {
    if (link.StructureNode) {
        Update(*static_cast<TStructureNode*>(link.StructureNode), link);
        return;
    }
    const auto place = PlaceOf(link);
    // Links that are not http get no node but still count toward Sync's counter.
    if (!place) return;
    const TLinkFacts facts = FactsOf(link);
    TStructureNode* node = &ChildNamed(root_, place->Server, facts.Size, true);
    for (const std::string& folder : place->Folders)
        node = &ChildNamed(*node, folder, facts.Size, true);
    // The leaf is always new, even beside a sibling of the same name; FirstAfter keeps such
    // duplicates in arrival order.
    auto leaf = std::make_unique<TStructureNode>();
    leaf->Name = place->Leaf;
    leaf->Link = &link;
    leaf->HasLink = true;
    leaf->Status = facts.Status;
    leaf->Size = facts.Size;
    TStructureNode& placed = Insert(*node, std::move(leaf));
    link.StructureNode = &placed;
}

TStructureSync TStructureModel::Sync(TStructureList& list, size_t count) {
    TStructureSync step;
    const std::vector<TDownloadLink*> links = list.TakeNewest(count, step.Waiting);
    step.Taken = links.size();
    if (links.empty()) return step;
    for (TDownloadLink* link : links) {
        ++counter_;
        Place(*link);
    }
    // counter_ is at least 1 here, so the divisor is never 0. Example: 30 links shown and 10
    // waiting give 30 * 100 / 40 = 75.
    const int percent =
        static_cast<int>(int64_t(counter_) * 100 / (int64_t(counter_) + int64_t(step.Waiting)));
    step.PercentChanged = percent != percent_;
    percent_ = percent;
    return step;
}

void TStructureModel::Clear() {
    if (listener_) listener_->BeginReset();
    // Links of the running download live on and must not point at freed nodes.
    std::vector<TStructureNode*> pending{&root_};
    while (!pending.empty()) {
        TStructureNode* node = pending.back();
        pending.pop_back();
        if (node->Link) node->Link->StructureNode = nullptr;
        for (auto& child : node->Children)
            pending.push_back(child.get());
    }
    changed_.clear();
    // Deep trees are taken apart from the leaves up, without recursion.
    TChildren doomed = std::move(root_.Children);
    root_.Children.clear();
    while (!doomed.empty()) {
        // Each node's children are moved out before the node is destroyed, so no destructor goes
        // more than one level deep.
        std::unique_ptr<TStructureNode> node = std::move(doomed.back());
        doomed.pop_back();
        for (auto& child : node->Children)
            doomed.push_back(std::move(child));
    }
    nodeCount_ = 0;
    counter_ = 0;
    percent_ = 0;
    if (listener_) listener_->EndReset();
}

void TStructureModel::ForgetLinks() {
    std::vector<TStructureNode*> pending{&root_};
    while (!pending.empty()) {
        TStructureNode* node = pending.back();
        pending.pop_back();
        // HasLink, Status and Size stay, so the node still shows the run's last state.
        node->Link = nullptr;
        for (auto& child : node->Children)
            pending.push_back(child.get());
    }
}

std::string TStructureModel::TreePath(const TStructureNode& node) {
    std::vector<const std::string*> names;
    // The root, the only node without a parent, adds no name, and the root itself gives an empty
    // path.
    for (const TStructureNode* at = &node; at && at->Parent; at = at->Parent)
        names.push_back(&at->Name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += "/" + **it;
    return path;
}

} // namespace glimar::app
