// --no-css: a run that saves style sheets as they are and fetches nothing they name.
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

// Checks --no-css from parsing through to the saved project. A page links a style sheet that names
// an image. A run with the switch must save the page and the sheet unchanged, never request the
// image, and store the setting as off. A later run without the switch must keep it off.
TEST(CliStyleSheets, NoCssIsAnOptionOfTheUsage) {
    TDownloadProject project;
    ApplyProjectChanges(ParseCommandLine({"download", "http://h/", "--no-css"}), project);
    EXPECT_FALSE(project.ParseStyleSheets);
    // The newline and two spaces before the switch make it match only at the start of an option
    // line in the usage.
    EXPECT_NE(UsageText().find("\n  --[no-]css "), std::string::npos);
}

TEST(CliStyleSheets, NoCssTurnsStyleSheetsOffForTheProject) {
    test::TempHome home;
    test::StaticSite site;
    const std::string css = "body { background: url(paper.gif) }";
    site.Add("/", {.Body = "<link rel=\"stylesheet\" href=\"s.css\">"});
    site.Add("/s.css", {.ContentType = "text/css", .Body = css});
    site.Add("/paper.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
    auto download = [&](bool noCss) {
        std::vector<std::string> arguments = {"download", site.Root(), "--dest",
                                              (home.Path() / "copy").string()};
        if (noCss) arguments.push_back("--no-css");
        return test::RunCli(arguments);
    };

    ASSERT_EQ(download(true), 0);
    const test::FileTree copy = {
        {"127.0.0.1/index.html", "<link rel=\"stylesheet\" href=\"s.css\">"},
        {"127.0.0.1/s.css", css}};
    EXPECT_TRUE(test::TreeIs(home.Path() / "copy", copy));
    // No request at all means the sheet's url(paper.gif) was never followed.
    EXPECT_EQ(site.Count("/paper.gif"), 0);
    TProjectTree tree;
    LoadProjectTree(tree);
    ASSERT_EQ(tree.TopLevelNode(1)->Children.size(), 1u);
    EXPECT_FALSE(tree.TopLevelNode(1)->Children[0]->Project->ParseStyleSheets);

    // The switch stays with the project: its next run does not read style sheets either.
    ASSERT_EQ(download(false), 0);
    // Two requests mean the sheet is fetched again on the second run, while what it names stays
    // unread.
    EXPECT_EQ(site.Count("/s.css"), 2);
    EXPECT_EQ(site.Count("/paper.gif"), 0);
    EXPECT_TRUE(test::TreeIs(home.Path() / "copy", copy));
}
