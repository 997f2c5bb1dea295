/*
 * Carries out the project tree's node commands on both the in-memory tree and the files on disk.
 * Paths come from the tree's DiskBase; a folder maps to a directory, and a project maps to a set
 * of files sharing one base name. In each step the disk is changed before the node, so a raised
 * Exception stops the command before that node changes. Nodes are owned by their parent's Children
 * through unique_ptr, so detaching a node and dropping the returned pointer destroys it with its
 * subtree.
 */
#include "app/ProjectTreeCommands.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "project/LinkJournal.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace glimar::app {

namespace fs = std::filesystem;

namespace {

fs::path Native(const std::string& systemText) {
    return NativePath(systemText);
}

// Wraps the error code in a filesystem_error only to get FailureReason's wording for the message;
// the empty text adds nothing.
std::string Why(const std::error_code& error) {
    return FailureReason(fs::filesystem_error("", error));
}

// Renames every existing file of the pairs, or none: a refusal puts back what was moved.
void MoveFiles(const std::vector<std::pair<fs::path, fs::path>>& moves) {
    // Records each finished rename so that a later failure can undo them in reverse order. Errors
    // while undoing are ignored, and the thrown text names the move that failed.
    std::vector<std::pair<fs::path, fs::path>> done;
    for (const auto& [from, to] : moves) {
        std::error_code error;
        // A file of the set that is missing, or whose existence cannot be checked, is skipped, so
        // a project that lacks some of its files still moves.
        if (!fs::exists(from, error)) continue;
        fs::rename(from, to, error);
        if (!error) {
            done.emplace_back(from, to);
            continue;
        }
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code ignored;
            fs::rename(it->second, it->first, ignored);
        }
        throw Exception(
            FailureLine("cannot move " + PathText(from) + " to " + PathText(to), Why(error)));
    }
}

// Pairs each project file extension on the old base with the same extension on the new base, in
// the order of ProjectFileExtensions.
std::vector<std::pair<fs::path, fs::path>> ProjectFileMoves(const std::string& fromBase,
                                                            const std::string& toBase) {
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (const char* extension : ProjectFileExtensions)
        moves.emplace_back(Native(fromBase + extension), Native(toBase + extension));
    return moves;
}

void MakeFolder(const fs::path& folder) {
    if (!ForcePrivateDirectories(folder.string()))
        throw Exception(
            FailureLine("cannot create the folder " + PathText(folder), std::strerror(errno)));
}

bool LessNoCase(const std::string& a, const std::string& b) {
    // Characters are passed to tolower as unsigned char, which tolower requires for bytes above
    // 127. A name that is a prefix of another sorts first.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Folders rank 0 and every other kind ranks 1, so SortChildren puts folders before projects.
int Rank(const TProjectNode& node) {
    return node.Kind == nkFolder ? 0 : 1;
}

// The node must have a parent and be among that parent's children. Ownership moves to the returned
// pointer; a caller that discards it destroys the node and its subtree.
std::unique_ptr<TProjectNode> Detach(TProjectNode& node) {
    auto& siblings = node.Parent->Children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&](const auto& child) { return child.get() == &node; });
    std::unique_ptr<TProjectNode> owned = std::move(*it);
    siblings.erase(it);
    return owned;
}

// Appends the child last and points its Parent at the new parent. Nothing is sorted and no name is
// checked here.
TProjectNode& AddChild(TProjectNode& parent, std::unique_ptr<TProjectNode> child) {
    child->Parent = &parent;
    parent.Children.push_back(std::move(child));
    return *parent.Children.back();
}

TProjectNode* ChildNamed(TProjectNode& parent, const std::string& name) {
    const auto index = ChildIndexByText(parent.ChildCaptions(), name);
    return index < 0 ? nullptr : parent.Children[static_cast<size_t>(index)].get();
}

} // namespace

bool IsTopLevel(const TProjectNode& node) {
    return node.Parent == nullptr;
}

// Climbs through Parent to the root and compares it with the requested top-level node, so a
// top-level node counts as below itself.
bool IsBelow(TProjectTree& tree, const TProjectNode& node, TTopLevelNode topLevel) {
    const TProjectNode* top = &node;
    while (top->Parent)
        top = top->Parent;
    return top == tree.TopLevelNode(topLevel);
}

bool IsTemplate(TProjectTree& tree, const TProjectNode& node) {
    return node.Kind == nkProject && node.Parent == tree.TopLevelNode(tnTemplates);
}

void SortChildren(TProjectNode& node) {
    // stable_sort keeps siblings that compare equal, such as "Docs" and "docs", in their present
    // order.
    std::stable_sort(node.Children.begin(), node.Children.end(), [](const auto& a, const auto& b) {
        if (Rank(*a) != Rank(*b)) return Rank(*a) < Rank(*b);
        return LessNoCase(a->Name, b->Name);
    });
}

void SortTree(TProjectNode& node) {
    SortChildren(node);
    for (const auto& child : node.Children)
        SortTree(*child);
}

