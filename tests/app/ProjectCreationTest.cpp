// Projects made by hand, from templates, from the URL box and from the clipboard, over a
// data home on disk.
#include "app/ProjectCreation.h"

#include "ControllerFixture.h"
#include "services/MessageTable.h"

#include <fstream>
#include <sstream>

namespace glimar::app {
namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProjectCreationTest : public ControllerFixture {
protected:
    // A template with its own options, rules and plug-in settings.
    void WriteTemplate(const std::string& name) {
        TDownloadProject project;
        project.MaxFileCount = 77;
        project.UseMaxFileCount = true;
        const fs::path base = home.Path() / "Projects" / "Templates" / name;
        fs::create_directories(base.parent_path());
        project.SaveToFile(base.string() + ".prj");
        home.WriteFile("Projects/Templates/" + name + ".prj.rules", "rules of " + name);
        home.WriteFile("Projects/Templates/" + name + ".prj.plugins", "plug-ins of " + name);
    }
    // The template dialog answers with the first template; the destination with the folder.
    void ChooseFirstTemplateAnd(const std::string& destination) {
        dialogs.OnTemplate = [](TProjectTree& tree, int) {
            return TTemplateChoice{.Template = tree.TopLevelNode(2)->Children.front().get()};
        };
        dialogs.OnDestination = [destination](const std::string&, bool&) {
            return std::optional<std::string>(destination);
        };
    }
    int Count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(dialogs.Asked.begin(), dialogs.Asked.end(),
                          [&](const std::string& line) { return line.starts_with(prefix); }));
    }
};

TEST_F(ProjectCreationTest, TemplateGivesItsOptionsRulesAndPluginSettingsToTheNewProject) {
    WriteTemplate("Tpl");
    Make();
    ChooseFirstTemplateAnd("/tmp/dest/");
    dialogs.Inputs = {std::string("Mine")};
    TProjectNode* node = controller->NewProjectFromTemplate("http://example.com/a/");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NodePath(node), "/Quick Projects/Mine");
    EXPECT_EQ(controller->SelectedNode(), node);
    const fs::path base = home.Path() / "Projects" / "Quick Projects" / "Mine";
    EXPECT_EQ(ReadAll(base.string() + ".prj.rules"), "rules of Tpl");
    EXPECT_EQ(ReadAll(base.string() + ".prj.plugins"), "plug-ins of Tpl");
    TDownloadProject saved;
    saved.LoadFromFile(base.string() + ".prj");
    EXPECT_EQ(saved.URL, "http://example.com/a/");
    EXPECT_EQ(saved.Destination, "/tmp/dest/");
    EXPECT_EQ(saved.MaxFileCount, 77);
    EXPECT_TRUE(saved.UseMaxFileCount);
    EXPECT_FALSE(saved.IsNew);
    EXPECT_EQ(controller->Settings().DefaultTemplate, 0);
}

TEST_F(ProjectCreationTest, NamesAreMadeSafeAndUniqueUnderTheParent) {
    struct Case {
        std::optional<std::string> typed;
        std::string name;
    };
    Make(); // the language decides the preset
    const std::string preset = Msg(msgNewProject);
    controller.reset();
    const Case cases[] = {
        {std::string("a/b:c*d?"), "a_b_c_d_"},
        {std::nullopt, preset + " (2)"}, // cancelled: the unique preset
        {std::string(""), preset + " (2)"},
        // The name of a sibling would share its files; a long one would not fit on disk.
        {preset, preset + " (2)"},
        {std::string(300, 'x'), std::string(kMaxNodeNameBytes, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTemplate("Tpl");
        WriteProject("/Quick Projects/" + preset, "http://other.example/");
        dialogs = {};
        Make();
        ChooseFirstTemplateAnd("/tmp/dest/");
        dialogs.Inputs = {c.typed};
        TProjectNode* node = controller->NewProjectFromTemplate("http://example.com/");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Name, c.name);
        EXPECT_TRUE(fs::exists(ProjectFile("/Quick Projects/" + c.name)));
        controller.reset();
        fs::remove_all(home.Path() / "Projects");
    }
}

TEST_F(ProjectCreationTest, NewTemplatesAndHandMadeProjectsGetUniqueNames) {
    Make(); // the language decides the names
    const std::string templateName = Msg(msgNewTemplate);
    const std::string projectName = Msg(msgNewProject);
    controller.reset();
    WriteProject("/Templates/" + templateName, "");
    WriteProject("/Projects/" + projectName, "");
    Make();
    TProjectNode* made = controller->NewTemplate();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(NodePath(made), "/Templates/" + templateName + " (2)");
    controller->SelectNode(Node("/Projects"));
    made = controller->NewProject();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(NodePath(made), "/Projects/" + projectName + " (2)");
    EXPECT_TRUE(fs::exists(ProjectFile("/Projects/" + projectName + " (2)")));
    EXPECT_EQ(Count("Options: "), 2);
}

TEST_F(ProjectCreationTest, DestinationQuestionTakesAnExistingFolderAndRemembersTheCheckBox) {
    WriteTemplate("Tpl");
    const fs::path folder = home.WriteFile("Downloads/old.html", "kept").parent_path();
    SettingsWithoutTimeOut("[Advanced]\nDefaultDownloadDir=" + folder.string() + "\n");
    Make();
    dialogs.OnTemplate = [](TProjectTree& tree, int) {
        return TTemplateChoice{.Template = tree.TopLevelNode(2)->Children.front().get()};
    };
    std::string offered;
    dialogs.OnDestination = [&](const std::string& start, bool& always) {
        offered = start;
        always = true;
        return std::optional<std::string>(folder.string());
    };
    dialogs.Inputs = {std::string("One"), std::string("Two")};
    TProjectNode* first = controller->NewProjectFromTemplate("http://example.com/");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(offered, folder.string());
    EXPECT_EQ(first->Project->Destination, folder.string());
    EXPECT_EQ(ReadAll(folder / "old.html"), "kept");
    EXPECT_TRUE(controller->Settings().AlwaysUseDefaultDir);
    EXPECT_EQ(Count("Destination: " + Msg(msgEnterDestination)), 1);

    // With the check box set, the next project asks no folder and uses the default one.
    TProjectNode* second = controller->NewProjectFromTemplate("http://example.com/b/");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Project->Destination, "");
    EXPECT_EQ(Count("Destination: "), 1);
}

