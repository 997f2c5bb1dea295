// The main window's commands during a run (pause, pool size, cancel and retry), time-outs,
// autosave, the selection modes and the start test's abort, against a site on 127.0.0.1.
#include "engine/DownloadThread.h"
#include "services/MessageTable.h"
#include "support/EngineRun.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace glimar {
namespace {

using namespace test;

// Fills size bytes with a to z over and over, so a byte written at the wrong offset changes the
// content; 2000 bytes are 76 full runs and then a to x.
std::string Pattern(size_t size) {
    std::string body(size, ' ');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// A body that takes most of a second, so that commands meet the transfer in progress.
SitePage Slow(const std::string& contentType, const std::string& body) {
    // 100-byte pieces 40 ms apart: a 2000-byte body takes 20 pieces, about 800 ms.
    return {.ContentType = contentType, .Body = body, .PieceSize = 100, .PieceDelayMs = 40};
}

SitePage Fast(const std::string& contentType, const std::string& body) {
    return {.ContentType = contentType, .Body = body};
}

// Drops the leading slash, so each link is relative to the start page: /a.bin becomes
// href="a.bin".
std::string LinksTo(const std::vector<std::string>& paths) {
    std::string page;
    for (const std::string& path : paths)
        page += "<a href=\"" + path.substr(1) + "\">x</a>";
    return page;
}

// The ClientTag of a stored link, read under the link's lock as the main window does.
int TagOf(EngineRun& run, const std::string& url) {
    TDownloadLink* link = run.Project.Links.AlreadyFound(url);
    // -100 marks a URL not in the store; the tests read a positive tag as the client holding the
    // link and 0 as none.
    if (!link) return -100;
    link->Lock();
    const int tag = link->ClientTag;
    link->Unlock();
    return tag;
}

uintmax_t SizeOf(const EngineRun& run, const std::string& relative) {
    std::error_code error;
    const auto size = std::filesystem::file_size(run.Dest() + "/" + relative, error);
    // A missing file counts as 0 bytes, so waiting loops can poll before the file exists.
    return error ? 0 : size;
}

// The start of a "bytes=N-M" range, -1 when there is none.
long RangeStart(const SiteRequest& request) {
    const std::string range = request.Header("range");
    if (range.rfind("bytes=", 0) != 0) return -1;
    // stol stops at the dash, so bytes=1200-1999 gives 1200.
    return std::stol(range.substr(6));
}

// The last request for path wins; with none, a default SiteRequest is returned.
SiteRequest LastRequestFor(const StaticSite& site, const std::string& path) {
    SiteRequest found;
    for (const SiteRequest& request : site.Requests())
        if (request.Path == path) found = request;
    return found;
}

bool AllRequested(const StaticSite& site, const std::vector<std::string>& paths) {
    return std::all_of(paths.begin(), paths.end(),
                       [&](const std::string& path) { return site.Count(path) >= 1; });
}

TEST(DownloadThreadCommands, PauseGivesTheLinksBackAndResumeFetchesThemAgain) {
    StaticSite site;
    const std::string body = Pattern(2000);
    const std::vector<std::string> files = {"/a.bin", "/b.bin", "/c.html"};
    auto typeOf = [](const std::string& path) {
        return path.ends_with(".html") ? "text/html" : "application/octet-stream";
    };
    site.Add("/", {.Body = LinksTo(files)});
    for (const std::string& path : files)
        site.Add(path, Slow(typeOf(path), body));
    // Three clients, so the three files transfer at the same time.
    EngineRun run(site.Url("/"));
    run.Clients = 3;
    run.Start();
    // Waits until all three are asked for and both binaries have at least one piece on disk, so
    // pause meets transfers in progress.
    ASSERT_TRUE(PumpUntil(
        run.Loop,
        [&] {
            return AllRequested(site, files) && SizeOf(run, "127.0.0.1/a.bin") >= 100 &&
                   SizeOf(run, "127.0.0.1/b.bin") >= 100;
        },
        "three transfers under way"));
    // Each link is held by a client before the pause.
    for (const std::string& path : files)
        ASSERT_GT(TagOf(run, site.Url(path)), 0) << path;

    run.Post(TMessage(DTM_PAUSE));
    // Pause must return every link to no client.
    ASSERT_TRUE(PumpUntil(
        run.Loop,
        [&] {
            return std::all_of(files.begin(), files.end(), [&](const std::string& path) {
                return TagOf(run, site.Url(path)) == 0;
            });
        },
        "the links given back"));
    EXPECT_EQ(run.Window.States.back(), dsPaused);
    // Replaces the slow bodies so the fetches after resume finish quickly.
    for (const std::string& path : files)
        site.Add(path, Fast(typeOf(path), body));
    run.Post(TMessage(DTM_RESUME));
    ASSERT_TRUE(run.Finish());

    // Pause and resume appear once each between the two running states.
    EXPECT_EQ(run.Window.States, (std::vector<TDownloadState>{dsInitializing, dsRunning, dsPaused,
                                                              dsRunning, dsShuttingDown, dsIdle}));
    // Each file is asked for once before the pause and once after.
    for (const std::string& path : files)
        EXPECT_EQ(site.Count(path), 2) << path;
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", LinksTo(files)},
                            {"127.0.0.1/a.bin", body},
                            {"127.0.0.1/b.bin", body},
                            {"127.0.0.1/c.html", body}}));
    // The partial files continue where they stopped; the page starts again.
    for (const std::string path : {"/a.bin", "/b.bin"}) {
        const SiteRequest again = LastRequestFor(site, path);
        // The range ends at 1999, the last byte of the 2000-byte body, and starts past 0 because a
        // part was saved.
        EXPECT_GT(RangeStart(again), 0) << path;
        EXPECT_TRUE(again.Header("range").ends_with("-1999")) << again.Header("range");
        EXPECT_TRUE(run.Window.Logged("Emfang von " + site.Url(path) + " fortgesetzt")) << path;
    }
    // The page is asked for again without a range.
    EXPECT_EQ(RangeStart(LastRequestFor(site, "/c.html")), -1);
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{4, 0, 0, 4, 4, 0, 0, 0}));
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
}

