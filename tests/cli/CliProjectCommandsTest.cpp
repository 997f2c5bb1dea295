// The terminal's project commands: every option of a project from the command line and back
// from `show`, and new, set, list, show, reset, delete, mkdir and move on a real tree.
#include "cli/CliOptions.h"
#include "cli/ProjectCommands.h"
#include "plugins/PluginFolder.h"
#include "project/ProjectLock.h"
#include "project/ProjectManagement.h"
#include "support/CliInProcess.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::cli;
namespace fs = std::filesystem;

namespace {

// Every option's words as `show` prints them, in the table's order.
std::vector<std::string> ShownWords(const TDownloadProject& project) {
    std::vector<std::string> words;
    for (const TProjectOption& option : ProjectOptions()) {
        if (option.Secret) continue;
        const auto shown = option.Shown(project);
        words.insert(words.end(), shown.begin(), shown.end());
    }
    return words;
}

std::unique_ptr<TDownloadProject> StoredProject(const std::string& path) {
    TProjectTree tree;
    LoadProjectTree(tree);
    TProjectNode* node = FindNode(tree, path);
    if (!node || !node->Project) return nullptr;
    return std::move(node->Project);
}

} // namespace

// What `show` prints for a project is a command line that gives another project the same
// options, for a project with the defaults and for one with every option changed.
TEST(CliProjectCommands, ShowPrintsWhatSetReadsBack) {
    test::TempHome home;
    const std::string ca = home.WriteFile("ca.pem", "-----BEGIN CERTIFICATE-----\n").string();
    // clang-format off: an option and its value to a line
    const std::vector<std::string> changed = {"set",
                                              "/Projects/P",
                                              "--url",
                                              "https://h.example/a/?x=1",
                                              "-o",
                                              "/tmp/copy dir",
                                              "--user",
                                              "ann",
                                              "--mode",
                                              "mirror",
                                              "--mirror-invalid",
                                              "neither",
                                              "--mirror-replacement",
                                              "_ x",
                                              "--scope",
                                              "domain",
                                              "--external=4",
                                              "--external-images",
                                              "--exclude",
                                              "zip",
                                              "--exclude",
                                              "a b",
                                              "--max-file-size",
                                              "2G",
                                              "--min-file-size",
                                              "7",
                                              "--max-files",
                                              "9",
                                              "--min-free-space",
                                              "1.5M",
                                              "-l",
                                              "0",
                                              "--max-project-size",
                                              "3M",
                                              "--javascript",
                                              "remove",
                                              "--backgrounds",
                                              "--reset-on-start",
                                              "--no-css",
                                              "--no-modern-links",
                                              "--folder-documents",
                                              "--web-addresses",
                                              "--no-robots",
                                              "--wait",
                                              "0.25",
                                              "--limit-rate",
                                              "1.5M",
                                              "--cookies",
                                              "/tmp/c.txt",
                                              "--update-cookies",
                                              "--no-check-certificate",
                                              "--ca-certificate",
                                              ca};
    // clang-format on
    for (const auto& arguments : {std::vector<std::string>{"set", "/Projects/P"}, changed}) {
        TDownloadProject original;
        ApplyProjectChanges(ParseCommandLine(arguments), original);
        std::vector<std::string> readBack = {"set", "/Projects/P"};
        for (const std::string& word : ShownWords(original))
            readBack.push_back(word);
        TDownloadProject copy;
        copy.ExcludeList = {"something else"};
        copy.ProjectMode = pmStructure;
        try {
            ApplyProjectChanges(ParseCommandLine(readBack), copy);
        } catch (const TUsageError& error) {
            ADD_FAILURE() << error.Message;
        }
        EXPECT_EQ(ShownWords(copy), ShownWords(original));
    }
    // The changed project really differs from a default one in every option shown.
    TDownloadProject plain, all;
    ApplyProjectChanges(ParseCommandLine(changed), all);
    for (const TProjectOption& option : ProjectOptions()) {
        if (!option.Secret) {
            EXPECT_NE(option.Shown(plain), option.Shown(all)) << option.Name;
        }
    }
}

