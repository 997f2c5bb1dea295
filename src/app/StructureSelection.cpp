/*
 * Builds a selection tree from every link of a stored project, lets the caller check nodes, and
 * writes the checks back as the links' ForceDownload. Build places the links unsorted and sorts
 * the whole tree once at the end. SetChecked and CheckMatching change only the nodes until Apply
 * copies their state into the links.
 */
#include "app/StructureSelection.h"

#include "app/FileSelection.h"

#include <algorithm>
#include <mutex>

namespace glimar::app {

namespace {

TSelectionNode* ChildNamed(std::vector<std::unique_ptr<TSelectionNode>>& children,
                           const std::string& name) {
    // Exact-name linear search, because siblings stay unsorted while Build runs.
    for (auto& child : children)
        if (child->Name == name) return child.get();
    return nullptr;
}

TSelectionNode* Add(std::vector<std::unique_ptr<TSelectionNode>>& children, TSelectionNode* parent,
                    std::string name) {
    auto node = std::make_unique<TSelectionNode>();
    node->Name = std::move(name);
    node->Parent = parent;
    children.push_back(std::move(node));
    return children.back().get();
}

void SortTree(std::vector<std::unique_ptr<TSelectionNode>>& nodes) {
    // stable_sort keeps siblings whose names repeat or differ only in case in their arrival order.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        return StructureBefore(a->Icon(), a->Name, b->Icon(), b->Name);
    });
    for (auto& node : nodes)
        SortTree(node->Children);
}

void Visit(std::vector<std::unique_ptr<TSelectionNode>>& nodes,
           const std::function<void(TSelectionNode&)>& visit) {
    for (auto& node : nodes) {
        visit(*node);
        Visit(node->Children, visit);
    }
}

} // namespace

void TStructureSelection::Place(TDownloadLink& link) {
    // The lock is held through the whole placement because Size and IsForced are read from the
    // link.
    const std::lock_guard held(link);
    const std::optional<TStructurePlace> place = PlaceOf(link);
    if (!place) return;
    TSelectionNode* node = ChildNamed(servers_, place->Server);
    if (!node) {
        node = Add(servers_, nullptr, place->Server);
        node->Server = true;
        node->Folder = true;
    }
    node->Size += link.Size;
    for (const std::string& folder : place->Folders) {
        TSelectionNode* child = ChildNamed(node->Children, folder);
        if (!child) {
            child = Add(node->Children, node, folder);
            child->Folder = true;
        }
        child->Size += link.Size;
        node = child;
    }
    // Every link gets a leaf, even when its name already exists, and the leaf starts checked when
    // the link is forced.
    TSelectionNode* leaf = Add(node->Children, node, place->Leaf);
    leaf->Link = &link;
    leaf->Size = link.Size;
    leaf->Checked = link.IsForced();
}

void TStructureSelection::Build(const std::function<void(int percent)>& progress) {
    servers_.clear();
    std::vector<TDownloadLink*> links;
    links.reserve(project_.Links.Count());
    // Links are collected first so that their count is known for the progress: link 3 of 4 reports
    // 75, and with no links progress is never called.
    project_.Links.ForEach([&](TDownloadLink* link) { links.push_back(link); });
    for (size_t i = 0; i < links.size(); ++i) {
        Place(*links[i]);
        if (progress) progress(static_cast<int>((i + 1) * 100 / links.size()));
    }
    SortTree(servers_);
}

void TStructureSelection::SetChecked(TSelectionNode& node, bool checked) {
    node.Checked = checked;
    for (auto& child : node.Children)
        SetChecked(*child, checked);
}

void TStructureSelection::CheckMatching(std::string_view mask, bool caseSensitive) {
    // Checks are only added here, never removed, so earlier checks survive.
    ForEach([&](TSelectionNode& node) {
        // A folder that matches takes its files along, as a click on it would.
        if (MaskMatches(mask, node.Name, caseSensitive)) SetChecked(node, true);
    });
}

void TStructureSelection::Apply() {
    ForEach([](TSelectionNode& node) {
        if (!node.Link) return;
        const std::lock_guard held(*node.Link);
        // An unchecked leaf clears ForceDownload, so every link with a node ends up matching that
        // node's check.
        node.Link->ForceDownload = node.Checked;
    });
}

void TStructureSelection::ForEach(const std::function<void(TSelectionNode&)>& visit) {
    Visit(servers_, visit);
}

} // namespace glimar::app