TEST(DownloadThreadCommands, ShrinkingThePoolFreesTheLinksOfTheRemovedClients) {
    StaticSite site;
    const std::string body = Pattern(2000);
    const std::vector<std::string> files = {"/1.bin", "/2.bin", "/3.bin", "/4.bin", "/5.bin"};
    site.Add("/", {.Body = LinksTo(files)});
    for (const std::string& path : files)
        site.Add(path, Slow("application/octet-stream", body));
    EngineRun run(site.Url("/"));
    // Five clients, one per file.
    run.Clients = 5;
    run.Start();
    std::map<std::string, int> tags;
    // tags is refilled on each poll, so it holds the values of the poll that ended the wait.
    ASSERT_TRUE(PumpUntil(
        run.Loop,
        [&] {
            if (!AllRequested(site, files)) return false;
            for (const std::string& path : files)
                if (SizeOf(run, "127.0.0.1" + path) < 100) return false;
            for (const std::string& path : files)
                tags[path] = TagOf(run, site.Url(path));
            return std::all_of(tags.begin(), tags.end(), [](auto& t) { return t.second > 0; });
        },
        "five transfers under way"));

    // The third value sets the pool to 2 clients; the clients tagged 3 to 5 are the ones removed.
    run.Post(TMessage(DTM_SET_CLIENTS, 0, 2));
    std::set<std::string> freed;
    for (const auto& [path, tag] : tags)
        if (tag >= 3) freed.insert(path);
    // Requires exactly three of the five links to sit on clients 3 and up.
    ASSERT_EQ(freed.size(), 3u);
    ASSERT_TRUE(PumpUntil(
        run.Loop,
        [&] {
            return std::all_of(freed.begin(), freed.end(), [&](const std::string& path) {
                return TagOf(run, site.Url(path)) == 0;
            });
        },
        "clients 5, 4 and 3 removed"));
    // Clients 1 and 2 carry on with their links.
    for (const auto& [path, tag] : tags)
        if (tag < 3) {
            EXPECT_EQ(TagOf(run, site.Url(path)), tag) << path;
        }

    // Growing the pool again: the new clients 3 to 5 take the free links.
    for (const std::string& path : files)
        site.Add(path, Fast("application/octet-stream", body));
    // Rows recorded from here on come from the grown pool.
    const size_t rowsBefore = run.Window.ClientURLs.size();
    run.Post(TMessage(DTM_SET_CLIENTS, 0, 5));
    ASSERT_TRUE(run.Finish());

    std::set<int> newRows;
    // At least one of rows 2, 3 and 4 must show a URL after the pool grows, so a new client took a
    // freed link.
    for (size_t i = rowsBefore; i < run.Window.ClientURLs.size(); ++i)
        if (!run.Window.ClientURLs[i].second.empty())
            newRows.insert(run.Window.ClientURLs[i].first);
    EXPECT_TRUE(newRows.count(2) || newRows.count(3) || newRows.count(4));
    FileTree saved = {{"127.0.0.1/index.html", LinksTo(files)}};
    for (const std::string& path : files) {
        // Freed files are asked for twice and resumed from a byte past 0; those kept on clients 1
        // and 2 only once.
        EXPECT_EQ(site.Count(path), freed.count(path) ? 2 : 1) << path;
        saved.push_back({"127.0.0.1" + path, body});
        if (freed.count(path)) {
            EXPECT_GT(RangeStart(LastRequestFor(site, path)), 0) << path;
        }
    }
    EXPECT_TRUE(run.TreeIs(saved));
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{6, 0, 0, 6, 6, 0, 0, 0}));
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
}

