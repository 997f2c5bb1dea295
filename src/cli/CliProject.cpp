#include "cli/CliProject.h"

#include "app/ProjectCreation.h"
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "platform/FileUtils.h"
#include "plugins/PluginSettings.h"
#include "project/ProjectFiles.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <filesystem>

namespace glimar::cli {

namespace {

// What the options dialog gives a project that the user confirms unchanged.
void ApplyDialogDefaults(TDownloadProject& project) {
    project.FollowExternalImages = true;
    project.DownloadBackgrounds = true;
    project.ProjectMode = pmOffline;
    project.Scope = scDirectory;
    project.JavaScriptMode = jsInterpret;
    project.MirroringMode = 1;
    project.MirroringReplacement.clear();
    // Terminal users open the copy from file://, where a folder or a missing file leads
    // nowhere.
    project.LinkFolderDocuments = true;
    project.LinkMissingToWeb = true;
    project.IsNew = false;
}

// The project node at a tree path, with the folders on the way made as needed; the first
// part names a top-level node exactly.
TProjectNode& CreateNode(TProjectTree& tree, const std::string& path) {
    const std::vector<std::string> parts = SplitAtChar(path.substr(1), '/');
    TProjectNode* node = nullptr;
    for (const auto& top : tree.TopLevel()) {
        if (!parts.empty() && top->Name == parts[0]) node = top.get();
    }
    if (!node || parts.size() < 2) {
        throw TUsageError{"the project path " + path +
                          " must start with /Projects, /Quick Projects or /Templates and name a "
                          "project below it"};
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string name = NodeName(parts[i], "_");
        if (name.empty()) throw TUsageError{"the project path " + path + " has an empty name"};
        const auto index = ChildIndexByText(node->ChildCaptions(), name);
        TProjectNode* child =
            index >= 0 ? node->Children[static_cast<size_t>(index)].get() : nullptr;
        if (child && (child->Kind == nkProject) != last) {
            throw TUsageError{"the project path " + path + " names a " +
                              (last ? "folder" : "project") + " where a " +
                              (last ? "project" : "folder") + " is needed"};
        }
        node = child ? child : node->AddChild(name, last ? nkProject : nkFolder);
    }
    return *node;
}

// A project made for the command line: from the template it names, else with the
// dialog's defaults.
void MakeProject(TProjectTree& tree, TProjectNode& node, const TCliOptions& options) {
    node.Project = std::make_unique<TDownloadProject>();
    node.Project->DataFileName = tree.DiskBase(&node) + ".dat";
    if (!options.Template) {
        ApplyDialogDefaults(*node.Project);
        return;
    }
    const TProjectNode* chosen = app::FindTemplate(tree, *options.Template);
    if (!chosen) {
        std::string names;
        for (const std::string& name : app::TemplateNames(tree))
            names += (names.empty() ? "" : ", ") + name;
        throw TUsageError{"there is no template " + *options.Template +
                          (names.empty() ? " (there are none)" : " (there are " + names + ")")};
    }
    app::ApplyTemplate(tree, *chosen, node);
}

} // namespace

TProjectNode& PrepareProject(TProjectTree& tree, const TCliOptions& options,
                             const std::string& defaultDownloadDir,
                             std::unique_ptr<TProjectLock>& lock) {
    TProjectNode* node = nullptr;
    if (options.Command == TCommand::Run || options.Command == TCommand::Set) {
        node = FindNode(tree, options.Target);
        if (!node || !node->Project) throw TUsageError{"there is no project " + options.Target};
    } else if (options.Command == TCommand::Create || options.Command == TCommand::New) {
        if (options.Command == TCommand::New && FindNode(tree, options.Target))
            throw Exception(
                FailureLine("cannot make the project " + options.Target, Msg(msgCaptionExists)));
        node = &CreateNode(tree, options.Target);
        if (!node->Project) MakeProject(tree, *node, options);
        node->Project->DataFileName = tree.DiskBase(node) + ".dat";
        if (!options.URL.empty()) SetProjectURL(*node->Project, options.URL);
    } else {
        TProjectNode& quick = *tree.TopLevelNode(tnQuickProjects);
        // A URL's project is found by its URL; a new one is named after it, made safe and
        // short enough for file names, and unlike its siblings (long addresses may share
        // their start). Neither the name nor the stored URL keeps the address's login.
        const std::string url = WithoutLogin(options.Target);
        for (const auto& child : quick.Children) {
            if (child->Project && child->Project->URL == url) node = child.get();
        }
        if (!node) {
            node = quick.AddChild(UniqueNodeName(quick, url, "_"), nkProject);
            MakeProject(tree, *node, options);
            if (!options.Changes("dest") && defaultDownloadDir.empty() &&
                node->Project->Destination.empty()) {
                node->Project->Destination = std::filesystem::current_path().string();
            }
        }
        // The address's login is the one to use now, also for a project made before.
        SetProjectURL(*node->Project, options.Target);
    }
    TDownloadProject& project = *node->Project;
    MakePrivateDirectories(ExtractFilePath(OptionsFileName(project)));
    // Taken before anything of the project changes, so a second run leaves the first's alone.
    lock = std::make_unique<TProjectLock>(OptionsFileName(project));
    ApplyProjectChanges(options, project);
    project.SaveToFile(OptionsFileName(project));
    return *node;
}

namespace {

// Where a plug-in's name stands among the names, regardless of case; raises TUsageError
// listing the names when it is not there.
size_t PluginIndex(const std::vector<std::string>& names, const std::string& name,
                   const TPluginSystem& plugins) {
    if (const auto index = ChildIndexByText(names, name); index >= 0)
        return static_cast<size_t>(index);
    std::string known;
    for (const std::string& each : names)
        known += (known.empty() ? "" : ", ") + each;
    throw TUsageError{"there is no plug-in " + name + " in " + plugins.PluginDir().string() +
                      (known.empty() ? " (there are none)" : " (there are " + known + ")")};
}

} // namespace

void CheckPluginChoices(const TCliOptions& options, const TPluginSystem& plugins) {
    // The names the plug-ins give themselves, as the options dialog lists them.
    std::vector<std::string> names;
    for (const auto& plugin : plugins.Plugins()) {
        if (plugin->PluginInterface)
            names.push_back(TPluginSystem::NameOf(*plugin->PluginInterface.Get()));
    }
    for (const auto& choice : options.PluginChoices)
        PluginIndex(names, choice.first, plugins);
}

void ApplyPluginChoices(const TCliOptions& options, const TPluginSystem& plugins,
                        const TDownloadProject& project) {
    if (options.PluginChoices.empty()) return;
    const std::string archive = PluginSettingsFileName(project);
    std::vector<bool> enabled;
    std::vector<std::string> names;
    for (const TPluginSettingsEntry& entry : ReadPluginSettings(plugins, archive)) {
        enabled.push_back(entry.Enabled);
        names.push_back(entry.Name);
    }
    for (const auto& [name, on] : options.PluginChoices)
        enabled[PluginIndex(names, name, plugins)] = on;
    SavePluginSettings(plugins, archive, enabled);
}

} // namespace glimar::cli
