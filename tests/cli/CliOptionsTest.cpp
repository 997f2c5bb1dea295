#include "cli/CliOptions.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace glimar::cli;

namespace {

TCliOptions Parse(std::vector<std::string> arguments) {
    return ParseCommandLine(arguments);
}

// A fresh project with the command line's project options applied.
std::unique_ptr<glimar::TDownloadProject> Applied(const TCliOptions& options) {
    auto project = std::make_unique<glimar::TDownloadProject>();
    ApplyProjectChanges(options, *project);
    return project;
}

} // namespace

TEST(CliOptions, ReadsEveryOption) {
    const TCliOptions options = Parse({"download",
                                       "http://h/",
                                       "--dest",
                                       "/tmp/x",
                                       "--mode",
                                       "mirror",
                                       "--scope=domain",
                                       "--clients",
                                       "8",
                                       "--max-level",
                                       "3",
                                       "--max-files",
                                       "100",
                                       "--exclude",
                                       "zip",
                                       "--exclude",
                                       ".exe",
                                       "--external=2",
                                       "--user",
                                       "u",
                                       "--password",
                                       "p",
                                       "--proxy",
                                       "proxy.lan:3128",
                                       "--timeout",
                                       "30",
                                       "--tries",
                                       "5",
                                       "--select",
                                       "*.gif",
                                       "--quiet"});
    EXPECT_EQ(options.Command, TCommand::Download);
    EXPECT_EQ(options.Target, "http://h/");
    const auto project = Applied(options);
    EXPECT_EQ(project->Destination, "/tmp/x");
    EXPECT_EQ(project->ProjectMode, 1);
    EXPECT_EQ(project->Scope, 2);
    EXPECT_EQ(options.Clients, 8);
    EXPECT_TRUE(project->UseMaxLevelCount);
    EXPECT_EQ(project->MaxLevelCount, 3);
    EXPECT_TRUE(project->UseMaxFileCount);
    EXPECT_EQ(project->MaxFileCount, 100);
    EXPECT_EQ(project->ExcludeList, (std::vector<std::string>{"zip", ".exe"}));
    EXPECT_TRUE(project->FollowExternalLinks);
    EXPECT_TRUE(project->UseMaxExternalLevelCount);
    EXPECT_EQ(project->MaxExternalLevelCount, 2);
    EXPECT_TRUE(project->UseAuthentication);
    EXPECT_EQ(project->UserName, "u");
    EXPECT_EQ(project->Password, "p");
    EXPECT_EQ(options.ProxyHost, "proxy.lan");
    EXPECT_EQ(options.ProxyPort, "3128");
    EXPECT_EQ(options.TimeoutSeconds, 30);
    EXPECT_EQ(options.Tries, 5);
    EXPECT_EQ(options.SelectMask, "*.gif");
    EXPECT_TRUE(options.Quiet);

    const TCliOptions run = Parse({"run", "/Projects/News/Daily", "--external"});
    EXPECT_EQ(run.Command, TCommand::Run);
    EXPECT_TRUE(Applied(run)->FollowExternalLinks);
    EXPECT_FALSE(Applied(run)->UseMaxExternalLevelCount);

    // A proxy's login goes with its host; the run's settings move it to the login fields.
    const TCliOptions proxied =
        Parse({"download", "http://h/", "--proxy", "ann:p:w@proxy.lan:3128"});
    EXPECT_EQ(proxied.ProxyHost, "ann:p:w@proxy.lan");
    EXPECT_EQ(proxied.ProxyPort, "3128");

    // An IPv6 proxy keeps its brackets; its port is what follows them.
    const TCliOptions v6 = Parse({"download", "http://h/", "--proxy", "[::1]:3128"});
    EXPECT_EQ(v6.ProxyHost, "[::1]");
    EXPECT_EQ(v6.ProxyPort, "3128");
}

