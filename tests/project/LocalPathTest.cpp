/*
 * Checks that ConfinedLocalPath joins a destination, a server's host folder and a local file name,
 * all written with backslashes, into a slash path that never climbs above the destination. It also
 * checks that LinkLocalPath takes the destination from the link's project unless a destination is
 * passed in.
 */
#include "project/LocalPath.h"

#include "project/Types.h"

#include <gtest/gtest.h>

using namespace glimar;

TEST(LocalPath, StaysBelowTheDestinationWhateverTheServerSends) {
    struct Case {
        std::string hostDir, localFileName, expected;
    };
    // Each segment made only of dots turns into as many underscores as it has dots, so ".." cannot
    // climb out. A leading separator or a doubled one adds no empty segment, and dots inside a
    // longer name stay as they are.
    const Case cases[] = {
        {"www.host.com\\", "a\\b.html", "/dest/www.host.com/a/b.html"},
        {"www.host.com\\", "index.html", "/dest/www.host.com/index.html"},
        {"..\\", "x.html", "/dest/__/x.html"},
        {"www.host.com\\", "..\\..\\etc\\passwd", "/dest/www.host.com/__/__/etc/passwd"},
        {"www.host.com\\", "\\etc\\passwd", "/dest/www.host.com/etc/passwd"},
        {"www.host.com\\", "a/../../b", "/dest/www.host.com/a/__/__/b"},
        {"www.host.com\\", ".\\a\\.\\b", "/dest/www.host.com/_/a/_/b"},
        {"\\", "...\\x", "/dest/___/x"},
        {"h\\", "a\\\\b..c\\.d", "/dest/h/a/b..c/.d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostDir + c.localFileName);
        EXPECT_EQ(ConfinedLocalPath("/dest\\", c.hostDir, c.localFileName).string(), c.expected);
    }
}

TEST(LocalPath, LinksUseTheirProjectsDestination) {
    TDownloadProject project;
    project.DestinationPath = "/sites/mirror\\";
    TDownloadLink link(&project);
    link.SetServer("http://..:80/");
    link.LocalFileName = "..\\x";
    // The server's host ".." and the file's leading ".." each come out as "__". The default port
    // 80 adds nothing to the host folder.
    EXPECT_EQ(LinkLocalPath(link).string(), "/sites/mirror/__/__/x");
    EXPECT_EQ(LinkLocalPath("/other\\", link).string(), "/other/__/__/x");
}
