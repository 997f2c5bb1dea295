#include "cli/CliOptions.h"

#include <gtest/gtest.h>

using namespace glimar::cli;

namespace {

TCliOptions Parse(std::vector<std::string> arguments) {
    return ParseCommandLine(arguments);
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
    EXPECT_EQ(options.Destination, "/tmp/x");
    EXPECT_EQ(options.Mode, 1);
    EXPECT_EQ(options.Scope, 2);
    EXPECT_EQ(options.Clients, 8);
    EXPECT_EQ(options.MaxLevel, 3);
    EXPECT_EQ(options.MaxFiles, 100);
    EXPECT_EQ(options.Excludes, (std::vector<std::string>{"zip", ".exe"}));
    EXPECT_TRUE(options.External);
    EXPECT_EQ(options.ExternalDepth, 2);
    EXPECT_EQ(options.User, "u");
    EXPECT_EQ(options.Password, "p");
    EXPECT_EQ(options.ProxyHost, "proxy.lan");
    EXPECT_EQ(options.ProxyPort, "3128");
    EXPECT_EQ(options.TimeoutSeconds, 30);
    EXPECT_EQ(options.Tries, 5);
    EXPECT_EQ(options.SelectMask, "*.gif");
    EXPECT_TRUE(options.Quiet);

    const TCliOptions run = Parse({"run", "/Projects/News/Daily", "--external"});
    EXPECT_EQ(run.Command, TCommand::Run);
    EXPECT_TRUE(run.External);
    EXPECT_FALSE(run.ExternalDepth.has_value());
}

TEST(CliOptions, RefusesWhatCannotBeUsed) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"download"},
        {"fetch", "http://h/"},
        {"download", "http://h/", "extra"},
        {"download", "http://h/", "--clients", "0"},
        {"download", "http://h/", "--clients", "33"},
        {"download", "http://h/", "--clients", "many"},
        {"download", "http://h/", "--mode", "fast"},
        {"download", "http://h/", "--proxy", "nohost"},
        {"download", "http://h/", "--proxy", "h:70000"},
        {"download", "http://h/", "--user", "u"},
        {"download", "http://h/", "--dest"},
        {"download", "http://h/", "--colour"},
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const auto& argument : arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        EXPECT_THROW(Parse(arguments), TUsageError);
    }
}
