// The project tree's commands with their files on disk: new folder, rename, delete, move,
// reset, and what the running project protects.
#include "app/ProjectTreeCommands.h"

#include "ControllerFixture.h"
#include "platform/Shell.h"
#include "services/MessageTable.h"

#include <fstream>

namespace glimar::app {
namespace {

class ProjectTreeTest : public ControllerFixture {
protected:
    // The five files of a project, each holding its own name.
    void WriteAllFiles(const std::string& treePath) {
        WriteProject(treePath, site.Url("/"));
        const fs::path options = ProjectFile(treePath);
        for (const char* extension : {".prj.plugins", ".prj.rules", ".dat", ".dat.plugins"}) {
            std::ofstream(fs::path(options).replace_extension(extension)) << extension;
        }
    }
    std::vector<std::string> FilesOf(const std::string& treePath) const {
        std::vector<std::string> present;
        const fs::path base = ProjectFile(treePath).replace_extension();
        for (const char* extension : ProjectFileExtensions) {
            if (fs::exists(base.string() + extension)) present.push_back(extension);
        }
        return present;
    }
    std::vector<std::string> Children(const std::string& path) {
        TProjectNode* node = Node(path);
        return node ? node->ChildCaptions() : std::vector<std::string>{"<no " + path + ">"};
    }
    const std::vector<std::string> all{".prj", ".prj.plugins", ".prj.rules", ".dat",
                                       ".dat.plugins"};
};

TEST_F(ProjectTreeTest, LoadingAndSavingShowTheirTextAndProgressAndSaveEveryNode) {
    WriteProject("/Projects/A", "http://a.example/");
    WriteProject("/Projects/F/B", "http://b.example/");
    WriteProject("/Templates/T", "");
    fs::create_directories(home.Path() / "Projects" / "Projects" / "Empty");
    struct Shown {
        std::string text;
        int percent;
    };
    std::vector<Shown> shown;
    controller = std::make_unique<TMainController>(dialogs);
    controller->OnBusy = [&] {
        shown.push_back({controller->StatusPanels()[0], controller->Progress()});
    };
    controller->Create();
    controller->DeferredInit();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front().text, Msg(msgLoadingProjects));
    for (size_t i = 1; i + 1 < shown.size(); ++i)
        EXPECT_GE(shown[i].percent, shown[i - 1].percent);
    EXPECT_EQ(shown[shown.size() - 2].percent, 100); // A, F, B, Empty and T made
    EXPECT_EQ(shown.back().text, "");
    EXPECT_EQ(shown.back().percent, 0);

    // Saving writes each project and makes a folder whose directory went missing.
    shown.clear();
    fs::remove(home.Path() / "Projects" / "Projects" / "Empty");
    Node("/Projects/A")->Project->MaxFileCount = 9;
    ASSERT_TRUE(controller->CloseQuery());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().text, Msg(msgSavingProjects));
    EXPECT_EQ(shown.back().text, "");
    EXPECT_TRUE(fs::is_directory(home.Path() / "Projects" / "Projects" / "Empty"));
    TDownloadProject saved;
    saved.LoadFromFile(ProjectFile("/Projects/A").string());
    EXPECT_EQ(saved.MaxFileCount, 9);
    controller->OnBusy = nullptr;
}

TEST_F(ProjectTreeTest, NewFoldersGetUniqueNamesAndTheirFolders) {
    Make();
    const std::string folder = Msg(msgNewFolder); // "Neuer Ordner", or the language's
    fs::create_directories(home.Path() / "Projects/Projects/Sites" / folder);
    fs::create_directories(home.Path() / "Projects/Projects/Sites" / (folder + " (2)"));
    WriteProject("/Projects/Sites/Page", site.Url("/"));
    controller->SwitchLanguage("English"); // loads the tree again
    ASSERT_EQ(Msg(msgNewFolder), folder);
    controller->SelectNode(Node("/Projects/Sites"));
    TProjectNode* made = controller->NewFolder();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Name, folder + " (3)");
    EXPECT_TRUE(fs::is_directory(home.Path() / "Projects/Projects/Sites" / (folder + " (3)")));
    // Selected on a project, the folder goes right after it.
    controller->SelectNode(Node("/Projects/Sites/Page"));
    controller->NewFolder();
    // Folders come before projects once loaded; a new one stays where it was made.
    EXPECT_EQ(Children("/Projects/Sites"),
              (std::vector<std::string>{folder, folder + " (2)", "Page", folder + " (4)",
                                        folder + " (3)"}));
    // Not below Quick Projects or Templates.
    controller->SelectNode(controller->Tree().TopLevelNode(1));
    EXPECT_FALSE(controller->CanNewFolder());
    EXPECT_EQ(controller->NewFolder(), nullptr);
}

