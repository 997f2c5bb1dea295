// Faults of one run: cut transfers and their resumption, partial answers that do not fit,
// local files that cannot be written, a file and a folder of the same name, failed
// autosaves, and the run's own figures of what was fetched, found unchanged, refused and
// failed.
#include "engine/DownloadThread.h"
#include "services/MessageTable.h"
#include "support/EngineRun.h"
#include "support/ScriptedServer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

namespace glimar {

// Reaches the pool of a running thread, on the thread's own loop.
struct TDownloadThreadTestPeer {
    // Takes an idle client out of the pool while the idle queue still holds it, as a client
    // that left the pool behind the queue's back, and lets the queue offer it.
    static void DropIdleClient(TDownloadThread& thread, std::atomic<int>& number) {
        thread.loop_->Post([&thread, &number] {
            // The client the queue offers next: its offer finds it gone.
            for (auto it = thread.clients_.begin(); it != thread.clients_.end(); ++it) {
                if (it->get() != thread.idleQueue_->First()) continue;
                number = (*it)->Tag;
                thread.doomed_.push_back(std::move(*it)); // freed on this loop at the end
                thread.clients_.erase(it);
                break;
            }
            thread.idleQueue_->Resume();
        });
    }
};

namespace {

using namespace test;

std::string Pattern(size_t size) {
    std::string body(size, ' ');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

const std::string kBody = Pattern(400'000);
constexpr const char* kFileHeader = "Content-Type: application/octet-stream\r\n";

// The start test's HEAD, then a GET whose connection closes after 128,000 of 400,000 bytes.
std::vector<Script> CutFirstRun() {
    const std::string header =
        std::string("HTTP/1.0 200 OK\r\n") + kFileHeader + "Content-Length: 400000\r\n\r\n";
    return {{ReadRequest(), Send(header), Close()},
            {ReadRequest(), Send(header + kBody.substr(0, 128'000)), Close()}};
}

Script Whole() {
    return {ReadRequest(),
            Send(std::string("HTTP/1.0 200 OK\r\n") + kFileHeader +
                 "Content-Length: 400000\r\n\r\n" + kBody),
            Close()};
}

TEST(DownloadThreadFaults, ACutTransferFailsAndTheNextRunResumesIt) {
    std::vector<Script> scripts = CutFirstRun();
    scripts.push_back({ReadRequest(),
                       Send(std::string("HTTP/1.0 206 Partial Content\r\n") + kFileHeader +
                            "Content-Range: bytes 128000-399999/400000\r\n"
                            "Content-Length: 272000\r\n\r\n" +
                            kBody.substr(128'000)),
                       Close()});
    ScriptedServer server(scripts);
    const std::string url = server.Url("/f.bin");
    EngineRun run(url);
    run.Clients = 1;
    ASSERT_TRUE(run.Run());

    EXPECT_TRUE(run.Window.ErrorLogged(
        "cannot fetch " + url +
        ": received 128000 of 400000 bytes, the server closed the connection"))
        << ::testing::PrintToString(run.Window.Errors);
    EXPECT_FALSE(Contains(run.Window.Logs, "wurde heruntergeladen"));
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{0, 1, 0, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(run.Thread->StartArrived());
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/f.bin", kBody.substr(0, 128'000)}}));

    run.Window = {};
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Logged("Project not completely dowloaded last time... resuming"));
    EXPECT_TRUE(run.Window.Logged("Emfang von " + url + " fortgesetzt"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[2].find("\r\nRange: bytes=128000-399999\r\n"), std::string::npos)
        << requests[2];
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/f.bin", kBody}}));
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{1, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(run.Thread->StartArrived());
}

TEST(DownloadThreadFaults, AStyleSheetThatFallsSilentIsFetchedAgainWhole) {
    // The sheet is parsed from the received bytes when its parser closes: a time-out must
    // not free them first.
    const std::string sheet = "a { background: url(x.gif) }\nb { color: red }\n";
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\nContent-Length: " +
                               std::to_string(sheet.size()) + "\r\n\r\n";
    ScriptedServer server({
        {ReadRequest(), Send(header), Close()},
        {ReadRequest(), Send(header + sheet.substr(0, 20)), Hold()},
        {ReadRequest(), Send(header + sheet), Close()},
        {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\nGIF89a"), Close()},
    });
    EngineRun run(server.Url("/s.css"));
    run.Clients = 1;
    run.Tries = 2;
    run.Timings.TimeOutMs = 150;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Logged(Msg(msgReceiveTimedOut, server.Url("/s.css"), 1)));
    EXPECT_EQ(run.File("127.0.0.1/s.css"), sheet);
}

TEST(DownloadThreadFaults, APartialAnswerThatDoesNotContinueTheFileFetchesItWhole) {
    struct Case {
        const char* Name;
        std::string RangeHeader; // empty: none
    };
    const Case cases[] = {
        {"missing", ""},
        {"unreadable", "Content-Range: bytes abc-def/400000\r\n"},
        {"another start", "Content-Range: bytes 0-399999/400000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Script> scripts = CutFirstRun();
        scripts.push_back(
            {ReadRequest(),
             Send(std::string("HTTP/1.0 206 Partial Content\r\n") + kFileHeader + c.RangeHeader +
                  "Content-Length: 272000\r\n\r\n" + kBody.substr(0, 272'000)),
             Close()});
        scripts.push_back(Whole());
        ScriptedServer server(scripts);
        const std::string url = server.Url("/f.bin");
        EngineRun run(url);
        run.Clients = 1;
        ASSERT_TRUE(run.Run());
        run.Window = {};
        ASSERT_TRUE(run.Run());

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_NE(requests[2].find("\r\nRange: bytes=128000-399999\r\n"), std::string::npos);
        EXPECT_EQ(requests[3].find("Range:"), std::string::npos) << requests[3];
        EXPECT_TRUE(run.TreeIs({{"127.0.0.1/f.bin", kBody}}));
        EXPECT_FALSE(Contains(run.Window.Errors, "stoll"));
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
        EXPECT_FALSE(run.Window.Logged("Emfang von " + url + " fortgesetzt"));
        EXPECT_TRUE(Contains(run.Window.Logs, "; fetching the whole file again"));
        EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{1, 0, 0, 1, 1, 0, 0, 0}));
    }
}

TEST(DownloadThreadFaults, AFolderThatCannotBeCreatedFailsTheLinkInPlainWords) {
    StaticSite site;
    site.Add("/", {.Body = "<img src=\"i.gif\">"});
    site.Add("/i.gif", {.ContentType = "image/gif", .Body = "GIF"});
    EngineRun run(site.Url("/"));
    // The host's folder is taken by a file: nothing of the host can be written.
    run.Home.WriteFile("site/127.0.0.1", "in the way");
    ASSERT_TRUE(run.Run());

    const std::string folder = run.Dest() + "/127.0.0.1";
    ASSERT_EQ(run.Window.Errors.size(), 1u) << ::testing::PrintToString(run.Window.Errors);
    const std::string& line = run.Window.Errors.front();
    EXPECT_EQ(line.rfind("cannot create the folder " + folder + " for " + site.Url("/") + ": ", 0),
              0u)
        << line;
    EXPECT_FALSE(Contains(run.Window.Errors, "filesystem"));
    EXPECT_FALSE(Contains(run.Window.Logs, "wurde heruntergeladen"));
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{0, 1, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(site.Count("/i.gif"), 0);
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1", "in the way"}}));
}

TEST(DownloadThreadFaults, AFileAndAFolderOfTheSameNameAreBothSaved) {
    const std::vector<std::pair<std::string, std::string>> orders = {{"api", "api/ref.html"},
                                                                     {"api/ref.html", "api"}};
    for (const auto& [first, second] : orders) {
        SCOPED_TRACE(first);
        StaticSite site;
        site.Add("/", {.Body = "<a href=\"" + first + "\">1</a><a href=\"" + second +
                               "\">2</a><a href=\"docs\">d</a>"});
        site.Add("/api", {.Body = "<a href=\"/docs\">d</a>"});
        site.Add("/api/ref.html", {.Body = "<a href=\"../docs\">d</a><a href=\"/docs/\">f</a>"
                                           "<a href=\"../api\">a</a>"});
        site.Add("/docs", {.Body = "docs"});
        site.Add("/docs/", {.Body = "docs"});
        EngineRun run(site.Url("/"));
        run.Clients = 1;
        ASSERT_TRUE(run.Run());

        const FileTree expected = {
            {"127.0.0.1/index.html",
             "<a href=\"" + std::string(first == "api" ? "api/index.html" : "api/ref.html") +
                 "\">1</a><a href=\"" + (second == "api" ? "api/index.html" : "api/ref.html") +
                 "\">2</a><a href=\"docs/index.html\">d</a>"},
            {"127.0.0.1/api/index.html", "<a href=\"../docs/index.html\">d</a>"},
            {"127.0.0.1/api/ref.html", "<a href=\"../docs/index.html\">d</a><a "
                                       "href=\"../docs/\">f</a><a href=\"index.html\">a</a>"},
            {"127.0.0.1/docs/index.html", "docs"},
        };
        EXPECT_TRUE(run.TreeIs(expected));
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
        for (const char* path : {"/", "/api", "/api/ref.html", "/docs"})
            EXPECT_EQ(site.Count(path), path == std::string("/") ? 2 : 1) << path;
        EXPECT_LE(site.Count("/docs/"), 1);
        EXPECT_EQ(run.Window.LastCounts.Failed, 0);
    }
}

TEST(DownloadThreadFaults, ANameTheRuleMissesStillLosesNoFile) {
    // "v1.0" has a dot: it is saved as a file until its folder is needed, or finds the
    // folder there already.
    for (const bool fileFirst : {true, false}) {
        SCOPED_TRACE(fileFirst);
        StaticSite site;
        const std::string again = "<a href=\"again.html\">a</a>";
        // Surprising: the start page was saved while "v1.0" was still to be a file, so its link
        // names the folder "v1.0", not "v1.0/index.html" as the later page's link does.
        const std::string start =
            fileFirst ? "<a href=\"v1.0\">v</a><a href=\"v1.0/x.html\">x</a>" + again
                      : "<a href=\"v1.0/x.html\">x</a><a href=\"v1.0\">v</a>" + again;
        site.Add("/", {.Body = start});
        site.Add("/again.html", {.Body = "<a href=\"/v1.0\">v</a><a href=\"v1.0/x.html\">x</a>"});
        site.Add("/v1.0", {.ContentType = "text/plain", .Body = "version"});
        site.Add("/v1.0/x.html", {.Body = "x"});
        EngineRun run(site.Url("/"));
        run.Clients = 1;
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", start},
                                {"127.0.0.1/again.html",
                                 "<a href=\"v1.0/index.html\">v</a><a href=\"v1.0/x.html\">x</a>"},
                                {"127.0.0.1/v1.0/index.html", "version"},
                                {"127.0.0.1/v1.0/x.html", "x"}}));
        EXPECT_EQ(site.Count("/v1.0"), 1);
        EXPECT_EQ(site.Count("/v1.0/x.html"), 1);
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
        EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{4, 0, 0, 4, 4, 0, 0, 0}));
        // The link data names the file where it is now.
        TDownloadProject check;
        check.Links.LoadFromFile(run.Project.DataFileName);
        TDownloadLink* version = check.Links.AlreadyFound(site.Url("/v1.0"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->LocalFileName, "v1.0\\index.html");
    }
}

TEST(DownloadThreadFaults, AFileMovedIntoTheFolderItsNameBecameIsJournaled) {
    // A run that dies after "v1.0" moved into its folder must not take it up under the old
    // name, where a folder stands now.
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"v1.0\">v</a><a href=\"v1.0/x.html\">x</a>"
                           "<a href=\"quiet.html\">q</a>"});
    site.Add("/v1.0", {.ContentType = "text/plain", .Body = "version"});
    site.Add("/v1.0/x.html", {.Body = "x"});
    site.Add("/quiet.html", {.Silent = true});
    EngineRun run(site.Url("/"));
    run.Clients = 1;
    run.TimeOutEnabled = false;
    const std::string data = run.Project.DataFileName;
    const std::string journal = data + ".journal";
    const auto journaledName = [&]() -> std::string {
        if (!std::filesystem::exists(journal)) return {};
        TDownloadProject seen;
        seen.Links.LoadFromFile(data);
        const TDownloadLink* page = seen.Links.AlreadyFound(site.Url("/v1.0/x.html"));
        const TDownloadLink* version = seen.Links.AlreadyFound(site.Url("/v1.0"));
        if (!page || page->Status != lsDownloaded || !version) return {};
        return version->LocalFileName;
    };
    run.Start();
    std::string name;
    const bool recorded = PumpUntil(
        run.Loop, [&] { return !(name = journaledName()).empty(); },
        "the page in the folder in the journal");
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());
    ASSERT_TRUE(recorded) << ::testing::PrintToString(run.Window.Errors);
    EXPECT_EQ(name, "v1.0\\index.html");
    EXPECT_EQ(run.File("127.0.0.1/v1.0/index.html"), "version");
}

TEST(DownloadThreadFaults, AClientMissingFromThePoolIsNamed) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"quiet.bin\">q</a>"});
    site.Add("/quiet.bin", {.ContentType = "application/octet-stream", .Silent = true});
    EngineRun run(site.Url("/"));
    run.TimeOutEnabled = false;
    run.Start();
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return site.Count("/quiet.bin") == 1; }, "the silent request"));
    std::atomic<int> number = 0;
    TDownloadThreadTestPeer::DropIdleClient(*run.Thread, number);
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return !run.Window.Errors.empty(); }, "the error line"));
    ASSERT_NE(number.load(), 0);
    EXPECT_EQ(run.Window.Errors.front(), "FQueueFirstChanged (): Client nr. " +
                                             std::to_string(number.load()) + " not in List !");
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());
}

