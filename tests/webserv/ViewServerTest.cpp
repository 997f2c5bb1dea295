// The local web server in this process: copies made by real runs into a temporary data
// home, fetched through real sockets on 127.0.0.1.
#include "webserv/ViewServer.h"

#include "cli/CliRun.h"
#include "platform/IniFile.h"
#include "services/ProgramSettings.h"
#include "support/CliInProcess.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace glimar::webserv {
namespace {

namespace fs = std::filesystem;

// A port that was free a moment ago; the server tries the next ones if it is taken since.
int SomeFreePort() {
    // Binds with port 0, since address is zeroed, so the system picks a free port. The port is
    // read back with getsockname, and closing the socket frees it again. No call's result is
    // checked.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // sin_port is in network byte order; ntohs turns it into the plain number.
    return ntohs(address.sin_port);
}

// An answer as Get parsed it. Header names are kept as sent and looked up exactly, so
// "content-type" would not find "Content-Type". A header given twice keeps its last value, and a
// missing one reads as the empty text.
struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string get_header_value(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

// Each test gets a fresh data home, a static site whose pages link to one another, and a view
// server running on its own thread. TearDown must stop the server before joining the thread: a
// std::thread still joinable when the fixture is destroyed ends the program.
struct ViewServer : ::testing::Test {
    test::TempHome home;
    test::StaticSite site;
    std::unique_ptr<TViewServer> server;
    std::thread running;
    int port = 0;

    void SetUp() override {
        // The index links docs/a.html and i.gif, and docs/a.html links s.css and app.js, so a run
        // from "/" reaches all five files.
        site.Add("/", {.Body = "<a href=\"docs/a.html\">a</a><img src=\"i.gif\">"});
        site.Add("/docs/a.html", {.Body = "<link rel=\"stylesheet\" href=\"s.css\">"
                                          "<script src=\"app.js\"></script><p>a</p>"});
        site.Add("/docs/s.css", {.ContentType = "text/css", .Body = "p { color: red }"});
        site.Add("/docs/app.js", {.ContentType = "application/javascript", .Body = "var a = 1;"});
        site.Add("/i.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
        // Bind returns the port the server really took, which may lie past FirstPort if that one
        // was taken meanwhile. Get connects to this port.
        server = std::make_unique<TViewServer>(TViewServerOptions{.FirstPort = SomeFreePort()});
        port = server->Bind();
        // Run blocks until Stop, so it runs on its own thread while the test body calls Get.
        running = std::thread([this] { server->Run(); });
    }
    void TearDown() override {
        server->Stop();
        running.join();
    }

    // Makes the project at treePath for the site and runs it, as "httpglimar-cli" does.
    void Download(const std::string& treePath, const std::string& url,
                  std::optional<fs::path> destination) {
        std::vector<std::string> create = {"create", treePath, url};
        // Without a destination the run puts the copy in the settings' default download folder.
        if (destination) create.insert(create.end(), {"--dest", destination->string()});
        // A failed ASSERT here returns only from Download; the calling test goes on, so its later
        // checks fail as well.
        ASSERT_EQ(Cli(create), 0);
        ASSERT_EQ(Cli({"run", treePath, "--clients", "2"}), 0);
    }
    int Cli(const std::vector<std::string>& arguments) { return test::RunCli(arguments); }
    // The target is sent exactly as written, escapes and all, and the answer read as it
    // came: a client library would tidy both.
    std::optional<Answer> Get(const std::string& target) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A 20 second receive limit makes recv give up on a server that never answers, so Get
        // returns rather than hangs.
        timeval limit{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        std::string raw;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // HTTP/1.0 without keep-alive lets the server close after its answer, and that close
            // ends the recv loop below.
            const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            // A short send counts as failure: raw stays empty and Get returns nothing.
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size())) {
                char buffer[4096];
                for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    raw.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(fd);
        const size_t headEnd = raw.find("\r\n\r\n");
        // Anything that does not start with "HTTP/1." or lacks the blank line after the head
        // counts as no answer at all.
        if (raw.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return std::nullopt;
        Answer answer;
        // The status follows the 9 characters of "HTTP/1.0 ", so "HTTP/1.0 302 Found" gives 302.
        answer.status = std::atoi(raw.c_str() + 9);
        answer.body = raw.substr(headEnd + 4);
        std::istringstream head(raw.substr(0, headEnd));
        std::string line;
        // Skips the status line, which has been read already.
        std::getline(head, line);
        while (std::getline(head, line)) {
            // getline splits at "\n" only, so the "\r" of each header line is cut here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only a colon followed by a space splits a header; a line without one is dropped.
            const size_t colon = line.find(": ");
            if (colon != std::string::npos)
                answer.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return answer;
    }
};

TEST_F(ViewServer, ServesTheCopyOfARunWithItsContentTypes) {
    // The copy is made by a real run, so these files are what the download wrote, not the site's
    // pages fetched directly.
    Download("/Projects/Web/My Site", site.Root(), home.Path() / "copy");
    struct Case {
        const char* Path;
        const char* Type;
        const char* Body;
    };
    // app.js came from the site as application/javascript but is expected as text/javascript: the
    // server types the copy's files by extension, not by what the site sent.
    const Case cases[] = {
        {"127.0.0.1/index.html", "text/html", "<a href=\"docs/a.html\">a</a><img src=\"i.gif\">"},
        {"127.0.0.1/docs/a.html", "text/html",
         "<link rel=\"stylesheet\" href=\"s.css\"><script src=\"app.js\"></script><p>a</p>"},
        {"127.0.0.1/docs/s.css", "text/css", "p { color: red }"},
        {"127.0.0.1/docs/app.js", "text/javascript", "var a = 1;"},
        {"127.0.0.1/i.gif", "image/gif", "GIF89a"},
        // A folder's address shows its index.html.
        {"127.0.0.1/", "text/html", "<a href=\"docs/a.html\">a</a><img src=\"i.gif\">"},
    };
    for (const Case& c : cases) {
        // The space in the project's path travels escaped as %20.
        const auto result = Get(std::string("/view/Projects/Web/My%20Site,/") + c.Path);
        ASSERT_TRUE(result) << c.Path;
        EXPECT_EQ(result->status, 200) << c.Path;
        EXPECT_EQ(result->get_header_value("Content-Type"), c.Type) << c.Path;
        EXPECT_EQ(result->body, c.Body) << c.Path;
    }
    // A folder named without its "/" is sent to the address with it, so relative links
    // of its index.html resolve inside it.
    const auto folder = Get("/view/Projects/Web/My%20Site,/127.0.0.1/docs?x");
    ASSERT_TRUE(folder);
    // The query "?x" is dropped from the Location, and a "/" is added after docs.
    EXPECT_EQ(folder->status, 302);
    EXPECT_EQ(folder->get_header_value("Location"),
              "/view/Projects/Web/My%20Site,/127.0.0.1/docs/");
}

TEST_F(ViewServer, SendsTheProjectsAddressToItsStartPage) {
    site.Add("/start/welcome%20page.html", {.Body = "<p>welcome</p>"});
    // The project's name holds non-ASCII letters in UTF-8; the addresses below spell it as escaped
    // bytes.
    Download("/Projects/Mein S\xC3\xBC\xC3\x9F", site.Url("/start/welcome%20page.html"),
             home.Path() / "copy");
    // The start page's URL holds an escape, and the Location built from it must carry that escape
    // unchanged.
    const auto start = Get("/view/Projects/Mein%20S%C3%BC%C3%9F,/");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 302);
    const std::string location = start->get_header_value("Location");
    EXPECT_EQ(location, "/view/Projects/Mein%20S%C3%BC%C3%9F,/127.0.0.1/start/welcome%20page.html");
    // Following the Location must reach the page itself.
    const auto page = Get(location);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<p>welcome</p>");

    // Without ",/" the address is completed first.
    const auto bare = Get("/view/Projects/Mein%20S%C3%BC%C3%9F");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 302);
    EXPECT_EQ(bare->get_header_value("Location"), "/view/Projects/Mein%20S%C3%BC%C3%9F,/");
}

TEST_F(ViewServer, OneInstanceServesEveryProjectFromItsOwnFolder) {
    test::StaticSite other;
    other.Add("/", {.Body = "<p>other</p>"});
    Download("/Projects/Site", site.Root(), home.Path() / "copy");
    // The second has no destination: its copy lies in the settings' default folder.
    TIniFile ini(SettingsFileName());
    TProgramSettings settings = ReadProgramSettings(ini);
    settings.DefaultDownloadDir = (home.Path() / "default").string();
    WriteProgramSettings(ini, settings);
    ini.UpdateFile();
    Download("/Quick Projects/Other", other.Root(), std::nullopt);
    // The second copy lies under default/, which shows the setting took effect before the server
    // is asked for it.
    ASSERT_TRUE(fs::exists(home.Path() / "default" / "127.0.0.1" / "index.html"));

    const auto first = Get("/view/Projects/Site,/127.0.0.1/index.html");
    const auto second = Get("/view/Quick%20Projects/Other,/127.0.0.1/index.html");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "<a href=\"docs/a.html\">a</a><img src=\"i.gif\">");
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "<p>other</p>");
    // A project made while the server runs is found at once.
    Download("/Projects/Later", other.Root(), home.Path() / "later");
    const auto later = Get("/view/Projects/Later,/127.0.0.1/index.html");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->body, "<p>other</p>");
}

