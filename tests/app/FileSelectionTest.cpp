/*
 * Tests selecting what a run fetches: the wildcard mask, the rows and title of the links dialog,
 * the links dialog during a half-automatic run, the statistics command, and the structure dialog.
 * The run tests use ControllerFixture against a local test site. Each SetUp writes a project file
 * before Make builds the controller. A callback on dialogs gives the user's answer, with true for
 * OK and false for cancel. After RunEnds, request counts on the site, copied files under the
 * destination and view.LastCounts show what the answer did.
 */
#include "app/FileSelection.h"

#include "ControllerFixture.h"

namespace glimar::app {
namespace {

// ---- the mask ----

struct MaskCase {
    // Wildcard pattern: * for any run of characters, ? for exactly one, and [..] for a range.
    const char* Mask;
    const char* Subject;
    bool CaseSensitive;
    // The expected result of matching the whole subject.
    bool Matches;
};

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, MatchesTheWholeSubject) {
    const MaskCase& c = GetParam();
    // The match must cover the whole subject, so "*.zip" fails on ".zip.html". For "te?s*d.exe"
    // against "tes-d.exe", ? takes the s and the next s meets '-', so it fails. An empty mask
    // matches only an empty subject. An unclosed "[a-" matches nothing, not even itself.
    EXPECT_EQ(MaskMatches(c.Mask, c.Subject, c.CaseSensitive), c.Matches)
        << c.Mask << " against " << c.Subject;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTest,
    ::testing::Values(MaskCase{"*.zip", "http://h/a/b.zip", false, true},
                      MaskCase{"*.zip", "http://h/a/b.zip.html", false, false},
                      MaskCase{"*.ZIP", "http://h/b.zip", false, true},
                      MaskCase{"*.ZIP", "http://h/b.zip", true, false},
                      MaskCase{"te?s*d.exe", "teAs-and.EXE", false, true},
                      MaskCase{"te?s*d.exe", "tes-d.exe", false, false},
                      MaskCase{"te?s*d.exe", "teXsd.exe", true, true},
                      MaskCase{"*", "", false, true}, MaskCase{"", "", false, true},
                      MaskCase{"", "a", false, false}, MaskCase{"a*b*c", "aXbYbZc", false, true},
                      MaskCase{"a*b*c", "aXbYbZ", false, false}, MaskCase{"?", "", false, false},
                      MaskCase{"[A-C]*", "b.zip", false, true},
                      MaskCase{"[A-C]*", "b.zip", true, false},
                      MaskCase{"[a-", "[a-", false, false}));

// ---- the rows and title of the links dialog ----

TEST(LinkRows, ShowAddressesDecodedAndWithoutTheirPasswords) {
    TLinkChoice choice;
    // The page address carries a user and password and an escaped space.
    choice.PageURL = "http://ann:s3cret@h/a%20page.html";
    // Rows carry a URL, a level and a checked mark; the level and mark pass through unchanged.
    choice.Rows = {{nullptr, "http://bob:hunter2@h/c%20d.zip", 2, false},
                   {nullptr, "http://h/plain.gif", 1, true}};
    // The title shows the page address with %20 decoded and the password replaced by ***, while
    // the user name stays.
    EXPECT_EQ(LinksTitle(choice), "Links of http://ann:***@h/a page.html");
    const std::vector<TLinkRow> rows = LinkRowsOf(choice);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].URL, "http://bob:***@h/c d.zip");
    EXPECT_EQ(rows[1].URL, "http://h/plain.gif");
    EXPECT_EQ(rows[0].Level, 2);
}

// ---- the links dialog in a half-automatic run ----

