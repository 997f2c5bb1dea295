// httpglimar-cli end to end: a served site, a temporary data home, the files on disk.
#include "cli/CliRun.h"

#include "base/Base64.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "plugins/Pak.h"
#include "plugins/PluginFolder.h"
#include "project/LocalView.h"
#include "project/ProjectFiles.h"
#include "project/ProjectLock.h"
#include "project/ProjectManagement.h"
#include "rules/HTTPGlimarRules.h"
#include "services/DiagnosticLogFile.h"
#include "services/ProgramSettings.h"
#include "support/CliInProcess.h"
#include "support/FileModes.h"
#include "support/FileTree.h"
#include "support/ScriptedServer.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"
#include "support/TlsServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace glimar;
using namespace glimar::cli;
using glimar::test::SitePage;
namespace fs = std::filesystem;

namespace {

struct CliRun : ::testing::Test {
    test::TempHome home;
    test::StaticSite site;
    std::string output;

    int Download(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {
            "download", site.Root(), "--dest", (home.Path() / "copy").string(), "--clients", "2"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Execute(ParseCommandLine(arguments));
    }
    int Execute(const TCliOptions& options) { return test::RunCli(options, &output); }
    // The copy holds exactly these files below the host's folder.
    ::testing::AssertionResult Copied(test::FileTree expected) {
        for (test::TreeFile& file : expected)
            file.Path = "127.0.0.1/" + file.Path;
        return test::TreeIs(home.Path() / "copy", std::move(expected));
    }
};

} // namespace

TEST_F(CliRun, DownloadsASiteIntoAQuickProjectAndUpdatesItLater) {
    site.Add("/", {.Body = "<a href=\"a.html\">a</a><img src=\"i.gif\">", .LastModified = 1000});
    site.Add("/a.html", {.Body = "<p>a</p>", .LastModified = 1000});
    site.Add("/i.gif", {.ContentType = "image/gif", .Body = "GIF89a", .LastModified = 1000});

    EXPECT_EQ(Download(), 0) << output;
    const test::FileTree copy = {{"index.html", "<a href=\"a.html\">a</a><img src=\"i.gif\">"},
                                 {"a.html", "<p>a</p>"},
                                 {"i.gif", "GIF89a"}};
    EXPECT_TRUE(Copied(copy));
    EXPECT_NE(
        output.find("Finished: 3 downloaded, 0 up to date, 0 filtered out, 0 failed, 3 found"),
        std::string::npos)
        << output;

    // The project stays under Quick Projects, named after the URL.
    TProjectTree tree;
    LoadProjectTree(tree);
    const TProjectNode& quick = *tree.TopLevelNode(1);
    ASSERT_EQ(quick.Children.size(), 1u);
    EXPECT_EQ(quick.Children[0]->Name, "http___127.0.0.1_" + std::to_string(site.Port()) + "_");
    EXPECT_EQ(quick.Children[0]->Project->URL, site.Root());

    // A second run takes the same project and only checks for updates: nothing is fetched.
    EXPECT_EQ(Download(), 0) << output;
    EXPECT_NE(
        output.find("Finished: 0 downloaded, 3 up to date, 0 filtered out, 0 failed, 3 found"),
        std::string::npos)
        << output;
    TProjectTree reloaded;
    LoadProjectTree(reloaded);
    EXPECT_EQ(reloaded.TopLevelNode(1)->Children.size(), 1u);
    EXPECT_TRUE(Copied(copy));
    int checks = 0;
    for (const auto& request : site.Requests())
        checks += !request.Header("If-Modified-Since").empty();
    EXPECT_EQ(checks, 3);
}

TEST_F(CliRun, RunsWithThePlugInsOfTheProgramsFolder) {
    // The data home's "Plugins" folder is the first place the program looks.
    const std::filesystem::path plugins = home.Path() / "Plugins";
    std::filesystem::create_directories(plugins);
    for (const char* name : {"CssLinks", "MailCollector", "DownloadHistory"})
        std::filesystem::copy_file(test::ExamplePlugin(name),
                                   plugins / (std::string(name) + ".so"));
    site.Add("/", {.Body = "<link rel=\"stylesheet\" href=\"s.css\">"
                           "<a href=\"mailto:info@example.org\">mail</a>"});
    site.Add("/s.css", {.ContentType = "text/css", .Body = "body { background: url(paper.gif) }"});
    site.Add("/paper.gif", {.ContentType = "image/gif", .Body = "GIF89a"});

    EXPECT_EQ(Download(), 0) << output;
    EXPECT_NE(output.find("Plug-ins from " + plugins.string() + ": "), std::string::npos) << output;
    EXPECT_TRUE(Copied({{"index.html", "<link rel=\"stylesheet\" href=\"s.css\">"
                                       "<a href=\"mailto:info@example.org\">mail</a>"},
                        {"s.css", "body { background: url(paper.gif) }"},
                        {"paper.gif", "GIF89a"}}));
    EXPECT_NE(
        output.find("Finished: 4 downloaded, 0 up to date, 0 filtered out, 0 failed, 4 found"),
        std::string::npos)
        << output;

    TProjectTree tree;
    LoadProjectTree(tree);
    ASSERT_EQ(tree.TopLevelNode(1)->Children.size(), 1u);
    TkypPak pak(NativePath(PluginDataFileName(*tree.TopLevelNode(1)->Children[0]->Project)));
    TMemoryStream item;
    ASSERT_TRUE(ReadPakItem(pak, "Mail Collector", item));
    EXPECT_EQ(item.Data(), "info@example.org\n");
    const std::string history = test::TempHome::ReadFile(home.Path() / "DownloadHistory.log");
    EXPECT_EQ(history.rfind("started ", 0), 0u) << history;
    EXPECT_NE(history.find("\nfinished "), std::string::npos) << history;
}

TEST_F(CliRun, OptionsShapeTheProjectAndFailuresGiveTheirStatus) {
    site.Add("/", {.Body = "<a href=\"big.zip\">z</a><a href=\"p.html\">p</a>"});
    site.Add("/big.zip", {.ContentType = "application/zip", .Body = "zip"});
    site.Add("/p.html", {.Body = "p"});
    EXPECT_EQ(Download({"--exclude", "zip"}), 0) << output;
    EXPECT_EQ(site.Count("/big.zip"), 0);
    // The excluded file is not on disk: the copy's link to it leads to the server.
    EXPECT_TRUE(Copied(
        {{"index.html", "<a href=\"" + site.Url("/big.zip") + "\">z</a><a href=\"p.html\">p</a>"},
         {"p.html", "p"}}));

    EXPECT_THROW(Execute(ParseCommandLine({"run", "/Projects/Nothing"})), TUsageError);

    // A project without a URL aborts its start: status 1, and the run still ends.
    TProjectTree tree;
    LoadProjectTree(tree);
    TProjectNode* empty = tree.TopLevelNode(0)->AddChild("Empty", nkProject);
    empty->Project = std::make_unique<TDownloadProject>();
    empty->Project->SaveToFile(tree.DiskBase(empty) + ".prj");
    EXPECT_EQ(Execute(ParseCommandLine({"run", "/Projects/Empty"})), 1);
    EXPECT_NE(output.find("Aborted"), std::string::npos) << output;
}

TEST_F(CliRun, CookiesRateAndUserAgentSwitchesReachTheRunAndTheProject) {
    site.Add("/",
             {.Body = "<a href=\"p.html\">p</a>", .Headers = {{"Set-Cookie", "sid=new; Path=/"}}});
    site.Add("/p.html", {.Body = "p"});
    const fs::path cookies =
        home.WriteFile("cookies.txt", "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\told\n");
    ASSERT_EQ(Download({"--cookies", cookies.string(), "--update-cookies", "--limit-rate", "1M",
                        "--user-agent", "GlimarTest/1.0"}),
              0)
        << output;
    // robots.txt, the start test, the start page and the page the cookie was set before.
    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Path, "/robots.txt");
    EXPECT_EQ(requests[1].Header("cookie"), "sid=old");
    EXPECT_EQ(requests[3].Header("cookie"), "sid=new");
    for (const auto& request : requests)
        EXPECT_EQ(request.Header("user-agent"), "GlimarTest/1.0") << request.Path;
    EXPECT_EQ(test::TempHome::ReadFile(cookies),
              "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tnew\n");
    // The project keeps the file and the rate; the user agent was for that run alone.
    TProjectTree tree;
    LoadProjectTree(tree);
    const TProjectNode* quick = tree.TopLevelNode(1);
    ASSERT_EQ(quick->Children.size(), 1u);
    const TDownloadProject& project = *quick->Children[0]->Project;
    EXPECT_EQ(project.CookiesFile, cookies.string());
    EXPECT_TRUE(project.UpdateCookies);
    EXPECT_EQ(project.RateLimit, 1024 * 1024);
    const TIniFile ini(SettingsFileName());
    EXPECT_NE(ReadProgramSettings(ini).IdentifyAs, "GlimarTest/1.0");
}