TEST_F(ViewServer, RefusesEveryAddressThatLeadsOutOfTheCopy) {
    Download("/Projects/Site", site.Root(), home.Path() / "copy");
    // Two files with the secret text lie outside the copy; no answer below may contain it.
    home.WriteFile("secret.txt", "top secret content");
    home.WriteFile("outside/secret.txt", "top secret content");
    const fs::path host = home.Path() / "copy" / "127.0.0.1";
    fs::create_symlink(home.Path() / "secret.txt", host / "out.txt");
    fs::create_symlink(home.Path() / "outside", host / "outdir");
    fs::create_symlink("../../secret.txt", host / "relative.txt");
    // A link that stays inside the copy is an ordinary name of the copy.
    fs::create_symlink("docs/s.css", host / "inside.css");

    struct Case {
        std::string Target;
        int Status;
    };
    // The sixth row escapes the leading "/" of the home's absolute path as %2F. The 404 rows name
    // nothing rather than something outside: a missing file, an unknown project, a project path
    // with no project, and an address outside /view/.
    const Case cases[] = {
        {"/view/Projects/Site,/127.0.0.1/../../secret.txt", 403},
        {"/view/Projects/Site,/127.0.0.1/%2e%2e/%2E%2E/secret.txt", 403},
        {"/view/Projects/Site,/127.0.0.1%2F..%2F..%2Fsecret.txt", 403},
        {"/view/Projects/Site,/127.0.0.1/..%5C..%5Csecret.txt", 403},
        {"/view/Projects/Site,/127.0.0.1/index.html%00.txt", 403},
        {"/view/Projects/Site,/" + std::string("%2F") + home.Path().relative_path().string() +
             "/secret.txt",
         403},
        {"/view/Projects/..,/secret.txt", 403},
        {"/view/Projects/Site,/127.0.0.1/out.txt", 403},
        {"/view/Projects/Site,/127.0.0.1/outdir/secret.txt", 403},
        {"/view/Projects/Site,/127.0.0.1/relative.txt", 403},
        {"/view/Projects/Site,/127.0.0.1/missing.html", 404},
        {"/view/Projects/Nobody,/127.0.0.1/index.html", 404},
        {"/view/Projects/Nobody,/", 404},
        {"/view/Projects,/127.0.0.1/index.html", 404},
        {"/etc/passwd", 404},
        {"/view/Projects/Site,/127.0.0.1/inside.css", 200},
    };
    for (const Case& c : cases) {
        const auto result = Get(c.Target);
        ASSERT_TRUE(result) << c.Target;
        EXPECT_EQ(result->status, c.Status) << c.Target;
        // Whatever the status, the secret text must never appear in a body.
        EXPECT_EQ(result->body.find("top secret"), std::string::npos) << c.Target;
        // Every error answer is an HTML page whose heading tells a refusal from a missing file.
        if (c.Status != 200) {
            EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8")
                << c.Target;
            EXPECT_NE(result->body.find(c.Status == 403 ? "<h1>Access refused</h1>"
                                                        : "<h1>Not found</h1>"),
                      std::string::npos)
                << c.Target << "\n"
                << result->body;
        }
    }
    // The refusal says why, in the program's words.
    EXPECT_NE(Get("/view/Projects/Site,/127.0.0.1/out.txt")
                  ->body.find("is a link that leads outside the project's copy"),
              std::string::npos);
}

