// A polite run: each server's robots.txt, read once before its first request and obeyed
// (with a line for every link it excludes), answers that mean "no rules", and the pause
// between requests to one server.
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"
#include "support/ScriptedServer.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <numeric>

namespace glimar {
namespace {

using namespace test;

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

bool Requested(const StaticSite& site, const std::string& path) {
    return site.Count(path) > 0;
}

// "/" links to a private and a public page; each of them to one more file.
void AddPages(StaticSite& site) {
    site.Add("/", {.Body = "<a href=\"private/a.html\">a</a> <a href=\"public/b.html\">b</a>"});
    site.Add("/private/a.html", {.Body = "<a href=\"c.html\">c</a>"});
    site.Add("/private/c.html", {.Body = "c"});
    site.Add("/public/b.html", {.Body = "<a href=\"d.html\">d</a>"});
    site.Add("/public/d.html", {.Body = "d"});
}

SitePage Robots(const std::string& body) {
    return {.ContentType = "text/plain", .Body = body};
}

TEST(DownloadThreadRobots, LeavesWhatRobotsTxtExcludesAndSaysWhy) {
    StaticSite site;
    AddPages(site);
    site.Add("/robots.txt", Robots("User-agent: *\nDisallow: /private/\n"));
    EngineRun run(site.Root());
    run.Project.HonourRobots = true;
    ASSERT_TRUE(run.Run());

    const auto paths = site.RequestedPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), "/robots.txt");
    EXPECT_EQ(site.Count("/robots.txt"), 1);
    EXPECT_FALSE(Requested(site, "/private/a.html"));
    EXPECT_FALSE(Requested(site, "/private/c.html"));
    EXPECT_TRUE(Requested(site, "/public/d.html"));
    EXPECT_TRUE(run.Window.Logged(site.Url("/private/a.html") +
                                  " excluded by robots.txt (Disallow: /private/)"))
        << ::testing::PrintToString(run.Window.Logs);
    // robots.txt is no link of the project: not saved, not counted.
    EXPECT_FALSE(run.Exists("127.0.0.1/robots.txt"));
    EXPECT_EQ(run.Window.LastCounts.Found, 4);
    EXPECT_EQ(run.Window.LastCounts.FilteredOut, 1);
    EXPECT_EQ(run.Window.LastCounts.Refused, 1);
    EXPECT_TRUE(run.Window.Errors.empty()) << ::testing::PrintToString(run.Window.Errors);
}

TEST(DownloadThreadRobots, FollowsTheGroupOfTheAgentItSendsAs) {
    StaticSite site;
    AddPages(site);
    site.Add("/robots.txt", Robots("User-agent: *\nDisallow: /\n\n"
                                   "User-agent: glimartest\nDisallow: /public/\n"));
    EngineRun run(site.Root());
    run.Project.HonourRobots = true;
    run.Settings.IdentifyAs = "GlimarTest/1.0 (tests)";
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(Requested(site, "/private/c.html"));
    EXPECT_FALSE(Requested(site, "/public/b.html"));
    const auto requests = site.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().Header("user-agent"), "GlimarTest/1.0 (tests)");
}

TEST(DownloadThreadRobots, AnswersThatHoldNoRulesLetTheRunGoOn) {
    std::string oversized = "User-agent: *\nDisallow: /private/\n";
    while (oversized.size() < 2'000'000)
        oversized += "# a long file of comments\n";
    const struct {
        const char* name;
        SitePage robots;
        const char* logged; // a part of the log line, empty: no line
        bool privateFetched;
        int robotsRequests;
    } cases[] = {
        {"404", {.Status = 404, .Body = "none"}, "", true, 1},
        {"500", {.Status = 500, .Body = "oops"}, "robots.txt: the server answered 500", true, 1},
        {"redirect loop",
         {.Status = 302, .Location = "/robots.txt"},
         "more than 5 redirects",
         true,
         6},
        {"an HTML page",
         {.Body = "<html><body>Welcome</body></html>"},
         "is no robots.txt file",
         true,
         1},
        // Over the limit, only the first part counts: its rules hold.
        {"2 MB", Robots(oversized), "is larger than 500 KB; only its first 500 KB are read", false,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StaticSite site;
        AddPages(site);
        site.Add("/robots.txt", c.robots);
        EngineRun run(site.Root());
        run.Project.HonourRobots = true;
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(Requested(site, "/public/d.html"));
        EXPECT_EQ(Requested(site, "/private/c.html"), c.privateFetched);
        EXPECT_EQ(site.Count("/robots.txt"), c.robotsRequests);
        if (*c.logged) {
            EXPECT_TRUE(Contains(run.Window.Logs, c.logged))
                << ::testing::PrintToString(run.Window.Logs);
        } else {
            EXPECT_FALSE(Contains(run.Window.Logs, "robots.txt"))
                << ::testing::PrintToString(run.Window.Logs);
        }
        EXPECT_TRUE(run.Thread->StartArrived());
    }
}

TEST(DownloadThreadRobots, AConnectionThatFailsEveryTryMeansNoRules) {
    const std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>ok</html>";
    // robots.txt: three tries, each closed without an answer; then the start address.
    ScriptedServer server({{ReadRequest(), Close()},
                           {ReadRequest(), Close()},
                           {ReadRequest(), Close()},
                           {ReadRequest(), Send(page), Close()}});
    EngineRun run(server.Url("/"));
    run.Project.HonourRobots = true;
    run.Tries = 3;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(Contains(run.Window.Logs, "cannot fetch " + server.Url("/robots.txt")))
        << ::testing::PrintToString(run.Window.Logs);
    EXPECT_TRUE(Contains(run.Window.Logs, "going on without its rules"));
    EXPECT_TRUE(run.Thread->StartArrived());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u); // 3 x robots.txt, HEAD /, GET /
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(requests[i].starts_with("GET /robots.txt ")) << requests[i];
}