TEST(CliProjectCommands, ValuesAreCheckedWithUnitsAndRanges) {
    const struct {
        const char* Text;
        int Kilobytes; // -1: refused
    } sizes[] = {{"500", 500},    {"500K", 500},  {"10M", 10240},     {"10mb", 10240},
                 {"2G", 2097152}, {"1.5M", 1536}, {"0", 0},           {"2047G", 2146435072},
                 {"2048G", -1},   {"10T", -1},    {"M", -1},          {"", -1},
                 {"-1", -1},      {"1,5M", -1},   {"12345678901", -1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.Text);
        if (size.Kilobytes >= 0) {
            EXPECT_EQ(KilobytesValue("--max-file-size", size.Text), size.Kilobytes);
            EXPECT_EQ(KilobytesValue("--max-file-size", KilobytesText(size.Kilobytes)),
                      size.Kilobytes);
            continue;
        }
        try {
            KilobytesValue("--max-file-size", size.Text);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.Message, "--max-file-size takes a size in kilobytes, as 500, 10M or "
                                     "2G (at most 2047G), not \"" +
                                         std::string(size.Text) + "\"");
        }
    }
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"set", "/Projects/P", "--max-files", "-3"}, "--max-files takes a number from 0 to"},
        {{"set", "/Projects/P", "--max-files"}, "--max-files needs a value"},
        {{"set", "/Projects/P", "--no-max-files=3"}, "--no-max-files takes no value"},
        {{"set", "/Projects/P", "--css=yes"}, "--css takes no value"},
        {{"set", "/Projects/P", "--javascript", "run"},
         "--javascript takes one of ignore, interpret, remove, not \"run\""},
        {{"set", "/Projects/P", "--external=far"}, "--external takes a number"},
        {{"set", "/Projects/P", "--url", "ftp://h/"}, "only http:// and https://"},
        {{"set", "/Projects/P", "--exclude", ""}, "--exclude needs an extension"},
        {{"set", "/Projects/P", "--clients", "4"},
         "--clients is not an option of set, only of download and run"},
        {{"list", "--no-css"}, "--no-css is not an option of list"},
        {{"delete", "/Projects/P", "--template", "T"}, "--template is not an option of delete"},
        {{"rules", "/Projects/P", "--add", "x", "--remove", "1"}, "one of --add, --remove"},
        {{"new", "/Projects/P"}, "new needs a project path and a URL"},
        {{"move", "/Projects/P"}, "move needs the tree path of what to move and where to"},
        {{"show"}, "show needs one tree path"},
        {{"download", "http://h/", "--user", "u"}, "--user and --password go together"},
        {{"download", "http://h/", "-z"}, "unknown option -z"},
    };
    for (const auto& [arguments, message] : refused) {
        SCOPED_TRACE(arguments[0] + " " + arguments.back());
        try {
            ParseCommandLine(arguments);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_NE(error.Message.find(message), std::string::npos) << error.Message;
        }
    }
}