TEST_F(ProjectCreationTest, CancelledTemplateDialogOrFolderCreatesNothing) {
    WriteTemplate("Tpl");
    Make();
    dialogs.OnTemplate = [](TProjectTree&, int) { return TTemplateChoice{}; };
    EXPECT_EQ(controller->NewProjectFromTemplate("http://example.com/"), nullptr);
    ChooseFirstTemplateAnd("");
    dialogs.OnDestination = [](const std::string&, bool&) { return std::optional<std::string>(); };
    EXPECT_EQ(controller->NewProjectFromTemplate("http://example.com/"), nullptr);
    EXPECT_TRUE(Node("/Quick Projects")->Children.empty());
    EXPECT_EQ(Count("Error: "), 0);
}

TEST_F(ProjectCreationTest, AddressWithoutADotIsQuestionedAndCancelEndsSilently) {
    WriteTemplate("Tpl");
    Make();
    dialogs.Answers = {TAnswer::Cancel};
    controller->UrlEntered("intranet");
    EXPECT_EQ(Count("Ask: " + Msg(msgConfirmUrl)), 1);
    EXPECT_TRUE(Node("/Quick Projects")->Children.empty());
}

TEST_F(ProjectCreationTest, AddressTypedTwiceAsksAndQueuesTheExistingProject) {
    site.Add("/", {.Body = "<html>home</html>"});
    WriteTemplate("Tpl");
    Make();
    const fs::path copy = home.Path() / "copy";
    ChooseFirstTemplateAnd(copy.string() + "/");
    dialogs.Inputs = {std::string("Site")};
    controller->UrlEntered(site.Url("/"));
    ASSERT_NE(Node("/Quick Projects/Site"), nullptr);
    EXPECT_EQ(Count("Confirm: "), 0);
    ASSERT_TRUE(controller->Running());
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(fs::exists(copy / "127.0.0.1" / "index.html"));
    const size_t requests = site.RequestedPaths().size();

    // No: nothing is created and nothing runs.
    dialogs.Confirmations = {false};
    controller->UrlEntered(site.Url("/"));
    EXPECT_EQ(Node("/Quick Projects")->Children.size(), 1u);
    EXPECT_TRUE(controller->Queue().Empty());

    dialogs.Confirmations = {true};
    controller->UrlEntered(site.Url("/"));
    EXPECT_EQ(Count("Confirm: " + Msg(msgUrlExistsStartProject)), 2);
    EXPECT_EQ(Node("/Quick Projects")->Children.size(), 1u);
    EXPECT_EQ(controller->SelectedNode(), Node("/Quick Projects/Site"));
    ASSERT_TRUE(controller->Running());
    ASSERT_TRUE(RunEnds());
    EXPECT_GT(site.RequestedPaths().size(), requests);
}

TEST_F(ProjectCreationTest, ClipboardReactsOnlyToHttpAddressesWhileMonitoring) {
    WriteTemplate("Tpl");
    SettingsWithoutTimeOut("[ClipBoard]\nEnabled=1\nType=2\n");
    Make();
    // Not an http address, or the program's own write: nothing is asked or created.
    for (const std::string text : {"ftp://example.com/", "http:/x", "see http://a.b/", ""}) {
        EXPECT_FALSE(controller->ReactsToClipboard(text)) << text;
        controller->ClipboardChanged(text);
    }
    controller->SetClipboardBusy(true);
    EXPECT_FALSE(controller->ReactsToClipboard("http://example.com/"));
    controller->ClipboardChanged("http://example.com/");
    controller->SetClipboardBusy(false);
    controller->SetMonitorClipboard(false);
    EXPECT_FALSE(controller->ReactsToClipboard("http://example.com/"));
    controller->ClipboardChanged("http://example.com/");
    EXPECT_TRUE(dialogs.Asked.empty());
    for (size_t top = 0; top < 2; ++top)
        EXPECT_TRUE(controller->Tree().TopLevelNode(top)->Children.empty());

    // A new project named after its address.
    controller->SetMonitorClipboard(true);
    EXPECT_TRUE(controller->ReactsToClipboard("HTTP://example.com/x"));
    controller->ClipboardChanged("HTTP://example.com/x");
    ASSERT_NE(Node("/Projects/HTTP___example.com_x"), nullptr);
    EXPECT_EQ(Node("/Projects/HTTP___example.com_x")->Project->URL, "HTTP://example.com/x");

    // With no reaction chosen the window is not even brought forward.
    dialogs.OnSettings = [](TProgramSettings& settings) {
        settings.ClipboardType = 0;
        return true;
    };
    controller->EditSettings();
    EXPECT_FALSE(controller->ReactsToClipboard("http://example.com/y"));
}