TEST(DownloadThreadCommands, ASecondChangeOfThePoolRightAfterTheFirstCountsOnlyTheClientsThatStay) {
    StaticSite site;
    const std::string body = Pattern(2000);
    const std::vector<std::string> files = {"/1.bin", "/2.bin", "/3.bin", "/4.bin",
                                            "/5.bin", "/6.bin", "/7.bin"};
    site.Add("/", {.Body = LinksTo(files)});
    for (const std::string& path : files)
        site.Add(path, Slow("application/octet-stream", body));
    EngineRun run(site.Url("/"));
    // Eight clients for seven files, so every file can be in flight at once and one client has
    // none.
    run.Clients = 8;
    run.Start();
    // Every file asked for: seven transfers under way (the store is complete, so only the
    // site is looked at while the run goes on).
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return AllRequested(site, files); }, "seven transfers under way"));

    // 8 to 3 and at once to 4, before the removed clients' transfers have ended: the pool
    // ends with four clients, and the run still ends.
    for (const std::string& path : files)
        site.Add(path, Fast("application/octet-stream", body));
    // Posted back to back, so the second change arrives while the first one's removed clients are
    // still ending.
    run.Post(TMessage(DTM_SET_CLIENTS, 0, 3));
    run.Post(TMessage(DTM_SET_CLIENTS, 0, 4));
    // The run must still end, with every file whole.
    ASSERT_TRUE(run.Finish());

    FileTree saved = {{"127.0.0.1/index.html", LinksTo(files)}};
    for (const std::string& path : files)
        saved.push_back({"127.0.0.1" + path, body});
    EXPECT_TRUE(run.TreeIs(saved));
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{8, 0, 0, 8, 8, 0, 0, 0}));
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
}

