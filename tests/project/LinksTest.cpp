/*
 * Tests the link store and the project around it. It covers how a link derives its host folder and
 * secure address, how the store keeps links in order and in a URL tree for lookup, how state lists
 * set status, and how project settings copy and reset. It also covers how the admission checks
 * decide whether a link is fetched. MakeLink builds links as the parser would. AdmissionFixture
 * adds links under a fixed start server and changes scope, level, size and mode settings per case.
 * CheckBeforeDownload runs before a request; CheckAfterHeader runs once ContentType and Size are
 * known.
 */
#include "project/Types.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

// A link of the project for server + path, as the parser makes them.
std::unique_ptr<TDownloadLink> MakeLink(TDownloadProject& project, const std::string& server,
                                        const std::string& path, TLinkKind kind = lkPage) {
    auto link = std::make_unique<TDownloadLink>(&project);
    link->SetServer(server);
    link->Path = path;
    link->Kind = kind;
    return link;
}

std::vector<std::string> StoreOrder(const TDownloadLinks& links) {
    std::vector<std::string> urls;
    // Lists URL() in store order, so order checks see where InsertBehind and Insert placed links.
    links.ForEach([&](TDownloadLink* link) { urls.push_back(link->URL()); });
    return urls;
}

} // namespace

TEST(DownloadLink, SetServerDerivesTheHostFolder) {
    TDownloadProject project;
    TDownloadLink link(&project);
    link.SetServer("http://user:pw@www.host.com:8080/");
    EXPECT_EQ(link.Server, "http://user:pw@www.host.com:8080/");
    // HostDir drops the scheme, the user info and the port, and ends with a backslash separator.
    EXPECT_EQ(link.HostDir, "www.host.com\\");
}

