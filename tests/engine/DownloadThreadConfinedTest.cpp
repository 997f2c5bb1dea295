// What the engine writes stays below the destination: symbolic links met there fail their
// link and are never followed, and a write the disk refuses says why, once, for its file.
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"
#include "support/ScriptedServer.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace glimar {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Everything below a folder outside the destination, so a test sees any change there.
std::string Snapshot(const fs::path& folder) {
    // Lists each entry as its path relative to folder, then = and the file's contents or <folder>,
    // sorted so directory order does not matter; the joined text changes when anything below is
    // added, removed or rewritten.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string() + "=" +
                        (entry.is_regular_file() ? TempHome::ReadFile(entry.path()) : "<folder>"));
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += name + ";";
    return text;
}

// The error text expected: link is the part of the path found to be a symbolic link, which is the
// folder sub for files below it and the file itself otherwise.
std::string LinkLine(const std::string& url, const std::string& file, const std::string& link) {
    return "cannot save " + url + " to " + file + ": " + link +
           " is a symbolic link; nothing is written outside the destination";
}

// Counts lines that contain part anywhere, so a line with more text around it still matches.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.find(part) != std::string::npos;
    }));
}

TEST(DownloadThreadConfined, LinksInTheDestinationFailTheirLinksAndNothingIsWrittenOutside) {
    StaticSite site;
    site.Add("/",
             {.Body = "<a href=\"sub/a.html\">a</a><a href=\"sub/b.bin\">b</a>"
                      "<a href=\"f.bin\">f</a><a href=\"g.html\">g</a><a href=\"c.bin\">c</a>"});
    for (const char* path : {"/sub/a.html", "/g.html"})
        site.Add(path, {.Body = "<p>page</p>"});
    for (const char* path : {"/sub/b.bin", "/f.bin", "/c.bin"})
        site.Add(path, {.ContentType = "application/octet-stream", .Body = "bytes"});
    EngineRun run(site.Url("/"));
    const fs::path outside = run.Home.Path() / "outside";
    run.Home.WriteFile("outside/file.bin", "theirs");
    run.Home.WriteFile("outside/page.html", "theirs too");
    // The host folder is made before the run and holds a link to a folder outside (sub) and links
    // to two files outside (f.bin, g.html); c.bin has no link and must be saved normally.
    const fs::path host = fs::path(run.Dest()) / "127.0.0.1";
    fs::create_directories(host);
    fs::create_directory_symlink(outside, host / "sub");
    fs::create_symlink(outside / "file.bin", host / "f.bin");
    fs::create_symlink(outside / "page.html", host / "g.html");
    const std::string before = Snapshot(outside);

    ASSERT_TRUE(run.Run());

    // Nothing below outside may change, not even the files the links point at.
    EXPECT_EQ(Snapshot(outside), before);
    const std::string h = host.string();
    const std::vector<std::string> expected = {
        LinkLine(site.Url("/sub/a.html"), h + "/sub/a.html", h + "/sub"),
        LinkLine(site.Url("/sub/b.bin"), h + "/sub/b.bin", h + "/sub"),
        LinkLine(site.Url("/f.bin"), h + "/f.bin", h + "/f.bin"),
        LinkLine(site.Url("/g.html"), h + "/g.html", h + "/g.html"),
    };
    // Each of the four links fails exactly once; with the size check below, no other error is
    // reported.
    for (const std::string& line : expected)
        EXPECT_EQ(CountContaining(run.Window.Errors, line), 1u)
            << line << "\n"
            << ::testing::PrintToString(run.Window.Errors);
    EXPECT_EQ(run.Window.Errors.size(), expected.size())
        << ::testing::PrintToString(run.Window.Errors);
    EXPECT_EQ(run.File("127.0.0.1/c.bin"), "bytes");
    // The start page and c.bin are saved; the four links are the failures.
    EXPECT_EQ(run.Window.LastCounts.Downloaded, 2);
    EXPECT_EQ(run.Window.LastCounts.Failed, 4);
    // The links themselves are left in place rather than replaced by files.
    for (const char* link : {"sub", "f.bin", "g.html"})
        EXPECT_TRUE(fs::is_symlink(host / link));
}

TEST(DownloadThreadConfined, AFolderSwappedForALinkDuringTheRunIsNotFollowed) {
    const std::string page = "<a href=\"sub/a.bin\">a</a><a href=\"sub/b.bin\">b</a>";
    const std::string pageHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                   "Content-Length: " +
                                   std::to_string(page.size()) + "\r\n\r\n";
    const std::string fileHeader = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                   "Content-Length: 4\r\n\r\n";
    // One exchange per connection, in order: headers alone, the page, a.bin, then b.bin held at a
    // gate until OpenGate.
    ScriptedServer server({{ReadRequest(), Send(pageHeader), Close()},
                           {ReadRequest(), Send(pageHeader + page), Close()},
                           {ReadRequest(), Send(fileHeader + "AAAA"), Close()},
                           {ReadRequest(), WaitForGate(), Send(fileHeader + "BBBB"), Close()}});
    EngineRun run(server.Url("/"));
    // A single client fetches one file after the other, so a.bin is saved before b.bin is asked
    // for.
    run.Clients = 1;
    const fs::path outside = run.Home.Path() / "outside";
    run.Home.WriteFile("outside/kept.txt", "theirs");
    const std::string before = Snapshot(outside);

    run.Start();
    // b.bin is asked for and its answer held: a.bin is saved in sub, which now becomes a
    // link to a folder outside before b.bin's answer arrives.
    ASSERT_TRUE(PumpUntil(
        run.Loop, [&] { return server.Requests().size() >= 4; }, "the request of b.bin"));
    const fs::path host = fs::path(run.Dest()) / "127.0.0.1";
    // The real folder keeps a.bin under a new name, and sub becomes a link to outside while
    // b.bin's answer is held.
    fs::rename(host / "sub", host / "sub.old");
    fs::create_directory_symlink(outside, host / "sub");
    server.OpenGate();
    ASSERT_TRUE(run.Finish());

    // The fourth request is b.bin, so its answer is the one that meets the link.
    EXPECT_NE(server.Requests()[3].find("GET /sub/b.bin "), std::string::npos);
    EXPECT_EQ(Snapshot(outside), before);
    EXPECT_EQ(TempHome::ReadFile(host / "sub.old" / "a.bin"), "AAAA");
    const std::string h = host.string();
    // Only b.bin fails, and the link named is the swapped folder.
    EXPECT_EQ(run.Window.Errors, std::vector<std::string>{LinkLine(server.Url("/sub/b.bin"),
                                                                   h + "/sub/b.bin", h + "/sub")});
    EXPECT_EQ(run.Window.LastCounts.Downloaded, 2);
    EXPECT_EQ(run.Window.LastCounts.Failed, 1);
}