TEST(CliOptions, RefusesWhatCannotBeUsedAndSaysWhy) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message; // a part of the error
    };
    const Case cases[] = {
        {{}, "a command and its URL or project are needed"},
        {{"download"}, "a command and its URL or project are needed"},
        {{"fetch", "http://h/"}, "unknown command fetch"},
        {{"download", "http://h/", "extra"}, "a command and its URL"},
        {{"download", "http://h/", "--clients", "0"}, "--clients takes a number from 1 to 32"},
        {{"download", "http://h/", "--clients", "33"}, "not \"33\""},
        {{"download", "http://h/", "--clients", "many"}, "not \"many\""},
        {{"download", "http://h/", "--mode", "fast"}, "--mode takes one of"},
        {{"download", "http://h/", "--proxy", "nohost"}, "--proxy takes [USER:PASSWORD@]HOST:PORT"},
        {{"download", "http://h/", "--proxy", "h:70000"}, "--proxy takes a number"},
        // A proxy's login stays out of the message.
        {{"download", "http://h/", "--proxy", "ann:pw@nohost"},
         "--proxy takes [USER:PASSWORD@]HOST:PORT, not \"ann:***@nohost\""},
        {{"download", "http://h/", "--proxy", "ann:pw@h:x"}, "not \"x\""},
        {{"download", "http://h/", "--user", "u"}, "--user and --password go together"},
        {{"download", "http://h/", "--dest"}, "--dest needs a value"},
        {{"download", "http://h/", "--colour"}, "unknown option --colour"},
        {{"download", "http://h/", "--colour=red"}, "unknown option --colour"},
        {{"download", "http://h/", "-x"}, "unknown option -x"},
        // Start addresses are checked before any project is made.
        {{"download", ""}, "cannot download \"\": no address was given"},
        {{"download", "http://"}, "the address names no server"},
        {{"download", "http:///docs/"}, "the address names no server"},
        {{"download", "http://[::1"}, "lacks its closing \"]\""},
        {{"download", "http://[]/"}, "the address names no server"},
        {{"download", "http://[1::2::3]/"}, "the server address \"[1::2::3]\" is not a valid"},
        {{"download", "http://[example.org]/"}, "\"[example.org]\" is not a valid IPv6 address"},
        {{"download", "http://h/", "--proxy", "[::1]"},
         "--proxy takes [USER:PASSWORD@]HOST:PORT, not \"[::1]\""},
        {{"download", "ftp://x"},
         "only http:// and https:// addresses can be downloaded, not ftp://"},
        {{"download", "javascript:alert(1)"}, "not javascript:"},
        {{"download", "mailto:me@example.org"}, "not mailto:"},
        {{"download", "not a url"}, "an address has no blanks"},
        {{"download", "http://ex ample.org/"}, "an address has no blanks"},
        {{"download", "http://h\x01/"}, "control characters"},
        {{"download", "http://h:0/"}, "the port \"0\" is not a number from 1 to 65535"},
        {{"download", "http://h:99999/"}, "the port \"99999\""},
        {{"download", "http://h:/"}, "the port \"\""},
        {{"download", "http://h:8x/"}, "the port \"8x\""},
        {{"download", "http://a<b>/"}, "the server name \"a<b>\" is not valid"},
        {{"create", "/Projects/Site"}, "create needs a project path and a URL"},
        {{"create", "Projects/Site", "http://h/"}, "must name a project"},
        {{"create", "/Projects/Site/", "http://h/"}, "must name a project"},
        {{"create", "/Projects/Site", "ftp://h/"}, "only http:// and https:// addresses"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& argument : c.arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        try {
            Parse(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_NE(error.Message.find(c.message), std::string::npos) << error.Message;
        }
    }
}

TEST(CliOptions, ReadsTheRobotsAndPauseSwitches) {
    EXPECT_TRUE(Parse({"download", "http://h/"}).ProjectChanges.empty());
    EXPECT_FALSE(Applied(Parse({"download", "http://h/", "--no-robots"}))->HonourRobots);
    const struct {
        const char* text;
        int ms;
    } waits[] = {{"2", 2000}, {"0.5", 500},  {".25", 250},         {"1.", 1000},
                 {"0", 0},    {"0.0004", 0}, {"86400", 86'400'000}};
    for (const auto& w : waits)
        EXPECT_EQ(Applied(Parse({"download", "http://h/", "--wait", w.text}))->RequestWait, w.ms)
            << w.text;
    EXPECT_EQ(Applied(Parse({"run", "/Projects/P", "--wait=1.5"}))->RequestWait, 1500);
    for (const char* bad : {"", ".", "-1", "abc", "1.2.3", "1e3", "86401", "86400.5", "999999"}) {
        try {
            Parse({"download", "http://h/", "--wait", bad});
            ADD_FAILURE() << "accepted " << bad;
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.Message, std::string("--wait takes seconds from 0 to 86400 (such as 2 "
                                                 "or 0.5), not \"") +
                                         bad + "\"");
        }
    }
}

TEST(CliOptions, TakesStartAddressesWithOrWithoutSchemeAndDropsTheFragment) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/", "http://h/"},
        {"HTTP://H:8080/a?b=1", "HTTP://H:8080/a?b=1"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://user:pw@h/", "http://user:pw@h/"},
        {"example.org", "example.org"},
        {"localhost:8080/docs/", "localhost:8080/docs/"},
        {"http://h/page.html#part", "http://h/page.html"},
        {"http://h/#top", "http://h/"},
    };
    for (const auto& [typed, target] : cases)
        EXPECT_EQ(Parse({"download", typed}).Target, target) << typed;
    // A project path is no address.
    EXPECT_EQ(Parse({"run", "/Projects/a#b"}).Target, "/Projects/a#b");
}