TEST(DownloadLink, AnIPv6ServerGetsAFolderEveryFileSystemTakes) {
    const struct {
        const char* server;
        const char* hostDir;
    } cases[] = {
        {"http://[::1]:8080/", "[--1]\\"},
        {"http://[2001:db8::a:1]/", "[2001-db8--a-1]\\"},
        {"http://u:p@[::ffff:10.0.0.1]:81/", "[--ffff-10.0.0.1]\\"},
        {"http://127.0.0.1:8080/", "127.0.0.1\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        TDownloadProject project;
        TDownloadLink link(&project);
        link.SetServer(c.server);
        EXPECT_EQ(link.Server, c.server);
        EXPECT_EQ(link.HostDir, c.hostDir);
        // Checks that no character from this set appears before the trailing separator; the substr
        // drops that last backslash. IPv6 colons become dashes while brackets and dots stay, so
        // '[::1]' gives '[--1]'.
        for (const char bad : std::string_view("\"*:<>?|/"))
            EXPECT_EQ(std::string_view(link.HostDir).substr(0, link.HostDir.size() - 1).find(bad),
                      std::string_view::npos);
    }
}

TEST(LinkStore, UrlTreeSharesFoldersAndFindsLinksAgain) {
    TDownloadProject project;
    TDownloadLinks& links = project.Links;
    links.Add(MakeLink(project, "http://h/", "a/one.html"));
    links.Add(MakeLink(project, "http://h/", "a/two.html"));
    links.Add(MakeLink(project, "http://h/", "a/"));
    links.Add(MakeLink(project, "http://h/", "A/one.html"));
    auto mail = std::make_unique<TDownloadLink>(&project);
    mail->Server = "mailto:someone@host";
    links.Add(std::move(mail));

    EXPECT_EQ(links.AlreadyFound("http://h/a/one.html"), links[0]);
    EXPECT_EQ(links.AlreadyFound("http://h/a/two.html"), links[1]);
    EXPECT_EQ(links.AlreadyFound("http://h/a/"), links[2]) << "empty leaf name for a folder URL";
    EXPECT_EQ(links.AlreadyFound("http://h/A/one.html"), links[3]) << "segments keep their case";
    EXPECT_EQ(links.AlreadyFound("mailto:someone@host"), nullptr) << "no slash, not in the tree";
    EXPECT_EQ(links.AlreadyFound("http://h/a/three.html"), nullptr);
    EXPECT_EQ(links.AlreadyFound("http://other/a/one.html"), nullptr);
    // The mailto link is counted by the store even though the tree does not hold it.
    EXPECT_EQ(links.Count(), 5u);

    // "http:", the host and the folder are one chain of nodes for both files.
    const TUrlTreeNode* folder = links[0]->TreeNode->Parent;
    EXPECT_EQ(folder->Name, "a");
    EXPECT_EQ(links[1]->TreeNode->Parent, folder);
    EXPECT_EQ(folder->Parent->Name, "h");
    EXPECT_EQ(folder->Parent->Parent->Name, "http:");
}

TEST(LinkStore, AnAddressUnderHttpAndHttpsIsOneLink) {
    TDownloadProject project;
    TDownloadLinks& links = project.Links;
    links.Add(MakeLink(project, "http://h/", "a/one.html"));
    links.Add(MakeLink(project, "https://h/", "a/two.html"));
    links.Add(MakeLink(project, "http://h:8080/", "a/one.html"));
    const struct {
        const char* url;
        long index; // -1: not found
    } cases[] = {
        {"http://h/a/one.html", 0},       {"https://h/a/one.html", 0},
        {"https://h:443/a/one.html", 0},  {"http://h:80/a/one.html", 0},
        {"http://h/a/two.html", 1},       {"https://h/a/two.html", 1},
        {"https://h:8080/a/one.html", 2}, {"https://h:8443/a/one.html", -1},
        {"http://h:443/a/one.html", -1},  {"ftp://h/a/one.html", -1},
    };
    // Default ports fold away: ':443' on https and ':80' on http match the link stored without a
    // port, and https at 8080 finds the http 8080 link. ':443' on http and any ftp address are
    // other addresses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(links.AlreadyFound(c.url), c.index < 0 ? nullptr : links[c.index]);
    }
    // Both schemes walk one chain of nodes: one folder holds the files of either.
    EXPECT_EQ(links[0]->TreeNode->Parent, links[1]->TreeNode->Parent);
    // The HostDir is the same for both schemes.
    EXPECT_EQ(links[0]->HostDir, links[1]->HostDir);
}

TEST(DownloadLink, TheSecureAddressWinsUntilTheLinkIsFetched) {
    TDownloadProject project;
    const struct {
        const char* server;
        TLinkStatus status;
        int32_t clientTag;
        const char* offered;
        const char* kept;
    } cases[] = {
        {"http://h/", lsNotDownloaded, 0, "https://h/", "https://h/"},
        {"http://h:8080/", lsNotDownloaded, 0, "https://h:8080/", "https://h:8080/"},
        {"http://h/", lsDownloaded, 0, "https://h/", "http://h/"},     // fetched: kept
        {"http://h/", lsFilteredOut, 0, "https://h/", "http://h/"},    // settled: kept
        {"http://h/", lsNotDownloaded, 3, "https://h/", "http://h/"},  // being fetched
        {"http://h/", lsNotDownloaded, -1, "https://h/", "http://h/"}, // being examined
        {"https://h/", lsNotDownloaded, 0, "http://h/", "https://h/"}, // never downgraded
        {"http://h/", lsNotDownloaded, 0, "https://other/", "http://h/"},
        {"http://h:8080/", lsNotDownloaded, 0, "https://h/", "http://h:8080/"},
    };
    // Only a link that is still lsNotDownloaded with ClientTag 0, is on http now, and is offered
    // https on the same host and port takes the offer. The return value says whether Server
    // changed, hence the comparison of kept with server.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " offered " + c.offered);
        auto link = MakeLink(project, c.server, "p.html");
        link->Status = c.status;
        link->ClientTag = c.clientTag;
        EXPECT_EQ(link->TakeSecureAddress(c.offered), std::string(c.kept) != c.server);
        EXPECT_EQ(link->Server, c.kept);
        EXPECT_EQ(link->HostDir, "h\\") << "one folder whichever scheme";
    }
}

