#include "cli/CliProject.h"

#include "base/TextUtils.h"
#include "platform/FileUtils.h"
#include "project/ProjectFiles.h"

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

void ApplyOptions(TDownloadProject& project, const TCliOptions& options) {
    if (options.Destination) project.Destination = *options.Destination;
    if (options.Mode) project.ProjectMode = *options.Mode;
    if (options.Scope) project.Scope = *options.Scope;
    if (options.MaxLevel) {
        project.UseMaxLevelCount = true;
        project.MaxLevelCount = *options.MaxLevel;
    }
    if (options.MaxFiles) {
        project.UseMaxFileCount = true;
        project.MaxFileCount = *options.MaxFiles;
    }
    for (const std::string& extension : options.Excludes) {
        if (std::find(project.ExcludeList.begin(), project.ExcludeList.end(), extension) ==
            project.ExcludeList.end()) {
            project.ExcludeList.push_back(extension);
        }
    }
    if (options.External) {
        project.FollowExternalLinks = true;
        project.UseMaxExternalLevelCount = options.ExternalDepth.has_value();
        project.MaxExternalLevelCount = options.ExternalDepth.value_or(0);
    }
    if (options.NoStyleSheets) project.ParseStyleSheets = false;
    if (options.NoModernLinks) project.ModernLinks = false;
    if (options.CookiesFile) project.CookiesFile = *options.CookiesFile;
    if (options.UpdateCookies) project.UpdateCookies = true;
    if (options.RateLimit) project.RateLimit = *options.RateLimit;
    if (options.NoFolderDocuments) project.LinkFolderDocuments = false;
    if (options.NoWebAddresses) project.LinkMissingToWeb = false;
    if (options.NoRobots) project.HonourRobots = false;
    if (options.WaitMs) project.RequestWait = *options.WaitMs;
    if (options.NoCheckCertificates) project.CheckCertificates = false;
    if (options.CaCertificateFile) project.CaCertificateFile = *options.CaCertificateFile;
    if (options.User) {
        project.UseAuthentication = true;
        project.UserName = *options.User;
        project.Password = options.Password.value_or("");
    }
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

} // namespace

TProjectNode& PrepareProject(TProjectTree& tree, const TCliOptions& options,
                             const std::string& defaultDownloadDir,
                             std::unique_ptr<TProjectLock>& lock) {
    TProjectNode* node = nullptr;
    if (options.Command == TCommand::Run) {
        node = FindNode(tree, options.Target);
        if (!node || !node->Project) throw TUsageError{"there is no project " + options.Target};
    } else if (options.Command == TCommand::Create) {
        node = &CreateNode(tree, options.Target);
        if (!node->Project) {
            node->Project = std::make_unique<TDownloadProject>();
            ApplyDialogDefaults(*node->Project);
        }
        node->Project->DataFileName = tree.DiskBase(node) + ".dat";
        SetProjectURL(*node->Project, options.URL);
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
            node->Project = std::make_unique<TDownloadProject>();
            node->Project->DataFileName = tree.DiskBase(node) + ".dat";
            ApplyDialogDefaults(*node->Project);
            if (!options.Destination && defaultDownloadDir.empty()) {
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
    ApplyOptions(project, options);
    project.SaveToFile(OptionsFileName(project));
    return *node;
}

} // namespace glimar::cli