TProjectNode& ParentForNew(TProjectNode& selected) {
    return selected.Kind == nkProject ? *selected.Parent : selected;
}

TProjectNode& AddNodeFor(TProjectNode& selected, std::string name, TProjectNodeKind kind) {
    TProjectNode& parent = ParentForNew(selected);
    auto node = std::make_unique<TProjectNode>();
    node->Name = std::move(name);
    node->Kind = kind;
    node->Parent = &parent;
    auto& siblings = parent.Children;
    auto at = siblings.end();
    // The insertion point moves only when a project is selected: it goes right after that project.
    // If the project is not found among the siblings, the new node is appended.
    if (&parent != &selected) {
        at = std::find_if(siblings.begin(), siblings.end(),
                          [&](const auto& child) { return child.get() == &selected; });
        if (at != siblings.end()) ++at;
    }
    // insert returns an iterator to the new unique_ptr; dereferencing twice yields the node, which
    // the parent now owns.
    return **siblings.insert(at, std::move(node));
}

TProjectNode& AddFolder(TProjectTree& tree, TProjectNode& parent, const std::string& name) {
    // The directory is made first, so a failure leaves the tree without the new node.
    MakeFolder(Native(tree.DiskBase(&parent) + "\\" + name));
    return AddNodeFor(parent, name, nkFolder);
}

TProjectNode& NewFolder(TProjectTree& tree, TProjectNode& selected) {
    TProjectNode& parent = ParentForNew(selected);
    // The name is made free among the parent's children, starting from the new-folder message
    // text. The directory is created before the node is added.
    const std::string name = UniqueNodeName(parent, Msg(msgNewFolder), "_");
    MakeFolder(Native(tree.DiskBase(&parent) + "\\" + name));
    return AddNodeFor(selected, name, nkFolder);
}

void SaveProjectOptions(TProjectTree& tree, TProjectNode& node) {
    // The options file sits at the node's disk base plus ".prj". Its folder is created first, so a
    // project under a folder that has no directory yet can still be saved.
    const std::string file = tree.DiskBase(&node) + ".prj";
    try {
        MakePrivateDirectories(ExtractFilePath(file));
        node.Project->SaveToFile(file);
    } catch (const std::exception& error) {
        throw Exception(FailureLine("cannot save the project " + NodePath(&node) + " to " +
                                        PathText(Native(file)),
                                    FailureReason(error)));
    }
}

TRenameResult RenameNode(TProjectTree& tree, TProjectNode& node, const std::string& text) {
    // Top-level nodes keep their names, and an empty text is ignored rather than refused.
    if (text.empty() || IsTopLevel(node)) return TRenameResult::Unchanged;
    // The safe name is the one on disk: it must be free too, or two nodes would share files.
    const std::string name = NodeName(text, "_");
    // Both the typed text and its disk-safe form are checked against the siblings' captions, since
    // the two can differ.
    const auto captions = node.Parent->ChildCaptions();
    if (ChildIndexByText(captions, text) >= 0 || ChildIndexByText(captions, name) >= 0)
        return TRenameResult::NameExists;
    const std::string oldBase = tree.DiskBase(&node);
    const std::string newBase = tree.DiskBase(node.Parent) + "\\" + name;
    // A folder whose directory exists is renamed on disk. When the directory is missing, one is
    // created at the new place instead, so the node ends up with a directory either way.
    if (node.Kind == nkFolder) {
        std::error_code error;
        if (fs::exists(Native(oldBase), error)) {
            fs::rename(Native(oldBase), Native(newBase), error);
            if (error) {
                throw Exception(FailureLine("cannot rename the folder " +
                                                PathText(Native(oldBase)) + " to " + name,
                                            Why(error)));
            }
        } else {
            MakeFolder(Native(newBase));
        }
    } else {
        MoveFiles(ProjectFileMoves(oldBase, newBase));
        // The link data path stored in the project follows the moved .dat file.
        if (node.Project) node.Project->DataFileName = newBase + ".dat";
    }
    // The name changes only after the disk step succeeded; a throw above leaves the node as it
    // was.
    node.Name = name;
    return TRenameResult::Renamed;
}

void DeleteNode(TProjectTree& tree, TProjectNode& node, bool downloadedFiles,
                const std::string& defaultFolder) {
    if (IsTopLevel(node)) return;
    const std::string base = tree.DiskBase(&node);
    if (node.Kind == nkFolder) {
        // Children are deleted from the back. Each call detaches its node from Children, so the
        // loop ends once the list is empty.
        while (!node.Children.empty())
            DeleteNode(tree, *node.Children.back(), downloadedFiles, defaultFolder);
        std::error_code error;
        fs::remove(Native(base), error); // what is left in it (no project) stays on disk
    } else {
        // Downloaded files are deleted only when asked and when the project is loaded. The link
        // data is loaded from the .dat file before DeleteProjectFiles runs with the default
        // folder.
        if (downloadedFiles && node.Project) {
            TDownloadProject& project = *node.Project;
            if (LinkDataExists(base + ".dat")) project.Links.LoadFromFile(base + ".dat");
            project.DeleteProjectFiles(defaultFolder);
        }
        // The options file goes last: while it stays, the project stays in the tree.
        for (auto extension = std::rbegin(ProjectFileExtensions);
             extension != std::rend(ProjectFileExtensions); ++extension) {
            const fs::path file = Native(base + *extension);
            std::error_code error;
            // remove reports no error for a file that is already missing, so only a refusal
            // throws. Files removed before the refusal stay removed.
            if (fs::remove(file, error); error) {
                throw Exception(
                    FailureLine("cannot delete the project file " + PathText(file), Why(error)));
            }
        }
    }
    // Dropping the detached owner destroys the node together with its subtree.
    Detach(node);
}