TEST_F(CliRun, HonoursRobotsTxtUnlessToldNotToAndKeepsThePause) {
    site.Add("/", {.Body = "<a href=\"private/a.html\">a</a><a href=\"p.html\">p</a>"});
    site.Add("/p.html", {.Body = "p"});
    site.Add("/private/a.html", {.Body = "a"});
    site.Add("/robots.txt",
             {.ContentType = "text/plain", .Body = "User-agent: *\nDisallow: /private/\n"});
    EXPECT_EQ(Download(), 0) << output;
    EXPECT_EQ(site.Count("/private/a.html"), 0);
    EXPECT_NE(
        output.find(site.Url("/private/a.html") + " excluded by robots.txt (Disallow: /private/)"),
        std::string::npos)
        << output;

    EXPECT_EQ(Download({"--no-robots", "--wait", "0.05"}), 0) << output;
    EXPECT_EQ(site.Count("/private/a.html"), 1);
    TProjectTree tree;
    LoadProjectTree(tree);
    const TProjectNode& quick = *tree.TopLevelNode(tnQuickProjects);
    ASSERT_EQ(quick.Children.size(), 1u);
    ASSERT_TRUE(quick.Children[0]->Project);
    EXPECT_FALSE(quick.Children[0]->Project->HonourRobots);
    EXPECT_EQ(quick.Children[0]->Project->RequestWait, 50);

    // A start address that robots.txt excludes is a start that did not arrive, with the reason.
    test::StaticSite closed;
    closed.Add("/", {.Body = "home"});
    closed.Add("/robots.txt",
               {.ContentType = "text/plain", .Body = "User-agent: *\nDisallow: /\n"});
    EXPECT_EQ(Execute(ParseCommandLine(
                  {"download", closed.Root(), "--dest", (home.Path() / "closed").string()})),
              1)
        << output;
    EXPECT_NE(output.find("error: the start address " + closed.Root() + " did not arrive: " +
                          closed.Root() + " excluded by robots.txt (Disallow: /)"),
              std::string::npos)
        << output;
    EXPECT_EQ(closed.Count("/"), 0);
}