TEST(DownloadThreadFaults, AFailedAutosaveIsLoggedAndTheNextOneSucceeds) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"quiet.bin\">q</a>"});
    site.Add("/quiet.bin", {.ContentType = "application/octet-stream", .Silent = true});
    EngineRun run(site.Url("/"));
    run.Settings.AutosaveEnabled = true;
    run.Timings.AutosaveIntervalMs = 30;
    run.TimeOutEnabled = false;
    const std::filesystem::path folder =
        std::filesystem::path(run.Project.DataFileName).parent_path();
    const auto completed = [&] {
        return std::count(run.Window.Logs.begin(), run.Window.Logs.end(), "Autosave completed!");
    };
    run.Start();
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return completed() > 0; }, "a first autosave"));

    // The data folder turns into a file: no autosave can write there. An autosave between
    // the removal and the rename makes the folder again, so the two repeat until the file
    // stands in its place.
    const std::filesystem::path blocker = run.Home.WriteFile("blocker", "not a folder");
    for (std::error_code error;;) {
        std::filesystem::remove_all(folder, error);
        std::filesystem::rename(blocker, folder, error);
        if (!error) break;
    }
    const std::string autosaveFailed = "Error autosaving project´s data: ";
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return Contains(run.Window.Errors, autosaveFailed); },
        "a failed autosave"));
    // The save runs on the run's thread: it meets the file either where the folder was or
    // on its way to the data file inside, and names what it could not write either way.
    // The link journal, written in the same folder, may say first that it fell behind.
    for (const std::string& line : run.Window.Errors) {
        if (line.find("; the link journal is behind") != std::string::npos) {
            EXPECT_NE(line.find(": Not a directory;"), std::string::npos) << line;
            continue;
        }
        EXPECT_EQ(line.rfind(autosaveFailed + "cannot write " + folder.string(), 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(": Not a directory")) << line;
    }
    EXPECT_FALSE(run.Window.IsFinished);

    // Usable again: the next autosave writes the data.
    std::filesystem::remove(folder);
    const auto before = completed();
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return completed() > before; }, "an autosave after the failure"));
    EXPECT_TRUE(std::filesystem::exists(run.Project.DataFileName));
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());
    EXPECT_FALSE(run.Thread->Failed());
    TDownloadProject check;
    check.Links.LoadFromFile(run.Project.DataFileName);
    EXPECT_EQ(check.Links.Count(), 2u);
}

