// The link store at the sizes of large sites: links spread over 2,000 folders, each looked
// up before it is added (as the parser does), then saved and loaded. The time per link
// should stay flat from 20,000 to 200,000 links; memory is reported per link, tree included.
// Then whole sites of small pages, parsed into one store as a run does: the time per page
// should stay flat from 5,000 to 100,000 pages.
#include "parsing/HTMLParser.h"
#include "platform/Paths.h"
#include "project/LocalPath.h"
#include "project/Types.h"

#include <benchmark/benchmark.h>
#include <cstdint>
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

// Page i of a site of `pages`: ten links to pages of the site, three to images every page
// shows and two to images of its own, among some text. A fixed seed: every run reads the
// same site.
std::string PagePath(size_t i) {
    return "s" + std::to_string(i / 100) + "/p" + std::to_string(i) + ".html";
}

std::string SitePage(size_t i, size_t pages) {
    uint32_t seed = static_cast<uint32_t>(i) * 2654435761u + 1;
    auto next = [&seed](size_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    std::string html = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n";
    for (int k = 0; k < 10; ++k)
        html += "<p>Some words of text <a href=\"/" + PagePath(next(pages)) + "\">more</a></p>\n";
    for (int k = 0; k < 3; ++k)
        html += "<img src=\"/img/common" + std::to_string(k) + ".gif\" alt=\"\">\n";
    for (int k = 0; k < 2; ++k)
        html += "<img src=\"pic" + std::to_string(k) + ".png\" alt=\"\">\n";
    return html + "</body></html>\n";
}

void BM_PagesWithFewLinks(benchmark::State& state) {
    const size_t pages = static_cast<size_t>(state.range(0));
    std::vector<std::string> site(pages);
    for (size_t i = 0; i < pages; ++i)
        site[i] = SitePage(i, pages);
    const auto folder =
        std::filesystem::temp_directory_path() / ("glimar-pages-bench-" + std::to_string(getpid()));
    size_t bytes = 0;
    size_t links = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        for (size_t i = 0; i < pages; i += 100)
            std::filesystem::create_directories(folder / "www.host.com" /
                                                ("s" + std::to_string(i / 100)));
        const size_t before = HeapInUse();
        auto project = std::make_unique<TDownloadProject>();
        project->DestinationPath = SystemPathText(folder) + "\\";
        project->StartServer = "http://www.host.com/";
        THTMLParser parser(*project);
        state.ResumeTiming();

        // Pages in the order a run meets them: each one is in the store before it is read.
        for (size_t i = 0; i < pages; ++i) {
            const std::string url = "http://www.host.com/" + PagePath(i);
            TDownloadLink* page = project->Links.AlreadyFound(url);
            if (!page) {
                auto link = std::make_unique<TDownloadLink>(project.get());
                link->SetServer("http://www.host.com/");
                link->Path = PagePath(i);
                link->LocalFileName = MakeLocalName(link->Path, ",", true).Name;
                link->Kind = lkPage;
                page = link.get();
                project->Links.Add(std::move(link));
            }
            TMemoryStream input;
            input.WriteString(site[i]);
            parser.Open(*page, input);
            parser.Parse();
            parser.Close();
        }

        state.PauseTiming();
        links = project->Links.Count();
        bytes = HeapInUse() - before;
        project.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(folder);
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(pages),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["links"] = static_cast<double>(links);
    state.counters["bytes_per_link"] = static_cast<double>(bytes) / static_cast<double>(links);
}

// A link found again on each of many pages: every page sets up its referrer test anew (the
// page itself and its neighbours by one character), whose cost must not grow with the store.
void BM_LinkFoundOnAnotherPage(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    TDownloadProject project;
    project.StartServer = "http://www.host.com/";
    std::vector<TDownloadLink*> pages;
    for (size_t i = 0; i < count; ++i) {
        auto link = std::make_unique<TDownloadLink>(&project);
        link->SetServer("http://www.host.com/");
        link->Path = PagePath(i);
        link->Kind = lkPage;
        pages.push_back(link.get());
        project.Links.Add(std::move(link));
    }
    THTMLParser parser(project);
    parser.PageLink = pages[0];
    parser.AddLink("/img/common.gif", lkObject);
    size_t round = 0;
    for (auto _ : state) {
        parser.PageLink = pages[round++ % count];
        parser.AddLink("/img/common.gif", lkObject);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_LinkFoundOnAnotherPage)->Arg(5'000)->Arg(100'000);
BENCHMARK(BM_PagesWithFewLinks)
    ->Arg(5'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddWithLookup)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndLoad)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
