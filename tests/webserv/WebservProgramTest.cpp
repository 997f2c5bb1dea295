// httpglimar-webserv as the main program starts it: its port, its address file, a second
// start, and its end when idle or when its parent is gone.
#include "project/LocalView.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glimar {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::TempHome;

// Builds the server's path from the running test binary: two directories up from /proc/self/exe,
// then src/webserv/httpglimar-webserv, so a test at build/tests/T runs
// build/src/webserv/httpglimar-webserv; this relies on Linux's /proc.
fs::path Program() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "webserv" /
           "httpglimar-webserv";
}

// A socket that listens on a free port of 127.0.0.1 and never answers: another program.
struct OtherProgram {
    // SOCK_CLOEXEC closes this socket across exec, so a program the test starts does not inherit
    // the busy port.
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int Port = 0;
    OtherProgram() {
        int yes = 1;
        ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Leaving sin_port at zero lets the kernel choose a free port at bind; getsockname then
        // reads back which one it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(Fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length);
        // The kernel gives the port in network byte order; ntohs turns it into the number the
        // server is told to use.
        Port = ntohs(address.sin_port);
    }
    ~OtherProgram() { ::close(Fd); }
};

// The port after "serving on http://127.0.0.1:", or 0.
int ServedPort(const std::string& output) {
    const std::string marker = "serving on http://127.0.0.1:";
    const size_t at = output.find(marker);
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + marker.size());
}

TEST(WebservProgram, TakesTheNextPortWhenItsPortIsInUseAndSaysWhereItListens) {
    TempHome home;
    OtherProgram other;
    // The server is asked for a port that the OtherProgram socket already holds, so it must move
    // on to a higher port.
    ChildProcess server(Program(), {"--port", std::to_string(other.Port)}, home.Path() / "err");
    ASSERT_TRUE(server.WaitForOutput("\n")) << server.Output() << server.Errors();
    const int port = ServedPort(server.Output());
    EXPECT_GT(port, other.Port) << server.Output();
    // The server may only search the nine ports above the one it was given.
    EXPECT_LE(port, other.Port + 9);
    EXPECT_NE(server.Errors().find("httpglimar-webserv: port " + std::to_string(other.Port) +
                                   " is in use by another program\n"),
              std::string::npos)
        << server.Errors();
    // The address file must name the port actually served and this server's own pid, not the
    // requested port.
    const auto address = ReadViewerAddress(ViewerAddressFile());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->Port, port);
    EXPECT_EQ(address->Pid, server.Pid());
    EXPECT_TRUE(ViewerAnswers(*address, 5000));

    // A second start finds the first and leaves it serving.
    ChildProcess second(Program(), {"--port", std::to_string(other.Port)}, home.Path() / "err2");
    // The second start must exit by itself with status 0 and not take over or stop the first
    // server, which still answers afterwards.
    ASSERT_TRUE(second.WaitForEnd());
    EXPECT_EQ(second.ExitStatus(), 0) << second.Errors();
    EXPECT_EQ(second.Output(),
              "httpglimar-webserv: already running at http://127.0.0.1:" + std::to_string(port) +
                  "/ (process " + std::to_string(server.Pid()) + ")\n");
    EXPECT_TRUE(ViewerAnswers(*address, 5000));

    // Asked to stop, it ends and takes its address with it.
    ::kill(server.Pid(), SIGTERM);
    // After SIGTERM the server must still exit with status 0 and remove the address file it wrote.
    ASSERT_TRUE(server.WaitForEnd());
    EXPECT_EQ(server.ExitStatus(), 0);
    EXPECT_NE(server.Output().find("stopped: it was asked to stop"), std::string::npos)
        << server.Output();
    EXPECT_FALSE(fs::exists(ViewerAddressFile()));
}