TEST_F(CliRun, CreatesAProjectInTheTreeWithoutRunningIt) {
    site.Add("/", {.Body = "home"});
    const std::string dest = (home.Path() / "copy").string();
    EXPECT_EQ(Execute(ParseCommandLine(
                  {"create", "/Projects/Samples/Site", site.Root() + "#top", "--dest", dest})),
              0)
        << output;
    EXPECT_NE(output.find("Project /Projects/Samples/Site saved"), std::string::npos) << output;
    EXPECT_EQ(site.Count("/"), 0);

    TProjectTree tree;
    LoadProjectTree(tree);
    TProjectNode* node = FindNode(tree, "/Projects/Samples/Site");
    ASSERT_TRUE(node && node->Project);
    EXPECT_EQ(node->Project->URL, site.Root());
    EXPECT_EQ(node->Project->Destination, dest);
    // Created again: the same project takes the new address.
    EXPECT_EQ(Execute(ParseCommandLine({"create", "/Projects/Samples/Site", site.Url("/a/")})), 0);
    TProjectTree again;
    LoadProjectTree(again);
    EXPECT_EQ(FindNode(again, "/Projects/Samples/Site")->Project->URL, site.Url("/a/"));
    EXPECT_EQ(FindNode(again, "/Projects/Samples")->Children.size(), 1u);

    // A path through a project, or to a folder, or outside the three top-level folders.
    for (const char* path : {"/Projects/Samples/Site/Deeper", "/Projects/Samples", "/Nowhere/X"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(Execute(ParseCommandLine({"create", path, site.Root()})), TUsageError);
    }
}

TEST_F(CliRun, CertificateSwitchesAreKeptInTheProject) {
    site.Add("/", {.Body = "home"});
    const fs::path authorities = test::TestAuthorityFile();
    EXPECT_EQ(Execute(ParseCommandLine({"create", "/Projects/Secure", site.Root(),
                                        "--no-check-certificate", "--ca-certificate",
                                        authorities.string()})),
              0)
        << output;
    EXPECT_EQ(Download({"--no-check-certificate", "--ca-certificate", authorities.string()}), 0)
        << output;
    TProjectTree tree;
    LoadProjectTree(tree);
    const TProjectNode* created = FindNode(tree, "/Projects/Secure");
    ASSERT_TRUE(created && created->Project);
    const TProjectNode& quick = *tree.TopLevelNode(tnQuickProjects);
    ASSERT_EQ(quick.Children.size(), 1u);
    ASSERT_TRUE(quick.Children[0]->Project);
    for (const TDownloadProject* project :
         {created->Project.get(), quick.Children[0]->Project.get()}) {
        EXPECT_FALSE(project->CheckCertificates);
        EXPECT_EQ(project->CaCertificateFile, authorities.string());
    }
    // Without the switches a new project checks certificates against the system's authorities.
    EXPECT_EQ(Execute(ParseCommandLine({"create", "/Projects/Plain", site.Root()})), 0) << output;
    TProjectTree again;
    LoadProjectTree(again);
    const TProjectNode* plain = FindNode(again, "/Projects/Plain");
    ASSERT_TRUE(plain && plain->Project);
    EXPECT_TRUE(plain->Project->CheckCertificates);
    EXPECT_EQ(plain->Project->CaCertificateFile, "");
}

TEST_F(CliRun, LongAddressesGetProjectsOfTheirOwnWithNamesThatFit) {
    // Two addresses of over 300 characters that differ only at their end.
    std::string deep;
    for (int i = 0; i < 30; ++i)
        deep += "/folder" + std::to_string(i % 10) + "x";
    const std::string first = site.Url(deep + "/1.html"), second = site.Url(deep + "/2.html");
    site.Add(deep + "/1.html", {.Body = "one", .LastModified = 1000});
    site.Add(deep + "/2.html", {.Body = "two"});
    const std::string dest = (home.Path() / "copy").string();
    for (const std::string& url : {first, second, first}) {
        EXPECT_EQ(Execute(ParseCommandLine({"download", url, "--dest", dest})), 0) << output;
    }

    TProjectTree tree;
    LoadProjectTree(tree);
    const TProjectNode& quick = *tree.TopLevelNode(tnQuickProjects);
    ASSERT_EQ(quick.Children.size(), 2u);
    std::vector<std::string> urls;
    for (const auto& node : quick.Children) {
        ASSERT_TRUE(node->Project) << node->Name;
        EXPECT_LE(node->Name.size(), kMaxNodeNameBytes);
        urls.push_back(node->Project->URL);
    }
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{first, second}));
    // The third run found the first address's project again. Both start pages were cut to the
    // same local name in the one destination, so the copy it finds is the second's: changed
    // since it was saved, it is fetched again rather than trusted.
    EXPECT_NE(output.find("1 downloaded, 0 up to date"), std::string::npos) << output;
    EXPECT_EQ(site.Count(deep + "/1.html"), 3); // the start test, the first run, the third
}