TEST_F(ProjectTreeTest, RenamingMovesTheFilesAndRefusesANameThatExists) {
    WriteAllFiles("/Projects/Site");
    WriteProject("/Projects/Other", site.Url("/"));
    Make();
    TProjectNode& node = *Node("/Projects/Site");
    // The node itself counts as a sibling.
    EXPECT_FALSE(controller->RenameNode(node, "site"));
    EXPECT_EQ(dialogs.Asked.back(), "Warning: " + Msg(msgCaptionExists));
    EXPECT_FALSE(controller->RenameNode(node, ""));
    EXPECT_EQ(FilesOf("/Projects/Site"), all);

    EXPECT_TRUE(controller->RenameNode(node, "a/b:c"));
    EXPECT_EQ(node.Name, "a_b_c");
    EXPECT_EQ(FilesOf("/Projects/a_b_c"), all);
    EXPECT_TRUE(FilesOf("/Projects/Site").empty());
    EXPECT_EQ(node.Project->DataFileName.substr(node.Project->DataFileName.size() - 9),
              "a_b_c.dat");
    // A name that only becomes a sibling's once it is made safe would take over its files.
    EXPECT_FALSE(controller->RenameNode(*Node("/Projects/Other"), "a:b/c"));
    EXPECT_EQ(node.Name, "a_b_c");
    EXPECT_EQ(FilesOf("/Projects/a_b_c"), all);
}

TEST_F(ProjectTreeTest, ARenameTheFileSystemRefusesLeavesTreeAndFilesAsTheyWere) {
    WriteAllFiles("/Projects/Site");
    // A folder where the link data file would go: that file cannot move there.
    fs::create_directories(home.Path() / "Projects/Projects/New.dat/x");
    Make();
    TProjectNode& node = *Node("/Projects/Site");
    EXPECT_FALSE(controller->RenameNode(node, "New"));
    EXPECT_EQ(node.Name, "Site");
    EXPECT_EQ(FilesOf("/Projects/Site"), all);
    EXPECT_FALSE(fs::exists(ProjectFile("/Projects/New")));
    ASSERT_FALSE(dialogs.Asked.empty());
    EXPECT_TRUE(dialogs.Asked.back().starts_with("Error: cannot move ")) << dialogs.Asked.back();
    EXPECT_FALSE(HasRawLibraryText(dialogs.Asked.back())) << dialogs.Asked.back();
}

TEST_F(ProjectTreeTest, DeletingAsksAndSelectsASibling) {
    WriteAllFiles("/Projects/A");
    WriteAllFiles("/Projects/B");
    WriteProject("/Projects/Dir/Only", site.Url("/"));
    WriteProject("/Templates/Plain", site.Url("/"));
    Make();
    // Cancel keeps everything; No deletes the project's files but not its copy.
    controller->SelectNode(Node("/Projects/B"));
    dialogs.Answers = {TAnswer::Cancel, TAnswer::No};
    controller->DeleteSelected();
    EXPECT_EQ(FilesOf("/Projects/B"), all);
    controller->DeleteSelected();
    EXPECT_TRUE(FilesOf("/Projects/B").empty());
    EXPECT_EQ(dialogs.Asked.back(), "Ask: " + Msg(msgDeleteDownloadedFiles));
    // The last child: its previous sibling is selected.
    EXPECT_EQ(controller->SelectedNode(), Node("/Projects/A"));

    // A folder with projects asks its own question; an only child leaves no selection.
    controller->SelectNode(Node("/Projects/Dir/Only"));
    dialogs.Answers = {TAnswer::No};
    controller->DeleteSelected();
    EXPECT_EQ(controller->SelectedNode(), nullptr);
    controller->SelectNode(Node("/Projects/Dir"));
    controller->DeleteSelected(); // empty now: no question
    EXPECT_FALSE(fs::exists(home.Path() / "Projects/Projects/Dir"));
    EXPECT_EQ(Children("/Projects"), (std::vector<std::string>{"A"}));

    controller->SelectNode(Node("/Templates/Plain"));
    dialogs.Confirmations = {true};
    controller->DeleteSelected();
    EXPECT_EQ(dialogs.Asked.back(), "Confirm: " + Msg(msgDeleteTemplate));
    EXPECT_TRUE(Children("/Templates").empty());
}

