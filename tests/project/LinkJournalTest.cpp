#include "project/LinkJournal.h"

#include "platform/Stream.h"
#include "project/ProjectFiles.h"
#include "support/TempHome.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace glimar;
namespace fs = std::filesystem;

namespace {

TDownloadLink* AddLink(TDownloadProject& project, const std::string& path,
                       TDownloadLink* behind = nullptr) {
    auto link = std::make_unique<TDownloadLink>(&project);
    link->SetServer("http://h/");
    link->Path = path;
    link->Kind = lkPage;
    link->LocalFileName = path;
    if (behind) return project.Links.InsertBehind(behind, std::move(link));
    project.Links.Add(std::move(link));
    return project.Links.Last();
}

void Refer(TDownloadLink* page, TDownloadLink* target) {
    page->AddReference(target);
    target->AddReferencedBy(page);
}

std::vector<std::string> StoreOrder(const TDownloadLinks& links) {
    std::vector<std::string> urls;
    links.ForEach([&](TDownloadLink* link) { urls.push_back(link->Path); });
    return urls;
}

std::vector<std::string> ReferencePaths(const TDownloadLink* link) {
    std::vector<std::string> paths;
    for (const TDownloadLink* reference : link->References)
        paths.push_back(reference->Path);
    return paths;
}

// A link's state by its URL below "http://h/"; -1 when the store does not hold it.
int StatusOf(const TDownloadLinks& links, const std::string& path) {
    const TDownloadLink* link = links.AlreadyFound("http://h/" + path);
    return link ? link->Status : -1;
}

// A run's project: a saved data file of a start page and one image, then changes that only
// the journal holds. The journal's size after each flush is kept.
struct JournaledRun {
    test::TempHome home;
    std::string dataFile = (home.Path() / "p.dat").string();
    TDownloadProject project;
    std::vector<uintmax_t> flushedSizes;

    explicit JournaledRun(bool saveFirst = true) {
        project.DataFileName = dataFile;
        TDownloadLink* start = AddLink(project, "index.html");
        TDownloadLink* image = AddLink(project, "a.png", start);
        image->Kind = lkObject;
        Refer(start, image);
        if (saveFirst) project.Links.SaveToFile(dataFile);

        TLinkJournal journal(dataFile);
        // The start page arrives and a page and a second image are found on it.
        start->Status = lsDownloaded;
        start->Size = 1234;
        start->ContentType = "text/html";
        start->LastModified = 45000.5;
        TDownloadLink* page = AddLink(project, "b.html");
        TDownloadLink* second = AddLink(project, "c.png", start);
        second->Kind = lkObject;
        Refer(start, page);
        Refer(start, second);
        for (TDownloadLink* link : {start, page, second})
            journal.Mark(link);
        journal.Flush();
        flushedSizes.push_back(Size());
        // Then the page fails, the first image arrives with another local name.
        page->Status = lsFilteredOut;
        image->Status = lsDownloaded;
        image->Size = 77;
        image->LocalFileName = "a\\index.png";
        journal.Mark(page);
        journal.Mark(image);
        journal.Flush();
        flushedSizes.push_back(Size());
    }
    uintmax_t Size() const { return fs::file_size(LinkJournalFileName(dataFile)); }
    std::string Journal() const { return test::TempHome::ReadFile(LinkJournalFileName(dataFile)); }
    void SetJournal(const std::string& bytes) const {
        TMemoryStream(bytes).SaveToFile(LinkJournalFileName(dataFile));
    }
};

} // namespace