TEST(DownloadThreadCommands, CancelFiltersOneURLOutAndRetryFetchesOneAgainOnTheSameClient) {
    StaticSite site;
    const std::string body = Pattern(2000);
    site.Add("/", {.Body = LinksTo({"/cancel.bin", "/retry.bin"})});
    site.Add("/cancel.bin", Slow("application/octet-stream", body));
    site.Add("/retry.bin", Slow("application/octet-stream", body));
    EngineRun run(site.Url("/"));
    run.Start();
    ASSERT_TRUE(PumpUntil(
        run.Loop,
        [&] {
            return AllRequested(site, {"/cancel.bin", "/retry.bin"}) &&
                   SizeOf(run, "127.0.0.1/cancel.bin") >= 100 &&
                   SizeOf(run, "127.0.0.1/retry.bin") >= 100;
        },
        "both transfers under way"));
    site.Add("/retry.bin", Fast("application/octet-stream", body));
    // Both commands carry 1 and the URL; the cancelled link is filtered out and the other fetched
    // again.
    run.Post(TMessage(DTM_CANCEL_LINK, 1, 0, TPayload::Of(site.Url("/cancel.bin"))));
    run.Post(TMessage(DTM_RETRY_LINK, 1, 0, TPayload::Of(site.Url("/retry.bin"))));
    ASSERT_TRUE(run.Finish());

    // The cancelled file is not asked for again; the retried one is asked twice.
    EXPECT_EQ(site.Count("/cancel.bin"), 1);
    EXPECT_EQ(site.Count("/retry.bin"), 2);
    // Surprising: the cancelled file's first pieces stay on disk, under the name the page
    // points at, though the link counts as filtered out and no later run resumes it.
    const std::string left =
        run.Exists("127.0.0.1/cancel.bin") ? run.File("127.0.0.1/cancel.bin") : "";
    // An absent file reads as empty and fails this check; what is left must be a proper prefix of
    // the body, at least one piece long.
    EXPECT_TRUE(left.size() >= 100 && left.size() < body.size() && body.starts_with(left))
        << left.size();
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", LinksTo({"/cancel.bin", "/retry.bin"})},
                            {"127.0.0.1/cancel.bin", left},
                            {"127.0.0.1/retry.bin", body}}));
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{2, 1, 0, 3, 2, 0, 1, 0}));
    std::set<int> retryRows;
    int shown = 0;
    // Counts the rows that showed the retried URL: two showings, both on one row.
    for (const auto& [row, url] : run.Window.ClientURLs) {
        if (url != site.Url("/retry.bin")) continue;
        retryRows.insert(row);
        ++shown;
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(retryRows.size(), 1u) << "the retry runs on the client that had the link";
}

TEST(DownloadThreadCommands, SilenceUsesTheTriesAndThenFiltersTheLinkOut) {
    StaticSite site;
    site.Add("/", {.Body = LinksTo({"/quiet.bin"})});
    site.Add("/quiet.bin", {.ContentType = "application/octet-stream", .Silent = true});
    EngineRun run(site.Url("/"));
    run.Clients = 1;
    // Three tries with a 150 ms limit make the silent file time out quickly.
    run.Tries = 3;
    run.Timings.TimeOutMs = 150;
    ASSERT_TRUE(run.Run());

    const std::string url = site.Url("/quiet.bin");
    std::vector<std::string> timeOuts;
    // Keeps only log lines about this URL's time-outs, in the order logged.
    for (const std::string& line : run.Window.Logs)
        if (line.find(url) != std::string::npos && line.find("Zeitbegrenzung") != std::string::npos)
            timeOuts.push_back(line);
    const std::string text = "Der Emfang von " + url + " hat die Zeitbegrenzung überschritten.. ";
    // One line per time-out, with the tries left counting down from 2 to 0.
    EXPECT_EQ(timeOuts,
              (std::vector<std::string>{text + "2 Versuche übrig", text + "1 Versuche übrig",
                                        text + "0 Versuche übrig"}));
    // The first line equals the message table's msgReceiveTimedOut text for this URL and 2.
    EXPECT_EQ(timeOuts.front(), Msg(msgReceiveTimedOut, url, 2));
    // The silent file is asked for four times in all.
    EXPECT_EQ(site.Count("/quiet.bin"), 4);
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{1, 1, 0, 2, 1, 0, 0, 1}));
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", LinksTo({"/quiet.bin"})}}));
}