TEST_F(ProjectTreeTest, DeletingAFolderWithItsDownloadedFilesLeavesNothing) {
    site.Add("/", {.Body = "<a href=\"a.html\">a</a>"});
    site.Add("/a.html", {.Body = "a"});
    WriteProject("/Projects/Sites/One", site.Url("/"));
    SettingsWithoutTimeOut();
    Make();
    controller->SelectNode(Node("/Projects/Sites/One"));
    controller->StartDownload();
    ASSERT_TRUE(RunEnds());
    const fs::path copy = DestinationOf("/Projects/Sites/One");
    ASSERT_TRUE(fs::exists(copy / "127.0.0.1" / "a.html"));

    controller->SelectNode(Node("/Projects/Sites"));
    dialogs.Answers = {TAnswer::Yes};
    controller->DeleteSelected();
    EXPECT_EQ(dialogs.Asked.back(), "Ask: " + Msg(msgDeleteFolderProjects));
    EXPECT_FALSE(fs::exists(copy / "127.0.0.1"));
    EXPECT_FALSE(fs::exists(home.Path() / "Projects/Projects/Sites"));
    EXPECT_EQ(Node("/Projects/Sites"), nullptr);
}

TEST_F(ProjectTreeTest, DraggingMovesProjectsWithTheirFilesAndMergesFolders) {
    WriteAllFiles("/Projects/Loose");
    WriteProject("/Projects/Dir/Inside", site.Url("/"));
    WriteProject("/Projects/Box/Dir/Kept", site.Url("/"));
    WriteProject("/Quick Projects/Quick", site.Url("/"));
    WriteProject("/Templates/Plain", site.Url("/"));
    Make();
    TProjectTree& tree = controller->Tree();
    // A template never moves; a folder never goes below Quick Projects.
    EXPECT_FALSE(controller->CanDropNode(*Node("/Templates/Plain"), Node("/Projects")));
    EXPECT_FALSE(controller->CanDropNode(*Node("/Projects/Dir"), Node("/Quick Projects/Quick")));
    EXPECT_FALSE(controller->CanDropNode(*Node("/Projects/Loose"), tree.TopLevelNode(2)));
    EXPECT_FALSE(controller->CanDropNode(*Node("/Projects/Box"), Node("/Projects/Box/Dir")));

    // A project dropped on a project goes into that project's folder, with its five files.
    controller->MoveNode(*Node("/Projects/Loose"), *Node("/Projects/Dir/Inside"));
    EXPECT_EQ(Children("/Projects/Dir"), (std::vector<std::string>{"Inside", "Loose"}));
    EXPECT_EQ(FilesOf("/Projects/Dir/Loose"), all);
    EXPECT_TRUE(FilesOf("/Projects/Loose").empty());

    // A folder dropped where a folder of its name is: the two merge.
    controller->MoveNode(*Node("/Projects/Dir"), *Node("/Projects/Box"));
    EXPECT_EQ(Children("/Projects/Box/Dir"), (std::vector<std::string>{"Inside", "Kept", "Loose"}));
    EXPECT_EQ(FilesOf("/Projects/Box/Dir/Loose"), all);
    EXPECT_FALSE(fs::exists(home.Path() / "Projects/Projects/Dir"));
    EXPECT_EQ(Node("/Projects/Dir"), nullptr);
}

TEST_F(ProjectTreeTest, ResetForgetsTheCollectedDataOnly) {
    WriteAllFiles("/Projects/Site");
    Make();
    controller->SelectNode(Node("/Projects/Site"));
    Node("/Projects/Site")->Project->DownloadStart = 40000;
    controller->ResetSelected();
    EXPECT_EQ(FilesOf("/Projects/Site"),
              (std::vector<std::string>{".prj", ".prj.plugins", ".prj.rules"}));
    EXPECT_EQ(Node("/Projects/Site")->Project->DownloadStart, 0);
}

