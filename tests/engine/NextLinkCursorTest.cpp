// The next-link walk against the plain one on a large store: settled links, appended
// pages, objects inserted behind earlier pages, and links made eligible again.
#include "engine/NextLinkCursor.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace glimar {
namespace {

// The reference: walk the whole store from its first link and take the first link that is
// idle and, in a resume-only run, not downloaded.
TDownloadLink* PlainWalk(const TDownloadLinks& links, bool resumeOnly) {
    for (TDownloadLink* link = links.First(); link; link = links.Next(link))
        if (link->ClientTag == 0 && (!resumeOnly || link->Status == lsNotDownloaded)) return link;
    return nullptr;
}

struct Store {
    TDownloadProject Project;
    TNextLinkCursor Cursor{Project.Links};
    std::vector<TDownloadLink*> All;
    int Made = 0;
    long Walked = 0;

    Store() {
        Project.Links.OnChange = [this](TDownloadLinks& links) {
            if (TDownloadLink* link = links.LastChange()) Cursor.Added(link);
        };
    }
    std::unique_ptr<TDownloadLink> Make() {
        auto link = std::make_unique<TDownloadLink>(&Project);
        link->SetServer("http://h/");
        link->Path = "p" + std::to_string(Made++) + ".html";
        return link;
    }
    TDownloadLink* Append() {
        auto link = Make();
        All.push_back(link.get());
        Project.Links.Add(std::move(link));
        return All.back();
    }
    TDownloadLink* InsertBehind(TDownloadLink* page) {
        All.push_back(Project.Links.InsertBehind(page, Make()));
        return All.back();
    }
    // How the download thread takes a link: settled links are passed, the first takeable one
    // is marked with the client's number and passed.
    TDownloadLink* Take(bool resumeOnly) {
        while (TDownloadLink* link = Cursor.Current()) {
            ++Walked;
            Cursor.Pass(link);
            if (!Takeable(*link, resumeOnly)) continue;
            link->ClientTag = 1;
            return link;
        }
        return nullptr;
    }
};

// Settles a link the way each run kind does: a link taken or filtered out in this run, or
// one downloaded in an earlier run (resume-only).
void Settle(TDownloadLink& link, bool resumeOnly) {
    if (resumeOnly)
        link.Status = lsDownloaded;
    else
        link.ClientTag = -1;
}

void Unsettle(TDownloadLink& link) {
    link.ClientTag = 0;
    link.Status = lsNotDownloaded;
}

constexpr int kLinks = 20'000;
constexpr int kOpen = 5;

TEST(NextLinkCursor, TakesWhatThePlainWalkTakesOnALargeStore) {
    for (const bool resumeOnly : {false, true}) {
        Store store;
        for (int i = 0; i < kLinks; ++i) {
            TDownloadLink* link = store.Append();
            if (i < kLinks - kOpen) Settle(*link, resumeOnly);
        }
        store.Cursor.Rewind();
        std::mt19937 random(20240611);
        int taken = 0, inserted = 0, rewound = 0;
        for (int step = 0; step < 600; ++step) {
            const unsigned op = random() % 10;
            TDownloadLink* any = store.All[random() % store.All.size()];
            if (op < 5) {
                TDownloadLink* expected = PlainWalk(store.Project.Links, resumeOnly);
                TDownloadLink* got = store.Take(resumeOnly);
                ASSERT_EQ(got, expected) << "step " << step << (resumeOnly ? " resume" : "");
                taken += got != nullptr;
            } else if (op < 8) {
                // An object found on a page: directly behind that page, wherever it is.
                store.InsertBehind(any);
                ++inserted;
            } else if (op < 9) {
                store.Append();
            } else {
                // Pause, credentials, removal: a settled link is eligible again.
                Unsettle(*any);
                store.Cursor.Rewind();
                ++rewound;
            }
        }
        // The mix really ran.
        EXPECT_GT(taken, 200);
        EXPECT_GT(inserted, 120);
        EXPECT_GT(rewound, 25);
        // Whatever is left comes in the plain walk's order.
        for (;;) {
            TDownloadLink* expected = PlainWalk(store.Project.Links, resumeOnly);
            ASSERT_EQ(store.Take(resumeOnly), expected);
            if (!expected) break;
        }
    }
}

TEST(NextLinkCursor, SettledLinksAreWalkedOnce) {
    Store store;
    for (int i = 0; i < kLinks; ++i) {
        TDownloadLink* link = store.Append();
        if (i < kLinks - kOpen) Settle(*link, false);
    }
    store.Cursor.Rewind();
    for (int i = 0; i < kOpen; ++i)
        ASSERT_EQ(store.Take(false), store.All[static_cast<size_t>(kLinks - kOpen + i)]);
    EXPECT_EQ(store.Walked, kLinks);
    EXPECT_EQ(store.Take(false), nullptr);
    // Pages appended and objects inserted behind the page being fetched cost only themselves.
    for (int page = 0; page < 100; ++page) {
        const long before = store.Walked;
        TDownloadLink* appended = store.Append();
        ASSERT_EQ(store.Take(false), appended);
        TDownloadLink* object = store.InsertBehind(appended);
        ASSERT_EQ(store.Take(false), object);
        EXPECT_EQ(store.Walked - before, 2) << page;
    }
    // So do objects of a page far in front of the cursor (a page taken again after a pause
    // or resumed from an earlier run): the settled links behind it are not walked again.
    TDownloadLink* early = store.All[100];
    for (int i = 0; i < 50; ++i) {
        const long before = store.Walked;
        TDownloadLink* first = store.InsertBehind(early);
        TDownloadLink* second = store.InsertBehind(early);
        ASSERT_EQ(store.Take(false), second);
        ASSERT_EQ(store.Take(false), first);
        EXPECT_EQ(store.Walked - before, 2) << i;
    }
    EXPECT_EQ(store.Take(false), nullptr);
}

} // namespace
} // namespace glimar

namespace glimar {
namespace {

// Links whose server asks for a pause are held and walked past; released, they come back
// before everything behind them, in store order, and are walked once more only then.
TEST(NextLinkCursor, HeldLinksComeBackInStoreOrderWhenReleased) {
    Store store;
    TDownloadLink* a = store.Append();
    TDownloadLink* b = store.Append();
    TDownloadLink* c = store.Append();
    TDownloadLink* d = store.Append();
    ASSERT_EQ(store.Cursor.Current(), a);
    store.Cursor.Hold(a);
    store.Cursor.Pass(b);
    store.Cursor.Hold(c);
    EXPECT_EQ(store.Cursor.Current(), d);
    // A link inserted behind a held one waits among the pending links, in its place.
    TDownloadLink* a2 = store.InsertBehind(a);
    EXPECT_EQ(store.Cursor.Current(), a2);
    store.Cursor.Pass(a2);
    EXPECT_EQ(store.Cursor.Current(), d);
    store.Cursor.Release(c);
    store.Cursor.Release(a);
    store.Cursor.Release(a); // twice changes nothing
    store.Cursor.Release(b); // passed, not held: stays passed
    EXPECT_EQ(store.Cursor.Current(), a);
    store.Cursor.Pass(a);
    EXPECT_EQ(store.Cursor.Current(), c);
    store.Cursor.Pass(c);
    EXPECT_EQ(store.Cursor.Current(), d);
    store.Cursor.Pass(d);
    EXPECT_EQ(store.Cursor.Current(), nullptr);
}

} // namespace
} // namespace glimar