// A small file system mounted on the destination; the superuser only.
struct SmallDisk {
    // mounted records whether the mount worked, so the destructor only unmounts what it mounted
    // and the test can skip.
    std::string folder;
    bool mounted = false;
    // Mounts a tmpfs limited to size over where, creating the folder first; without the right to
    // mount, mount returns non-zero and mounted stays false.
    SmallDisk(const std::string& where, const char* size) : folder(where) {
        fs::create_directories(folder);
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0,
                          (std::string("size=") + size).c_str()) == 0;
    }
    // MS_REMOUNT changes the size of the mounted tmpfs in place, so the files already saved on it
    // stay.
    bool Grow(const char* size) {
        return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT,
                       (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH detaches at once even if something below is still in use.
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
};

TEST(DownloadThreadConfined, AFullDiskFailsTheFileOnceSaysWhyAndTheNextRunFetchesIt) {
    // Pages go through the parser, other files straight to their file.
    for (const char* type : {"text/html", "application/octet-stream"}) {
        SCOPED_TRACE(type);
        StaticSite site;
        std::string index;
        // Four files of 30000 bytes each, 120000 in all, cannot fit on a 64k disk together, so one
        // of them meets the full disk.
        for (int i = 1; i <= 4; ++i) {
            const std::string name = std::to_string(i) + ".html";
            index += "<a href=\"" + name + "\">" + name + "</a>";
            // Sent in 4096-byte pieces, so each file is written in several steps.
            site.Add("/" + name, {.ContentType = type,
                                  .Body = std::string(30'000, static_cast<char>('a' + i)),
                                  .PieceSize = 4096});
        }
        site.Add("/", {.Body = index});
        EngineRun run(site.Url("/"));
        run.Clients = 1;
        SmallDisk disk(run.Dest(), "64k");
        if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";

        ASSERT_TRUE(run.Run());

        const std::vector<std::string> errors = run.Window.Errors;
        const auto saving = [](const std::string& text) {
            // rfind from position 0 tests whether the line starts with the text.
            return text.rfind("cannot save ", 0) == 0;
        };
        ASSERT_EQ(std::count_if(errors.begin(), errors.end(), saving), 1)
            << ::testing::PrintToString(errors);
        const auto line = std::find_if(errors.begin(), errors.end(), saving);
        // "cannot save http://.../N.html to <dest>/127.0.0.1/N.html: No space left on device"
        const size_t end = line->find(".html to ");
        ASSERT_NE(end, std::string::npos) << *line;
        const size_t slash = line->rfind('/', end);
        const std::string number = line->substr(slash + 1, end - slash - 1);
        EXPECT_EQ(*line, "cannot save " + site.Url("/" + number + ".html") + " to " + run.Dest() +
                             "/127.0.0.1/" + number + ".html: No space left on device");
        // Once for the file, once in the line that stops the run.
        EXPECT_EQ(CountContaining(errors, "No space left on device"), 2u)
            << ::testing::PrintToString(errors);
        // The run stops after the failure with one line saying so, and neither the stream nor the
        // parser adds its own error.
        EXPECT_EQ(CountContaining(errors, "The download stops"), 1u);
        EXPECT_EQ(CountContaining(errors, "Stream write error"), 0u);
        EXPECT_EQ(CountContaining(errors, "Error while parsing HTML"), 0u);
        EXPECT_EQ(run.Window.LastCounts.Failed, 1);
        // Fewer than five downloads: the start page and four files would make five.
        EXPECT_LT(run.Window.LastCounts.Downloaded, 5);
        // How often the failed file was asked for in this run, so the next run can be shown to ask
        // exactly once more.
        const int asked = site.Count("/" + number + ".html");

        // With 1m of room and the window's record cleared, a second run over the same destination
        // must finish without errors.
        ASSERT_TRUE(disk.Grow("1m"));
        run.Window = {};
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
        // The failed file is fetched once more and every file ends up whole.
        EXPECT_EQ(site.Count("/" + number + ".html"), asked + 1);
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(run.File("127.0.0.1/" + std::to_string(i) + ".html"),
                      std::string(30'000, static_cast<char>('a' + i)))
                << i;
    }
}

} // namespace
} // namespace glimar