TEST_F(CliRun, TheExitStatusSaysWhetherTheStartArrivedOrTheDestinationFailed) {
    site.Add("/", {.Body = "<a href=\"gone.html\">g</a><a href=\"p.html\">p</a>"});
    site.Add("/p.html", {.Body = "p"});
    site.Add("/missing/", {.Status = 404, .Body = "no"});
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    struct Case {
        const char* Name;
        std::string Url;
        bool DestinationIsAFile;
        int Status;
        std::string Said; // a part of what the run printed
    };
    const Case cases[] = {
        {"a link fails, the start arrives", site.Root(), false, 0,
         "Finished: 2 downloaded, 0 up to date, 0 filtered out, 1 failed, 3 found"},
        {"refused connection", refused, false, 1,
         "error: the start address " + refused +
             " did not arrive: HTTP client #1 encountered an "
             "error: " +
             refused + ": "},
        {"404 start", site.Url("/missing/"), false, 1,
         "error: the start address " + site.Url("/missing/") + " did not arrive: cannot fetch " +
             site.Url("/missing/") + ": the server answered 404 Not Found"},
        {"destination is a file", site.Root(), true, 1,
         "cannot use the destination folder " + home.Path().string() +
             "/dest-1f: " + home.Path().string() + "/dest-1f is a file, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto destination = home.Path() / (std::string("dest-") + std::to_string(c.Status) +
                                                (c.DestinationIsAFile ? "f" : ""));
        if (c.DestinationIsAFile) home.WriteFile(destination.filename().string(), "a file");
        const int status = Execute(ParseCommandLine(
            {"download", c.Url, "--dest", destination.string(), "--clients", "1"}));
        EXPECT_EQ(status, c.Status) << output;
        EXPECT_NE(output.find(c.Said), std::string::npos) << output;
    }
}