TEST_F(ProjectTreeTest, PropertiesSaveWhatTheDialogChangedAndATemplateOpensThemOnActivation) {
    WriteProject("/Projects/Site", site.Url("/"));
    WriteProject("/Templates/Plain", site.Url("/"));
    Make();
    std::vector<std::string> opened;
    dialogs.OnOptions = [&](TProjectTree&, TProjectNode& node, const std::string&) {
        opened.push_back(NodePath(&node));
        node.Project->URL = site.Url("/other/");
        return node.Name == "Site"; // the template's dialog is cancelled
    };
    controller->SelectNode(Node("/Projects/Site"));
    controller->PropertiesOfSelected();
    TDownloadProject saved;
    saved.LoadFromFile(ProjectFile("/Projects/Site").string());
    EXPECT_EQ(saved.URL, site.Url("/other/"));
    EXPECT_EQ(controller->StatusPanels()[0], site.Url("/other/"));

    // A double click on a template opens its options instead of queueing it; Cancel saves
    // nothing.
    controller->ActivateNode(Node("/Templates/Plain"));
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_EQ(opened, (std::vector<std::string>{"/Projects/Site", "/Templates/Plain"}));
    saved.LoadFromFile(ProjectFile("/Templates/Plain").string());
    EXPECT_EQ(saved.URL, site.Url("/"));
}

TEST_F(ProjectTreeTest, OpenInBrowserShowsTheProjectThroughTheLocalServer) {
    WriteProject("/Projects/My Site", site.Url("/"));
    WriteProject("/Templates/Plain", site.Url("/"));
    Make();
    std::vector<std::string> opened;
    SetShellOpener([&](const std::string& target) { opened.push_back(target); });
    controller->SelectNode(Node("/Templates/Plain"));
    EXPECT_FALSE(controller->CanOpenInBrowser());
    controller->SelectNode(Node("/Projects/My Site"));
    ASSERT_TRUE(controller->CanOpenInBrowser());
    controller->OpenSelectedInBrowser();
    SetShellOpener({});
    ASSERT_EQ(opened.size(), 1u) << (dialogs.Asked.empty() ? "" : dialogs.Asked.back());
    EXPECT_TRUE(opened[0].starts_with("http://127.0.0.1:")) << opened[0];
    EXPECT_TRUE(opened[0].ends_with("/view/Projects/My%20Site,/")) << opened[0];
}

TEST_F(ProjectTreeTest, TheRunningProjectAndItsFoldersStayWhileItRuns) {
    SilentSite(1);
    SettingsWithoutTimeOut();
    WriteProject("/Projects/Dir/Slow", site.Url("/"));
    WriteProject("/Projects/Dir/Waiting", site.Url("/"));
    Make();
    controller->SelectNode(Node("/Projects/Dir/Waiting"));
    controller->SetQueueStopped(true);
    controller->PutInQueue(Node("/Projects/Dir/Waiting"));
    controller->SetQueueStopped(false); // starts the queue's first entry: Waiting
    ASSERT_TRUE(WaitUntil([&] { return controller->State() == dsRunning; }, "running state"));
    controller->PutInQueue(Node("/Projects/Dir/Slow"));
    ASSERT_EQ(controller->Queue().Count(), 2u);

    for (const char* path : {"/Projects/Dir/Waiting", "/Projects/Dir"}) {
        SCOPED_TRACE(path);
        controller->SelectNode(Node(path));
        EXPECT_FALSE(controller->CanDelete());
        EXPECT_FALSE(controller->CanRename());
        EXPECT_FALSE(controller->CanDropNode(*Node(path), controller->Tree().TopLevelNode(0)));
    }
    // A queued project that is not running may go; its entry goes with it.
    controller->SelectNode(Node("/Projects/Dir/Slow"));
    ASSERT_TRUE(controller->CanDelete());
    dialogs.Answers = {TAnswer::No};
    controller->DeleteSelected();
    EXPECT_EQ(controller->Queue().Count(), 1u);
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
}

} // namespace
} // namespace glimar::app
