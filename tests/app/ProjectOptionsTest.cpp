#include "app/ProjectOptions.h"

#include "platform/Paths.h"
#include "plugins/Pak.h"
#include "plugins/PluginFolder.h"
#include "project/ProjectFiles.h"
#include "rules/RulesFixture.h"
#include "services/MessageTable.h"
#include "support/EngineRun.h"
#include "support/OptionsTree.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::app;
using namespace glimar::test;

namespace {

using test::OptionsTree;

// A rule that excludes every file-name match of the mask, made as a user makes it: the
// rule dialog's check marks and the description's link to the mask editor.
ScriptedRuleUI ExcludeRuleUI(const std::string& mask) {
    ScriptedRuleUI ui;
    ui.RuleDialog = [](TFilterRuleDialog& dialog) {
        dialog.SetConditionChecked(0, true); // file name
        dialog.SetActionChecked(1, true);    // exclude
        const std::string text = dialog.Description().Text();
        const size_t link = text.find("'mask'");
        EXPECT_NE(link, std::string::npos) << text;
        return link != std::string::npos && dialog.Click(link);
    };
    ui.MaskEditor = [mask](TMaskConditionEditor& editor) {
        editor.SetEditText(mask);
        return true; // OK takes the text still in the field
    };
    return ui;
}

} // namespace

TEST(ProjectOptions, ANewProjectShowsTheDefaultsWithThePresetURL) {
    OptionsTree t;
    // Values assigned before OK was ever pressed are not shown.
    t.Project().URL = "http://old/";
    t.Project().MaxFileSize = 5;
    t.Project().ExcludeList = {"gif"};
    RecordingDialogs dialogs;
    TProjectOptions options(t.tree, *t.project, "http://preset/", dialogs, nullptr);
    EXPECT_EQ(options.Values, DefaultOptionValues("http://preset/"));
    EXPECT_EQ(options.Values.ExcludeList, (std::vector<std::string>{"zip", ".exe"}));
    EXPECT_EQ(options.Values.MirroringMode, 1);
    EXPECT_TRUE(options.Values.FollowExternalImages);
    EXPECT_TRUE(options.Values.DownloadBackgrounds);

    // Project creation without the dialog gives the same options.
    TDownloadProject fresh;
    ApplyNewProjectDefaults(fresh, "http://preset/");
    EXPECT_EQ(OptionValuesOf(fresh), DefaultOptionValues("http://preset/"));
    EXPECT_TRUE(fresh.IsNew);
}

TEST(ProjectOptions, ALoginTypedIntoTheAddressIsShownAndStoredInTheLoginFields) {
    const TProjectOptionValues preset = DefaultOptionValues("http://alice:s3cret@host/a/");
    EXPECT_EQ(preset.URL, "http://host/a/");
    EXPECT_TRUE(preset.UseAuthentication);
    EXPECT_EQ(preset.UserName, "alice");
    EXPECT_EQ(preset.Password, "s3cret");

    // Typed into the address field of a project that had another login.
    TDownloadProject project;
    TProjectOptionValues typed = DefaultOptionValues("");
    typed.URL = "http://bob:pw2@host/b/";
    typed.UserName = "old";
    StoreOptionValues(typed, project);
    EXPECT_EQ(project.URL, "http://host/b/");
    EXPECT_TRUE(project.UseAuthentication);
    EXPECT_EQ(project.UserName, "bob");
    EXPECT_EQ(project.Password, "pw2");
}

TEST(ProjectOptions, EveryOptionIsStoredByOkAndReadBackFromTheProjectFile) {
    OptionsTree t;
    RecordingDialogs dialogs;
    {
        TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        options.Values = test::ChangedOptionValues();
        ASSERT_TRUE(options.Ok());
    }
    EXPECT_FALSE(t.Project().IsNew);
    EXPECT_EQ(t.Project().MirroringMode, 0);
    EXPECT_EQ(t.Project().ExcludeList, test::ChangedOptionValues().ExcludeList);
    EXPECT_EQ(t.Project().MaxFileSize, 32767);
    t.Project().SaveToFile(t.File(".prj").string());

    TDownloadProject loaded;
    loaded.LoadFromFile(t.File(".prj").string());
    EXPECT_FALSE(loaded.IsNew);
    EXPECT_EQ(OptionValuesOf(loaded), test::ChangedOptionValues());
    // Reopened, the dialog shows what was stored.
    TProjectOptions again(t.tree, *t.project, "http://ignored/", dialogs, nullptr);
    EXPECT_EQ(again.Values, test::ChangedOptionValues());
    EXPECT_TRUE(dialogs.Asked.empty());
}