TEST_F(CliRun, ARunningProjectRefusesASecondRunAndEveryRunLetsItsLockGo) {
    site.Add("/", {.Body = "<a href=\"a.html\">a</a>"});
    site.Add("/a.html", {.Body = "a"});
    ASSERT_EQ(Download(), 0) << output;
    const fs::path base = home.Path() / "Projects/Quick Projects" /
                          ("http___127.0.0.1_" + std::to_string(site.Port()) + "_");
    const fs::path lockFile = base.string() + ".prj.lock";
    EXPECT_FALSE(fs::exists(lockFile)) << "a finished run kept its lock";

    // Another run holds the project: this one touches nothing, not even the options that it
    // was given.
    const std::string options = test::TempHome::ReadFile(base.string() + ".prj");
    const std::string links = test::TempHome::ReadFile(base.string() + ".dat");
    const size_t requests = site.Requests().size();
    {
        const TProjectLock running(base.string() + ".prj");
        EXPECT_EQ(Download({"--max-level", "4"}), 1) << output;
        EXPECT_NE(output.find("httpglimar-cli: cannot start " + site.Root() +
                              ": the project is running (process " + std::to_string(::getpid()) +
                              ")"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("Finished"), std::string::npos) << output;
        EXPECT_EQ(site.Requests().size(), requests);
        EXPECT_EQ(test::TempHome::ReadFile(base.string() + ".prj"), options);
        EXPECT_EQ(test::TempHome::ReadFile(base.string() + ".dat"), links);
        EXPECT_TRUE(fs::exists(lockFile));
    }

    // A run whose start fails lets its lock go too.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    EXPECT_EQ(Execute(ParseCommandLine({"download", refused, "--dest",
                                        (home.Path() / "other").string(), "--clients", "1"})),
              1)
        << output;
    for (const auto& entry : fs::directory_iterator(home.Path() / "Projects/Quick Projects"))
        EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
}

TEST_F(CliRun, ADestinationThatCannotTakeFilesAbortsTheStartBeforeAnyRequest) {
    site.Add("/", {.Body = "<p>x</p>"});
    home.WriteFile("afile", "a file");
    const std::string h = home.Path().string();
    const std::string tooLong(300, 'n');
    struct Case {
        const char* Name;
        std::string Destination;
        std::string Said;
    };
    const Case cases[] = {
        {"a file", h + "/afile",
         "cannot use the destination folder " + h + "/afile: " + h +
             "/afile is a file, not a folder"},
        {"below a file", h + "/afile/sub/deeper",
         "cannot use the destination folder " + h + "/afile/sub/deeper: " + h +
             "/afile is a file, not a folder"},
        {"a name no file system takes", h + "/new/" + tooLong,
         "cannot use the destination folder " + h + "/new/" + tooLong + ": File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Execute(ParseCommandLine(
                      {"download", site.Root(), "--dest", c.Destination, "--clients", "1"})),
                  1)
            << output;
        EXPECT_NE(output.find(c.Said), std::string::npos) << output;
        EXPECT_TRUE(site.Requests().empty());
    }
    // A missing folder is made with its parents, and nothing else is left in it.
    EXPECT_EQ(Execute(ParseCommandLine(
                  {"download", site.Root(), "--dest", h + "/made/a/b", "--clients", "1"})),
              0)
        << output;
    EXPECT_TRUE(test::TreeIs(h + "/made/a/b", {{"127.0.0.1/index.html", "<p>x</p>"}}));
}

TEST_F(CliRun, ADataHomeThatCannotHoldProjectsIsSaidWithTheRealCause) {
    site.Add("/", {.Body = "<p>x</p>"});
    home.WriteFile("afile", "a file");
    const std::string previous = std::getenv("HTTPGLIMAR_HOME");
    ::setenv("HTTPGLIMAR_HOME", (home.Path() / "afile").c_str(), 1);
    try {
        Download();
        ADD_FAILURE() << "the run went on without its project's folder: " << output;
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "cannot make the folder " + (home.Path() / "afile").string() +
                                       "/Projects/Quick Projects: Not a directory");
    }
    ::setenv("HTTPGLIMAR_HOME", previous.c_str(), 1);
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(CliRun, APageThatAsksForALoginSaysWhichLoginIsMissingAndHowToGiveIt) {
    site.Add("/", {.Body = "<a href=\"members.html\">m</a>"});
    site.Add("/members.html",
             {.Body = "inside", .User = "ann", .Password = "secret", .Realm = "Members"});
    EXPECT_EQ(Download(), 0) << output;
    EXPECT_NE(output.find("error: cannot fetch " + site.Url("/members.html") +
                          ": the server asks for a login (realm \"Members\"); give it with "
                          "--user and --password, or keep it in the password list"),
              std::string::npos)
        << output;
    // Until it arrives, the copy's link to the page leads to the server.
    EXPECT_TRUE(Copied({{"index.html", "<a href=\"" + site.Url("/members.html") + "\">m</a>"}}));

    // Given, the login opens the page.
    EXPECT_EQ(Download({"--user", "ann", "--password", "secret"}), 0) << output;
    EXPECT_EQ(output.find("asks for a login"), std::string::npos) << output;
    EXPECT_TRUE(
        Copied({{"index.html", "<a href=\"members.html\">m</a>"}, {"members.html", "inside"}}));
}

