#pragma once
// The project folders: every project lives below "<data home>/Projects", in one folder per
// top-level node ("Projects", "Quick Projects", "Templates"). This is the tree model that
// the main window and the terminal front end both show.
#include "project/Types.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

enum TProjectNodeKind : uint8_t { nkProject = 0, nkFolder = 1 };

struct TProjectNode {
    std::string Name; // the folder name, or the project file's name without ".prj"
    std::unique_ptr<TDownloadProject> Project;
    TProjectNodeKind Kind = nkFolder;
    TProjectNode* Parent = nullptr;
    std::vector<std::unique_ptr<TProjectNode>> Children;

    TProjectNode* AddChild(std::string name, TProjectNodeKind kind);
    std::vector<std::string> ChildCaptions() const;
};

// A node's name is its files' name: file systems hold 255 bytes per name, and a project's
// longest file adds ".prj.plugins" to it.
constexpr size_t kMaxNodeNameBytes = 255 - std::string_view(".prj.plugins").size();

// `text` made safe for a file name with `replacement` and cut to the longest node name.
std::string NodeName(std::string_view text, std::string_view replacement);
// The same, and unlike every child's name of `parent` ("text (2)", ...).
std::string UniqueNodeName(const TProjectNode& parent, const std::string& text,
                           std::string_view replacement);

// The three top-level nodes, in their fixed order.
enum TTopLevelNode : size_t { tnProjects = 0, tnQuickProjects = 1, tnTemplates = 2 };

class TProjectTree {
public:
    static constexpr const char* TopLevelNames[] = {"Projects", "Quick Projects", "Templates"};

    // root: the folder that holds the top-level folders, a program path text ending with
    // "\" ("<data home>/Projects\" by default).
    explicit TProjectTree(std::string root = DefaultRoot());
    static std::string DefaultRoot();

    const std::string& Root() const { return root_; }
    std::vector<std::unique_ptr<TProjectNode>>& TopLevel() { return topLevel_; }
    TProjectNode* TopLevelNode(size_t index) { return topLevel_.at(index).get(); }

    // The project files' base for a node: root without its "\" + the node path in "\"
    // form; the data file adds ".dat", the options file ".prj".
    std::string DiskBase(const TProjectNode* node) const;

private:
    std::string root_;
    std::vector<std::unique_ptr<TProjectNode>> topLevel_;
};

// "/Projects/News/Daily" for the project Daily in News below Projects; "" for none.
std::string NodePath(const TProjectNode* node);

// The node at a path: the top-level node by exact name, then child by child by name
// regardless of case; null when a part is not found.
TProjectNode* FindNode(TProjectTree& tree, const std::string& path);

// Every file and folder below the tree's root as node paths ("/Projects/News/Daily.prj",
// "/Projects/News/").
std::vector<std::string> ListProjectFiles(const TProjectTree& tree);

using BuildProgress = std::function<void(int counter)>;
// A project whose options file cannot be read: its node stays in the tree without a project
// object, so it is shown but never run or saved over the file.
using LoadProblem = std::function<void(const TProjectNode& node, const std::string& optionsFile,
                                       const std::exception& error)>;

// Fills the subtree below node from the file list: sub-folders first, then the ".prj"
// files, each project loaded from its options file. Without a problem handler an unreadable
// project goes to the diagnostic log.
void BuildTree(TProjectTree& tree, const std::vector<std::string>& files, TProjectNode& node,
               int& counter, const BuildProgress& progress = {}, const LoadProblem& problem = {});

// Nodes made so far, of the total the listing will make.
using LoadProgress = std::function<void(int loaded, int total)>;
// Creates the root and top-level folders when missing and builds the whole tree; an error
// that is not one project's ends the build, keeps what was built, and goes to the
// diagnostic log.
void LoadProjectTree(TProjectTree& tree, const LoadProgress& progress = {},
                     const LoadProblem& problem = {});

} // namespace glimar