TEST(CliOptions, HelpAndVersionWinOverEverythingElse) {
    const std::pair<std::vector<std::string>, TCommand> cases[] = {
        {{"--help"}, TCommand::Help},
        {{"-h"}, TCommand::Help},
        {{"download", "ftp://x", "-h", "--colour"}, TCommand::Help},
        {{"--version"}, TCommand::Version},
        {{"run", "--version"}, TCommand::Version},
    };
    for (const auto& [arguments, command] : cases)
        EXPECT_EQ(Parse(arguments).Command, command) << arguments.front();
    // A value that looks like the option is still the value.
    EXPECT_EQ(Applied(Parse({"download", "http://h/", "--dest", "-h"}))->Destination,
              (std::filesystem::current_path() / "-h").string());
}

TEST(CliOptions, ReadsTheCookiesRateAndUserAgentSwitches) {
    const TCliOptions options =
        Parse({"download", "http://h/", "--cookies", "some/../cookies.txt", "--update-cookies",
               "--limit-rate", "200k", "--user-agent", "Mozilla/5.0 (test)"});
    const auto project = Applied(options);
    EXPECT_EQ(project->CookiesFile, (std::filesystem::current_path() / "cookies.txt").string());
    EXPECT_TRUE(project->UpdateCookies);
    EXPECT_EQ(project->RateLimit, 200 * 1024);
    EXPECT_EQ(options.UserAgent, "Mozilla/5.0 (test)");
    const TCliOptions plain = Parse({"download", "http://h/", "--cookies=/abs/c.txt"});
    EXPECT_EQ(Applied(plain)->CookiesFile, "/abs/c.txt");
    EXPECT_EQ(plain.ProjectChanges.size(), 1u);
    EXPECT_FALSE(plain.UserAgent.has_value());

    struct Case {
        const char* text;
        int expected; // -1: refused
    };
    const Case cases[] = {
        {"512", 512},        {"0", 0},          {"200k", 204800}, {"200K", 204800},
        {"1.5M", 1572864},   {"1.5m", 1572864}, {"0.5k", 512},    {"2047M", 2146435072},
        {"2048M", -1},       {"", -1},          {"k", -1},        {"fast", -1},
        {"-1", -1},          {"1.", -1},        {".5k", -1},      {"1.5G", -1},
        {"12345678901", -1}, {"1,5M", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.expected >= 0) {
            EXPECT_EQ(RateValue("--limit-rate", c.text), c.expected);
            continue;
        }
        try {
            RateValue("--limit-rate", c.text);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.Message, std::string("--limit-rate takes bytes per second, as 200k "
                                                 "or 1.5M, not \"") +
                                         c.text + "\"");
        }
    }
    EXPECT_THROW(Parse({"download", "http://h/", "--cookies", ""}), TUsageError);
    EXPECT_THROW(Parse({"download", "http://h/", "--user-agent", "a\r\nX-Evil: 1"}), TUsageError);
    EXPECT_THROW(Parse({"download", "http://h/", "--limit-rate"}), TUsageError);
}

TEST(CliOptions, ReadsTheCertificateSwitches) {
    EXPECT_TRUE(Parse({"download", "http://h/"}).ProjectChanges.empty());

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("glimar-ca-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "ca.pem";
    std::ofstream(file) << "-----BEGIN CERTIFICATE-----\n";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const TCliOptions options =
        Parse({"create", "/Projects/P", "http://h/", "--no-check-certificate", "--ca-certificate",
               "sub/../ca.pem"});
    std::filesystem::current_path(previous);
    EXPECT_FALSE(Applied(options)->CheckCertificates);
    EXPECT_EQ(Applied(options)->CaCertificateFile, file.string());
    EXPECT_EQ(Applied(Parse({"download", "http://h/", "--ca-certificate=" + file.string()}))
                  ->CaCertificateFile,
              file.string());

    // A file that is not there, a folder, or nothing: refused, naming the file and why.
    struct Case {
        std::string value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {(folder / "missing.pem").string(), "--ca-certificate cannot use " +
                                                (folder / "missing.pem").string() +
                                                ": there is no such file"},
        {folder.string(),
         "--ca-certificate cannot use " + folder.string() + ": it is a folder, not a file"},
        {"", "--ca-certificate needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            Parse({"download", "http://h/", "--ca-certificate", c.value});
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.Message, c.message);
        }
    }
    // A file without read permission (root reads everything, so only checked for others).
    std::filesystem::permissions(file, std::filesystem::perms::none);
    if (::geteuid() != 0) {
        try {
            Parse({"download", "http://h/", "--ca-certificate", file.string()});
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.Message, "--ca-certificate cannot use " + file.string() +
                                         ": it cannot be read (no permission)");
        }
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    EXPECT_THROW(Parse({"download", "http://h/", "--ca-certificate"}), TUsageError);
    std::filesystem::remove_all(folder);
}