TEST(LinkStore, EmbeddedObjectsGoDirectlyBehindTheirPage) {
    TDownloadProject project;
    TDownloadLinks& links = project.Links;
    int changes = 0;
    links.OnChange = [&](TDownloadLinks&) { ++changes; };
    links.Add(MakeLink(project, "http://h/", "index.html"));
    TDownloadLink* page = links[0];
    links.Add(MakeLink(project, "http://h/", "next.html"));
    // InsertBehind puts the object directly after the page, ahead of objects inserted earlier, so
    // b.gif ends up before a.gif.
    links.InsertBehind(page, MakeLink(project, "http://h/", "a.gif", lkObject));
    links.InsertBehind(page, MakeLink(project, "http://h/", "b.gif", lkObject));
    // Index 4 is the end of the four-link store, so last.html is appended.
    links.Insert(4, MakeLink(project, "http://h/", "last.html"));
    EXPECT_EQ(StoreOrder(links),
              (std::vector<std::string>{"http://h/index.html", "http://h/b.gif", "http://h/a.gif",
                                        "http://h/next.html", "http://h/last.html"}));
    EXPECT_EQ(links.IndexOf(page), 0);
    EXPECT_EQ(links.IndexOf(links.AlreadyFound("http://h/next.html")), 3);
    // OnChange fired once for each of the two Adds, two InsertBehinds and the Insert.
    EXPECT_EQ(changes, 5);
    links.Clear();
    EXPECT_EQ(links.Count(), 0u);
    // Clear also empties the URL tree, so lookup fails.
    EXPECT_EQ(links.AlreadyFound("http://h/index.html"), nullptr);
}

TEST(StateLists, AddSetsTheStatusAndDeleteTellsBeforeRemoving) {
    TDownloadProject project;
    project.Links.Add(MakeLink(project, "http://h/", "a"));
    project.Links.Add(MakeLink(project, "http://h/", "b"));
    TDownloadLink* a = project.Links[0];
    TDownloadLink* b = project.Links[1];
    std::vector<std::string> events;
    project.DownloadedList.SetOnChange([&](TDownloadLink& link) {
        // Records whether the link is in the list at the moment the handler is told.
        events.push_back(link.Path + (project.DownloadedList.Contains(&link) ? "+" : "-"));
    });
    project.DownloadedList.Add(a);
    project.FilteredOutList.Add(b);
    EXPECT_EQ(a->Status, lsDownloaded);
    EXPECT_EQ(b->Status, lsFilteredOut);
    project.DownloadedList.Delete(0);
    EXPECT_EQ(a->Status, lsDownloaded) << "deleting leaves the status alone";
    EXPECT_EQ(project.DownloadedList.Count(), 0u);
    // Add reports 'a+'. Delete reports before removing, so its event is also 'a+'.
    EXPECT_EQ(events, (std::vector<std::string>{"a+", "a+"}));
    project.FilteredOutList.Remove(b);
    project.DownloadedList.Add(b);
    // Moving a link takes Remove from one list and Add to the other. IndexOf gives -1 for a link
    // the list does not hold.
    EXPECT_EQ(project.DownloadedList.IndexOf(b), 0);
    EXPECT_EQ(project.FilteredOutList.IndexOf(b), -1);
}

