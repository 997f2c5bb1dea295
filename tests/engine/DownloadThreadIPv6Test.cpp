/*
 * Runs against a server on the IPv6 loopback ::1, with links that name it by its bracketed literal
 * or by a hosts-file name. Each test skips when the machine cannot listen on ::1. The expected
 * trees show the literal's host folder as "[--1]", and the Host headers sent to the server are
 * checked.
 */
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"
#include "support/HostsFile.h"

#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::test;

namespace {

// A small site whose links name the server by its literal address, in a page and in a
// redirect, beside relative ones.
void AddSite(StaticSite& site) {
    // Root is the absolute URL with the bracketed literal and port, used below for one absolute
    // link and a redirect target.
    const std::string root = site.Root();
    site.Add("/", {.Body = "<a href=\"a.html\">a</a><img src=\"/img/x.gif\">"
                           "<a href=\"" +
                           root + "b.html\">b</a><a href=\"old.html\">o</a>"});
    site.Add("/a.html", {.Body = "page a"});
    site.Add("/img/x.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
    site.Add("/b.html", {.Body = "page b"});
    // old.html redirects with 302 to an absolute URL on the same literal.
    site.Add("/old.html", {.Status = 302, .Body = "", .Location = root + "new.html"});
    site.Add("/new.html", {.Body = "the new page"});
}

} // namespace

TEST(DownloadThreadIPv6, ASiteOnAnIPv6LiteralIsCopiedIntoAPortableFolder) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    StaticSite site(Loopback::IPv6);
    AddSite(site);
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    // gtest builds the message only on failure, when Errors is not empty, so front() has an
    // element.
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    // The root-relative image and the absolute link become relative paths, and old.html is saved
    // with the content of new.html it redirects to.
    EXPECT_TRUE(
        run.TreeIs({{"[--1]/index.html", "<a href=\"a.html\">a</a><img src=\"img/x.gif\">"
                                         "<a href=\"b.html\">b</a><a href=\"old.html\">o</a>"},
                    {"[--1]/a.html", "page a"},
                    {"[--1]/img/x.gif", "GIF89a"},
                    {"[--1]/b.html", "page b"},
                    {"[--1]/new.html", "the new page"},
                    {"[--1]/old.html", "the new page"}}));
    // Every request names the server as the URL does, brackets and port included.
    const std::string host = "[::1]:" + std::to_string(site.Port());
    // Guards the loop below, which would otherwise pass vacuously on an empty list.
    ASSERT_FALSE(site.Requests().empty());
    for (const SiteRequest& request : site.Requests())
        EXPECT_EQ(request.Header("host"), host) << request.Path;
}

TEST(DownloadThreadIPv6, AnIPv6StartAddressWithoutSchemeIsCompleted) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    StaticSite site(Loopback::IPv6);
    site.Add("/", {.Body = "root"});
    // The start address is only the bracketed literal and port, with no scheme or path.
    EngineRun run("[::1]:" + std::to_string(site.Port()));
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    EXPECT_TRUE(run.TreeIs({{"[--1]/index.html", "root"}}));
    // Exactly two requests are expected, both for "/".
    EXPECT_EQ(site.RequestedPaths(), (std::vector<std::string>{"/", "/"}));
}

TEST(DownloadThreadIPv6, ANameWithOnlyAnIPv6AddressIsReached) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    // The hosts entry gives the name only the ::1 address, so the run can reach the server only
    // over IPv6.
    HostsFile hosts("::1 v6only.glimar.test\n");
    StaticSite site(Loopback::IPv6);
    site.Add("/", {.Body = "<a href=\"a.html\">a</a>"});
    site.Add("/a.html", {.Body = "page a"});
    EngineRun run("http://v6only.glimar.test:" + std::to_string(site.Port()) + "/");
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    EXPECT_TRUE(run.TreeIs({{"v6only.glimar.test/index.html", "<a href=\"a.html\">a</a>"},
                            {"v6only.glimar.test/a.html", "page a"}}));
    const auto requests = site.Requests();
    ASSERT_FALSE(requests.empty());
    // The Host header keeps the name and port, not the address it resolved to.
    EXPECT_EQ(requests.front().Header("host"), "v6only.glimar.test:" + std::to_string(site.Port()));
}
