// "In Browser öffnen" from the main program's side: the address, and the local web server
// found running or started, with the built httpglimar-webserv in a temporary data home.
#include "app/LocalViewer.h"

#include "base/Exception.h"
#include "project/LocalView.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <array>
#include <csignal>
#include <gtest/gtest.h>

namespace glimar {
namespace {

namespace fs = std::filesystem;

TEST(LocalViewer, TheAddressIsTheTreePathEscapedOnTheLoopbackHost) {
    static constexpr std::array<std::tuple<const char*, int, const char*>, 4> cases = {{
        {"/Projects/Site", 8137, "http://127.0.0.1:8137/view/Projects/Site,/"},
        {"/Projects/My Site", 8138, "http://127.0.0.1:8138/view/Projects/My%20Site,/"},
        {"/Projects/News/Mein S\xC3\xBC\xC3\x9F", 8137,
         "http://127.0.0.1:8137/view/Projects/News/Mein%20S%C3%BC%C3%9F,/"},
        {"/Quick Projects/a,b #2", 9000,
         "http://127.0.0.1:9000/view/Quick%20Projects/a%2Cb%20%232,/"},
    }};
    for (const auto& [treePath, port, address] : cases)
        EXPECT_EQ(ViewAddress(treePath, port), address) << treePath;
}

// Ends the server a test started, and waits for it.
struct StartedServer {
    // 0 means no server was started.
    pid_t Pid;
    ~StartedServer() {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            // Waits for the server to end, so the next test does not find it running.
            EXPECT_TRUE(test::WaitForProcessEnd(Pid, std::chrono::seconds(20)));
        }
    }
};

TEST(LocalViewer, StartsTheServerOnceAndFindsItRunningAfterwards) {
    // A fresh data home, so no server is recorded as running before the test.
    test::TempHome home;
    EXPECT_TRUE(fs::exists(ViewerProgram())) << ViewerProgram();
    EXPECT_FALSE(TLocalViewer::RunningPort());

    TLocalViewer viewer;
    const std::string address = viewer.AddressFor("/Projects/My Site");
    // Taken right after the start, so a failing ASSERT below still ends the server.
    StartedServer started{viewer.StartedPid()};
    ASSERT_GT(viewer.StartedPid(), 0);
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
    // atoi stops at the '/' after the port digits.
    const int port = std::atoi(address.c_str() + prefix.size());
    EXPECT_EQ(address, ViewAddress("/Projects/My Site", port));
    // The address file holds the started server's port and pid.
    const auto written = ReadViewerAddress(ViewerAddressFile());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Port, port);
    EXPECT_EQ(written->Pid, viewer.StartedPid());
    EXPECT_TRUE(ViewerAnswers(*written, 5000));
    EXPECT_EQ(TLocalViewer::RunningPort(), port);

    // The next command finds it and starts none.
    TLocalViewer again;
    EXPECT_EQ(again.AddressFor("/Projects/Other"), ViewAddress("/Projects/Other", port));
    // StartedPid 0 shows the second viewer used the running server and started none.
    EXPECT_EQ(again.StartedPid(), 0);
}

TEST(LocalViewer, AServerThatCannotStartIsAFailureThatSaysWhy) {
    test::TempHome home;
    // A script that exits at once and writes its reason to stderr; that text becomes the reason in
    // the failure.
    const fs::path endsAtOnce = home.WriteFile(
        "ends-at-once", "#!/bin/sh\necho 'httpglimar-webserv: no port from 8137 to 8146 can be "
                        "used on 127.0.0.1' >&2\nexit 1\n");
    const fs::path silent = home.WriteFile("silent", "#!/bin/sh\nexec sleep 600\n");
    for (const fs::path& script : {endsAtOnce, silent})
        fs::permissions(script, fs::perms::owner_all);
    struct Case {
        fs::path Program;
        std::string Why;
    };
    const Case cases[] = {
        {home.Path() / "missing", "No such file or directory"},
        {endsAtOnce, "httpglimar-webserv: no port from 8137 to 8146 can be used on 127.0.0.1"},
        {silent, "it did not answer within 1 second"},
    };
    for (const Case& c : cases) {
        // The one-second limit bounds the wait for the silent script.
        TLocalViewer viewer(c.Program, std::chrono::seconds(1));
        try {
            viewer.AddressFor("/Projects/Site");
            ADD_FAILURE() << "no failure for " << c.Program;
        } catch (const Exception& error) {
            // The message is the fixed prefix, the program path, ": " and the reason. For a
            // missing program the reason is the system's error text.
            EXPECT_EQ(error.Message(),
                      "cannot start the local web server " + c.Program.string() + ": " + c.Why);
        }
        // After a failure the viewer records no started server.
        EXPECT_EQ(viewer.StartedPid(), 0);
    }
}

} // namespace
} // namespace glimar
