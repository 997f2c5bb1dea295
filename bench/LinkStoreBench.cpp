// The link store at the sizes of large sites: links spread over 2,000 folders, each looked
// up before it is added (as the parser does), then saved and loaded. The time per link
// should stay flat from 20,000 to 200,000 links; memory is reported per link, tree included.
#include "project/Types.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <unistd.h>

using namespace glimar;

namespace {

constexpr int kFolders = 2000;

std::string PathOf(int i) {
    return "section" + std::to_string(i % kFolders) + "/sub/page" + std::to_string(i) + ".html";
}

void Fill(TDownloadProject& project, int count) {
    TDownloadLink* page = nullptr;
    for (int i = 0; i < count; ++i) {
        const std::string path = PathOf(i);
        if (project.Links.AlreadyFound("http://www.example.com/" + path)) continue;
        auto link = std::make_unique<TDownloadLink>(&project);
        link->SetServer("http://www.example.com/");
        link->Path = path;
        link->LocalFileName = path;
        link->Kind = i % 3 ? lkPage : lkObject;
        link->Level = 2;
        // Embedded objects go behind their page, pages at the end.
        TDownloadLink* added = link.get();
        if (added->Kind == lkPage) {
            project.Links.Add(std::move(link));
        } else {
            project.Links.InsertBehind(page, std::move(link));
        }
        if (page) {
            page->AddReference(added);
            added->AddReferencedBy(page);
        }
        if (added->Kind == lkPage) page = added;
    }
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_AddWithLookup(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        auto project = std::make_unique<TDownloadProject>();
        Fill(*project, count);
        bytes = HeapInUse() - before;
        benchmark::DoNotOptimize(project->Links.Count());
        state.PauseTiming(); // freeing is not adding
        project.reset();
        state.ResumeTiming();
    }
    state.counters["ns_per_link"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_link"] = static_cast<double>(bytes) / count;
}

void BM_SaveAndLoad(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TDownloadProject project;
    Fill(project, count);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("linkstore-" + std::to_string(getpid()) + ".dat"))
                                 .string();
    for (auto _ : state) {
        project.Links.SaveToFile(path);
        TDownloadProject loaded;
        loaded.Links.LoadFromFile(path);
        benchmark::DoNotOptimize(loaded.Links.Count());
    }
    state.counters["ns_per_link"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_bytes_per_link"] =
        static_cast<double>(std::filesystem::file_size(path)) / count;
    std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_AddWithLookup)->Arg(20'000)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndLoad)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