// Short forms in the manner of well-known tools, and a value optional where it is
// unambiguous: "--external 3" takes the number, "--external URL" leaves the URL alone.
TEST(CliProjectCommands, ReadsShortFormsAndOptionalValues) {
    const TCliOptions options =
        ParseCommandLine({"download", "http://h/", "-o", "/tmp/c", "-c8", "-l", "2", "-q", "-v"});
    TDownloadProject project;
    ApplyProjectChanges(options, project);
    EXPECT_EQ(project.Destination, "/tmp/c");
    EXPECT_EQ(options.Clients, 8);
    EXPECT_EQ(project.MaxLevelCount, 2);
    EXPECT_TRUE(options.Quiet);
    EXPECT_TRUE(options.Verbose);
    EXPECT_EQ(ParseCommandLine({"-V"}).Command, TCommand::Version);
    const TCliOptions together = ParseCommandLine({"run", "/Projects/P", "-qv"});
    EXPECT_TRUE(together.Quiet);
    EXPECT_TRUE(together.Verbose);

    for (const auto& [arguments, depth] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"new", "/Projects/P", "--external", "3", "http://h/"}, 3},
             {{"new", "/Projects/P", "--external=3", "http://h/"}, 3},
             {{"new", "/Projects/P", "--external", "http://h/"}, -1}}) {
        const TCliOptions parsed = ParseCommandLine(arguments);
        EXPECT_EQ(parsed.URL, "http://h/");
        TDownloadProject external;
        ApplyProjectChanges(parsed, external);
        EXPECT_TRUE(external.FollowExternalLinks);
        EXPECT_EQ(external.UseMaxExternalLevelCount ? external.MaxExternalLevelCount : -1, depth);
    }
}

TEST(CliProjectCommands, PasswordsComeFromAFileAndAreNeverShown) {
    test::TempHome home;
    const fs::path secret = home.WriteFile("secret", "s3cr3t word\nsecond line\n");
    std::string output;
    ASSERT_EQ(test::RunCli({"new", "/Projects/P", "http://h/", "--user", "ann", "--password-file",
                            secret.string()},
                           &output),
              0)
        << output;
    EXPECT_EQ(StoredProject("/Projects/P")->Password, "s3cr3t word");
    ASSERT_EQ(test::RunCli({"show", "/Projects/P"}, &output), 0);
    EXPECT_EQ(output.find("s3cr3t"), std::string::npos) << output;
    EXPECT_NE(output.find("--user ann"), std::string::npos) << output;
    EXPECT_THROW(ParseCommandLine(
                     {"set", "/Projects/P", "--password-file", (home.Path() / "missing").string()}),
                 TUsageError);
}

