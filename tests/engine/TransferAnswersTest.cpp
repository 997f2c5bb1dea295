// Answers a careless or broken server gives to one link, whole and split byte by byte: what
// the run asks for next, what it saves, how it counts the link and what its log says.
#include "engine/DownloadThread.h"
#include "engine/DownloadThreadClient.h"
#include "engine/HttpProt.h"
#include "platform/DateTime.h"
#include "support/EngineRun.h"
#include "support/ScriptedServer.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

enum class Split { Whole, ByteByByte };

struct AnswerCase {
    const char* Name;
    std::string Answer; // to the GET of /d/x.txt; the server closes after it
    Split How;
    std::vector<std::string> Paths; // the GETs after the page's, in order
    FileTree Files;                 // below 127.0.0.1/d
    TDownloadCounts Counts;
    std::vector<std::string> ErrorWords; // all in one error line; none: no error line
    int Prompts = 0;                     // credential prompts, left unanswered
};

const std::string kPage = "<a href=\"/d/x.txt\">x</a>";
const std::string kTarget = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                            "Content-Length: 6\r\n\r\ntarget";
// The page and x.txt arrived, x.txt counted as fetched.
constexpr TDownloadCounts kFetched{2, 0, 0, 2, 2, 0, 0, 0};
// The page arrived, x.txt failed.
constexpr TDownloadCounts kFailed{1, 1, 0, 2, 1, 0, 0, 1};

bool HasLineWith(const std::vector<std::string>& lines, const std::vector<std::string>& words) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
            return line.find(word) != std::string::npos;
        });
    });
}

std::string RequestPath(const std::string& request) {
    const size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

TEST(TransferAnswers, EachAnswerHasASoundOutcome) {
    const std::string tooLong = "HTTP/1.0 200 OK\r\nX-Long: " + std::string(9000, 'a') +
                                "\r\nContent-Type: text/plain\r\n\r\nbody";
    const AnswerCase cases[] = {
        {"a relative Location is taken from the URL asked for",
         "HTTP/1.0 302 Found\r\nLocation: target.txt\r\n\r\n",
         Split::Whole,
         {"/d/x.txt", "/d/target.txt"},
         {{"target.txt", "target"}, {"x.txt", "target"}},
         {2, 1, 0, 3, 2, 0, 1, 0},
         {}},
        {"a body longer than its Content-Length is cut at it",
         kTarget + " and bytes that belong to no answer",
         Split::Whole,
         {"/d/x.txt"},
         {{"x.txt", "target"}},
         kFetched,
         {}},
        {"an unreadable Content-Length",
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: abc\r\n\r\nbody",
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"cannot fetch ", "/d/x.txt: ", "Content-Length \"abc\""}},
        {"a status number with a letter",
         "HTTP/1.0 2x0 OK\r\nContent-Type: text/plain\r\n\r\nbody",
         Split::ByteByByte,
         {"/d/x.txt"},
         {},
         kFailed,
         {"cannot fetch ", "/d/x.txt: ", "unreadable status line \"HTTP/1.0 2x0 OK\""}},
        {"a header line longer than the buffer",
         tooLong,
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"cannot fetch ", "/d/x.txt: ", "HTTP line too long"}},
        {"no status line",
         "Hello there\r\nContent-Type: text/plain\r\n\r\nbody",
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"cannot fetch ", "/d/x.txt: ", "no status line", "Hello there"}},
        {"a status above 599 is a server error",
         "HTTP/1.0 700 Odd\r\nContent-Type: text/plain\r\n\r\nbody",
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"700 Odd http://127.0.0.1:", "/d/x.txt link was on http://127.0.0.1:"}},
        {"a 404 split byte by byte keeps its line",
         "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<h1>gone</h1>",
         Split::ByteByByte,
         {"/d/x.txt"},
         {},
         kFailed,
         {"404 Not Found ", "/d/x.txt link was on "}},
        {"a 404 cut after its status line keeps its line",
         "HTTP/1.0 404 Not Found\r\n",
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"404 Not Found ", "/d/x.txt link was on "}},
        {"a 401 split byte by byte asks for a login",
         "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Members\"\r\n\r\nno",
         Split::ByteByByte,
         {"/d/x.txt"},
         {},
         {1, 1, 0, 2, 1, 0, 1, 0},
         {},
         1},
        {"a 304 to a request without a date",
         "HTTP/1.0 304 Not Modified\r\n\r\n",
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"cannot fetch ", "/d/x.txt: ", "304 Not Modified", "without If-Modified-Since"}},
        {"a 206 to a request without a range",
         "HTTP/1.0 206 Partial Content\r\nContent-Type: text/plain\r\n"
         "Content-Range: bytes 2-5/10\r\nContent-Length: 4\r\n\r\npart",
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"cannot fetch ", "/d/x.txt: ", "206 Partial Content", "without a Range"}},
        {"an empty Location",
         "HTTP/1.0 302 Found\r\nLocation: \r\nContent-Type: text/html\r\n\r\nmoved",
         Split::Whole,
         {"/d/x.txt"},
         {},
         kFailed,
         {"cannot fetch ", "/d/x.txt: ", "302 Found with an empty Location"}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pageAnswer =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
            std::to_string(kPage.size()) + "\r\n\r\n";
        ScriptedServer server(
            {{ReadRequest(), Send(pageAnswer), Close()},
             {ReadRequest(), Send(pageAnswer + kPage), Close()},
             {ReadRequest(), c.How == Split::Whole ? Send(c.Answer) : SendByteByByte(c.Answer),
              Close()},
             {ReadRequest(), Send(kTarget), Close()},
             {ReadRequest(), Send("HTTP/1.0 404 Not Found\r\n\r\n"), Close()}});
        EngineRun run(server.Url("/"));
        run.Clients = 1;
        std::string realm;
        run.Window.OnCredentials = [&realm](TAuthorizationRecord& request) {
            realm = request.Realm;
            return false;
        };
        ASSERT_TRUE(run.Run());

        std::vector<std::string> paths;
        const auto requests = server.Requests();
        for (size_t i = 2; i < requests.size(); ++i)
            paths.push_back(RequestPath(requests[i]));
        EXPECT_EQ(paths, c.Paths);
        const std::filesystem::path folder = run.Dest() + "/127.0.0.1/d";
        if (c.Files.empty())
            EXPECT_FALSE(std::filesystem::exists(folder) && !ReadTree(folder).empty())
                << ::testing::PrintToString(ReadTree(folder));
        else
            EXPECT_TRUE(TreeIs(folder, c.Files));
        EXPECT_EQ(run.Window.LastCounts, c.Counts);
        EXPECT_EQ(run.Window.CredentialPrompts, c.Prompts);
        EXPECT_EQ(realm, c.Prompts > 0 ? "Members" : "");
        if (c.ErrorWords.empty()) {
            EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
        } else {
            EXPECT_TRUE(HasLineWith(run.Window.Errors, c.ErrorWords))
                << ::testing::PrintToString(run.Window.Errors);
            // A failed link never reads as arrived.
            EXPECT_FALSE(HasLineWith(run.Window.Logs, {"/d/x.txt (", "wurde heruntergeladen"}))
                << ::testing::PrintToString(run.Window.Logs);
        }
    }
}

