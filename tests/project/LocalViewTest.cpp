// The address of a project's copy, and the file in which the local web server says where
// it listens.
#include "project/LocalView.h"

#include "base/Exception.h"
#include "support/TempHome.h"

#include <array>
#include <gtest/gtest.h>

namespace glimar {
namespace {

TEST(LocalView, ViewPathEscapesTheTreePathAsTheProgramEscapesURLs) {
    // Spaces, "#", "," and the UTF-8 bytes of non-ASCII letters are escaped as upper-case hex,
    // while "/", "_" and "." stay. A comma in a name must become %2C because the unescaped ",/"
    // marks the end of the tree path.
    static constexpr std::array<std::pair<const char*, const char*>, 6> cases = {{
        {"/Projects/Site", "/view/Projects/Site,/"},
        {"/Projects/My Site", "/view/Projects/My%20Site,/"},
        {"/Projects/Web/Mein S\xC3\xBC\xC3\x9F", "/view/Projects/Web/Mein%20S%C3%BC%C3%9F,/"},
        {"/Quick Projects/http___127.0.0.1_8080_",
         "/view/Quick%20Projects/http___127.0.0.1_8080_,/"},
        {"/Projects/a,b", "/view/Projects/a%2Cb,/"},
        {"/Projects/No #1", "/view/Projects/No%20%231,/"},
    }};
    for (const auto& [treePath, path] : cases)
        EXPECT_EQ(ViewPath(treePath), path) << treePath;
}

TEST(LocalView, TheAddressFileNamesPortAndProcessAndIsReplacedWhole) {
    test::TempHome home;
    // The file sits directly in the home that TempHome sets up. Before anything is written,
    // reading it gives an empty result.
    const auto file = ViewerAddressFile();
    EXPECT_EQ(file, home.Path() / "webserv.address");
    EXPECT_FALSE(ReadViewerAddress(file));
    WriteViewerAddress(file, {8138, 4242});
    // Two lines: the loopback URL with the port and a closing slash, then the process id.
    EXPECT_EQ(test::TempHome::ReadFile(file), "http://127.0.0.1:8138/\n4242\n");
    // The second write must replace the first whole, and the directory count below shows that no
    // temporary file is left behind.
    WriteViewerAddress(file, {8137, 77});
    const auto read = ReadViewerAddress(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Port, 8137);
    EXPECT_EQ(read->Pid, 77);
    // Nothing is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(LocalView, AnAddressFileOfAnotherFormIsNotTaken) {
    test::TempHome home;
    for (const char* content :
         {"", "http://127.0.0.1:8137/\n", "http://127.0.0.1:8137/\nabc\n",
          "http://localhost:8137/\n12\n", "http://127.0.0.1:99999/\n12\n",
          "http://127.0.0.1:/\n12\n", "http://127.0.0.1:8137\n12\n", "http://127.0.0.1:0/\n12\n",
          "http://127.0.0.1:-5/\n12\n", "http://127.0.0.1:8137/\n0\n"}) {
        const auto file = home.WriteFile("webserv.address", content);
        EXPECT_FALSE(ReadViewerAddress(file)) << content;
    }
}

TEST(LocalView, AnUnwritableAddressFileIsAFailureThatNamesIt) {
    test::TempHome home;
    // The parent folder does not exist, so the write fails, and the message must name that folder.
    const auto file = home.Path() / "missing" / "webserv.address";
    try {
        WriteViewerAddress(file, {8137, 1});
        FAIL() << "no failure";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find("cannot write " + (home.Path() / "missing").string()),
                  std::string::npos)
            << error.Message();
    }
}

} // namespace
} // namespace glimar