TEST(DownloadThreadRobots, AsksOnceForEveryServerWhateverTheNumberOfClients) {
    StaticSite site;
    std::string index;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".html";
        index += "<a href=\"" + name + "\">x</a>";
        site.Add("/" + name, {.Body = "page", .DelayMs = 5});
    }
    site.Add("/", {.Body = index});
    site.Add("/robots.txt", Robots("User-agent: *\nDisallow: /p3.html\n"));
    EngineRun run(site.Root());
    run.Project.HonourRobots = true;
    run.Clients = 4;
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(site.Count("/robots.txt"), 1);
    EXPECT_FALSE(Requested(site, "/p3.html"));
    EXPECT_TRUE(Requested(site, "/p11.html"));
}

TEST(DownloadThreadRobots, NeverAsksWhenRobotsTxtIsNotHonoured) {
    StaticSite site;
    AddPages(site);
    site.Add("/robots.txt", Robots("User-agent: *\nDisallow: /\n"));
    EngineRun run(site.Root());
    run.Project.HonourRobots = false;
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(site.Count("/robots.txt"), 0);
    EXPECT_TRUE(Requested(site, "/private/c.html"));
}

TEST(DownloadThreadRobots, AStartAddressThatRobotsTxtExcludesFailsTheStartWithTheReason) {
    StaticSite site;
    AddPages(site);
    site.Add("/robots.txt", Robots("User-agent: *\nDisallow: /\n"));
    EngineRun run(site.Root());
    run.Project.HonourRobots = true;
    ASSERT_TRUE(run.Run());
    // Not even the start address test asks for it.
    EXPECT_EQ(site.RequestedPaths(), std::vector<std::string>{"/robots.txt"});
    EXPECT_FALSE(run.Thread->StartArrived());
    EXPECT_EQ(run.Thread->StartFailure(), site.Root() + " excluded by robots.txt (Disallow: /)");
}

// The requests a server saw, in the order it read them, with the pause before each.
std::vector<long> Gaps(const StaticSite& site) {
    auto requests = site.Requests();
    std::sort(requests.begin(), requests.end(),
              [](const auto& a, const auto& b) { return a.Received < b.Received; });
    std::vector<long> gaps;
    for (size_t i = 1; i < requests.size(); ++i)
        gaps.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             requests[i].Received - requests[i - 1].Received)
                                             .count()));
    return gaps;
}

TEST(DownloadThreadPause, KeepsRequestsToOneServerApartWhateverTheNumberOfClients) {
    const struct {
        const char* name;
        int requestWait;
        bool robots;
        long pauseMs;
    } cases[] = {
        {"the project's pause", 200, false, 200},
        {"robots.txt's Crawl-delay, longer than the project's", 50, true, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StaticSite site;
        std::string index;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "p" + std::to_string(i) + ".html";
            index += "<a href=\"" + name + "\">x</a>";
            site.Add("/" + name, {.Body = "page"});
        }
        site.Add("/", {.Body = index});
        site.Add("/robots.txt", Robots("User-agent: *\nCrawl-delay: 0.3\n"));
        EngineRun run(site.Root());
        run.Project.HonourRobots = c.robots;
        run.Project.RequestWait = c.requestWait;
        run.Clients = 4;
        ASSERT_TRUE(run.Run());
        // robots.txt (when honoured), the start address test, "/" and its five pages.
        EXPECT_EQ(site.Requests().size(), c.robots ? 8u : 7u);
        // The engine spaces the starts; the server reads each a little later, by how long
        // that connection took, so one gap may fall short of the pause by that delay (seen:
        // 64 ms on a loaded machine, 103 ms under ThreadSanitizer). Without a pause the gaps
        // are a few milliseconds, and the whole run's span shrinks by one such delay at most.
        const std::vector<long> gaps = Gaps(site);
        for (long gap : gaps)
            EXPECT_GE(gap, c.pauseMs / 2) << ::testing::PrintToString(gaps);
        const long span = std::accumulate(gaps.begin(), gaps.end(), 0L);
        EXPECT_GE(span, static_cast<long>(gaps.size()) * c.pauseMs - c.pauseMs / 2)
            << ::testing::PrintToString(gaps);
    }
}

} // namespace
} // namespace glimar