TEST_F(ProjectCreationTest, ClipboardAddressMakesAProjectFromTheTemplate) {
    WriteTemplate("Tpl");
    Make(); // monitoring on, from a template, by default
    ChooseFirstTemplateAnd("/tmp/dest/");
    dialogs.Inputs = {std::string("Clip")};
    controller->ClipboardChanged("Http://example.com/clip/");
    ASSERT_NE(Node("/Quick Projects/Clip"), nullptr);
    EXPECT_EQ(Node("/Quick Projects/Clip")->Project->URL, "Http://example.com/clip/");
    EXPECT_EQ(Count("Ask: "), 0); // no address check on this path
}

TEST_F(ProjectCreationTest, ALoginInTheAddressGoesToTheLoginFieldsNotToNamesOrFiles) {
    WriteTemplate("Tpl");
    Make();
    ChooseFirstTemplateAnd("/tmp/dest/");
    dialogs.Inputs = {std::string("Tpl made")};
    controller->NewProjectFromTemplate("http://alice:s3cret@example.com/a/");
    dialogs.OnSettings = [](TProgramSettings& settings) {
        settings.ClipboardType = 2;
        return true;
    };
    controller->EditSettings();
    controller->SelectNode(Node("/Projects"));
    controller->ClipboardChanged("http://alice:s3cret@example.com/b/");

    // Made from a template, and named after the address.
    for (const char* path : {"/Quick Projects/Tpl made", "/Projects/http___example.com_b_"}) {
        SCOPED_TRACE(path);
        const TProjectNode* node = Node(path);
        ASSERT_TRUE(node && node->Project);
        const std::string file = ReadAll(ProjectFile(path));
        EXPECT_EQ(file.find("s3cret"), std::string::npos) << file;
        TDownloadProject saved;
        saved.LoadFromFile(ProjectFile(path).string());
        EXPECT_EQ(saved.URL.find("alice"), std::string::npos) << saved.URL;
        EXPECT_TRUE(saved.UseAuthentication);
        EXPECT_EQ(saved.UserName, "alice");
        EXPECT_EQ(saved.Password, "s3cret");
    }
    for (const auto& entry : fs::recursive_directory_iterator(home.Path()))
        EXPECT_EQ(entry.path().string().find("s3cret"), std::string::npos) << entry.path();
}

TEST_F(ProjectCreationTest, NoTemplateYetMakesOneNamedByTheUserAndUsesIt) {
    Make();
    dialogs.Confirmations = {true};
    dialogs.Inputs = {std::string("Basic/1"), std::string("Proj")};
    dialogs.OnDestination = [](const std::string&, bool&) {
        return std::optional<std::string>("/tmp/d/");
    };
    TProjectNode* node = controller->NewProjectFromTemplate("http://example.com/");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Count("Confirm: " + Msg(msgNoTemplateCreateOne)), 1);
    EXPECT_EQ(Count("Template: "), 0);
    ASSERT_NE(Node("/Templates/Basic,1"), nullptr);
    EXPECT_TRUE(fs::exists(ProjectFile("/Templates/Basic,1")));
    EXPECT_EQ(NodePath(node), "/Quick Projects/Proj");
}

TEST_F(ProjectCreationTest, NewInTheTemplateDialogMakesATemplateAndTheProjectCopiesIt) {
    WriteTemplate("Tpl");
    Make();
    dialogs.OnTemplate = [](TProjectTree&, int) { return TTemplateChoice{.NewTemplate = true}; };
    dialogs.OnOptions = [](TProjectTree&, TProjectNode& node, const std::string&) {
        node.Project->MaxFileCount = 5;
        return true;
    };
    dialogs.Inputs = {std::string("Fresh"), std::string("Proj")};
    dialogs.OnDestination = [](const std::string&, bool&) {
        return std::optional<std::string>("/tmp/d/");
    };
    TProjectNode* node = controller->NewProjectFromTemplate("http://example.com/");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(fs::exists(ProjectFile("/Templates/Fresh")));
    EXPECT_EQ(node->Project->MaxFileCount, 5);
    EXPECT_FALSE(fs::exists(home.Path() / "Projects" / "Quick Projects" / "Proj.prj.rules"));
    EXPECT_EQ(controller->Settings().DefaultTemplate, 1);
}

} // namespace
} // namespace glimar::app