TEST(DownloadProject, NewAssignAndResetKeepWhatTheyShould) {
    TDownloadProject source;
    EXPECT_TRUE(source.IsNew);
    EXPECT_EQ(source.ProjectSize, 0);
    source.URL = "http://h/";
    source.ExcludeList = {"zip"};
    source.JavaScriptMode = jsInterpret;
    source.ProjectSize = 99;
    source.UseAuthentication = true;
    source.ParseStyleSheets = false;
    source.LinkMissingToWeb = true;
    source.RequestWait = 250;
    source.CookiesFile = "/c.txt";

    TDownloadProject target;
    target.JavaScriptMode = jsDelete;
    // Target values are set in advance to show which ones AssignTo overwrites.
    target.IsNew = true;
    source.AssignTo(target);
    // AssignTo clears IsNew, leaves the target's JavaScriptMode, copies the other settings checked
    // here, and does not copy ProjectSize.
    EXPECT_FALSE(target.IsNew);
    EXPECT_EQ(target.JavaScriptMode, jsDelete);
    EXPECT_EQ(target.URL, "http://h/");
    EXPECT_EQ(target.ExcludeList, std::vector<std::string>{"zip"});
    EXPECT_TRUE(target.UseAuthentication);
    EXPECT_FALSE(target.ParseStyleSheets);
    EXPECT_TRUE(target.LinkMissingToWeb);
    EXPECT_EQ(target.RequestWait, 250);
    EXPECT_EQ(target.CookiesFile, "/c.txt");
    EXPECT_EQ(target.ProjectSize, 0) << "statistics are not copied";

    source.RunSize = 5;
    source.FileCount = 3;
    // ResetStatistics zeroes ProjectSize and FileCount but keeps RunSize and the settings.
    source.ResetStatistics();
    EXPECT_EQ(source.ProjectSize, 0);
    EXPECT_EQ(source.FileCount, 0);
    EXPECT_EQ(source.RunSize, 5);
    EXPECT_EQ(source.URL, "http://h/");
}

TEST(DownloadProject, InvalidCharReplacementFollowsTheMode) {
    struct Case {
        TProjectMode mode;
        uint8_t mirroringMode;
        std::string replacement, expected;
    };
    // Only pmMirror with MirroringMode 1 uses MirroringReplacement as given, even when empty.
    // pmMirror with mode 0 gives an empty replacement, and the other cases here give ','.
    // RewritesLinks is false only for pmMirror.
    const Case cases[] = {
        {pmOffline, 0, "x", ","}, {pmStructure, 1, "x", ","}, {pmMirror, 0, "x", ""},
        {pmMirror, 1, "_", "_"},  {pmMirror, 1, "", ""},      {pmMirror, 2, "x", ","},
    };
    for (const Case& c : cases) {
        TDownloadProject project;
        project.ProjectMode = c.mode;
        project.MirroringMode = c.mirroringMode;
        project.MirroringReplacement = c.replacement;
        EXPECT_EQ(project.InvalidCharReplacement(), c.expected);
        EXPECT_EQ(project.RewritesLinks(), c.mode != pmMirror);
    }
}

namespace {

struct AdmissionFixture : ::testing::Test {
    TDownloadProject project;
    // Adds a link of the given kind and level, with its path as local file name and 'dir/' as
    // start directory.
    TDownloadLink* Link(const std::string& server, const std::string& path, TLinkKind kind,
                        int level = 1) {
        auto link = MakeLink(project, server, path, kind);
        link->Level = level;
        link->LocalFileName = path;
        link->StartDirectory = "dir/";
        // The raw pointer is taken before the store takes ownership of the link.
        TDownloadLink* added = link.get();
        project.Links.Add(std::move(link));
        return added;
    }
    void SetUp() override {
        project.StartServer = "http://www.host.com/";
        project.StartDomain = "host.com";
        project.FollowExternalImages = true;
        project.DownloadBackgrounds = true;
    }
};

} // namespace