TEST_F(CliRun, ALoginInTheAddressIsSentButNeverShownOrStored) {
    // The history plug-in writes every run's start address to a file of its own.
    const std::filesystem::path plugins = home.Path() / "Plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(test::ExamplePlugin("DownloadHistory"),
                               plugins / "DownloadHistory.so");
    const std::string port = std::to_string(site.Port());
    const std::string page = "<a href=\"a.html\">a</a><a href=\"gone.html\">g</a>"
                             "<a href=\"http://bob:hunter2@127.0.0.1:" +
                             port + "/b.html\">b</a>";
    site.Add("/", {.Body = page, .User = "alice", .Password = "s3cret"});
    site.Add("/a.html", {.Body = "a", .User = "alice", .Password = "s3cret"});
    site.Add("/b.html", {.Body = "<a href=\"c.html\">c</a>"});
    site.Add("/c.html", {.Body = "c"});
    const std::string address = "http://alice:s3cret@127.0.0.1:" + port + "/";
    const std::string dest = (home.Path() / "copy").string();

    // A quick project, a named one, and one whose file still has the login in its address
    // (as files of older versions do).
    std::string shown;
    // The first run follows the page's link to another login (the same server, so another
    // site by its address).
    EXPECT_EQ(Execute(ParseCommandLine({"download", address, "--dest", dest, "--external"})), 0)
        << output;
    shown += output;
    EXPECT_EQ(Execute(ParseCommandLine({"create", "/Projects/Site", address, "--dest", dest})), 0);
    shown += output;
    EXPECT_EQ(Execute(ParseCommandLine({"run", "/Projects/Site"})), 0) << output;
    shown += output;
    {
        TProjectTree tree;
        LoadProjectTree(tree);
        TProjectNode* old = tree.TopLevelNode(tnProjects)->AddChild("Old", nkProject);
        old->Project = std::make_unique<TDownloadProject>();
        old->Project->URL = address;
        old->Project->Destination = dest;
        old->Project->SaveToFile(tree.DiskBase(old) + ".prj");
    }
    EXPECT_EQ(Execute(ParseCommandLine({"run", "/Projects/Old"})), 0) << output;
    shown += output;

    // The login went with every request, and the pages arrived.
    const std::string authorization = "Basic " + Base64Encode("alice:s3cret");
    EXPECT_GE(site.Count("/"), 3);
    for (const auto& request : site.Requests()) {
        // The start page always, the other page once it asked.
        const std::string sent = request.Header("Authorization");
        if (request.Path == "/" || (request.Path == "/a.html" && !sent.empty())) {
            EXPECT_EQ(sent, authorization) << request.Method << " " << request.Path;
        }
    }
    // No request names a login in its Referer: a page's link with one stays the page's.
    for (const auto& request : site.Requests()) {
        const std::string referer = request.Header("Referer");
        EXPECT_EQ(referer.find('@'), std::string::npos) << request.Path << " from " << referer;
    }
    EXPECT_EQ(site.Count("/c.html"), 1);
    for (const auto& [file, body] : {std::pair{"a.html", "a"}, std::pair{"c.html", "c"}})
        EXPECT_EQ(test::TempHome::ReadFile(home.Path() / "copy" / "127.0.0.1" / file), body);

    // The login is in each project's login fields, the address and name are without it.
    TProjectTree tree;
    LoadProjectTree(tree);
    const TProjectNode& quick = *tree.TopLevelNode(tnQuickProjects);
    ASSERT_EQ(quick.Children.size(), 1u);
    EXPECT_EQ(quick.Children[0]->Name, "http___127.0.0.1_" + port + "_");
    std::vector<const TDownloadProject*> projects = {quick.Children[0]->Project.get()};
    for (const char* path : {"/Projects/Site", "/Projects/Old"}) {
        const TProjectNode* node = FindNode(tree, path);
        ASSERT_TRUE(node && node->Project) << path;
        projects.push_back(node->Project.get());
    }
    for (const TDownloadProject* project : projects) {
        EXPECT_EQ(project->URL, site.Root());
        EXPECT_TRUE(project->UseAuthentication);
        EXPECT_EQ(project->UserName, "alice");
        EXPECT_EQ(project->Password, "s3cret");
    }

    // Every place the runs showed or stored an address: the terminal, the names and bytes
    // of every file in the data home and the copy (project files, the history, the
    // diagnostic log, the password list), and the links of each project's data.
    struct Place {
        std::string What, Text;
    };
    std::vector<Place> places = {{"the terminal", shown}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
        places.push_back({"the name " + entry.path().string(), entry.path().string()});
        if (entry.is_regular_file())
            places.push_back({entry.path().string(), test::TempHome::ReadFile(entry.path())});
    }
    for (const TDownloadProject* project : projects) {
        TDownloadProject links;
        links.Links.LoadFromFile(project->DataFileName);
        EXPECT_GT(links.Links.Count(), 0u) << project->DataFileName;
        links.Links.ForEach([&](TDownloadLink* link) {
            places.push_back({"a link of " + project->DataFileName, link->URL()});
        });
    }
    const auto held = [&](const std::string& ending) {
        return std::any_of(places.begin(), places.end(),
                           [&](const Place& place) { return place.What.ends_with(ending); });
    };
    for (const char* file : {"DownloadHistory.log", ".prj", "passwords.lst"})
        EXPECT_TRUE(held(file)) << file;
    for (const Place& place : places)
        EXPECT_EQ(place.Text.find("s3cret"), std::string::npos) << place.What << ":\n"
                                                                << place.Text;
    EXPECT_NE(shown.find("gone.html"), std::string::npos) << shown;
    // A page's own link with a login is shown with its user name only.
    EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("http://bob:***@127.0.0.1:" + port + "/b.html"), std::string::npos)
        << shown;
}

