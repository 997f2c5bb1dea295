// The structure view of a run as the controller keeps it: links arriving from the running
// download, and the view's commands with their enabling.
#include "ControllerFixture.h"
#include "platform/Shell.h"

#include <cstdlib>
#include <mutex>

namespace glimar::app {
namespace {

const TStructureNode* ChildOf(const TStructureNode& node, const std::string& name) {
    for (const auto& child : node.Children)
        if (child->Name == name) return child.get();
    return nullptr;
}

std::vector<std::string> Names(const TStructureNode& node) {
    std::vector<std::string> names;
    for (const auto& child : node.Children)
        names.push_back(child->Name);
    return names;
}

class StructureView : public ControllerFixture {
protected:
    // The site's server node, named with its port.
    const TStructureNode* Server() {
        const std::string root = site.Root();
        return ChildOf(controller->Structure().Root(), root.substr(7, root.size() - 8));
    }
    // A quick run may be over before its running state is seen.
    void RunToTheEnd(const std::string& path) {
        controller->SelectNode(Node(path));
        controller->StartDownload();
        ASSERT_TRUE(RunEnds());
    }
    [[nodiscard]] ::testing::AssertionResult Shows(size_t files) {
        return WaitUntil([&] { return Server() && Server()->Children.size() == files; },
                         "structure nodes");
    }
};

TEST_F(StructureView, ARunningDownloadFillsTheViewAndClearEmptiesIt) {
    SettingsWithoutTimeOut();
    SilentSite(3);
    WriteProject("/Projects/Site", site.Url("/"));
    Make();
    EXPECT_FALSE(controller->CanStructureClear());
    ASSERT_TRUE(StartRunning("/Projects/Site"));
    ASSERT_TRUE(Shows(4));
    EXPECT_EQ(Names(*Server()),
              (std::vector<std::string>{"index.html", "s1.html", "s2.html", "s3.html"}));
    const TStructureNode* start = ChildOf(*Server(), "index.html");
    ASSERT_TRUE(WaitUntil(
        [&] { return start->Status == lsDownloaded && controller->Structure().Percent() == 100; },
        "start page shown as downloaded"));
    EXPECT_GT(start->Size, 0);
    EXPECT_EQ(Server()->Size, start->Size); // the silent pages have no size yet
    EXPECT_TRUE(view.Parts & vpStructure);
    EXPECT_TRUE(controller->CanStructureClear());

    controller->StructureClear();
    EXPECT_TRUE(controller->Structure().Empty());
    EXPECT_EQ(controller->Structure().Percent(), 0);
    EXPECT_FALSE(controller->CanStructureClear());
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(controller->Structure().Empty()); // nothing came back after the clear
}

TEST_F(StructureView, AQuickRunLeavesItsWholeSiteInTheView) {
    site.Add("/", {.Body = "<a href=\"docs/a.html\">a</a><img src=\"pic.gif\">"});
    site.Add("/docs/a.html", {.Body = "<a href=\"../\">up</a>"});
    site.Add("/pic.gif", {.ContentType = "image/gif", .Body = "GIF89a-picture"});
    WriteProject("/Projects/Site", site.Url("/"));
    Make();
    RunToTheEnd("/Projects/Site");
    ASSERT_TRUE(Server());
    EXPECT_EQ(Names(*Server()), (std::vector<std::string>{"pic.gif", "index.html", "docs"}));
    const TStructureNode* picture = ChildOf(*Server(), "pic.gif");
    EXPECT_EQ(picture->Size, 14);
    EXPECT_EQ(picture->Status, lsDownloaded);
    EXPECT_EQ(picture->Link, nullptr); // the run's links are gone
    EXPECT_TRUE(picture->HasLink);
    const TStructureNode* docs = ChildOf(*Server(), "docs");
    EXPECT_EQ(Names(*docs), (std::vector<std::string>{"a.html"}));
    EXPECT_EQ(Server()->Size, ChildOf(*Server(), "index.html")->Size + docs->Size + 14);
    // Nothing can be marked for opening once the run is over.
    controller->StructureShowAfterDownload(picture);
}

TEST_F(StructureView, CommandsOnANode) {
    SettingsWithoutTimeOut();
    SilentSite(1);
    WriteProject("/Projects/Site", site.Url("/"));
    Make();
    EXPECT_FALSE(controller->CanStructureNodeCommand(nullptr));
    ASSERT_TRUE(StartRunning("/Projects/Site"));
    ASSERT_TRUE(Shows(2));
    const TStructureNode* silent = ChildOf(*Server(), "s1.html");
    EXPECT_TRUE(controller->CanStructureNodeCommand(silent));

    std::vector<std::pair<std::string, bool>> copies;
    controller->OnCopyText = [&](const std::string& text) {
        copies.emplace_back(text, controller->ClipboardBusy());
    };
    controller->StructureCopyURL(silent);
    controller->StructureCopyURL(Server());
    // The address names the server's port, so it leads back to the file.
    const std::string root = site.Root();
    EXPECT_EQ(copies, (std::vector<std::pair<std::string, bool>>{
                          {root + "s1.html", true}, {root.substr(0, root.size() - 1), true}}));
    EXPECT_FALSE(controller->ClipboardBusy());

    std::vector<std::string> opened;
    SetShellOpener([&](const std::string& target) { opened.push_back(target); });
    controller->StructureShowURLInBrowser(silent);
    SetShellOpener({});
    EXPECT_EQ(opened, (std::vector<std::string>{root + "s1.html"}));
    const char* saved = std::getenv("PATH");
    const std::string previous = saved ? saved : "";
    setenv("PATH", "/nonexistent-folder-for-this-test", 1);
    controller->StructureShowURLInBrowser(silent);
    setenv("PATH", previous.c_str(), 1);
    const std::string last = controller->Log().Lines().back().Text;
    EXPECT_NE(last.find("cannot open " + root + "s1.html"), std::string::npos) << last;
    EXPECT_NE(last.find("xdg-open"), std::string::npos) << last;

    // The thread marks the link to be opened once it has arrived.
    TDownloadLink* link = silent->Link;
    ASSERT_TRUE(link);
    controller->StructureShowAfterDownload(Server()); // no link: nothing is sent
    controller->StructureShowAfterDownload(silent);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::lock_guard held(*link);
            return link->OpenAfterDownload;
        },
        "link marked for opening"));
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
}

TEST_F(StructureView, ARunThatStartsAfreshShowsOnlyItsOwnLinks) {
    site.Add("/", {.Body = "<img src=\"pic.gif\">"});
    site.Add("/pic.gif", {.ContentType = "image/gif", .Body = "GIF89a-picture"});
    WriteProject("/Projects/Site", site.Url("/"));
    Make();
    RunToTheEnd("/Projects/Site");
    // The stored links of the first run are read, then thrown away for the fresh start.
    Node("/Projects/Site")->Project->ResetOnProjectStart = true;
    RunToTheEnd("/Projects/Site");
    ASSERT_TRUE(Server());
    EXPECT_EQ(Names(*Server()), (std::vector<std::string>{"pic.gif", "index.html"}));
    EXPECT_EQ(ChildOf(*Server(), "pic.gif")->Status, lsDownloaded);
}

} // namespace
} // namespace glimar::app