// The commands one after another on a real tree: what they print, the files they leave and
// the options stored; refusals leave everything as it was.
TEST(CliProjectCommands, WorkOnTheTreeAndItsFiles) {
    test::TempHome home;
    const fs::path projects = home.Path() / "Projects/Projects";
    std::string output;
    // As the program's main: a command that the tree or the files refuse gives 1 and why.
    const auto run = [&](std::vector<std::string> arguments) {
        try {
            return test::RunCli(arguments, &output);
        } catch (const Exception& error) {
            output = error.Message();
            return 1;
        }
    };

    ASSERT_EQ(run({"new", "/Templates/Small", "--max-files", "5", "--no-css"}), 0) << output;
    ASSERT_EQ(run({"new", "/Projects/Sites/Ex", "http://h.example/", "--template", "small",
                   "--max-level", "2"}),
              0)
        << output;
    EXPECT_EQ(output, "Project /Projects/Sites/Ex saved for http://h.example/\n");
    EXPECT_TRUE(fs::exists(projects / "Sites/Ex.prj"));
    auto stored = StoredProject("/Projects/Sites/Ex");
    EXPECT_EQ(stored->MaxFileCount, 5);
    EXPECT_FALSE(stored->ParseStyleSheets);
    EXPECT_EQ(stored->MaxLevelCount, 2);

    EXPECT_EQ(run({"new", "/Projects/Sites/EX", "http://other/"}), 1);
    EXPECT_EQ(output, "cannot make the project /Projects/Sites/EX: Entry with the same caption "
                      "already exists!");
    EXPECT_THROW(run({"new", "/Projects/X", "http://h/", "--template", "Big"}), TUsageError);

    ASSERT_EQ(run({"set", "/Projects/Sites/Ex", "--no-max-files", "--max-file-size", "10M"}), 0);
    stored = StoredProject("/Projects/Sites/Ex");
    EXPECT_FALSE(stored->UseMaxFileCount);
    EXPECT_EQ(stored->MaxFileSize, 10240);
    EXPECT_EQ(stored->MaxLevelCount, 2); // what set does not name stays

    ASSERT_EQ(run({"show", "/Projects/Sites/Ex"}), 0);
    EXPECT_EQ(output.rfind("Project /Projects/Sites/Ex\n  state:   never run\n", 0), 0u) << output;
    EXPECT_NE(output.find("\n  --max-file-size 10M\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\n  --no-max-files\n"), std::string::npos) << output;

    ASSERT_EQ(run({"mkdir", "/Projects/Old"}), 0);
    EXPECT_TRUE(fs::is_directory(projects / "Old"));
    EXPECT_EQ(run({"mkdir", "/Projects/old"}), 1);
    EXPECT_THROW(run({"mkdir", "/Projects/Nowhere/Deep"}), TUsageError);

    // Into a folder, then to a new name as mv does.
    ASSERT_EQ(run({"move", "/Projects/Sites/Ex", "/Projects/Old"}), 0) << output;
    ASSERT_EQ(run({"move", "/Projects/Old/Ex", "/Projects/Old/Renamed"}), 0) << output;
    EXPECT_TRUE(fs::exists(projects / "Old/Renamed.prj"));
    EXPECT_FALSE(fs::exists(projects / "Sites/Ex.prj"));
    EXPECT_THROW(run({"move", "/Projects/Old", "/Templates"}), TUsageError);

    ASSERT_EQ(run({"list"}), 0);
    EXPECT_NE(output.find("project  never run               /Projects/Old/Renamed\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("template                         /Templates/Small\n"), std::string::npos)
        << output;
    ASSERT_EQ(run({"list", "/Projects/Old", "--paths"}), 0);
    EXPECT_EQ(output, "/Projects/Old\n/Projects/Old/Renamed\n");

    // A project that a run holds is neither reset, moved nor deleted, nor its folder.
    {
        const TProjectLock running((projects / "Old/Renamed.prj").string());
        for (const auto& command : std::vector<std::vector<std::string>>{
                 {"reset", "/Projects/Old/Renamed"},
                 {"delete", "/Projects/Old/Renamed"},
                 {"delete", "/Projects/Old"},
                 {"move", "/Projects/Old/Renamed", "/Projects/Sites"}}) {
            EXPECT_EQ(run(command), 1) << command[0];
            EXPECT_NE(output.find("the project is running (process "), std::string::npos) << output;
        }
        EXPECT_TRUE(fs::exists(projects / "Old/Renamed.prj"));
    }
    EXPECT_THROW(run({"reset", "/Projects/Old"}), TUsageError);
    EXPECT_THROW(run({"show", "/Projects/Nothing"}), TUsageError);

    // A stand-in for a run's link data: reset forgets it.
    std::ofstream(projects / "Old/Renamed.dat") << "data";
    ASSERT_EQ(run({"reset", "/Projects/Old/Renamed"}), 0) << output;
    EXPECT_FALSE(fs::exists(projects / "Old/Renamed.dat"));

    ASSERT_EQ(run({"delete", "/Projects/Old"}), 0) << output;
    EXPECT_FALSE(fs::exists(projects / "Old"));
    EXPECT_EQ(StoredProject("/Projects/Old/Renamed"), nullptr);
    EXPECT_THROW(run({"delete", "/Projects"}), TUsageError);
}

// A plug-in's check mark for a project, by the name the plug-in gives itself; an unknown
// name leaves the project as it was.
TEST(CliProjectCommands, SwitchPlugInsOnAndOffForAProject) {
    test::PluginFolder folder;
    folder.Add(test::ExamplePlugin("DownloadHistory"));
    std::string output;
    ASSERT_EQ(test::RunCli({"new", "/Projects/P", "http://h/", "--no-plugin", "download history"},
                           &output),
              0)
        << output;
    ASSERT_EQ(test::RunCli({"show", "/Projects/P"}, &output), 0);
    EXPECT_NE(output.find("\n  --no-plugin 'Download History'\n"), std::string::npos) << output;

    const fs::path options = folder.home.Path() / "Projects/Projects/P.prj";
    const std::string before = test::TempHome::ReadFile(options);
    try {
        test::RunCli({"set", "/Projects/P", "--max-files", "3", "--plugin", "History"});
        ADD_FAILURE() << "accepted";
    } catch (const TUsageError& error) {
        EXPECT_EQ(error.Message, "there is no plug-in History in " + folder.dir.string() +
                                     " (there are Download History)");
    }
    EXPECT_EQ(test::TempHome::ReadFile(options), before);

    ASSERT_EQ(test::RunCli({"set", "/Projects/P", "--plugin", "DOWNLOAD HISTORY"}, &output), 0);
    ASSERT_EQ(test::RunCli({"show", "/Projects/P"}, &output), 0);
    EXPECT_NE(output.find("\n  --plugin 'Download History'\n"), std::string::npos) << output;
}

// The rules as text: added, printed by number, exported, removed and imported back to the
// same file byte for byte; a line that cannot be read names its column and changes nothing.
TEST(CliProjectCommands, EditTheFilterRulesAsText) {
    test::TempHome home;
    std::string output;
    ASSERT_EQ(test::RunCli({"new", "/Projects/P", "http://h/"}, &output), 0);
    ASSERT_EQ(test::RunCli({"rules", "/Projects/P"}, &output), 0);
    EXPECT_EQ(output, "/Projects/P has no filter rules\n");

    const std::string videos = "rule \"Skip big videos\": if size > 10000 KB and mime "
                               "\"video/*\" then exclude";
    ASSERT_EQ(test::RunCli({"rules", "/Projects/P", "--add", videos}, &output), 0);
    ASSERT_EQ(test::RunCli({"rules", "/Projects/P", "--add",
                            "rule \"Shop\": if url \"*://shop.example.com/*\" then exclude"},
                           &output),
              0);
    EXPECT_EQ(output.rfind("1  " + videos, 0), 0u) << output;
    EXPECT_NE(output.find("\n2  rule \"Shop\": "), std::string::npos) << output;
    const fs::path file = home.Path() / "Projects/Projects/P.prj.rules";
    const std::string saved = test::TempHome::ReadFile(file);

    try {
        test::RunCli({"rules", "/Projects/P", "--add", "rule \"X\": if nome \"*.gif\""});
        ADD_FAILURE() << "accepted";
    } catch (const TUsageError& error) {
        EXPECT_NE(error.Message.find("--add cannot read the rule: column "), std::string::npos)
            << error.Message;
    }
    EXPECT_THROW(test::RunCli({"rules", "/Projects/P", "--remove", "3"}), TUsageError);
    EXPECT_EQ(test::TempHome::ReadFile(file), saved);

    const fs::path text = home.Path() / "rules.txt";
    ASSERT_EQ(test::RunCli({"rules", "/Projects/P", "--export", text.string()}, &output), 0);
    ASSERT_EQ(test::RunCli({"rules", "/Projects/P", "--remove", "1"}, &output), 0);
    EXPECT_EQ(output.rfind("1  rule \"Shop\": ", 0), 0u) << output;
    ASSERT_EQ(test::RunCli({"rules", "/Projects/P", "--import", text.string()}, &output), 0);
    EXPECT_EQ(test::TempHome::ReadFile(file), saved);

    ASSERT_EQ(test::RunCli({"show", "/Projects/P"}, &output), 0);
    EXPECT_NE(output.find("\nfilter rules:\n  1  " + videos), std::string::npos) << output;

    // While a run holds the project its rules stay as they are.
    const TProjectLock running((home.Path() / "Projects/Projects/P.prj").string());
    EXPECT_THROW(test::RunCli({"rules", "/Projects/P", "--remove", "1"}), Exception);
    EXPECT_EQ(test::TempHome::ReadFile(file), saved);
}
