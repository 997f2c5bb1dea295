/*
 * Checks that ShellOpen goes through a replaceable opener, and that it reports failure when the
 * default opener cannot be started.
 */
#include "platform/Shell.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

using namespace glimar;

TEST(Shell, OpensThroughTheInstalledOpener) {
    std::vector<std::string> opened;
    SetShellOpener([&](const std::string& target) { opened.push_back(target); });
    ShellOpen("/tmp/site/index.html");
    ShellOpen("mailto:bugs@httpglimar.org");
    // Passing nullptr puts the default opener back, so later tests are unaffected.
    SetShellOpener(nullptr);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"/tmp/site/index.html", "mailto:bugs@httpglimar.org"}));
}

TEST(Shell, SaysWhenNothingCanOpenATarget) {
    // A search path without xdg-open: the default opener cannot start.
    const char* saved = std::getenv("PATH");
    const std::string previous = saved ? saved : "";
    setenv("PATH", "/nonexistent-folder-for-this-test", 1);
    const bool opened = ShellOpen("http://127.0.0.1:1/");
    // PATH is restored before the check, so a failed expectation cannot leave it changed.
    setenv("PATH", previous.c_str(), 1);
    EXPECT_FALSE(opened);
}
