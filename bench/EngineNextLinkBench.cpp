// The download thread's next-link walk on stores with many settled links. Per take, the
// cursor should cost the same with 1,000 or 200,000 settled links in front of it; the
// plain walk from the store's first link is shown for comparison.
#include "engine/NextLinkCursor.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

using namespace glimar;

namespace {

struct Store {
    TDownloadProject Project;
    TNextLinkCursor Cursor{Project.Links};
    int Made = 0;

    explicit Store(int settled) {
        Project.Links.OnChange = [this](TDownloadLinks& links) {
            if (TDownloadLink* link = links.LastChange()) Cursor.Added(link);
        };
        for (int i = 0; i < settled; ++i)
            Append()->ClientTag = -1;
        Cursor.Rewind();
        Take(); // walks the settled links once, as the first take of a run does
    }
    std::unique_ptr<TDownloadLink> Make() {
        auto link = std::make_unique<TDownloadLink>(&Project);
        link->SetServer("http://h/");
        link->Path = "p" + std::to_string(Made++) + ".html";
        return link;
    }
    TDownloadLink* Append() {
        TDownloadLink* link = Make().release();
        Project.Links.Add(std::unique_ptr<TDownloadLink>(link));
        return link;
    }
    TDownloadLink* Take() {
        while (TDownloadLink* link = Cursor.Current()) {
            Cursor.Pass(link);
            if (!Takeable(*link, false)) continue;
            link->ClientTag = 1;
            return link;
        }
        return nullptr;
    }
};

// A page appended and taken, then an object found on it inserted behind it and taken.
void BM_CursorTake(benchmark::State& state) {
    Store store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TDownloadLink* page = store.Append();
        benchmark::DoNotOptimize(store.Take());
        store.Project.Links.InsertBehind(page, store.Make());
        benchmark::DoNotOptimize(store.Take());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CursorTake)->Arg(1'000)->Arg(20'000)->Arg(200'000)->Iterations(100'000);

// An object found on a page far in front of the cursor (a page fetched again after a pause),
// inserted behind it and taken.
void BM_CursorTakeBehindEarlyPage(benchmark::State& state) {
    Store store(static_cast<int>(state.range(0)));
    TDownloadLink* early = store.Project.Links[100];
    for (auto _ : state) {
        store.Project.Links.InsertBehind(early, store.Make());
        benchmark::DoNotOptimize(store.Take());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CursorTakeBehindEarlyPage)->Arg(1'000)->Arg(20'000)->Arg(200'000)->Iterations(100'000);

void BM_PlainWalkTake(benchmark::State& state) {
    Store store(static_cast<int>(state.range(0)));
    store.Append();
    for (auto _ : state) {
        TDownloadLink* found = nullptr;
        for (TDownloadLink* link = store.Project.Links.First(); link;
             link = store.Project.Links.Next(link))
            if (link->ClientTag == 0) {
                found = link;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainWalkTake)->Arg(1'000)->Arg(20'000)->Arg(200'000);

} // namespace
