#pragma once
// The file selection over a project's whole structure: every http link placed as a leaf
// under its server and folders, each node with a check mark; OK makes the marks the links'
// forced flags.
#include "app/StructurePlacement.h"
#include "project/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glimar::app {

struct TSelectionNode {
    std::string Name;
    TDownloadLink* Link = nullptr; // leaves only; the project's
    int64_t Size = 0;
    bool Folder = false;
    bool Server = false;
    bool Checked = false;
    TSelectionNode* Parent = nullptr;
    std::vector<std::unique_ptr<TSelectionNode>> Children;

    TStructureIcon Icon() const {
        return StructureIconOf(Server, Folder || !Children.empty(), Name);
    }
};

class TStructureSelection {
public:
    // project: not owned; its links are read by Build and changed by Apply.
    explicit TStructureSelection(TDownloadProject& project) : project_(project) {}

    TDownloadProject& Project() { return project_; }
    // Places every http link of the project, a leaf checked when its link counts as forced,
    // then sorts the tree; progress gets position × 100 / number of links after each link.
    void Build(const std::function<void(int percent)>& progress = {});
    const std::vector<std::unique_ptr<TSelectionNode>>& Servers() const { return servers_; }

    // The node and all its descendants take the mark.
    static void SetChecked(TSelectionNode& node, bool checked);
    // Checks every node (folders included) whose name matches the mask; never unchecks.
    void CheckMatching(std::string_view mask, bool caseSensitive);
    // Every leaf's link: ForceDownload := its mark.
    void Apply();

    // Every node, parents before their children, in the tree's order.
    void ForEach(const std::function<void(TSelectionNode&)>& visit);

private:
    void Place(TDownloadLink& link);

    TDownloadProject& project_;
    std::vector<std::unique_ptr<TSelectionNode>> servers_;
};

} // namespace glimar::app