TEST(ProjectOptions, TheMirrorHandlingIsStoredOnlyInMirrorMode) {
    const struct {
        TProjectMode mode;
        uint8_t shown;
        uint8_t stored;
    } cases[] = {{pmMirror, 1, 1}, {pmMirror, 2, 2}, {pmOffline, 0, 7}, {pmStructure, 1, 7}};
    for (const auto& c : cases) {
        TDownloadProject project;
        project.MirroringMode = 7;
        TProjectOptionValues values;
        values.ProjectMode = c.mode;
        values.MirroringMode = c.shown;
        StoreOptionValues(values, project);
        EXPECT_EQ(project.MirroringMode, c.stored) << int(c.mode) << " " << int(c.shown);
    }
    // A stored 2 shows neither button set.
    TDownloadProject neither;
    neither.MirroringMode = 2;
    EXPECT_EQ(OptionValuesOf(neither).MirroringMode, 2);
}

TEST(ProjectOptions, NumbersShowInTheRangeOfTheirFields) {
    TDownloadProject project;
    project.MaxFileSize = 100000;
    project.MinFileSize = 500;
    project.MaxExternalLevelCount = -3;
    project.MaxProjSize = 40000;
    const TProjectOptionValues values = OptionValuesOf(project);
    EXPECT_EQ(values.MaxFileSize, 32767);
    EXPECT_EQ(values.MinFileSize, 100);
    EXPECT_EQ(values.MaxExternalLevelCount, 0);
    EXPECT_EQ(values.MaxProjSize, 32767);

    // The rate shows in KB, rounded up so that a small limit never reads as none; stored
    // back unchanged it keeps its bytes.
    project.RateLimit = 1000;
    project.RequestWait = 9'999'999;
    TProjectOptionValues rate = OptionValuesOf(project);
    EXPECT_EQ(rate.RateLimit, 1);
    EXPECT_EQ(rate.RequestWait, kWaitRange.Max);
    StoreOptionValues(rate, project);
    EXPECT_EQ(project.RateLimit, 1000);
    rate.RateLimit = 2;
    StoreOptionValues(rate, project);
    EXPECT_EQ(project.RateLimit, 2048);
}

