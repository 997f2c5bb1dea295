/*
 * Carries out the project-tree commands that download nothing. RunTreeCommand picks one handler
 * for each command, and every handler first resolves options.Target through NodeAt or ProjectAt,
 * which throw TUsageError when the path names nothing fitting. Reset, delete, move and rule
 * changes call CheckNotRunning before they change anything, so a project held by a running process
 * stops the command at the start. Listing and showing load a project's links only to count them,
 * then clear them again. The rules command reads the project's rules file and writes its changes
 * back to the same path.
 */
#include "cli/ProjectCommands.h"

#include "app/ProjectStatistics.h"
#include "app/ProjectTreeCommands.h"
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "plugins/PluginSettings.h"
#include "project/LinkJournal.h"
#include "project/ProjectFiles.h"
#include "project/ProjectLock.h"
#include "rules/RulesText.h"
#include "services/MessageTable.h"

#include <algorithm>

namespace glimar::cli {

namespace {

// Turns a missing node into a usage error, so no caller has to test for null.
TProjectNode& NodeAt(TProjectTree& tree, const std::string& path) {
    TProjectNode* node = FindNode(tree, path);
    if (!node) throw TUsageError{"there is nothing at " + path + " in the project tree"};
    return *node;
}

// Accepts only a project node that carries project data. A folder, or a project node whose Project
// is null, is reported as "it is a folder".
TProjectNode& ProjectAt(TProjectTree& tree, const std::string& path) {
    TProjectNode& node = NodeAt(tree, path);
    if (node.Kind != nkProject || !node.Project)
        throw TUsageError{"there is no project " + path + " (it is a folder)"};
    return node;
}

// Refuses the command while a run holds a project at or below the node.
void CheckNotRunning(TProjectTree& tree, TProjectNode& node, const std::string& what) {
    // The node itself can be among the projects found. The message then names only the node;
    // otherwise the blocking project's path is added after a colon, so the user sees which project
    // below a folder is running.
    for (TProjectNode* project : app::ProjectsBelow(node)) {
        // A project counts as running when RunningProcess reports a process for the ".prj" file at
        // the project's disk base. That process id goes into the message.
        if (const auto pid = RunningProcess(tree.DiskBase(project) + ".prj")) {
            throw Exception(FailureLine("cannot " + what + " " + NodePath(&node),
                                        EProjectRunning(*pid).Message() +
                                            (project == &node ? "" : ": " + NodePath(project))));
        }
    }
}

// The project's rules file (the one its runs read), its rules loaded into `rules` when it
// exists.
std::filesystem::path LoadRules(const TDownloadProject& project, THTTPGlimarRules& rules) {
    const std::filesystem::path file = NativePath(RulesFileName(project));
    // When the file is missing, `rules` is left as the caller passed it. The path is still
    // returned, so Rules can save a new file there.
    if (std::filesystem::exists(file)) rules.LoadFromFile(file);
    return file;
}

// Numbered as `rules --remove` takes them.
void PrintRules(THTTPGlimarRules& rules, const char* indent, std::FILE* out) {
    const std::vector<std::string> lines = RulesAsText(rules);
    // Numbering starts at 1, and Rules turns the --remove number back into a zero-based index by
    // subtracting 1.
    for (size_t i = 0; i < lines.size(); ++i)
        std::fprintf(out, "%s%zu  %s\n", indent, i + 1, lines[i].c_str());
}

// What a project's runs left: never run, unfinished (links wait), complete, or unreadable
// link data. Loads its links.
struct TRunState {
    // Set by RunStateOf to "never run", "unreadable", "unfinished" or "complete". The counts stay
    // 0 unless the links were loaded.
    std::string Name;
    int Found = 0, Downloaded = 0, FilteredOut = 0, Waiting = 0;
    int64_t Bytes = 0;
};

TRunState RunStateOf(TDownloadProject& project) {
    TRunState state{.Name = "never run"};
    // With no data file name, or no link data on disk, the state is "never run" and every count is
    // zero.
    if (project.DataFileName.empty() || !LinkDataExists(project.DataFileName)) return state;
    try {
        // A file that fails to load gives "unreadable" with zero counts, and no exception leaves
        // this function.
        project.Links.LoadFromFile(project.DataFileName);
    } catch (const ELoadDataException&) {
        // A run says why when it meets the file; a listing goes on with the next project.
        state.Name = "unreadable";
        return state;
    }
    // Each link falls into exactly one bucket: downloaded (its Size added to Bytes), filtered out
    // (only when not forced), or waiting. For example, 10 links with 6 downloaded, 3 filtered out
    // of which 1 is forced, and 1 other give Downloaded 6, FilteredOut 2, Waiting 2.
    project.Links.ForEach([&](TDownloadLink* link) {
        ++state.Found;
        if (link->Status == lsDownloaded) {
            ++state.Downloaded;
            state.Bytes += link->Size;
        } else if (link->Status == lsFilteredOut && !link->IsForced()) {
            ++state.FilteredOut;
        } else {
            ++state.Waiting;
        }
    });
    // The project holds no loaded links after this call, whichever state was found.
    project.Links.Clear();
    // Any waiting link gives "unfinished". A project with zero links also ends here, as
    // "complete".
    state.Name = state.Waiting > 0 ? "unfinished" : "complete";
    return state;
}

// The day of the last run's start, as the queue shows it (the project keeps only the day).
std::string LastRun(const TDownloadProject& project) {
    // A DownloadStart of 0 means no run is recorded, and the column stays empty.
    return project.DownloadStart == 0 ? "" : FormatShortDate(project.DownloadStart);
}

void ListTree(TProjectTree& tree, const TCliOptions& options, std::FILE* out) {
    std::vector<TProjectNode*> nodes;
    // "/" lists the whole tree: the nodes below each top-level folder, in TopLevel order.
    if (options.Target == "/") {
        for (const auto& top : tree.TopLevel()) {
            const auto below = app::NodesBelow(*top);
            nodes.insert(nodes.end(), below.begin(), below.end());
        }
    } else {
        nodes = app::NodesBelow(NodeAt(tree, options.Target));
    }
    for (TProjectNode* node : nodes) {
        const std::string path = NodePath(node);
        // With PathsOnly the output is one bare path per line, with no columns.
        if (options.PathsOnly) {
            std::fprintf(out, "%s\n", path.c_str());
            continue;
        }
        // Folders, and project nodes without data, print with empty state and last-run columns.
        // Templates get their kind but no state or last run.
        std::string kind = "folder", state, lastRun;
        if (node->Kind == nkProject && node->Project) {
            const bool isTemplate = app::IsTemplate(tree, *node);
            kind = isTemplate ? "template" : "project";
            if (!isTemplate) {
                // A running process wins over the stored state. The ternary skips RunStateOf then,
                // so the link file of a running project is not read.
                state = RunningProcess(tree.DiskBase(node) + ".prj")
                            ? "running"
                            : RunStateOf(*node->Project).Name;
                lastRun = LastRun(*node->Project);
            }
        }
        // Left-aligned columns 9, 12 and 12 wide. A longer value runs into the next column and
        // pushes the path right.
        std::fprintf(out, "%-9s%-12s%-12s%s\n", kind.c_str(), state.c_str(), lastRun.c_str(),
                     path.c_str());
    }
}

void ShowProject(TProjectTree& tree, const TProgramSettings& settings, const TCliOptions& options,
                 std::FILE* out, std::FILE* err) {
    TProjectNode& node = ProjectAt(tree, options.Target);
    TDownloadProject& project = *node.Project;
    std::fprintf(out, "%s %s\n", app::IsTemplate(tree, node) ? "Template" : "Project",
                 NodePath(&node).c_str());
    // RunStateOf loads this project's links and clears them again before returning.
    const TRunState state = RunStateOf(project);
    std::string run = state.Name;
    // For example "unfinished, last run <date> (<duration>)". This is added only when a start day
    // is recorded.
    if (const std::string last = LastRun(project); !last.empty())
        run += ", last run " + last + " (" + app::DurationText(project.LastDuration) + ")";
    std::fprintf(out, "  state:   %s\n", run.c_str());
    // The link line appears only when at least one link exists.
    if (state.Found > 0) {
        std::fprintf(out,
                     "  links:   %d found, %d downloaded, %d filtered out, %d not fetched yet; "
                     "%s\n",
                     state.Found, state.Downloaded, state.FilteredOut, state.Waiting,
                     app::KilobytesText(state.Bytes).c_str());
    }
    // Only an empty destination is spelled out here. A set destination appears as --dest among the
    // options below.
    if (project.Destination.empty()) {
        std::fprintf(out, "  files:   the default download folder %s\n",
                     settings.DefaultDownloadDir.c_str());
    }
    std::fprintf(out, "options:\n");
    // Each option's Shown words are joined by spaces. Words starting with "--" print bare and the
    // others go through ShellWord, so a line reads back as shell words. Options whose Shown gives
    // no words print no line.
    for (const TProjectOption& option : ProjectOptions()) {
        std::string line;
        for (const std::string& word : option.Shown(project))
            line += (line.empty() ? "" : " ") + (word.starts_with("--") ? word : ShellWord(word));
        if (!line.empty()) std::fprintf(out, "  %s\n", line.c_str());
    }
    // The plug-ins of the program's folder, as the project's runs will have them.
    TPluginSystem plugins;
    // Plug-in errors go to err with the program's prefix, keeping them out of the listing on out.
    plugins.ShowError = [err](const std::string& message) {
        std::fprintf(err, "httpglimar-cli: %s\n", message.c_str());
    };
    // Plug-ins are initialised before their settings are read and de-initialised after the loop.
    // The settings come from the project's plug-in settings file.
    plugins.InitPlugins();
    for (const TPluginSettingsEntry& entry :
         ReadPluginSettings(plugins, PluginSettingsFileName(project))) {
        std::fprintf(out, "  %s %s\n", entry.Enabled ? "--plugin" : "--no-plugin",
                     ShellWord(entry.Name).c_str());
    }
    plugins.DeInitPlugins();
    THTTPGlimarRules rules;
    // A missing rules file leaves `rules` empty, and the heading is then skipped.
    LoadRules(*node.Project, rules);
    if (rules.Count() > 0) {
        std::fprintf(out, "filter rules:\n");
        PrintRules(rules, "  ", out);
    }
}

void ResetProject(TProjectTree& tree, const TCliOptions& options, std::FILE* out) {
    TProjectNode& node = ProjectAt(tree, options.Target);
    // The running check comes before the data reset and the save, so a held project is left
    // unchanged.
    CheckNotRunning(tree, node, "reset");
    app::ResetProjectData(tree, node);
    app::SaveProjectOptions(tree, node);
    std::fprintf(out, "Project %s reset: its next run starts afresh\n", NodePath(&node).c_str());
}

void DeleteAt(TProjectTree& tree, const TProgramSettings& settings, const TCliOptions& options,
              std::FILE* out) {
    TProjectNode& node = NodeAt(tree, options.Target);
    // Top-level folders are refused before the running check.
    if (app::IsTopLevel(node))
        throw TUsageError{"the top-level folder " + options.Target + " cannot be deleted"};
    CheckNotRunning(tree, node, "delete");
    // The path is read before DeleteNode, so the message does not touch the node after it is
    // deleted.
    const std::string path = NodePath(&node);
    app::DeleteNode(tree, node, options.WithFiles, settings.DefaultDownloadDir);
    std::fprintf(out, "Deleted %s%s\n", path.c_str(),
                 options.WithFiles ? " and the files its runs downloaded" : "");
}

// The parent that a new path goes into, and the new node's name as the tree makes it safe.
std::pair<TProjectNode*, std::string> PlaceFor(TProjectTree& tree, const std::string& path) {
    // Splits at the last slash. "/Sites/news" gives slash 6, parent "/Sites" and name text "news".
    // A path like "/news" has slash 0 and no parent, so the error names the whole path.
    const size_t slash = path.rfind('/');
    const std::string parentPath = path.substr(0, slash);
    TProjectNode* parent = slash == 0 ? nullptr : FindNode(tree, parentPath);
    if (!parent || parent->Kind != nkFolder)
        throw TUsageError{"there is no folder " + (slash == 0 ? path : parentPath) +
                          " in the project tree to hold " + path.substr(slash + 1)};
    // NodeName with "_" yields the name the tree will hold. A result that is empty is refused.
    const std::string name = NodeName(path.substr(slash + 1), "_");
    if (name.empty()) throw TUsageError{"the tree path " + path + " has an empty name"};
    const auto captions = parent->ChildCaptions();
    // Both the name as typed and the name NodeName made are checked against the sibling captions,
    // so neither form may already exist in the folder.
    if (ChildIndexByText(captions, path.substr(slash + 1)) >= 0 ||
        ChildIndexByText(captions, name) >= 0)
        throw Exception(FailureLine("cannot make " + path, Msg(msgCaptionExists)));
    return {parent, name};
}

void MakeFolderAt(TProjectTree& tree, const TCliOptions& options, std::FILE* out) {
    auto [parent, name] = PlaceFor(tree, options.Target);
    // Folders are refused anywhere below the templates node.
    if (app::IsBelow(tree, *parent, tnTemplates)) throw TUsageError{"templates hold no folders"};
    TProjectNode& folder = app::AddFolder(tree, *parent, name);
    std::fprintf(out, "Folder %s made\n", NodePath(&folder).c_str());
}

// "move FROM TO" as mv does it: into TO when it is there, else to TO's folder under TO's name.
void MoveTo(TProjectTree& tree, const TCliOptions& options, std::FILE* out) {
    TProjectNode& dragged = NodeAt(tree, options.Target);
    TProjectNode* target = FindNode(tree, options.To);
    std::string newName;
    // An existing folder as TO keeps the node's name and moves it into TO. A missing path or an
    // existing project as TO means TO's parent and TO's last name. Moving onto itself returns
    // quietly; onto another existing project, PlaceFor throws because the name is taken.
    if (!target || target->Kind == nkProject) {
        if (target == &dragged) return;
        auto [parent, name] = PlaceFor(tree, options.To);
        target = parent;
        newName = name;
    }
    // CanDrop is checked before the running check, so an impossible move is reported as a usage
    // error.
    if (!app::CanDrop(tree, dragged, target))
        throw TUsageError{NodePath(&dragged) + " cannot go into " + NodePath(target)};
    CheckNotRunning(tree, dragged, "move");
    // The moved node is used from here on, for the rename and the message.
    TProjectNode* moved = &app::MoveNode(tree, dragged, *target);
    // A rename happens only when TO supplied a new name. A name clash then raises Exception with
    // the caption-exists message.
    if (!newName.empty() &&
        app::RenameNode(tree, *moved, newName) == app::TRenameResult::NameExists)
        throw Exception(FailureLine("cannot rename " + NodePath(moved) + " to " + newName,
                                    Msg(msgCaptionExists)));
    std::fprintf(out, "Moved to %s\n", NodePath(moved).c_str());
}

// Prints the project's rules numbered as --remove takes them, after the change asked for.
void Rules(TProjectTree& tree, const TCliOptions& options, std::FILE* out) {
    TProjectNode& node = ProjectAt(tree, options.Target);
    // Export is not a change: it neither checks for a run nor saves the rules file.
    const bool changes = options.AddRule || options.RemoveRule || options.ImportRules;
    if (changes) CheckNotRunning(tree, node, "change the rules of");
    THTTPGlimarRules rules;
    const std::filesystem::path file = LoadRules(*node.Project, rules);
    if (options.AddRule) {
        try {
            // A parse failure becomes a usage error that carries the parser's message.
            AddRuleFromText(rules, *options.AddRule);
        } catch (const ERuleTextError& error) {
            throw TUsageError{"--add cannot read the rule: " + error.Message()};
        }
    } else if (options.RemoveRule) {
        // The number is 1-based, as PrintRules shows it. With 3 rules, --remove 2 deletes index 1
        // and --remove 4 is refused.
        if (static_cast<size_t>(*options.RemoveRule) > rules.Count())
            throw TUsageError{"there is no rule " + std::to_string(*options.RemoveRule) + ": " +
                              NodePath(&node) + " has " + std::to_string(rules.Count())};
        rules.Delete(static_cast<size_t>(*options.RemoveRule) - 1);
    } else if (options.ImportRules) {
        ImportRules(rules, *options.ImportRules);
    } else if (options.ExportRules) {
        // After an export, a count line replaces the usual listing.
        ExportRules(rules, *options.ExportRules);
        std::fprintf(out, "%zu rules of %s written to %s\n", rules.Count(), NodePath(&node).c_str(),
                     options.ExportRules->c_str());
        return;
    }
    // The file is saved only after a change, to the path LoadRules returned, even when that file
    // did not exist before.
    if (changes) rules.SaveToFile(file);
    // With no rules only this line appears, since PrintRules then prints nothing.
    if (rules.Count() == 0) std::fprintf(out, "%s has no filter rules\n", NodePath(&node).c_str());
    PrintRules(rules, "", out);
}

} // namespace

// A non-empty word made only of letters, digits and the listed punctuation stays bare. Anything
// else is wrapped in single quotes, with each ' written as '\''. For example, it's becomes
// 'it'\''s', and the empty word becomes ''.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("_./:=,@+%-").find(c) != std::string_view::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int RunTreeCommand(const TCliOptions& options, TProjectTree& tree, const TProgramSettings& settings,
                   std::FILE* out, std::FILE* err) {
    // Every handled command returns 0, and failures come back as exceptions. Any other command is
    // refused as a usage error.
    switch (options.Command) {
    case TCommand::List:
        ListTree(tree, options, out);
        break;
    case TCommand::Show:
        ShowProject(tree, settings, options, out, err);
        break;
    case TCommand::Rules:
        Rules(tree, options, out);
        break;
    case TCommand::Reset:
        ResetProject(tree, options, out);
        break;
    case TCommand::Delete:
        DeleteAt(tree, settings, options, out);
        break;
    case TCommand::Mkdir:
        MakeFolderAt(tree, options, out);
        break;
    case TCommand::Move:
        MoveTo(tree, options, out);
        break;
    default:
        throw TUsageError{"this command does not work on the tree alone"};
    }
    return 0;
}

} // namespace glimar::cli