bool CanDrop(TProjectTree& tree, const TProjectNode& dragged, const TProjectNode* target) {
    // Refused are: no target, a dragged top-level node or template, any target under Templates,
    // and a folder dropped under the quick-projects node.
    if (!target || IsTopLevel(dragged) || IsTemplate(tree, dragged)) return false;
    if (IsBelow(tree, *target, tnTemplates)) return false;
    if (dragged.Kind == nkFolder && IsBelow(tree, *target, tnQuickProjects)) return false;
    // A folder never goes into itself.
    for (const TProjectNode* node = target; node; node = node->Parent) {
        if (node == &dragged) return false;
    }
    return true;
}

TProjectNode& MoveNode(TProjectTree& tree, TProjectNode& dragged, TProjectNode& target) {
    // Dropping on a project targets the folder that holds it.
    TProjectNode& destination = target.Kind == nkProject ? *target.Parent : target;
    if (dragged.Kind == nkProject) {
        if (dragged.Parent == &destination) return dragged;
        // The name is made unique in the destination and the destination directory is made before
        // the files move. Only after MoveFiles succeeded is the node detached and re-added as the
        // last child, unsorted.
        const std::string name = UniqueNodeName(destination, dragged.Name, "_");
        const std::string newBase = tree.DiskBase(&destination) + "\\" + name;
        MakeFolder(Native(tree.DiskBase(&destination)));
        MoveFiles(ProjectFileMoves(tree.DiskBase(&dragged), newBase));
        std::unique_ptr<TProjectNode> owned = Detach(dragged);
        owned->Name = name;
        if (owned->Project) owned->Project->DataFileName = newBase + ".dat";
        return AddChild(destination, std::move(owned));
    }
    // A folder: merged into a folder of its name, or made anew, child by child.
    TProjectNode* into = ChildNamed(destination, dragged.Name);
    // The folder found by name is the dragged folder itself when it was dropped into its own
    // parent; nothing moves then.
    if (into == &dragged) return dragged;
    // A fresh, uniquely named folder is made when no child has the name, and also when the child
    // with that name is a project.
    if (!into || into->Kind != nkFolder) {
        const std::string name = UniqueNodeName(destination, dragged.Name, "_");
        MakeFolder(Native(tree.DiskBase(&destination) + "\\" + name));
        into = destination.AddChild(name, nkFolder);
    }
    // Makes sure the merge target's directory exists, even when its node was found by name.
    MakeFolder(Native(tree.DiskBase(into)));
    // Each recursive MoveNode detaches the front child, so the loop ends once all children have
    // moved. Projects whose names clash in the target get unique names.
    while (!dragged.Children.empty())
        MoveNode(tree, *dragged.Children.front(), *into);
    std::error_code error;
    // Removing the emptied directory fails silently when files are left in it; the node is
    // destroyed anyway.
    fs::remove(Native(tree.DiskBase(&dragged)), error);
    Detach(dragged);
    return *into;
}

void ResetProjectData(TProjectTree& tree, TProjectNode& node) {
    const std::string base = tree.DiskBase(&node);
    // Only the run data files are removed; the options, plug-in settings and rules stay. A missing
    // file is not an error.
    for (const char* extension : {".dat", ".dat.plugins", ".dat.journal"}) {
        const fs::path file = Native(base + extension);
        std::error_code error;
        if (fs::remove(file, error); error) {
            throw Exception(FailureLine("cannot delete " + PathText(file), Why(error)));
        }
    }
    // Statistics are reset only after every file has been removed.
    if (node.Project) node.Project->ResetStatistics();
}

std::vector<TProjectNode*> NodesBelow(TProjectNode& node) {
    // Preorder: the node first, then each child's subtree in child order.
    std::vector<TProjectNode*> nodes{&node};
    for (const auto& child : node.Children) {
        const std::vector<TProjectNode*> below = NodesBelow(*child);
        nodes.insert(nodes.end(), below.begin(), below.end());
    }
    return nodes;
}

std::vector<TProjectNode*> ProjectsBelow(TProjectNode& node) {
    std::vector<TProjectNode*> projects = NodesBelow(node);
    std::erase_if(projects, [](const TProjectNode* below) { return below->Kind != nkProject; });
    return projects;
}

} // namespace glimar::app