TEST_F(AdmissionFixture, ScopeDecidesWhatIsExternal) {
    struct Case {
        TScope scope;
        std::string server, path;
        bool external;
    };
    // scDirectory needs the start server and a path under 'dir/', scServer needs only the start
    // server, and scDomain needs a host ending in host.com. https on the default port counts as
    // the start server; another port or host does not.
    const Case cases[] = {
        {scDirectory, "http://www.host.com/", "dir/a.html", false},
        {scDirectory, "http://www.host.com/", "other/a.html", true},
        {scDirectory, "http://img.host.com/", "dir/a.html", true},
        {scServer, "http://www.host.com/", "other/a.html", false},
        {scServer, "http://img.host.com/", "dir/a.html", true},
        {scDomain, "http://img.host.com/", "x.html", false},
        {scDomain, "http://www.elsewhere.com/", "dir/a.html", true},
        // https of the start host is the start server.
        {scDirectory, "https://www.host.com/", "dir/a.html", false},
        {scDirectory, "https://www.host.com/", "other/a.html", true},
        {scDirectory, "https://www.host.com:8443/", "dir/a.html", true},
        {scServer, "https://www.host.com/", "other/a.html", false},
        {scServer, "https://www.host.com:443/", "a.html", false},
        {scServer, "https://www.host.com:8443/", "a.html", true},
        {scServer, "https://img.host.com/", "a.html", true},
        {scDomain, "https://img.host.com/", "x.html", false},
        {scDomain, "https://www.elsewhere.com/", "x.html", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + c.path);
        project.Scope = c.scope;
        TDownloadLink* link = Link(c.server, c.path, lkPage);
        EXPECT_EQ(link->IsExternal(), c.external);
        // Setting BaseRelative makes each case's link internal whatever the scope.
        link->BaseRelative = true;
        EXPECT_FALSE(link->IsExternal());
    }
}

TEST_F(AdmissionFixture, AnHttpsStartServerTakesItsHostUnderHttpToo) {
    // With an https start server, the same host over http on its default port 80 is internal, but
    // port 8080 is not.
    project.StartServer = "https://www.host.com/";
    const struct {
        TScope scope;
        const char* server;
        const char* path;
        bool external;
    } cases[] = {
        {scDirectory, "http://www.host.com/", "dir/a.html", false},
        {scDirectory, "http://www.host.com:80/", "dir/a.html", false},
        {scDirectory, "http://www.host.com:8080/", "dir/a.html", true},
        {scServer, "http://www.host.com/", "other/a.html", false},
        {scServer, "http://img.host.com/", "other/a.html", true},
        {scDomain, "http://img.host.com/", "x.html", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + c.path);
        project.Scope = c.scope;
        EXPECT_EQ(Link(c.server, c.path, lkPage)->IsExternal(), c.external);
    }
}