TEST(LinkJournal, ReplaysEveryChangeOverTheDataFile) {
    JournaledRun run;
    struct stat info {};
    ASSERT_EQ(::stat(LinkJournalFileName(run.dataFile).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the journal is private like the data file";

    TDownloadProject loaded;
    loaded.Links.LoadFromFile(run.dataFile);
    ASSERT_EQ(StoreOrder(loaded.Links), StoreOrder(run.project.Links));
    for (size_t i = 0; i < loaded.Links.Count(); ++i) {
        const TDownloadLink& got = *loaded.Links[i];
        const TDownloadLink& want = *run.project.Links[i];
        SCOPED_TRACE(want.Path);
        EXPECT_EQ(got.Status, want.Status);
        EXPECT_EQ(got.Size, want.Size);
        EXPECT_EQ(got.ContentType, want.ContentType);
        EXPECT_EQ(got.LastModified, want.LastModified);
        EXPECT_EQ(got.LocalFileName, want.LocalFileName);
        EXPECT_EQ(got.Kind, want.Kind);
        EXPECT_EQ(ReferencePaths(&got), ReferencePaths(&want));
        EXPECT_EQ(got.ReferencedBy.size(), want.ReferencedBy.size());
    }
    EXPECT_EQ(loaded.Links.AlreadyFound("http://h/c.png"), loaded.Links[1])
        << "a replayed link is in the URL tree";

    // A save folds the journal into the data file and removes it.
    loaded.Links.SaveToFile(run.dataFile);
    EXPECT_FALSE(fs::exists(LinkJournalFileName(run.dataFile)));
}

TEST(LinkJournal, AJournalWithoutDataFileBringsTheLinksBack) {
    JournaledRun run(/*saveFirst=*/false);
    ASSERT_FALSE(fs::exists(run.dataFile));
    ASSERT_TRUE(LinkDataExists(run.dataFile));
    TDownloadProject loaded;
    loaded.Links.LoadFromFile(run.dataFile);
    // The links only the data file knew are gone; those the journal recorded come back.
    EXPECT_EQ(StoreOrder(loaded.Links), StoreOrder(run.project.Links));
    EXPECT_EQ(loaded.Links[0]->Status, lsDownloaded);
    EXPECT_EQ(ReferencePaths(loaded.Links[0]),
              (std::vector<std::string>{"a.png", "b.html", "c.png"}));
}

TEST(LinkJournal, ADamagedTailIsIgnoredAndWhatComesBeforeItHolds) {
    // The second flush wrote the failed page's record, then the image's.
    struct Case {
        const char* name;
        std::function<std::string(std::string, size_t secondBatch)> damage;
        TLinkStatus page, image;
    };
    const Case cases[] = {
        {"whole", [](std::string bytes, size_t) { return bytes; }, lsFilteredOut, lsDownloaded},
        {"last record cut short",
         [](std::string bytes, size_t) { return bytes.substr(0, bytes.size() - 5); }, lsFilteredOut,
         lsNotDownloaded},
        {"a record's frame cut short",
         [](std::string bytes, size_t second) { return bytes.substr(0, second + 6); },
         lsNotDownloaded, lsNotDownloaded},
        {"last record's checksum does not match",
         [](std::string bytes, size_t) {
             // A changed letter of the image's local name: still a readable record.
             bytes[bytes.rfind("index.png")] ^= 0x20;
             return bytes;
         },
         lsFilteredOut, lsNotDownloaded},
        {"a length beyond the file",
         [](std::string bytes, size_t second) {
             bytes[second + 3] = '\x7f';
             return bytes;
         },
         lsNotDownloaded, lsNotDownloaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournaledRun run;
        run.SetJournal(c.damage(run.Journal(), run.flushedSizes[0]));
        TDownloadProject loaded;
        ASSERT_NO_THROW(loaded.Links.LoadFromFile(run.dataFile));
        ASSERT_EQ(loaded.Links.Count(), 4u);
        EXPECT_EQ(StatusOf(loaded.Links, "index.html"), lsDownloaded) << "the first flush holds";
        EXPECT_EQ(StatusOf(loaded.Links, "b.html"), c.page);
        EXPECT_EQ(StatusOf(loaded.Links, "a.png"), c.image);
    }
}

TEST(LinkJournal, AJournalLeftOverANewerDataFileIsIgnored) {
    JournaledRun run;
    const std::string journal = run.Journal();
    // A save replaced the data file, and the run died before the journal was removed. The
    // saved data differ from what the journal says: a later change the journal never saw.
    TDownloadProject saved;
    saved.Links.LoadFromFile(run.dataFile);
    TDownloadLink* page = saved.Links.AlreadyFound("http://h/b.html");
    ASSERT_NE(page, nullptr);
    page->Status = lsDownloaded;
    saved.Links.SaveToFile(run.dataFile);
    run.SetJournal(journal);

    TDownloadProject loaded;
    loaded.Links.LoadFromFile(run.dataFile);
    EXPECT_EQ(StatusOf(loaded.Links, "b.html"), lsDownloaded);
    EXPECT_EQ(ReplayLinkJournal(loaded.Links, run.dataFile), 0u);
}

TEST(LinkJournal, AFlushAfterASaveStartsANewJournalOverTheNewFile) {
    test::TempHome home;
    const std::string dataFile = (home.Path() / "p.dat").string();
    TDownloadProject project;
    project.DataFileName = dataFile;
    TDownloadLink* start = AddLink(project, "index.html");
    TLinkJournal journal(dataFile);
    journal.Mark(start);
    journal.Flush();
    project.Links.SaveToFile(dataFile); // removes the journal
    TDownloadLink* page = AddLink(project, "b.html");
    journal.Mark(page);
    journal.Flush();

    TDownloadProject loaded;
    loaded.Links.LoadFromFile(dataFile);
    EXPECT_EQ(StoreOrder(loaded.Links), (std::vector<std::string>{"index.html", "b.html"}));
    EXPECT_EQ(ReplayLinkJournal(loaded.Links, dataFile), 1u) << "one record, after the save";
}

TEST(LinkJournal, TheNextRunContinuesAJournalWithoutItsTornTail) {
    JournaledRun run;
    // The run died in the middle of its last write.
    run.SetJournal(run.Journal().substr(0, run.flushedSizes[1] - 3));

    // The next run loads what the journal kept, records a change of its own and dies too.
    TDownloadProject next;
    next.DataFileName = run.dataFile;
    next.Links.LoadFromFile(run.dataFile);
    ASSERT_EQ(StatusOf(next.Links, "b.html"), lsFilteredOut);
    TDownloadLink* image = next.Links.AlreadyFound("http://h/a.png");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Status, lsNotDownloaded) << "the torn record is not read";
    {
        TLinkJournal journal(run.dataFile);
        image->Status = lsDownloaded;
        journal.Mark(image);
        journal.Flush();
    }

    TDownloadProject loaded;
    loaded.Links.LoadFromFile(run.dataFile);
    EXPECT_EQ(loaded.Links.Count(), 4u);
    EXPECT_EQ(StatusOf(loaded.Links, "index.html"), lsDownloaded)
        << "what the first run recorded stays";
    EXPECT_EQ(StatusOf(loaded.Links, "b.html"), lsFilteredOut);
    EXPECT_EQ(StatusOf(loaded.Links, "a.png"), lsDownloaded)
        << "what the second run recorded follows it, not the torn bytes";
}

TEST(LinkJournal, ThousandsOfObjectsOfOnePageComeBackInTheirPlaces) {
    // Each object goes in directly behind the page, so each names the one found after it
    // as its predecessor: a chain that waits as long as the page's list.
    test::TempHome home;
    const std::string dataFile = (home.Path() / "p.dat").string();
    TDownloadProject project;
    TLinkJournal journal(dataFile);
    TDownloadLink* page = AddLink(project, "index.html");
    journal.Mark(page);
    for (int i = 0; i < 20000; ++i) {
        TDownloadLink* object = AddLink(project, "o" + std::to_string(i) + ".png", page);
        Refer(page, object);
        journal.Mark(object);
    }
    journal.Mark(AddLink(project, "last.html"));
    journal.Flush();

    TDownloadProject loaded;
    loaded.Links.LoadFromFile(dataFile);
    EXPECT_EQ(StoreOrder(loaded.Links), StoreOrder(project.Links));
    ASSERT_GT(loaded.Links.Count(), 0u);
    EXPECT_EQ(loaded.Links.First()->References.size(), 20000u);
}
