// The help commands open the help pages that ship with the program.
#include "ControllerFixture.h"
#include "platform/Shell.h"

namespace glimar::app {
namespace {

using HelpTest = ControllerFixture;

TEST_F(HelpTest, HelpOpensTheContentsPageThatShipsWithTheProgram) {
    Make();
    std::vector<std::string> opened;
    SetShellOpener([&](const std::string& target) { opened.push_back(target); });
    controller->OpenHelp();
    SetShellOpener({});
    ASSERT_EQ(opened.size(), 1u) << (dialogs.Asked.empty() ? "" : dialogs.Asked.back());
    EXPECT_TRUE(dialogs.Asked.empty()) << dialogs.Asked.front();
    const fs::path contents = opened[0];
    EXPECT_EQ(contents.filename(), "index.htm");
    EXPECT_EQ(contents.parent_path().filename(), "help");
    EXPECT_TRUE(fs::is_regular_file(contents)) << contents;
    // "Problems ?" opens the same contents, whose first entry leads to the problems page.
    EXPECT_TRUE(fs::is_regular_file(contents.parent_path() / "problems.htm"));
}

} // namespace
} // namespace glimar::app