TEST(ProjectOptions, ChangingTheURLOfADownloadedProjectAsksFirst) {
    const std::string warning = "Warn: " + Msg(msgChangeUrlWarning);
    const struct {
        const char* name;
        bool downloaded; // the ".dat" file exists
        const char* oldURL;
        const char* newURL;
        std::deque<bool> answers;
        bool closed;
        bool asked;
    } cases[] = {
        {"never downloaded", false, "http://a/", "http://b/", {}, true, false},
        {"same URL", true, "http://a/", "http://a/", {}, true, false},
        {"no URL before", true, "", "http://b/", {}, true, false},
        {"answered OK", true, "http://a/", "http://b/", {true}, true, true},
        {"answered Cancel", true, "http://a/", "http://b/", {false}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionsTree t;
        t.Project().IsNew = false;
        t.Project().URL = c.oldURL;
        t.Project().MaxLevelCount = 1;
        if (c.downloaded) std::ofstream(t.File(".dat")) << "x";
        ScriptedDialogs dialogs;
        dialogs.Warnings = c.answers;
        TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        options.Values.URL = c.newURL;
        options.Values.MaxLevelCount = 9;
        EXPECT_EQ(options.Ok(), c.closed);
        EXPECT_EQ(dialogs.Asked,
                  c.asked ? std::vector<std::string>{warning} : std::vector<std::string>{});
        // Cancelled: nothing stored, the new text still in the field, no rules file yet.
        EXPECT_EQ(t.Project().URL, c.closed ? c.newURL : c.oldURL);
        EXPECT_EQ(t.Project().MaxLevelCount, c.closed ? 9 : 1);
        EXPECT_EQ(options.Values.URL, c.newURL);
        EXPECT_EQ(std::filesystem::exists(t.File(".prj.rules")), c.closed);
    }
}

TEST(ProjectOptions, TheExtensionListTakesWhatIsTypedAndRemovesTheSelection) {
    OptionsTree t;
    RecordingDialogs dialogs;
    TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
    EXPECT_FALSE(options.CanAddExclude());
    options.AddExclude();
    EXPECT_EQ(options.Values.ExcludeList.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        options.ExcludeEntry = "zip";
        ASSERT_TRUE(options.CanAddExclude());
        options.AddExclude();
        EXPECT_TRUE(options.ExcludeEntry.empty());
    }
    EXPECT_EQ(options.Values.ExcludeList, (std::vector<std::string>{"zip", ".exe", "zip", "zip"}));
    EXPECT_FALSE(options.CanRemoveExclude());
    options.SelectedExclude = 1;
    ASSERT_TRUE(options.CanRemoveExclude());
    options.RemoveExclude();
    EXPECT_EQ(options.Values.ExcludeList, (std::vector<std::string>{"zip", "zip", "zip"}));
    EXPECT_FALSE(options.CanRemoveExclude());
    ASSERT_TRUE(options.Ok());
    EXPECT_EQ(t.Project().ExcludeList, (std::vector<std::string>{"zip", "zip", "zip"}));
}

TEST(ProjectOptions, ATemplateShowsNoStartFields) {
    OptionsTree t;
    RecordingDialogs dialogs;
    EXPECT_FALSE(TProjectOptions(t.tree, *t.project, "", dialogs, nullptr).IsTemplate());
    EXPECT_TRUE(TProjectOptions(t.tree, *t.templ, "", dialogs, nullptr).IsTemplate());
}

TEST(ProjectOptions, ARuleAddedAndConfirmedIsSavedOnOkOnly) {
    OptionsTree t;
    RecordingDialogs dialogs;
    ScriptedRuleUI ui = ExcludeRuleUI("*.zip");
    {
        TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        ASSERT_TRUE(options.AddRule(ui));
        ASSERT_EQ(options.RuleRows().size(), 1u);
        EXPECT_EQ(options.RuleRows()[0].Name, "New Rule");
        EXPECT_TRUE(options.RuleRows()[0].Checked);
        options.Cancel();
    }
    EXPECT_FALSE(std::filesystem::exists(t.File(".prj.rules")));
    {
        TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        EXPECT_TRUE(options.RuleRows().empty());
        ASSERT_TRUE(options.AddRule(ui));
        options.SetRuleName(0, "no archives");
        ASSERT_TRUE(options.Ok());
    }
    THTTPGlimarRules saved;
    saved.LoadFromFile(t.File(".prj.rules"));
    ASSERT_EQ(saved.Count(), 1u);
    THTTPGlimarRule& rule = saved.Get(0);
    EXPECT_EQ(rule.Name, "no archives");
    EXPECT_TRUE(rule.Enabled);
    EXPECT_TRUE(rule.Find<TFileNameCondition>().Enabled);
    EXPECT_EQ(rule.Find<TFileNameCondition>().Masks, (std::vector<std::string>{"*.zip"}));
    EXPECT_TRUE(rule.Find<TExcludeAction>().Enabled);
    EXPECT_FALSE(rule.Find<TForceDownloadAction>().Enabled);
}

TEST(ProjectOptions, TheRuleListIsEditedRowByRow) {
    OptionsTree t;
    {
        THTTPGlimarRules rules;
        for (const char* name : {"one", "two", "three"})
            rules.AddRule().Name = name;
        rules.Get(1).Enabled = false;
        rules.SaveToFile(t.File(".prj.rules"));
    }
    RecordingDialogs dialogs;
    TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
    auto names = [&] {
        std::string text;
        for (const TRuleRow& row : options.RuleRows())
            text += row.Name + (row.Checked ? "+ " : "- ");
        return text;
    };
    EXPECT_EQ(names(), "one+ two- three+ ");

    // A new rule whose dialog is cancelled is gone again.
    ScriptedRuleUI cancel;
    cancel.RuleDialog = [](TFilterRuleDialog& dialog) {
        dialog.SetActionChecked(0, true);
        return false;
    };
    EXPECT_FALSE(options.AddRule(cancel));
    EXPECT_EQ(names(), "one+ two- three+ ");
    // Editing and cancelling leaves the rule as it was.
    EXPECT_FALSE(options.EditRule(0, cancel));
    EXPECT_FALSE(options.Rules().Get(0).Actions[0]->Enabled);

    options.SetRuleChecked(1, true);
    options.SetRuleChecked(0, false);
    options.MoveRule(2, 0);
    EXPECT_EQ(names(), "three+ one- two+ ");
    options.DeleteRule(1);
    EXPECT_EQ(names(), "three+ two+ ");
    ASSERT_TRUE(options.Ok());

    THTTPGlimarRules saved;
    saved.LoadFromFile(t.File(".prj.rules"));
    ASSERT_EQ(saved.Count(), 2u);
    EXPECT_EQ(saved.Get(0).Name, "three");
    EXPECT_EQ(saved.Get(1).Name, "two");
    EXPECT_TRUE(saved.Get(1).Enabled);
}

TEST(ProjectOptions, PluginCheckMarksAreStoredEvenOnCancel) {
    OptionsTree t;
    PluginFolder folder;
    folder.Add(ExamplePlugin("MailCollector"));
    folder.Add(ExamplePlugin("DownloadHistory"));
    folder.Add(TestPlugin("twokinds"));
    LoadedPlugins plugins(folder.dir);
    RecordingDialogs dialogs;
    {
        TProjectOptions options(t.tree, *t.project, "", dialogs, &plugins.system);
        std::vector<std::string> names;
        for (const TPluginSettingsEntry& entry : options.Plugins())
            names.push_back(entry.Name + (entry.Enabled ? "+" : "-"));
        ASSERT_EQ(names,
                  (std::vector<std::string>{"Two Kinds+", "Mail Collector+", "Download History+"}));
        // Only download plug-ins show data; only a plug-in with a dialog configures.
        EXPECT_TRUE(options.CanShowData(0));
        EXPECT_TRUE(options.CanShowData(1));
        EXPECT_FALSE(options.CanShowData(2));
        EXPECT_TRUE(options.CanConfigure(0));
        EXPECT_FALSE(options.CanConfigure(1));
        EXPECT_FALSE(options.ShowData(0)); // nothing collected yet
        EXPECT_TRUE(options.Configure(0, 42));
        options.SetPluginChecked(1, false);
        options.Values.URL = "http://not-stored/";
        options.Cancel();
    }
    EXPECT_EQ(t.Project().URL, "");
    EXPECT_FALSE(std::filesystem::exists(t.File(".prj.rules")));
    {
        TkypPak pak(t.File(".prj.plugins"));
        TMemoryStream data;
        ASSERT_TRUE(ReadPakItem(pak, "Mail Collector", data));
        EXPECT_EQ(data.Data(), std::string(1, '\0'));
        ASSERT_TRUE(ReadPakItem(pak, "Two Kinds", data));
        // The configured data stay behind the check mark.
        EXPECT_EQ(data.Data(), std::string(1, '\1') + "configured for window 42;");
    }
    TProjectOptions again(t.tree, *t.project, "", dialogs, &plugins.system);
    EXPECT_TRUE(again.Plugins()[0].Enabled);
    EXPECT_FALSE(again.Plugins()[1].Enabled);
    EXPECT_TRUE(again.Plugins()[2].Enabled);
    again.Cancel();
    EXPECT_TRUE(plugins.errors.empty());
}

TEST(ProjectOptions, CancelWithoutPluginsLeavesEveryFileAsItWas) {
    OptionsTree t;
    t.Project().IsNew = false;
    t.Project().URL = "http://a/";
    {
        THTTPGlimarRules rules;
        rules.AddRule().Name = "kept";
        rules.SaveToFile(t.File(".prj.rules"));
    }
    const std::string before = TempHome::ReadFile(t.File(".prj.rules"));
    RecordingDialogs dialogs;
    {
        TProjectOptions options(t.tree, *t.project, "", dialogs, nullptr);
        ScriptedRuleUI ui = ExcludeRuleUI("*.gif");
        ASSERT_TRUE(options.AddRule(ui));
        options.DeleteRule(0);
        options.Values.URL = "http://b/";
        options.Cancel();
    }
    EXPECT_EQ(TempHome::ReadFile(t.File(".prj.rules")), before);
    EXPECT_FALSE(std::filesystem::exists(t.File(".prj.plugins")));
    EXPECT_EQ(t.Project().URL, "http://a/");
}

// A rule made through the dialog's logic is honoured by the next run of the project.
TEST(ProjectOptions, ARuleMadeInTheDialogKeepsItsFilesOutOfTheNextRun) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"pack.zip\">z</a><a href=\"pack.tar\">t</a>"
                           "<a href=\"page.html\">p</a>"});
    site.Add("/pack.zip", {.ContentType = "application/zip", .Body = "zip"});
    site.Add("/pack.tar", {.ContentType = "application/x-tar", .Body = "tar"});
    site.Add("/page.html", {.Body = "page"});
    EngineRun run(site.Url("/"));
    // The run's files are the node's: <home>/Projects/p.*
    TProjectTree tree(run.Home.Path().string() + "\\");
    std::filesystem::create_directories(run.Home.Path() / "Projects");
    TProjectNode* node = tree.TopLevelNode(0)->AddChild("p", nkProject);
    node->Project = std::make_unique<TDownloadProject>();
    ASSERT_EQ(NativePath(tree.DiskBase(node) + ".prj.rules"),
              std::filesystem::path(RulesFileName(run.Project)));

    RecordingDialogs dialogs;
    TProjectOptions options(tree, *node, site.Url("/"), dialogs, nullptr);
    options.Values.Destination = run.Project.Destination;
    // The built-in extension list would keep "zip" out by itself.
    options.Values.ExcludeList.clear();
    ScriptedRuleUI ui = ExcludeRuleUI("*.zip");
    ASSERT_TRUE(options.AddRule(ui));
    ASSERT_TRUE(options.Ok());
    StoreOptionValues(OptionValuesOf(*node->Project), run.Project);

    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", "<a href=\"pack.zip\">z</a><a "
                                                     "href=\"pack.tar\">t</a><a "
                                                     "href=\"page.html\">p</a>"},
                            {"127.0.0.1/pack.tar", "tar"},
                            {"127.0.0.1/page.html", "page"}}));
    EXPECT_EQ(site.Count("/pack.zip"), 0);
}