class LinksDialogRunTest : public ControllerFixture {
protected:
    // The start page links one page, one image and one zip whose name has an escaped space. In
    // half-automatic mode the run asks which of these to fetch.
    void SetUp() override {
        site.Add("/", {.Body = "<a href=\"a.html\">a</a><img src=\"b.gif\">"
                               "<a href=\"c%20d.zip\">c</a>"});
        site.Add("/a.html", {.Body = "page a"});
        site.Add("/b.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
        site.Add("/c%20d.zip", {.ContentType = "application/zip", .Body = "PK"});
        TDownloadProject project;
        project.URL = site.Url("/");
        project.Destination = DestinationOf("/Projects/Half").string() + "/";
        project.ProjectMode = pmHalfAutomatic;
        fs::create_directories(ProjectFile("/Projects/Half").parent_path());
        project.SaveToFile(ProjectFile("/Projects/Half").string());
        SettingsWithoutTimeOut();
    }

    // One run to its end; every links dialog is answered by answer.
    void Run(std::function<bool(std::vector<TLinkRow>&)> answer) {
        // Each dialog's title and rows are recorded before answer may change the marks. The return
        // value of answer becomes the dialog's result.
        dialogs.OnLinks = [this, answer](const std::string& title, std::vector<TLinkRow>& rows) {
            titles.push_back(title);
            shown.push_back(rows);
            return answer(rows);
        };
        controller->SelectNode(Node("/Projects/Half"));
        controller->StartDownload();
        // Running is checked first, so a start that fails at once shows up here and not as a run
        // that ends.
        ASSERT_TRUE(controller->Running());
        ASSERT_TRUE(RunEnds());
    }
    // The number of requests for the three linked objects; 0 means none was fetched.
    int Fetched() const {
        return site.Count("/a.html") + site.Count("/b.gif") + site.Count("/c%20d.zip");
    }

    std::vector<std::string> titles;
    std::vector<std::vector<TLinkRow>> shown;
};

// Sorted because the dialog's row order is not what these tests check. Each row must also arrive
// unchecked, including in a later run after declining.
std::vector<std::string> URLs(const std::vector<TLinkRow>& rows) {
    std::vector<std::string> urls;
    for (const TLinkRow& row : rows) {
        urls.push_back(row.URL);
        EXPECT_FALSE(row.Checked) << row.URL << " starts checked";
    }
    std::sort(urls.begin(), urls.end());
    return urls;
}

TEST_F(LinksDialogRunTest, DeclinedObjectsStayFilteredOutAndTheNextRunDoesNotFetchThem) {
    Make();
    // OK with nothing checked declines all three links.
    Run([](std::vector<TLinkRow>&) { return true; }); // OK with nothing checked
    ASSERT_EQ(titles, (std::vector<std::string>{"Links of " + site.Url("/")}));
    // The zip appears with its escaped space decoded.
    EXPECT_EQ(URLs(shown[0]), (std::vector<std::string>{site.Url("/a.html"), site.Url("/b.gif"),
                                                        site.Url("/c d.zip")}));
    for (const TLinkRow& row : shown[0])
        EXPECT_EQ(row.Level, 1) << row.URL;
    EXPECT_EQ(Fetched(), 0);
    // The start page itself is still saved under the host's folder.
    EXPECT_TRUE(fs::exists(DestinationOf("/Projects/Half") / "127.0.0.1" / "index.html"));
    // All three declined objects count as filtered out.
    EXPECT_EQ(view.LastCounts.FilteredOut, 3);

    // The next run offers them again, unchosen, and fetches none of them while declined.
    Run([](std::vector<TLinkRow>&) { return true; });
    ASSERT_EQ(titles.size(), 2u);
    // The second run offers the same three rows, again unchecked.
    EXPECT_EQ(URLs(shown[1]), URLs(shown[0]));
    EXPECT_EQ(Fetched(), 0);
    EXPECT_EQ(view.LastCounts.FilteredOut, 3);
}

TEST_F(LinksDialogRunTest, ThePickedLinkIsFetchedAndTheOthersAreNot) {
    Make();
    Run([this](std::vector<TLinkRow>& rows) {
        for (TLinkRow& row : rows)
            row.Checked = row.URL == site.Url("/c d.zip");
        return true;
    });
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(site.Count("/c%20d.zip"), 1);
    EXPECT_EQ(site.Count("/a.html") + site.Count("/b.gif"), 0);
    EXPECT_EQ(view.LastCounts.FilteredOut, 2);
}

TEST_F(LinksDialogRunTest, CancelChangesNothingEvenWithRowsChecked) {
    Make();
    Run([](std::vector<TLinkRow>& rows) {
        for (TLinkRow& row : rows)
            row.Checked = true;
        // Cancel discards the checks, so the run behaves as if all were declined.
        return false;
    });
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(Fetched(), 0);
    EXPECT_EQ(view.LastCounts.FilteredOut, 3);
}

TEST_F(LinksDialogRunTest, APageWithoutLinksToChooseShowsNoDialog) {
    // With no links on the page, no dialog opens and the page is still saved.
    site.SetBody("/", "no links here");
    Make();
    Run([](std::vector<TLinkRow>&) { return true; });
    EXPECT_TRUE(titles.empty());
    EXPECT_TRUE(fs::exists(DestinationOf("/Projects/Half") / "127.0.0.1" / "index.html"));
}

// ---- the statistics command ----

class StatisticsCommandTest : public ControllerFixture {};

TEST_F(StatisticsCommandTest, AResetInTheDialogIsSavedAndOnlyProjectsHaveStatistics) {
    // Nonzero statistics, so a reset can be seen in the saved file.
    TDownloadProject counted;
    counted.URL = site.Url("/");
    counted.FileCount = 5;
    counted.PeekCPS = 2048;
    fs::create_directories(ProjectFile("/Projects/Counted").parent_path());
    counted.SaveToFile(ProjectFile("/Projects/Counted").string());
    fs::create_directories(ProjectFile("/Templates/Plain").parent_path());
    // The same project is also saved as a template, to show a template offers no statistics.
    counted.SaveToFile(ProjectFile("/Templates/Plain").string());
    Make();

    // Closed without a reset: nothing is written.
    controller->SelectNode(Node("/Projects/Counted"));
    ASSERT_TRUE(controller->CanShowInformation());
    // The file's write time is kept to prove that closing without a reset writes nothing.
    const auto written = fs::last_write_time(ProjectFile("/Projects/Counted"));
    dialogs.OnStatistics = [](TDownloadProject& project) {
        EXPECT_EQ(project.FileCount, 5);
        return false;
    };
    controller->ShowInformationOfSelected();
    // The dialog title is "Statistics: " followed by the project URL.
    EXPECT_EQ(dialogs.Asked, (std::vector<std::string>{"Statistics: " + site.Url("/")}));
    EXPECT_EQ(fs::last_write_time(ProjectFile("/Projects/Counted")), written);

    dialogs.OnStatistics = [](TDownloadProject& project) {
        // Returning true after the reset makes the controller save the project. The reset clears
        // the counts and keeps the URL.
        project.ResetStatistics();
        return true;
    };
    controller->ShowInformationOfSelected();
    TDownloadProject saved;
    saved.LoadFromFile(ProjectFile("/Projects/Counted").string());
    EXPECT_EQ(saved.FileCount, 0);
    EXPECT_EQ(saved.PeekCPS, 0u);
    EXPECT_EQ(saved.URL, site.Url("/"));

    // Neither a template nor a folder offers statistics, and the command shows nothing for them,
    // so Asked stays at two.
    for (TProjectNode* node : {Node("/Templates/Plain"), Node("/Projects"), Node("/Templates")}) {
        ASSERT_NE(node, nullptr);
        controller->SelectNode(node);
        EXPECT_FALSE(controller->CanShowInformation()) << NodePath(node);
        controller->ShowInformationOfSelected();
    }
    EXPECT_EQ(dialogs.Asked.size(), 2u);
}

// ---- the structure dialog ----

class StructureRunTest : public ControllerFixture {
protected:
    void SetUp() override {
        // Structure mode: the start page links a page under docs, an image under pics and four
        // zips under files.
        site.Add("/", {.Body = "<a href=\"docs/a.html\">a</a><img src=\"pics/p.gif\">"
                               "<a href=\"files/x.zip\">x</a><a href=\"files/y.zip\">y</a>"
                               "<a href=\"files/z.zip\">z</a><a href=\"files/w.zip\">w</a>"});
        site.Add("/docs/a.html", {.Body = "page a"});
        site.Add("/pics/p.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
        for (const char* name : {"x", "y", "z", "w"})
            site.Add(std::string("/files/") + name + ".zip",
                     {.ContentType = "application/zip", .Body = std::string("PK ") + name});
        TDownloadProject project;
        project.URL = site.Url("/");
        project.Destination = DestinationOf("/Projects/Tree").string() + "/";
        project.ProjectMode = pmStructure;
        fs::create_directories(ProjectFile("/Projects/Tree").parent_path());
        project.SaveToFile(ProjectFile("/Projects/Tree").string());
        SettingsWithoutTimeOut();
    }

    fs::path Copy(const std::string& path) const {
        // Where a fetched file is copied: under the destination, in the host's folder.
        return DestinationOf("/Projects/Tree") / "127.0.0.1" / path;
    }
    // The site's server as the structure names it: with its port.
    std::string Server(const std::string& path) const {
        const std::string root = site.Root();
        return root.substr(7, root.size() - 8) + "/" + path;
    }
};

// "server/folder/leaf" of every leaf, with its mark.
std::vector<std::string> Leaves(TStructureSelection& selection) {
    std::vector<std::string> leaves;
    selection.ForEach([&](TSelectionNode& node) {
        // Only nodes with a link are leaves; the rest are server and folder nodes on the way down.
        if (!node.Link) return;
        std::string path = node.Name;
        // Parent names are prefixed until the root, whose parent is null.
        for (const TSelectionNode* up = node.Parent; up; up = up->Parent)
            path = up->Name + "/" + path;
        leaves.push_back(path + (node.Checked ? " [x]" : " [ ]"));
    });
    return leaves;
}

void Mark(TStructureSelection& selection, std::initializer_list<std::string_view> names) {
    selection.ForEach([&](TSelectionNode& node) {
        for (std::string_view name : names)
            if (node.Link && node.Name == name) node.Checked = true;
    });
}

TEST_F(StructureRunTest, TheThreeMarkedFilesAndOnlyThoseAreFetchedAfterTheSelection) {
    Make();
    std::vector<std::string> shown;
    dialogs.OnStructure = [&](TStructureSelection& selection) {
        // The callback runs before any zip is fetched, so the marks decide what the run fetches.
        shown = Leaves(selection);
        EXPECT_FALSE(fs::exists(Copy("files/x.zip")));
        // Three of the seven leaves are marked.
        Mark(selection, {"x.zip", "w.zip", "p.gif"});
        return true;
    };
    controller->SelectNode(Node("/Projects/Tree"));
    controller->StartDownload();
    ASSERT_TRUE(RunEnds());
    // Pages before folders, siblings by name.
    EXPECT_EQ(shown, (std::vector<std::string>{Server("index.html [ ]"), Server("docs/a.html [ ]"),
                                               Server("files/w.zip [ ]"), Server("files/x.zip [ ]"),
                                               Server("files/y.zip [ ]"), Server("files/z.zip [ ]"),
                                               Server("pics/p.gif [ ]")}));
    // The dialog title is "Structure: " followed by the project URL.
    EXPECT_EQ(dialogs.Asked, (std::vector<std::string>{"Structure: " + site.Url("/")}));
    EXPECT_TRUE(fs::exists(Copy("files/x.zip")));
    EXPECT_TRUE(fs::exists(Copy("files/w.zip")));
    EXPECT_TRUE(fs::exists(Copy("pics/p.gif")));
    EXPECT_FALSE(fs::exists(Copy("files/y.zip")));
    EXPECT_FALSE(fs::exists(Copy("files/z.zip")));
    EXPECT_EQ(view.LastCounts.FilteredOut, 2);
}

TEST_F(StructureRunTest, CancelEndsTheRunAndTheStoredStructureCanBeChosenLater) {
    Make();
    dialogs.OnStructure = [](TStructureSelection&) { return false; };
    controller->SelectNode(Node("/Projects/Tree"));
    controller->StartDownload();
    ASSERT_TRUE(RunEnds());
    EXPECT_FALSE(fs::exists(Copy("files/x.zip")));
    // A baseline, so the later check can count exactly the requests that run makes.
    const int zipRequests = site.Count("/files/x.zip") + site.Count("/files/y.zip");

    // From the tree, without a run: the stored links are read, marked and written back.
    TDownloadProject& project = *Node("/Projects/Tree")->Project;
    ASSERT_TRUE(controller->CanShowStructure());
    dialogs.OnStructure = [&](TStructureSelection& selection) {
        // The stored structure has the same seven leaves as the first run showed.
        EXPECT_EQ(Leaves(selection).size(), 7u);
        Mark(selection, {"y.zip"});
        return true;
    };
    controller->ShowStructureOfSelected();
    EXPECT_EQ(project.Links.Count(), 0u) << "the links leave memory again";

    // The mark was stored: shown again, the file is checked.
    std::vector<std::string> again;
    dialogs.OnStructure = [&](TStructureSelection& selection) {
        again = Leaves(selection);
        return false;
    };
    // Opened again and cancelled only to read the stored marks back.
    controller->ShowStructureOfSelected();
    EXPECT_NE(std::find(again.begin(), again.end(), Server("files/y.zip [x]")), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), Server("files/x.zip [ ]")), again.end());