TEST_F(CliRun, AProxyLoginIsSentButNeverShown) {
    // The proxy answers every request itself, and shows what it was sent.
    test::ScriptedServer proxy({{test::ReadRequest(),
                                 test::Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                            "Content-Length: 5\r\n\r\nproxy"),
                                 test::Close()}});
    EXPECT_EQ(Download({"--proxy", "carol:pr0xypw@127.0.0.1:" + proxy.PortText()}), 0) << output;
    ASSERT_FALSE(proxy.Requests().empty());
    EXPECT_NE(proxy.Requests().back().find("GET " + site.Root() + " HTTP/1."), std::string::npos)
        << proxy.Requests().back();
    EXPECT_NE(proxy.Requests().back().find("Proxy-Authorization: Basic " +
                                           Base64Encode("carol:pr0xypw") + "\r\n"),
              std::string::npos)
        << proxy.Requests().back();
    std::string shown = output;

    // Nothing listens at the proxy's port: the run fails, and says so without the password.
    EXPECT_EQ(
        Download({"--proxy", "carol:pr0xypw@127.0.0.1:" + std::to_string(test::ClosedPort())}), 1)
        << output;
    shown += output;
    EXPECT_EQ(shown.find("pr0xypw"), std::string::npos) << shown;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(test::TempHome::ReadFile(entry.path()).find("pr0xypw"), std::string::npos)
            << entry.path();
    }
}

TEST_F(CliRun, AProxyAtAnIPv6AddressIsReached) {
    if (!test::HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    test::ScriptedServer proxy({{test::ReadRequest(),
                                 test::Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                            "Content-Length: 5\r\n\r\nproxy"),
                                 test::Close()}},
                               test::Loopback::IPv6);
    EXPECT_EQ(Download({"--proxy", "[::1]:" + proxy.PortText()}), 0) << output;
    ASSERT_FALSE(proxy.Requests().empty());
    EXPECT_NE(proxy.Requests().back().find("GET " + site.Root() + " HTTP/1."), std::string::npos)
        << proxy.Requests().back();
    EXPECT_TRUE(Copied({{"index.html", "proxy"}}));
}

