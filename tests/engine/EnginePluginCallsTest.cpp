// What the download thread asks of the download plug-ins during a run, and when.
#include "base/Exception.h"
#include "base/Url.h"
#include "engine/EnginePlugins.h"
#include "support/EngineRun.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

struct RecordingPlugins : IDownloadPlugins {
    std::vector<std::string> Calls;
    bool FailSaving = false;

    static std::string Name(const std::string& archive) {
        return archive.substr(archive.find_last_of("\\/") + 1);
    }
    void DownloadStarted(TDownloadProject&) override { Calls.push_back("started"); }
    void LoadData(TDownloadProject&, const std::string& archive) override {
        Calls.push_back("load " + Name(archive));
    }
    void SaveData(TDownloadProject&, const std::string& archive) override {
        Calls.push_back("save " + Name(archive));
        if (FailSaving) throw Exception("the disk is full");
    }
    void DownloadEnded(TDownloadProject&) override { Calls.push_back("ended"); }
    bool ClaimLink(TDownloadProject&, TDownloadLink& link) override {
        Calls.push_back("claim " + link.URL());
        return link.URLKind == usMailto;
    }
};

struct EnginePluginCalls : ::testing::TestWithParam<bool> {
    RecordingPlugins plugins;
    EnginePluginCalls() { SetDownloadPlugins(&plugins); }
    ~EnginePluginCalls() override { SetDownloadPlugins(nullptr); }
};

// Start, data, the links of other schemes, saving, end; a failure to save is logged and the
// plug-ins still hear that the run ended.
TEST_P(EnginePluginCalls, FollowTheRun) {
    plugins.FailSaving = GetParam();
    StaticSite site;
    const std::string page = "<a href=\"mailto:info@example.org\">m</a><a href=\"p.html\">p</a>"
                             "<a href=\"ftp://files.example.org/a.zip\">f</a>";
    site.Add("/", {.Body = page});
    site.Add("/p.html", {.Body = "p"});
    EngineRun run(site.Url("/"));
    run.Clients = 1;
    ASSERT_TRUE(run.Run());

    EXPECT_EQ(plugins.Calls, (std::vector<std::string>{"started", "load p.dat.plugins",
                                                       "claim mailto:info@example.org",
                                                       "claim ftp://files.example.org/a.zip",
                                                       "save p.dat.plugins", "ended"}));
    // The mail link was taken, the FTP link nobody took.
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{.Downloaded = 3,
                                                      .FilteredOut = 1,
                                                      .Remaining = 0,
                                                      .Found = 4,
                                                      .Fetched = 3,
                                                      .Refused = 1}));
    // The links of other schemes stay as they are in the saved page.
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", page}, {"127.0.0.1/p.html", "p"}}));
    if (GetParam()) {
        ASSERT_EQ(run.Window.Errors.size(), 1u);
        EXPECT_EQ(run.Window.Errors[0].rfind("TDownloadThread.Shutdown\r\n", 0), 0u);
        EXPECT_NE(run.Window.Errors[0].find("the disk is full"), std::string::npos);
    } else {
        EXPECT_EQ(run.Window.Errors, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Saving, EnginePluginCalls, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fails" : "Works"; });

} // namespace
} // namespace glimar