    // The next run fetches the chosen file only.
    dialogs.OnStructure = nullptr;
    // Only the stored mark chooses what this run fetches: one more zip request in all, for y.zip.
    controller->StartDownload();
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(fs::exists(Copy("files/y.zip")));
    EXPECT_FALSE(fs::exists(Copy("files/x.zip")));
    EXPECT_EQ(site.Count("/files/x.zip") + site.Count("/files/y.zip"), zipRequests + 1);
}

TEST_F(StructureRunTest, WhileAnotherProjectRunsAStoredStructureIsShownButNotTheRunningOne) {
    site.Add("/busy/", {.Body = "<a href=\"s.html\">s</a>"});
    // The test needs the Busy run to still be going until StopDownload below.
    site.Add("/busy/s.html", {.Silent = true});
    WriteProject("/Projects/Busy", site.Url("/busy/"));
    Make();
    dialogs.OnStructure = [](TStructureSelection&) { return false; };
    controller->SelectNode(Node("/Projects/Tree"));
    controller->StartDownload();
    ASSERT_TRUE(RunEnds()); // the structure is stored

    ASSERT_TRUE(StartRunning("/Projects/Busy"));
    // The running project's own structure is not offered.
    EXPECT_FALSE(controller->CanShowStructure()) << "its links change under the run";
    controller->SelectNode(Node("/Projects/Tree"));
    ASSERT_TRUE(controller->CanShowStructure());
    size_t shown = 0;
    dialogs.OnStructure = [&](TStructureSelection& selection) {
        shown = Leaves(selection).size();
        return false;
    };
    controller->ShowStructureOfSelected();
    EXPECT_EQ(shown, 7u);
    // Stopping the busy run lets it end before the fixture goes.
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
}

} // namespace
} // namespace glimar::app