TEST(DownloadThreadCommands, AutosaveWritesTheDataAndProjectFilesDuringTheRun) {
    StaticSite site;
    site.Add("/", {.Body = LinksTo({"/quiet.bin"})});
    site.Add("/quiet.bin", {.ContentType = "application/octet-stream", .Silent = true});
    EngineRun run(site.Url("/"));
    run.Settings.AutosaveEnabled = true;
    run.Timings.AutosaveIntervalMs = 50;
    // With the time-out off, the silent file cannot end the run before an autosave happens.
    run.TimeOutEnabled = false;
    const std::filesystem::path data = run.Project.DataFileName;
    const auto project = std::filesystem::path(data).replace_extension(".prj");
    // No data file before the start, so one found later was written by the run.
    ASSERT_FALSE(std::filesystem::exists(data));
    run.Start();
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return run.Window.Logged("Autosave completed!"); }, "an autosave"));
    // The silent file keeps the run going: what exists now was written by the autosave.
    EXPECT_FALSE(run.Window.IsFinished);
    EXPECT_TRUE(std::filesystem::exists(data));
    EXPECT_TRUE(std::filesystem::exists(project));
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());

    // The .new file does not remain once the run is over.
    EXPECT_FALSE(std::filesystem::exists(data.string() + ".new"));
    const auto& logs = run.Window.Logs;
    const auto saving = std::find(logs.begin(), logs.end(), "Autosaving project...");
    ASSERT_NE(saving, logs.end());
    // The completion line comes after the line that starts the autosave.
    EXPECT_NE(std::find(saving, logs.end(), "Autosave completed!"), logs.end());
    TDownloadProject check;
    check.Links.LoadFromFile(data.string());
    // The saved store holds two links, the start page and quiet.bin.
    EXPECT_EQ(check.Links.Count(), 2u);
}

TEST(DownloadThreadModes, StructureSelectionIsShownOnceAndDecidesWhatFollows) {
    // Runs the same site with the structure confirmed and then declined.
    for (const bool confirm : {true, false}) {
        StaticSite site;
        const std::string page = "<a href=\"a.html\">a</a><img src=\"i.gif\"><img src=\"j.gif\">";
        site.Add("/", {.Body = page});
        site.Add("/a.html", {.Body = "page a"});
        site.Add("/i.gif", {.ContentType = "image/gif", .Body = "I"});
        site.Add("/j.gif", {.ContentType = "image/gif", .Body = "J"});
        EngineRun run(site.Url("/"));
        run.Project.ProjectMode = pmStructure;
        // Marks only i.gif for download and confirms or declines with confirm.
        run.Window.OnStructure = [&](TDownloadProject& project) {
            project.Links.ForEach([&](TDownloadLink* link) {
                link->Lock();
                link->ForceDownload = link->Path == "i.gif";
                link->Unlock();
            });
            return confirm;
        };
        ASSERT_TRUE(run.Run());
        // The structure is offered once per run, for both answers.
        EXPECT_EQ(run.Window.StructurePrompts, 1) << confirm;
        FileTree saved = {{"127.0.0.1/index.html", page}, {"127.0.0.1/a.html", "page a"}};
        // a.html is saved either way; i.gif only if confirmed, and j.gif never.
        if (confirm) saved.push_back({"127.0.0.1/i.gif", "I"});
        EXPECT_TRUE(run.TreeIs(saved));
        EXPECT_EQ(site.Count("/i.gif"), confirm ? 1 : 0);
        EXPECT_EQ(site.Count("/j.gif"), 0);
        EXPECT_EQ(run.Window.LastCounts, confirm ? (TDownloadCounts{3, 1, 0, 4, 3, 0, 1, 0})
                                                 : (TDownloadCounts{2, 2, 0, 4, 2, 0, 2, 0}));
    }
}

TEST(DownloadThreadModes, HalfAutomaticModeOffersEachPagesLinks) {
    StaticSite site;
    const std::string page = "<img src=\"i.gif\"><img src=\"j.gif\">";
    site.Add("/", {.Body = page});
    site.Add("/i.gif", {.ContentType = "image/gif", .Body = "I"});
    site.Add("/j.gif", {.ContentType = "image/gif", .Body = "J"});
    EngineRun run(site.Url("/"));
    run.Project.ProjectMode = pmHalfAutomatic;
    std::vector<std::string> offered;
    // Records the page and each offered row's URL and level, and checks only i.gif.
    run.Window.OnLinks = [&](TLinkChoice& choice) {
        offered.push_back(choice.PageURL);
        for (TLinkChoice::TRow& row : choice.Rows) {
            offered.push_back(row.URL + " " + std::to_string(row.Level));
            row.Checked = row.URL.ends_with("i.gif");
        }
    };
    ASSERT_TRUE(run.Run());
    // One page is offered, with both images at level 1.
    EXPECT_EQ(offered, (std::vector<std::string>{site.Url("/"), site.Url("/i.gif") + " 1",
                                                 site.Url("/j.gif") + " 1"}));
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", page}, {"127.0.0.1/i.gif", "I"}}));
    EXPECT_EQ(site.Count("/j.gif"), 0);
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{2, 1, 0, 3, 2, 0, 1, 0}));
}