// A page without a length that never ends stops at the maximum page size, with a line that
// names it; the part written stays, and the link is not counted as downloaded.
TEST(TransferAnswers, AnEndlessPageStopsAtTheMaximumPageSize) {
    const std::string page = "<a href=\"/d/endless.html\">e</a>";
    const std::string pageHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                   "Content-Length: " +
                                   std::to_string(page.size()) + "\r\n\r\n";
    std::string endless = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>";
    while (endless.size() < 3 * 1024 * 1024)
        endless += "<p>more and more text that never ends</p>\n";
    ScriptedServer server({{ReadRequest(), Send(pageHeader), Close()},
                           {ReadRequest(), Send(pageHeader + page), Close()},
                           {ReadRequest(), Send(endless), Hold()}});
    EngineRun run(server.Url("/"));
    run.Clients = 1;
    run.Settings.MaxPageSize = 1;
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Window.LastCounts, kFailed);
    EXPECT_TRUE(HasLineWith(run.Window.Errors, {"cannot fetch " + server.Url("/d/endless.html"),
                                                "maximum page size of 1 MB"}))
        << ::testing::PrintToString(run.Window.Errors);
    EXPECT_FALSE(HasLineWith(run.Window.Logs, {"endless.html (", "wurde heruntergeladen"}));
    const auto saved = std::filesystem::file_size(run.Dest() + "/127.0.0.1/d/endless.html");
    EXPECT_GT(saved, 512u * 1024);
    EXPECT_LE(saved, 1024u * 1024 + 64 * 1024);
}

