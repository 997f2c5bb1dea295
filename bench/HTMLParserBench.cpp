// Parses a 10 MB page with dense links for a project in a temporary folder, fed whole and
// in 8 KB pieces as the HTTP client delivers it: the pieces must cost about what the whole
// costs. Then adds 10,000 links of a page to stores that already hold from a thousand to a
// million links: the cost per AddLink must not grow with the store.
#include "parsing/HTMLParser.h"
#include "base/Url.h"
#include "platform/Paths.h"
#include "project/LocalPath.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace glimar;

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("glimar-html-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return path;
    }();
    return folder;
}

std::unique_ptr<TDownloadProject> MakeProject(const std::string& destination) {
    auto project = std::make_unique<TDownloadProject>();
    project->DestinationPath = SystemPathText(Folder() / destination) + "\\";
    project->StartServer = "http://www.host.com/";
    return project;
}

TDownloadLink* AddPage(TDownloadProject& project, const std::string& path) {
    auto link = std::make_unique<TDownloadLink>(&project);
    link->SetServer("http://www.host.com/");
    link->Path = path;
    link->LocalFileName = MakeLocalName(path, ",", true).Name;
    link->StartDirectory = "dir/";
    link->Kind = lkPage;
    TDownloadLink* added = link.get();
    project.Links.Add(std::move(link));
    return added;
}

// Text with a link, an image or a script every few dozen bytes; a fixed seed, so every
// run reads the same bytes. About a third of the URLs repeat.
std::string MakePage(size_t size) {
    uint32_t seed = 4711;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::string page = "<html><head><title>Links</title></head><body>\n";
    page.reserve(size + 256);
    while (page.size() < size) {
        page += "<p>Some words of text ";
        switch (next(8)) {
        case 0:
        case 1:
        case 2:
            page += "<a href=\"pages/p" + std::to_string(next(60000)) + ".html\">a page</a> ";
            break;
        case 3:
        case 4:
            page += "<img src=\"img/i" + std::to_string(next(20000)) + ".gif\" alt=\"x\"> ";
            break;
        case 5:
            page += "<a href=\"http://other" + std::to_string(next(50)) + ".org/x/y" +
                    std::to_string(next(1000)) + ".html#top\">out</a> ";
            break;
        case 6:
            page += "<script>\nimg.src = \"s/r" + std::to_string(next(1000)) +
                    ".gif\";\nvar a = 1;\n</script>";
            break;
        default:
            page += "<b>bold</b> <!-- a note --> ";
            break;
        }
        page += "</p>\n";
    }
    page += "</body></html>\n";
    return page;
}

const std::string& Page() {
    static const std::string page = MakePage(10 * 1024 * 1024);
    return page;
}

void ParsePage(benchmark::State& state, size_t piece) {
    const std::string& html = Page();
    size_t links = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto project = MakeProject("site");
        TDownloadLink* page = AddPage(*project, "dir/index.html");
        std::filesystem::create_directories(LinkLocalPath(*page).parent_path());
        THTMLParser parser(*project);
        TMemoryStream input;
        state.ResumeTiming();

        parser.Open(*page, input);
        for (size_t fed = 0; fed < html.size(); fed += piece) {
            input.WriteString(std::string_view(html).substr(fed, piece));
            parser.Parse();
        }
        parser.Parse();
        parser.Close();

        state.PauseTiming();
        links = page->References.size();
        project.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.counters["links"] = static_cast<double>(links);
}

void BM_ParseWhole(benchmark::State& state) {
    ParsePage(state, Page().size());
}
void BM_ParseIn8KBPieces(benchmark::State& state) {
    ParsePage(state, 8192);
}

// A store of `count` pages that all refer to two popular images, plus 1000 links whose
// over-long names took every number of one shortened name. Each iteration enters the
// 10,000 links of a new page: 4,000 references to the popular images (each with `count`
// referrers to test), 5,900 new images and 100 new over-long names (each trying all
// 1000 numbers).
void BM_AddLinkPerStoreSize(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    auto project = MakeProject(std::string(120, 'd'));
    TDownloadLink* popular[2];
    {
        TDownloadLink* setup = AddPage(*project, "setup.html");
        THTMLParser parser(*project);
        parser.PageLink = setup;
        for (int i = 0; i < 2; ++i) {
            parser.AddLink("img/popular" + std::to_string(i) + ".gif", lkObject);
            popular[i] = parser.NewLink;
        }
        for (size_t i = 0; i < count; ++i) {
            TDownloadLink* page = AddPage(*project, "d/p" + std::to_string(i) + ".html");
            for (TDownloadLink* image : popular) {
                page->AddReference(image);
                image->AddReferencedBy(page);
            }
        }
        for (int i = 0; i < 1000; ++i)
            parser.AddLink(std::string(200, 'L') + std::to_string(i), lkObject);
    }

    THTMLParser parser(*project);
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        parser.PageLink = AddPage(*project, "new/p" + std::to_string(round) + ".html");
        const std::string prefix = "r" + std::to_string(round++) + "/i";
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            if (i % 5 < 2) {
                parser.AddLink(i % 2 ? "/img/popular1.gif" : "/img/popular0.gif", lkObject);
            } else if (i % 100 == 3) {
                parser.AddLink("/" + std::string(200, 'L') + "x" + std::to_string(i), lkObject);
            } else {
                parser.AddLink(prefix + std::to_string(i) + ".gif", lkObject);
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
    state.counters["referrers"] = static_cast<double>(popular[0]->ReferencedBy.size());
}

} // namespace

BENCHMARK(BM_ParseWhole)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseIn8KBPieces)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddLinkPerStoreSize)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
