/*
 * Builds the in-memory tree of projects from the folders and ".prj" options files below a root
 * folder, and maps nodes to slash paths and disk folders. LoadProjectTree makes the top-level
 * folders, lists every file below the root once, then BuildTree walks that listing depth first,
 * adding a folder node for each subfolder and a project node for each options file. Nodes own
 * their children through unique pointers and point back to their parent, which NodePath and
 * DiskBase follow. A progress callback gets a running node count against a total counted in
 * advance.
 */
#include "project/ProjectManagement.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "services/Debug.h"

#include <algorithm>

namespace glimar {

// The returned pointer stays valid when Children grows, since the vector holds unique pointers to
// the nodes.
TProjectNode* TProjectNode::AddChild(std::string name, TProjectNodeKind kind) {
    auto child = std::make_unique<TProjectNode>();
    child->Name = std::move(name);
    child->Kind = kind;
    child->Parent = this;
    Children.push_back(std::move(child));
    return Children.back().get();
}

// Same order as Children, so an index found in the captions indexes Children.
std::vector<std::string> TProjectNode::ChildCaptions() const {
    std::vector<std::string> captions;
    captions.reserve(Children.size());
    for (const auto& child : Children)
        captions.push_back(child->Name);
    return captions;
}

std::string NodeName(std::string_view text, std::string_view replacement) {
    return CutToBytes(ReplaceInvalidFileChars(text, replacement), kMaxNodeNameBytes);
}

std::string UniqueNodeName(const TProjectNode& parent, const std::string& text,
                           std::string_view replacement) {
    return UniqueCaption(parent.ChildCaptions(), text, replacement, kMaxNodeNameBytes);
}

TProjectTree::TProjectTree(std::string root) : root_(std::move(root)) {
    // Every root ends in a separator, which DiskBase and ListProjectFiles cut off again before
    // adding a path that starts with "/".
    if (!root_.empty() && root_.back() != '\\' && root_.back() != '/') root_ += '\\';
    for (const char* name : TopLevelNames) {
        auto node = std::make_unique<TProjectNode>();
        node->Name = name;
        topLevel_.push_back(std::move(node));
    }
}

std::string TProjectTree::DefaultRoot() {
    return DataHome().string() + "/Projects\\";
}

// Root "C:\P\" and a node at "/News/Sport" give "C:\P\News\Sport".
std::string TProjectTree::DiskBase(const TProjectNode* node) const {
    return root_.substr(0, root_.size() - 1) + SlashesToBackslashes(NodePath(node));
}

// Walks up to the top-level node, which has no parent: "Sport" below "News" gives "/News/Sport".
std::string NodePath(const TProjectNode* node) {
    std::string path;
    for (; node; node = node->Parent)
        path = "/" + node->Name + path;
    return path;
}

TProjectNode* FindNode(TProjectTree& tree, const std::string& path) {
    const std::vector<std::string> parts = SplitAtChar(path, '/');
    if (parts.empty()) return nullptr;
    TProjectNode* node = nullptr;
    // The first part must match a top-level name exactly; later parts go through ChildIndexByText,
    // and a miss at any level gives null.
    for (const auto& top : tree.TopLevel()) {
        if (top->Name == parts[0]) node = top.get();
    }
    for (size_t i = 1; node && i < parts.size(); ++i) {
        const auto index = ChildIndexByText(node->ChildCaptions(), parts[i]);
        node = index < 0 ? nullptr : node->Children[static_cast<size_t>(index)].get();
    }
    return node;
}

std::vector<std::string> ListProjectFiles(const TProjectTree& tree) {
    std::vector<std::string> files;
    ListFilesRecursive(files, tree.Root(), true);
    // Without the root's trailing separator, so every entry starts with "/".
    return StripPrefixAndSlashes(files, tree.Root().substr(0, tree.Root().size() - 1));
}

void BuildTree(TProjectTree& tree, const std::vector<std::string>& files, TProjectNode& node,
               int& counter, const BuildProgress& progress, const LoadProblem& problem) {
    const std::string prefix = NodePath(&node) + "/";
    // The listing keeps the entries of one folder together.
    std::vector<std::string> folders;
    for (const std::string& entry : files) {
        // Folder names come from any entry deeper than this node, a file's "/News/Sport/a.prj" and
        // a folder's "/News/Sport/" both naming "Sport".
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        // A file directly below has no "/" and so no folder name.
        const std::string rest = entry.substr(prefix.size());
        const size_t slash = rest.find('/');
        const std::string name = slash == std::string::npos ? "" : rest.substr(0, slash);
        // Only a repeat of the last name is dropped, which relies on the listing keeping one
        // folder's entries together.
        if (!name.empty() && (folders.empty() || folders.back() != name)) folders.push_back(name);
    }
    for (const std::string& name : folders) {
        TProjectNode* child = node.AddChild(name, nkFolder);
        // Counted before recursing, so the count follows the order in which nodes are made.
        ++counter;
        if (progress) progress(counter);
        BuildTree(tree, files, *child, counter, progress, problem);
    }
    for (const std::string& entry : files) {
        if (entry.size() < prefix.size() || !SameText(entry.substr(0, prefix.size()), prefix)) {
            continue;
        }
        const std::string rest = entry.substr(prefix.size());
        if (rest.find('/') != std::string::npos || !rest.ends_with(".prj")) continue;
        // "Daily.prj" directly below "/News/" makes the node "Daily", whose data file is the
        // options file with ".dat".
        TProjectNode* child = node.AddChild(rest.substr(0, rest.rfind('.')), nkProject);
        child->Project = std::make_unique<TDownloadProject>();
        const std::string optionsFile =
            tree.Root().substr(0, tree.Root().size() - 1) + SlashesToBackslashes(entry);
        child->Project->DataFileName = ChangeFileExtension(optionsFile, ".dat");
        ++counter;
        if (progress) progress(counter);
        try {
            child->Project->LoadFromFile(optionsFile);
        } catch (const std::exception& error) {
            // The node stays in the tree without a project, and the error goes to the callback
            // when given, else to the report.
            child->Project.reset();
            if (problem)
                problem(*child, optionsFile, error);
            else
                report(&tree, FailureLine("cannot read the project " + NodePath(child),
                                          FailureReason(error)));
        }
    }
}

void LoadProjectTree(TProjectTree& tree, const LoadProgress& progress, const LoadProblem& problem) {
    try {
        for (const auto& top : tree.TopLevel())
            ForcePrivateDirectories(tree.DiskBase(top.get()));
        const std::vector<std::string> files = ListProjectFiles(tree);
        // Each options file and each folder below a top-level one ("/Projects/News/") makes
        // a node.
        const auto total =
            static_cast<int>(std::ranges::count_if(files, [](const std::string& entry) {
                // "/News/" has two slashes and is a top-level node that already exists, so it is
                // left out; "/News/Sport/" has three and counts, matching the nodes BuildTree
                // adds.
                return entry.ends_with(".prj") ||
                       (entry.ends_with('/') && std::ranges::count(entry, '/') > 2);
            }));
        const BuildProgress built = [&](int counter) {
            if (progress) progress(counter, total);
        };
        int counter = 0;
        for (const auto& top : tree.TopLevel())
            BuildTree(tree, files, *top, counter, built, problem);
    } catch (const std::exception&) {
        report(&tree, "Error in LoadProjectTree ()");
    }
}

} // namespace glimar
