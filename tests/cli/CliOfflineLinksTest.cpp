// The terminal's copies are opened from file://: its projects point links to folders at their
// document and links to files not fetched at their web address, unless told otherwise, and
// its closing line says how many pages still lead to local files that do not exist.
#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "project/ProjectManagement.h"
#include "support/CliInProcess.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::cli;

TEST(CliOfflineLinks, TheSwitchesAreOptionsOfTheUsage) {
    static const struct {
        const char* Switch;
        bool TDownloadProject::*Field;
    } cases[] = {
        {"folder-documents", &TDownloadProject::LinkFolderDocuments},
        {"web-addresses", &TDownloadProject::LinkMissingToWeb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Switch);
        for (const bool on : {true, false}) {
            TDownloadProject project;
            project.*c.Field = !on;
            ApplyProjectChanges(ParseCommandLine({"download", "http://h/",
                                                  (on ? "--" : "--no-") + std::string(c.Switch)}),
                                project);
            EXPECT_EQ(project.*c.Field, on);
        }
        EXPECT_NE(UsageText().find("\n  --[no-]" + std::string(c.Switch) + " "), std::string::npos);
    }
}

TEST(CliOfflineLinks, ProjectsPointMissingFilesAtTheWebAndTheClosingLineCountsBrokenPages) {
    test::TempHome home;
    test::StaticSite site;
    const std::string page = "<a href=\"big.zip\">z</a><a href=\"dir/\">d</a>";
    site.Add("/", {.Body = page});
    site.Add("/big.zip", {.ContentType = "application/zip", .Body = "zip"});
    site.Add("/dir/", {.Body = "d"});
    std::string output;
    auto download = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {
            "download", site.Root(), "--dest", (home.Path() / "copy").string(), "--exclude", "zip"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return test::RunCli(arguments, &output);
    };
    auto storedProject = [] {
        TProjectTree tree;
        LoadProjectTree(tree);
        EXPECT_EQ(tree.TopLevelNode(1)->Children.size(), 1u);
        const TDownloadProject& project = *tree.TopLevelNode(1)->Children.at(0)->Project;
        return std::pair(project.LinkFolderDocuments, project.LinkMissingToWeb);
    };
    auto saved = [&] {
        return test::TempHome::ReadFile(home.Path() / "copy/127.0.0.1/index.html");
    };

    ASSERT_EQ(download({}), 0) << output;
    EXPECT_EQ(saved(),
              "<a href=\"" + site.Url("/big.zip") + "\">z</a><a href=\"dir/index.html\">d</a>");
    EXPECT_NE(output.find(" KB, 0 pages with broken local links; files in "), std::string::npos)
        << output;
    EXPECT_EQ(storedProject(), std::pair(true, true));

    // Turned off, the copy is made as the window's templates make it, and the line says so.
    ASSERT_EQ(download({"--no-folder-documents", "--no-web-addresses"}), 0) << output;
    // The folder's link names the file that the first run saved, as any link to a known file.
    EXPECT_EQ(saved(), "<a href=\"big.zip\">z</a><a href=\"dir/index.html\">d</a>");
    EXPECT_NE(output.find(" KB, 1 page with broken local links; files in "), std::string::npos)
        << output;
    EXPECT_EQ(storedProject(), std::pair(false, false));
}
