/*
 * Checks that a run resolves a hosts-file name once for all its requests. Six pages linked from
 * the index are fetched by three clients, and the thread's lookup counter must end at one.
 */
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"
#include "support/HostsFile.h"

#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::test;

// Every request of a run to one named host, from several clients, starts from one lookup.
TEST(DownloadThreadNameLookups, ARunLooksAHostUpOnce) {
    HostsFile hosts("127.0.0.1 site.glimar.test\n");
    StaticSite site;
    std::string index;
    for (char page = 'a'; page <= 'f'; ++page) {
        const std::string name = std::string(1, page) + ".html";
        index += "<a href=\"" + name + "\">" + name + "</a>";
        site.Add("/" + name, {.Body = "page " + std::string(1, page)});
    }
    site.Add("/", {.Body = index});
    EngineRun run("http://site.glimar.test:" + std::to_string(site.Port()) + "/");
    run.Clients = 3;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    EXPECT_TRUE(run.Exists("site.glimar.test/f.html"));
    // At least seven requests are expected: the index plus six pages.
    EXPECT_GE(site.Requests().size(), 7u);
    EXPECT_EQ(run.Thread->NameLookups(), 1u);
}