TEST(DownloadThreadFaults, TheRunCountsFetchedUnchangedRefusedAndFailedLinks) {
    StaticSite site;
    const time_t modified = 1'000'000'000;
    const std::string page = "<img src=\"a.gif\"><img src=\"b.gif\"><img src=\"c.zip\">"
                             "<img src=\"gone.gif\">";
    site.Add("/", {.Body = page, .LastModified = modified});
    site.Add("/a.gif", {.ContentType = "image/gif", .Body = "A", .LastModified = modified});
    site.Add("/b.gif", {.ContentType = "image/gif", .Body = "B", .LastModified = modified});
    site.Add("/c.zip", {.ContentType = "application/zip", .Body = "C"});
    EngineRun run(site.Url("/"));
    run.Project.ExcludeList = {"zip"};
    ASSERT_TRUE(run.Run());
    // Downloaded, filtered out, remaining, found; fetched, up to date, refused, failed.
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{3, 2, 0, 5, 3, 0, 1, 1}));
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/index.html", page}, {"127.0.0.1/a.gif", "A"}, {"127.0.0.1/b.gif", "B"}}));

    // An update run: the page and one image changed, the other image did not.
    run.Window = {};
    site.Add("/", {.Body = page, .LastModified = modified + 10});
    site.Add("/b.gif", {.ContentType = "image/gif", .Body = "B2", .LastModified = modified + 10});
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{3, 2, 0, 5, 2, 1, 1, 1}));
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/index.html", page}, {"127.0.0.1/a.gif", "A"}, {"127.0.0.1/b.gif", "B2"}}));
}

} // namespace
} // namespace glimar