// A chain of redirects counts as its start and where it ends, whatever its length; one that
// does not end stops after 20 hops with one line naming where it began.
TEST(TransferAnswers, ARedirectChainCountsOnceAndStopsAfterTwentyHops) {
    const struct {
        const char* Name;
        int Hops;     // redirects before the target; more than 20: without end
        int Requests; // of the chain's addresses
        TDownloadCounts Counts;
    } cases[] = {
        {"one hop", 1, 1, {2, 1, 0, 3, 2, 0, 1, 0}},
        {"five hops", 5, 5, {2, 1, 0, 3, 2, 0, 1, 0}},
        {"twenty hops", 20, 20, {2, 1, 0, 3, 2, 0, 1, 0}},
        {"no end", 1000, 21, {1, 2, 0, 3, 1, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StaticSite site;
        site.Add("/", {.Body = "<a href=\"/r/0\">r</a>"});
        for (int i = 0; i < std::min(c.Hops, 30); ++i)
            site.Add("/r/" + std::to_string(i),
                     {.Status = 302,
                      .Body = "moved",
                      .Location = c.Hops > 20 || i + 1 < c.Hops
                                      ? site.Url("/r/" + std::to_string(i + 1))
                                      : site.Url("/t.txt")});
        site.Add("/t.txt", {.ContentType = "text/plain", .Body = "target"});
        EngineRun run(site.Url("/"));
        ASSERT_TRUE(run.Run());
        int asked = 0;
        for (const auto& request : site.Requests())
            if (request.Path.starts_with("/r/")) ++asked;
        EXPECT_EQ(asked, c.Requests);
        EXPECT_EQ(site.Count("/t.txt"), c.Hops <= 20 ? 1 : 0);
        EXPECT_EQ(run.Window.LastCounts, c.Counts);
        if (c.Hops > 20) {
            ASSERT_EQ(run.Window.Errors.size(), 1u) << ::testing::PrintToString(run.Window.Errors);
            EXPECT_TRUE(
                HasLineWith(run.Window.Errors, {"cannot fetch " + site.Url("/r/0") + ": ",
                                                "more than 20 redirects", site.Url("/r/21")}))
                << run.Window.Errors.front();
        } else {
            EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
            EXPECT_EQ(run.File("127.0.0.1/t.txt"), "target");
        }
    }
}

// A Location that names the link's own address (here with a fragment; after the merge of
// the schemes, its https or http twin) is the same link: asked again by the same transfer,
// with no second link, no redirect copy and no refusal.
TEST(TransferAnswers, ARedirectToTheLinksOwnAddressIsFollowedAsTheSameLink) {
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                               "Content-Length: 6\r\n\r\n";
    ScriptedServer server({{ReadRequest(), Send(header), Close()},
                           {ReadRequest(),
                            Send("HTTP/1.0 301 Moved\r\nLocation: x.txt#again\r\n"
                                 "Content-Length: 0\r\n\r\n"),
                            Close()},
                           {ReadRequest(), Send(header + "target"), Close()}});
    EngineRun run(server.Url("/x.txt"));
    ASSERT_TRUE(run.Run());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].starts_with("GET /x.txt ")) << requests[1];
    EXPECT_TRUE(requests[2].starts_with("GET /x.txt ")) << requests[2];
    EXPECT_EQ(run.Window.LastCounts.Found, 1);
    EXPECT_EQ(run.File("127.0.0.1/x.txt"), "target");
    EXPECT_EQ(run.Window.LastCounts.Downloaded, 1);
    EXPECT_EQ(run.Window.LastCounts.FilteredOut, 0);
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
}

// A server that keeps sending a link to its own address (as one that sends http to https and
// https back to http) meets the redirect limit instead of a loop without end.
TEST(TransferAnswers, ALinkSentToItsOwnAddressWithoutEndStopsAtTheRedirectLimit) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"/x.txt\">x</a>"});
    site.Add("/x.txt", {.Status = 302, .Body = "moved", .Location = "x.txt#again"});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(site.Count("/x.txt"), 21);
    EXPECT_EQ(run.Window.LastCounts.Found, 2);
    ASSERT_EQ(run.Window.Errors.size(), 1u) << ::testing::PrintToString(run.Window.Errors);
    EXPECT_TRUE(HasLineWith(
        run.Window.Errors, {"cannot fetch " + site.Url("/x.txt") + ": ", "more than 20 redirects"}))
        << run.Window.Errors.front();
    EXPECT_EQ(run.Window.LastCounts.Failed, 1);
}

// Two-digit years are read as HTTP reads them, and the date goes back with four digits.
TEST(TransferAnswers, HttpDatesWithTwoDigitYears) {
    struct Case {
        const char* Sent;
        const char* Back;
    } cases[] = {
        {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37"},
        {"Thursday, 01-Jan-70 00:00:00 GMT", "Thu, 01 Jan 1970 00:00:00"},
        {"Friday, 31-Dec-99 23:59:59 GMT", "Fri, 31 Dec 1999 23:59:59"},
        {"Saturday, 01-Jan-00 00:00:00 GMT", "Sat, 01 Jan 2000 00:00:00"},
        {"Tuesday, 15-Mar-22 06:00:00 GMT", "Tue, 15 Mar 2022 06:00:00"},
        {"Wed, 09 Jun 2021 10:18:14 GMT", "Wed, 09 Jun 2021 10:18:14"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpDate(ParseHttpDate(c.Sent)), c.Back) << c.Sent;
    // A date stored by a run that took "94" literally goes out as 1994, not as 0094.
    EXPECT_EQ(HttpDate(EncodeDateTime(94, 11, 6, 8, 49, 37)), "Sun, 06 Nov 1994 08:49:37");
    EXPECT_EQ(HttpDate(EncodeDateTime(5, 3, 1, 0, 0, 0)), "Tue, 01 Mar 2005 00:00:00");
}

} // namespace
} // namespace glimar
