#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <vector>

using namespace glimar;

TEST(Shell, OpensThroughTheInstalledOpener) {
    std::vector<std::string> opened;
    SetShellOpener([&](const std::string& target) { opened.push_back(target); });
    ShellOpen("/tmp/site/index.html");
    ShellOpen("mailto:bugs@httpglimar.org");
    SetShellOpener(nullptr);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"/tmp/site/index.html", "mailto:bugs@httpglimar.org"}));
}