TEST(StartDomain, IsTheHostCutAfterItsSecondLastDot) {
    const struct {
        const char* server;
        const char* domain;
    } cases[] = {
        {"http://www.a.host.com/", "host.com"},
        {"http://host.com/", "host.com"},
        {"HTTP://www.host.com:8080/", "host.com:8080"},
        {"http://localhost/", "localhost"},
        {"http://.com/", ".com"},
        {"http://127.0.0.1/", "0.1"},
        {"http://[::ffff:10.0.0.1]:8080/", "[::ffff:10.0.0.1]:8080"},
        {"http://www.host.com", "host.com"},
        {"www.host.com/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(StartDomainOf(c.server), c.domain);
    }
}

TEST_F(AdmissionFixture, LevelLimitRefusesPagesAtTheLastLevelButNotTheirImages) {
    project.UseMaxLevelCount = true;
    project.MaxLevelCount = 2;
    // With a limit of 2, a page at level 2 is refused. An object at level 2 passes, while one at
    // level 3 does not.
    EXPECT_FALSE(Link("http://www.host.com/", "dir/p.html", lkPage, 2)->CheckBeforeDownload());
    EXPECT_TRUE(Link("http://www.host.com/", "dir/i.gif", lkObject, 2)->CheckBeforeDownload());
    EXPECT_FALSE(Link("http://www.host.com/", "dir/j.gif", lkObject, 3)->CheckBeforeDownload());
    project.MaxLevelCount = 0;
    // The level-0 page passes with MaxLevelCount 0.
    EXPECT_TRUE(Link("http://www.host.com/", "dir/", lkPage, 0)->CheckBeforeDownload());
}

TEST_F(AdmissionFixture, ExcludedExtensionsMatchWithOrWithoutTheDot) {
    for (const std::string entry : {"zip", ".zip"}) {
        // Both spellings match 'file.zip', case-sensitively and only as an extension, so
        // 'file.ZIP' and a file named 'zip' pass.
        project.ExcludeList = {entry};
        EXPECT_FALSE(Link("http://www.host.com/", "dir/file.zip", lkObject)->CheckBeforeDownload());
        EXPECT_TRUE(Link("http://www.host.com/", "dir/file.ZIP", lkObject)->CheckBeforeDownload());
        EXPECT_TRUE(Link("http://www.host.com/", "dir/zip", lkObject)->CheckBeforeDownload());
    }
}

TEST_F(AdmissionFixture, ModesAndOptionsRefuseAndForcingOverrides) {
    TDownloadLink* page = Link("http://www.host.com/", "dir/p.html", lkPage);
    TDownloadLink* image = Link("http://www.host.com/", "dir/i.gif", lkObject);
    TDownloadLink* background = Link("http://www.host.com/", "dir/b.gif", lkBackground);
    TDownloadLink* scripted = Link("http://www.host.com/", "dir/s.html", lkScriptRef);
    TDownloadLink* external = Link("http://else.org/", "dir/e.html", lkPage);
    TDownloadLink* externalImage = Link("http://else.org/", "dir/e.gif", lkObject);

    EXPECT_TRUE(page->CheckBeforeDownload());
    EXPECT_FALSE(external->CheckBeforeDownload());
    EXPECT_TRUE(externalImage->CheckBeforeDownload()) << "external images are fetched";
    project.FollowExternalLinks = true;
    project.UseMaxExternalLevelCount = true;
    external->ExternalLevel = 1;
    EXPECT_FALSE(external->CheckBeforeDownload()) << "MaxExternalLevelCount 0 < 1";
    project.MaxExternalLevelCount = 1;
    EXPECT_TRUE(external->CheckBeforeDownload());

    project.DownloadBackgrounds = false;
    // With backgrounds off, lkBackground links are refused, and jsIgnore refuses lkScriptRef
    // links.
    EXPECT_FALSE(background->CheckBeforeDownload());
    project.JavaScriptMode = jsIgnore;
    EXPECT_FALSE(scripted->CheckBeforeDownload());
    // An invalid local name fails both checks. It is reset afterwards so the mode cases below see
    // a valid page.
    page->InvalidLocalName = true;
    EXPECT_FALSE(page->CheckBeforeDownload());
    EXPECT_FALSE(page->CheckAfterHeader());
    page->InvalidLocalName = false;

    // pmStructure fetches pages only: the image is refused before download, and a page whose
    // header says image/gif is refused after it.
    project.ProjectMode = pmStructure;
    EXPECT_TRUE(page->CheckBeforeDownload());
    EXPECT_FALSE(image->CheckBeforeDownload());
    page->ContentType = "image/gif";
    EXPECT_FALSE(page->CheckAfterHeader());

    project.ProjectMode = pmHalfAutomatic;
    // In pmHalfAutomatic the image is refused until ForceDownload is set.
    EXPECT_FALSE(image->CheckBeforeDownload());
    image->ForceDownload = true;
    EXPECT_TRUE(image->CheckBeforeDownload()) << "a forced link passes in half-automatic mode";
    image->ContentType = "image/gif";
    image->Size = 1 << 20;
    project.UseMaxFileSize = true;
    // The forced 1 MB image still passes CheckAfterHeader with UseMaxFileSize on.
    EXPECT_TRUE(image->CheckAfterHeader());
}

TEST_F(AdmissionFixture, HeaderChecksApplyTheSizeLimits) {
    TDownloadLink* file = Link("http://www.host.com/", "dir/f.bin", lkObject);
    file->ContentType = "application/octet-stream";
    struct Case {
        int64_t size;
        bool maxSize, minSize, projSize, fileCount;
        bool accepted;
    };
    // Sizes are bytes and limits are KB: 10 KB = 10240 bytes passes and 10241 fails, while the 2
    // KB lower bound refuses 2047 and takes 2048.
    project.MaxFileSize = 10; // KB
    project.MinFileSize = 2;
    project.MaxProjSize = 20;
    project.RunSize = 10 * 1024;
    project.MaxFileCount = 3;
    // DownloadedCount already equals MaxFileCount, so with that limit on, even a 1-byte file is
    // refused.
    project.DownloadedCount = 3;
    // For project size, RunSize 10240 plus 10239 is 20479, under 20 KB = 20480; plus 10240 reaches
    // it and is refused. 3LL << 31 is 6442450944 bytes, beyond 32 bits, and passes with every
    // limit off.
    const Case cases[] = {
        {10 * 1024, true, false, false, false, true},
        {10 * 1024 + 1, true, false, false, false, false},
        {2 * 1024 - 1, false, true, false, false, false},
        {2 * 1024, false, true, false, false, true},
        {10 * 1024 - 1, false, false, true, false, true},
        {10 * 1024, false, false, true, false, false},
        {1, false, false, false, true, false},
        {3LL << 31, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        file->Size = c.size;
        project.UseMaxFileSize = c.maxSize;
        project.UseMinFileSize = c.minSize;
        project.UseMaxProjSize = c.projSize;
        project.UseMaxFileCount = c.fileCount;
        EXPECT_EQ(file->CheckAfterHeader(), c.accepted);
    }
    // The lower bound leaves pages alone.
    project.UseMinFileSize = true;
    file->ContentType = "text/html";
    file->Size = 1;
    EXPECT_TRUE(file->CheckAfterHeader());
}

namespace {

// Scripted stand-ins for the filter rules and plug-ins, recording what they were asked.
struct RecordingRules : IFilterRules {
    // Phases in the order RunPhase was called.
    std::vector<int> phases;
    bool exclude = false;
    void RunPhase(TDownloadProject&, TDownloadLink& link, TRulePhase phase) override {
        phases.push_back(phase);
        // With exclude set, every phase marks the link excluded by rule.
        if (exclude) link.ExcludedByRule = true;
    }
};

// Plug-in whose force and internal answers each step sets; both accept calls pass.
struct ScriptedPlugins : IFilterPlugins {
    bool force = false, internal = false;
    bool IsForced(TDownloadProject&, TDownloadLink&) override { return force; }
    bool IsInternal(TDownloadProject&, TDownloadLink&) override { return internal; }
    bool AcceptBeforeRequest(TDownloadProject&, TDownloadLink&) override { return true; }
    bool AcceptAfterHeader(TDownloadProject&, TDownloadLink&) override { return true; }
};

} // namespace

TEST_F(AdmissionFixture, RulesAndFilterPluginsAreAskedAtTheirPoints) {
    auto rules = std::make_unique<RecordingRules>();
    RecordingRules* recorded = rules.get();
    project.FilterRules = std::move(rules);
    TDownloadLink* page = Link("http://www.host.com/", "dir/p.html", lkPage);
    page->ContentType = "text/html";
    EXPECT_TRUE(page->CheckBeforeDownload());
    EXPECT_TRUE(page->CheckAfterHeader());
    // CheckBeforeDownload and CheckAfterHeader each run one rule phase, in that order.
    EXPECT_EQ(recorded->phases, (std::vector<int>{rpBeforeDownload, rpAfterHeader}));
    recorded->exclude = true;
    // A rule's exclusion refuses the link.
    EXPECT_FALSE(page->CheckBeforeDownload());

    ScriptedPlugins plugins;
    // Plug-ins are set through a free function rather than on the project, and they are reset to
    // nullptr at the end, before the local object is destroyed.
    SetFilterPlugins(&plugins);
    plugins.force = true;
    EXPECT_TRUE(page->CheckBeforeDownload()) << "a plug-in's force beats the rule's exclude";
    TDownloadLink* external = Link("http://else.org/", "x.html", lkPage);
    EXPECT_TRUE(external->IsExternal());
    plugins.internal = true;
    // The plug-in's IsInternal answer turns the external link internal.
    EXPECT_FALSE(external->IsExternal());
    SetFilterPlugins(nullptr);
}