// Creating a project without running it leaves nothing to show, so even its start page gets 404,
// with a message that says why.
TEST_F(ViewServer, ATemplateOrAProjectNotYetRunHasNoCopy) {
    ASSERT_EQ(
        Cli({"create", "/Projects/New", site.Root(), "--dest", (home.Path() / "new").string()}), 0);
    const auto start = Get("/view/Projects/New,/");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 404);
    EXPECT_NE(start->body.find("The project /Projects/New has not been downloaded yet."),
              std::string::npos)
        << start->body;
    // A template gets 404 too, although it names a destination.
    ASSERT_EQ(
        Cli({"create", "/Templates/Plain", site.Root(), "--dest", (home.Path() / "copy").string()}),
        0);
    const auto shown = Get("/view/Templates/Plain,/");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 404);
}

TEST_F(ViewServer, AnswersWhoItIs) {
    // ViewerAnswers must accept this server for this process's id before the identity path is
    // fetched by hand.
    EXPECT_TRUE(ViewerAnswers({port, ::getpid()}, 5000));
    // The identity answer names the serving process by its id.
    const auto result = Get(ViewerIdentityPath);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "httpglimar-webserv " + std::to_string(::getpid()) + "\n");
    // A file that names another process is not this server's.
    EXPECT_FALSE(ViewerAnswers({port, ::getpid() + 1}, 5000));
}

} // namespace
} // namespace glimar::webserv
