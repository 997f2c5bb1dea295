#pragma once
// The project tree's commands on nodes and their files: new folder, rename, delete, move,
// reset data, and the rules that say which command a node allows. A command that the file
// system refuses leaves the tree and the files as they were and raises with the reason.
#include "project/ProjectManagement.h"

#include <string>
#include <vector>

namespace glimar::app {

// A project's five files share one base: options, plug-in settings, rules, link data and
// plug-in run data.
inline constexpr const char* ProjectFileExtensions[] = {".prj", ".prj.plugins", ".prj.rules",
                                                        ".dat", ".dat.plugins", ".dat.journal"};

bool IsTopLevel(const TProjectNode& node);
// A project directly below the Templates node.
bool IsTemplate(TProjectTree& tree, const TProjectNode& node);
// The node or one of its parents is the given top-level node.
bool IsBelow(TProjectTree& tree, const TProjectNode& node, TTopLevelNode topLevel);

// Folders first, then projects, each by name regardless of case; top-level nodes keep
// their order.
void SortChildren(TProjectNode& node);
// The same for every node below.
void SortTree(TProjectNode& node);

// Where a new node goes for the selected one: into a folder or top-level node, or beside a
// project.
TProjectNode& ParentForNew(TProjectNode& selected);
// Adds that node: the last child of a folder or top-level node, or right after a project.
TProjectNode& AddNodeFor(TProjectNode& selected, std::string name, TProjectNodeKind kind);
// A folder of that name, already safe and free, as the last child of a folder; its directory
// is made.
TProjectNode& AddFolder(TProjectTree& tree, TProjectNode& parent, const std::string& name);
// A new folder "Neuer Ordner" (made unique) added so; its directory is made.
TProjectNode& NewFolder(TProjectTree& tree, TProjectNode& selected);

// Writes the project's options file, making its folder when missing; a failure says which
// project and file.
void SaveProjectOptions(TProjectTree& tree, TProjectNode& node);

enum class TRenameResult { Unchanged, NameExists, Renamed };
// Renames a folder (its directory) or a project (its files). An empty text changes
// nothing; a name a sibling has (the node itself included, regardless of case) is refused.
TRenameResult RenameNode(TProjectTree& tree, TProjectNode& node, const std::string& text);

// Deletes a project's files (and, when asked, the files its runs downloaded, below its
// destination or defaultFolder) or a folder with everything below it, and removes the node.
void DeleteNode(TProjectTree& tree, TProjectNode& node, bool downloadedFiles,
                const std::string& defaultFolder);

// Whether the dragged node may be dropped on the target.
bool CanDrop(TProjectTree& tree, const TProjectNode& dragged, const TProjectNode* target);
// Moves the dragged node (and its files) into the target folder, or into the target
// project's folder. Returns the node that now stands for it (a moved folder merges into a
// folder of the same name). The dragged node is gone afterwards.
TProjectNode& MoveNode(TProjectTree& tree, TProjectNode& dragged, TProjectNode& target);

// Forgets what the project's runs collected: its link data files and statistics.
void ResetProjectData(TProjectTree& tree, TProjectNode& node);

// Every node below a node (the node itself included), in tree order.
std::vector<TProjectNode*> NodesBelow(TProjectNode& node);
// Every project node among them.
std::vector<TProjectNode*> ProjectsBelow(TProjectNode& node);

} // namespace glimar::app