TEST(DownloadThreadStart, AQuitDuringTheStartTestAbortsTheTest) {
    StaticSite site;
    // The start page answers only after 10 seconds, so the quit arrives while the start test
    // waits.
    site.Add("/", {.Body = "late", .DelayMs = 10'000});
    EngineRun run(site.Url("/"));
    run.Start();
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return run.Window.Logged("Teste Startadresse") && site.Count("/") == 1; },
        "the start test under way"));
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());
    EXPECT_TRUE(run.Window.ErrorLogged("Testing aborted"));
    // The aborted start test makes the thread fail, and the run goes from initializing straight to
    // shutting down.
    EXPECT_TRUE(run.Thread->Failed());
    EXPECT_EQ(run.Window.States,
              (std::vector<TDownloadState>{dsInitializing, dsShuttingDown, dsIdle}));
    // Only one request reached the site, and it was HEAD.
    EXPECT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests().front().Method, "HEAD");
}

TEST(DownloadThreadCommands, ARunThatDiesUnsavedIsTakenUpWhereItsJournalEnds) {
    StaticSite site;
    std::vector<std::string> pages;
    for (int i = 1; i <= 10; ++i)
        pages.push_back("/p" + std::to_string(i) + ".html");
    pages.push_back("/quiet.html");
    site.Add("/", {.Body = LinksTo(pages)});
    for (int i = 1; i <= 10; ++i)
        site.Add(pages[static_cast<size_t>(i - 1)], {.Body = "page " + std::to_string(i)});
    site.Add("/quiet.html", {.Silent = true});
    EngineRun run(site.Url("/"));
    // Without a time-out the silent page keeps the run alive until the quit.
    run.TimeOutEnabled = false;
    const std::string data = run.Project.DataFileName;
    const std::string journal = data + ".journal";
    // At the point checked below no data file exists, so the downloaded links counted here come
    // from the journal.
    const auto downloadedInJournal = [&] {
        TDownloadProject seen;
        if (std::filesystem::exists(journal)) seen.Links.LoadFromFile(data);
        int downloaded = 0;
        seen.Links.ForEach(
            [&](TDownloadLink* link) { downloaded += link->Status == lsDownloaded; });
        return downloaded;
    };
    run.Start();
    // 11 is the start page and its ten answered pages; quiet.html never answers.
    const bool recorded = PumpUntil(
        run.Loop, [&] { return downloadedInJournal() == 11; },
        "the start page and ten pages in the journal");
    if (!recorded) {
        run.Post(TMessage(WM_QUIT));
        ASSERT_TRUE(run.Finish());
        FAIL() << "the journal never held what the run did: "
               << ::testing::PrintToString(run.Window.Errors);
    }
    // The moment of the kill: no save has happened, the journal is all there is.
    ASSERT_FALSE(std::filesystem::exists(data));
    // The journal as it stood before the quit is kept, so it can be put back below.
    const std::string killed = test::TempHome::ReadFile(journal);
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());
    // Removes whatever the ending run saved and puts the kept journal back, so the next run sees
    // only the journal, as after a crash.
    std::filesystem::remove(data);
    run.Home.WriteFile("Projects/p.dat.journal", killed);

    site.Add("/quiet.html", {.Body = "quiet at last"});
    const auto before = site.Requests().size();
    // Cleared so the second run can be waited on to its end.
    run.Window.IsFinished = false;
    ASSERT_TRUE(run.Run());
    std::vector<std::string> again;
    const auto requests = site.Requests();
    for (size_t i = before; i < requests.size(); ++i)
        again.push_back(requests[i].Method + " " + requests[i].Path);
    // The second run asks for nothing but quiet.html: no start test request and none of the ten
    // pages already recorded.
    EXPECT_EQ(again, (std::vector<std::string>{"GET /quiet.html"}))
        << "only the file that was in flight is fetched again";
    EXPECT_EQ(run.File("127.0.0.1/quiet.html"), "quiet at last");
    EXPECT_FALSE(std::filesystem::exists(journal)) << "the end of the run folded it";
}

} // namespace
} // namespace glimar
