// --no-modern-links: a run that takes only the one link of each tag that old pages had.
#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "project/ProjectManagement.h"
#include "support/CliInProcess.h"
#include "support/FileTree.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::cli;

TEST(CliModernLinks, NoModernLinksIsAnOptionOfTheUsage) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"download", "http://h/", "--no-modern-links"},
             {"create", "/Projects/P", "http://h/", "--no-modern-links"}}) {
        TDownloadProject project;
        ApplyProjectChanges(ParseCommandLine(arguments), project);
        EXPECT_FALSE(project.ModernLinks) << arguments[0];
    }
    EXPECT_NE(UsageText().find("\n  --[no-]modern-links "), std::string::npos);
}

TEST(CliModernLinks, NoModernLinksLeavesTodaysLinksAloneForTheProject) {
    test::TempHome home;
    test::StaticSite site;
    const std::string page = "<img src=\"a.png\" srcset=\"a.png 1x, b.png 2x\">";
    site.Add("/", {.Body = page});
    site.Add("/a.png", {.ContentType = "image/png", .Body = "A"});
    site.Add("/b.png", {.ContentType = "image/png", .Body = "B"});
    auto download = [&](bool noModern) {
        std::vector<std::string> arguments = {"download", site.Root(), "--dest",
                                              (home.Path() / "copy").string()};
        if (noModern) arguments.push_back("--no-modern-links");
        return test::RunCli(arguments);
    };

    ASSERT_EQ(download(true), 0);
    const test::FileTree copy = {{"127.0.0.1/index.html", page}, {"127.0.0.1/a.png", "A"}};
    EXPECT_TRUE(test::TreeIs(home.Path() / "copy", copy));
    EXPECT_EQ(site.Count("/b.png"), 0);
    TProjectTree tree;
    LoadProjectTree(tree);
    ASSERT_EQ(tree.TopLevelNode(1)->Children.size(), 1u);
    EXPECT_FALSE(tree.TopLevelNode(1)->Children[0]->Project->ModernLinks);

    // The switch stays with the project: its next run leaves the srcset alone too.
    ASSERT_EQ(download(false), 0);
    EXPECT_EQ(site.Count("/b.png"), 0);
    EXPECT_TRUE(test::TreeIs(home.Path() / "copy", copy));
}

TEST(CliModernLinks, ADownloadTakesEveryPictureOfASrcsetByDefault) {
    test::TempHome home;
    test::StaticSite site;
    site.Add("/", {.Body = "<img src=\"a.png\" srcset=\"a.png 1x, b.png 2x\">"});
    site.Add("/a.png", {.ContentType = "image/png", .Body = "A"});
    site.Add("/b.png", {.ContentType = "image/png", .Body = "B"});
    ASSERT_EQ(test::RunCli({"download", site.Root(), "--dest", (home.Path() / "copy").string()}),
              0);
    EXPECT_TRUE(test::TreeIs(
        home.Path() / "copy",
        {{"127.0.0.1/a.png", "A"},
         {"127.0.0.1/b.png", "B"},
         {"127.0.0.1/index.html", "<img src=\"a.png\" srcset=\"a.png 1x, b.png 2x\">"}}));
    EXPECT_EQ(site.Count("/b.png"), 1);
}