// Logins lie in the password list, the project files and the settings: whatever the umask,
// the program's data home and every file it writes there are the user's alone.
TEST_F(CliRun, EveryFileThatTheProgramKeepsInItsDataHomeIsTheUsersAlone) {
    const test::ScopedUmask umask(022);
    const std::filesystem::path data = home.Path() / "data"; // made by the program
    ::setenv("HTTPGLIMAR_HOME", data.c_str(), 1);            // the TempHome puts it back
    site.Add("/", {.Body = "<a href=\"members.html\">m</a>"});
    site.Add("/members.html",
             {.Body = "inside", .User = "ann", .Password = "secret", .Realm = "Members"});
    ASSERT_EQ(Download({"--user", "ann", "--password", "secret"}), 0) << output;
    ASSERT_TRUE(std::filesystem::exists(data / "passwords.lst")) << output;

    // The writers that a terminal run leaves alone: the settings with a proxy login, the
    // project's rules and plug-in archives, the local viewer's address, the diagnostic log.
    TProjectTree tree;
    LoadProjectTree(tree);
    ASSERT_EQ(tree.TopLevelNode(1)->Children.size(), 1u);
    const TDownloadProject& project = *tree.TopLevelNode(1)->Children[0]->Project;
    TIniFile ini(SettingsFileName());
    TProgramSettings settings;
    settings.ProxyUsername = "proxy";
    settings.ProxyPassword = "hidden";
    WriteProgramSettings(ini, settings);
    ini.UpdateFile();
    THTTPGlimarRules().SaveToFile(NativePath(RulesFileName(project)));
    for (const std::string& archive :
         {PluginSettingsFileName(project), PluginDataFileName(project)}) {
        TkypPak pak(NativePath(archive));
        TMemoryStream item(std::string("item"));
        ReplacePakItem(pak, "Mail Collector", item);
        pak.Compact();
        pak.Close();
    }
    WriteViewerAddress(ViewerAddressFile(), {8080, ::getpid()});
    TDiagnosticLogFile(DiagnosticLogFileName()).AppendLine(nullptr, "Error in LoadProjectTree ()");

    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
        written.push_back(std::filesystem::relative(entry.path(), data).string());
    std::sort(written.begin(), written.end());
    const std::string base = "Projects/Quick Projects/" + tree.TopLevelNode(1)->Children[0]->Name;
    for (const std::string& expected :
         {std::string("HttpGlimar.ini"), std::string("diagnostic.log"),
          std::string("passwords.lst"), std::string("webserv.address"), base + ".dat",
          base + ".dat.plugins", base + ".prj", base + ".prj.plugins", base + ".prj.rules"})
        EXPECT_TRUE(std::binary_search(written.begin(), written.end(), expected)) << expected;
    EXPECT_EQ(test::ModesOtherThan(data, 0700, 0600), "") << ::testing::PrintToString(written);

    // A list that a former version left readable by everyone is the user's alone once saved.
    ASSERT_EQ(::chmod((data / "passwords.lst").c_str(), 0644), 0);
    // The history plug-in, once installed (by the user, as privately), keeps its log there too.
    std::filesystem::create_directory(data / "Plugins");
    std::filesystem::copy_file(test::ExamplePlugin("DownloadHistory"),
                               data / "Plugins" / "DownloadHistory.so");
    ASSERT_EQ(::chmod((data / "Plugins").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((data / "Plugins" / "DownloadHistory.so").c_str(), 0600), 0);
    ASSERT_EQ(Download({"--user", "ann", "--password", "secret"}), 0) << output;
    EXPECT_EQ(test::ModeText(data / "passwords.lst"), "0600");
    EXPECT_EQ(test::ModeText(data / "DownloadHistory.log"), "0600");
    EXPECT_EQ(test::ModesOtherThan(data, 0700, 0600), "");
}

TEST_F(CliRun, AMissingLanguageFileIsSaidWithEveryFolderLookedInAndTheRunGoesOn) {
    site.Add("/", {.Body = "<p>x</p>"});
    home.WriteFile("HttpGlimar.ini", "[Languages]\nLanguage=Klingon\n");
    EXPECT_EQ(Download(), 0) << output;
    EXPECT_TRUE(Copied({{"index.html", "<p>x</p>"}})) << output;
    EXPECT_NE(output.find("cannot load the language Klingon"), std::string::npos) << output;
    for (const fs::path& folder : BundledCandidates("languages"))
        EXPECT_NE(output.find(folder.string()), std::string::npos) << folder << "\n" << output;

    // The shipped English file is found: nothing is said about the language.
    home.WriteFile("HttpGlimar.ini", "[Languages]\nLanguage=English\n");
    EXPECT_EQ(Download(), 0) << output;
    EXPECT_EQ(output.find("language"), std::string::npos) << output;
}
