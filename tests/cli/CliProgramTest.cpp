// The httpglimar-cli program itself, run from the build tree as a user runs it: its own
// folders, its exit status, standard output and standard error apart.
#include "plugins/PluginFolder.h"
#include "support/FileTree.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace glimar {
namespace {

namespace fs = std::filesystem;
using test::SitePage;
using test::TempHome;

struct Outcome {
    int Status = -1;
    std::string Out, Err;
};

// Runs the program with the test's data home; its output goes through files.
Outcome RunProgram(const TempHome& home, const std::vector<std::string>& arguments) {
    const fs::path program = test::BuildTree() / "src" / "cli" / "httpglimar-cli";
    const fs::path out = home.Path() / "stdout.txt", err = home.Path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> texts = {program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    waitpid(child, &status, 0);
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.Out = TempHome::ReadFile(out);
    outcome.Err = TempHome::ReadFile(err);
    return outcome;
}

bool HasProjectFile(const fs::path& home) {
    if (!fs::exists(home / "Projects")) return false;
    for (const auto& entry : fs::recursive_directory_iterator(home / "Projects"))
        if (entry.path().extension() == ".prj") return true;
    return false;
}

TEST(CliProgram, HelpAndVersionGoToStandardOutput) {
    TempHome home;
    for (const char* option : {"--help", "-h"}) {
        const Outcome help = RunProgram(home, {option});
        EXPECT_EQ(help.Status, 0) << option;
        EXPECT_EQ(help.Out.rfind("usage: httpglimar-cli download URL", 0), 0u) << help.Out;
        EXPECT_NE(help.Out.find((home.Path() / "diagnostic.log").string()), std::string::npos)
            << help.Out;
        EXPECT_EQ(help.Err, "");
    }
    const Outcome version = RunProgram(home, {"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, "httpglimar-cli " GLIMAR_VERSION "\n");
    EXPECT_EQ(version.Err, "");
}

TEST(CliProgram, UsageErrorsNameTheirCauseAndLeaveNoProject) {
    TempHome home;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"download", "http://127.0.0.1/", "--frobnicate"}, "unknown option --frobnicate"},
        {{"download", "ftp://x"}, "cannot download \"ftp://x\": only http:// addresses"},
        {{"download", ""}, "cannot download \"\": no address was given"},
        {{"download", "http://[::1"}, "lacks its closing \"]\""},
        {{"download", "not a url"}, "an address has no blanks"},
    };
    for (const auto& [arguments, message] : cases) {
        const Outcome outcome = RunProgram(home, arguments);
        EXPECT_EQ(outcome.Status, 2) << message;
        EXPECT_EQ(outcome.Err.rfind("httpglimar-cli: ", 0), 0u) << outcome.Err;
        EXPECT_NE(outcome.Err.find(message), std::string::npos) << outcome.Err;
        EXPECT_EQ(outcome.Out, "");
        EXPECT_FALSE(HasProjectFile(home.Path())) << message;
    }
}

// No plug-in is installed in a fresh data home, and none of the examples the build made
// takes part: a link with a query and a style sheet's image both arrive.
TEST(CliProgram, ADefaultRunUsesNoPlugInAndFetchesQueriesAndStyleSheetAssets) {
    TempHome home;
    test::StaticSite site;
    site.Add("/", {.Body = "<link rel=\"stylesheet\" href=\"s.css?v=2\">"
                           "<a href=\"query.cgi?a=1&b=2\">q</a>"});
    site.Add("/s.css?v=2", {.ContentType = "text/css", .Body = "body{background:url(bg.gif)}"});
    site.Add("/bg.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
    site.Add("/query.cgi?a=1&b=2", {.Body = "answer"});
    const fs::path copy = home.Path() / "copy";
    const Outcome outcome = RunProgram(home, {"download", site.Root(), "--dest", copy.string()});
    EXPECT_EQ(outcome.Status, 0) << outcome.Out << outcome.Err;
    EXPECT_EQ(outcome.Out.find("Plug-ins from"), std::string::npos) << outcome.Out;
    EXPECT_EQ(site.Count("/query.cgi?a=1&b=2"), 1);
    EXPECT_EQ(site.Count("/bg.gif"), 1);
    EXPECT_TRUE(
        test::TreeIs(copy, {{"127.0.0.1/index.html", "<link rel=\"stylesheet\" href=\"s.css,v=2\">"
                                                     "<a href=\"query.cgi,a=1&amp;b=2\">q</a>"},
                            {"127.0.0.1/s.css,v=2", "body{background:url(bg.gif)}"},
                            {"127.0.0.1/bg.gif", "GIF89a"},
                            {"127.0.0.1/query.cgi,a=1&b=2", "answer"}}));
}

} // namespace
} // namespace glimar