TEST(WebservProgram, AnAddressFileOfAServerThatIsGoneIsReplaced) {
    TempHome home;
    OtherProgram other; // answers nothing, so the file's server is not ours
    // The file points at a socket that never answers, so the new server has to treat it as stale
    // and overwrite it with its own port and pid.
    WriteViewerAddress(ViewerAddressFile(), {other.Port, 999999});
    ChildProcess server(Program(), {"--port", std::to_string(other.Port)}, home.Path() / "err");
    ASSERT_TRUE(server.WaitForOutput("\n")) << server.Errors();
    const int port = ServedPort(server.Output());
    ASSERT_GT(port, 0) << server.Output();
    const auto address = ReadViewerAddress(ViewerAddressFile());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->Port, port);
    EXPECT_EQ(address->Pid, server.Pid());
}

TEST(WebservProgram, EndsAfterTheIdleTime) {
    TempHome home;
    OtherProgram other;
    // The port one above the busy socket is requested, and with an idle time of one second the
    // server should stop without receiving any request.
    ChildProcess server(Program(), {"--port", std::to_string(other.Port + 1), "--idle", "1"},
                        home.Path() / "err");
    ASSERT_TRUE(server.WaitForOutput("\n")) << server.Errors();
    ASSERT_TRUE(server.WaitForEnd()) << server.Output();
    EXPECT_EQ(server.ExitStatus(), 0);
    EXPECT_NE(server.Output().find("stopped: no request came for 1 second\n"), std::string::npos)
        << server.Output();
    EXPECT_FALSE(fs::exists(ViewerAddressFile()));
}

TEST(WebservProgram, EndsWhenItsParentIsGone) {
    TempHome home;
    OtherProgram other;
    // A long sleeping process whose pid is passed as --parent; killing it must make the server
    // end.
    ChildProcess parent("sleep", {"600"}, home.Path() / "parent-err");
    ASSERT_GT(parent.Pid(), 0);
    ChildProcess server(
        Program(),
        {"--port", std::to_string(other.Port + 1), "--parent", std::to_string(parent.Pid())},
        home.Path() / "err");
    ASSERT_TRUE(server.WaitForOutput("\n")) << server.Errors();
    EXPECT_TRUE(ViewerAnswers({ServedPort(server.Output()), server.Pid()}, 5000));
    ::kill(parent.Pid(), SIGKILL);
    // Waiting for the parent first ensures it has fully ended before the server's own exit is
    // awaited.
    ASSERT_TRUE(parent.WaitForEnd());
    ASSERT_TRUE(server.WaitForEnd()) << server.Output();
    EXPECT_EQ(server.ExitStatus(), 0);
    EXPECT_NE(server.Output().find("stopped: its parent process has ended\n"), std::string::npos)
        << server.Output();
    EXPECT_FALSE(fs::exists(ViewerAddressFile()));
}

TEST(WebservProgram, UsageErrorsNameTheirCause) {
    TempHome home;
    struct Case {
        std::vector<std::string> Arguments;
        const char* Line;
    };
    const Case cases[] = {
        {{"--colour"}, "httpglimar-webserv: unknown option --colour\n"},
        {{"--port"}, "httpglimar-webserv: --port needs a value\n"},
        {{"--port", "70000"}, "httpglimar-webserv: bad value for --port: 70000\n"},
        {{"--idle", "soon"}, "httpglimar-webserv: bad value for --idle: soon\n"},
    };
    for (const Case& c : cases) {
        // Each case reuses the same error file path; every case must end with status 2.
        ChildProcess program(Program(), c.Arguments, home.Path() / "err");
        ASSERT_TRUE(program.WaitForEnd());
        EXPECT_EQ(program.ExitStatus(), 2);
        // rfind at position 0 checks that the error output starts with the expected line, so any
        // text printed after it does not fail the test.
        EXPECT_EQ(program.Errors().rfind(c.Line, 0), 0u) << program.Errors();
        // A usage error must end the program before any address file is written.
        EXPECT_FALSE(fs::exists(ViewerAddressFile()));
    }
}

} // namespace
} // namespace glimar
