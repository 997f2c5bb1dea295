// Parses a 4 MB page with a link per 100 bytes and one with a link per 2 KB for a project in
// a temporary folder, fed whole and in 4 KB pieces as the HTTP client delivers it: the pieces
// must cost about what the whole costs. Then adds 10,000 links of a page to stores that already
// hold from a thousand to a million links: the cost per AddLink must not grow with the store.
#include "base/Url.h"
#include "parsing/HTMLParser.h"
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

uint32_t NextRandom(uint32_t& seed, uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
}

// One link of the kinds pages hold: pages of the site, images, external pages, scripts,
// a few popular ones that every paragraph repeats, image sets.
std::string MakeLinkTag(uint32_t& seed) {
    switch (NextRandom(seed, 10)) {
    case 0:
    case 1:
    case 2:
        return "<a href=\"pages/p" + std::to_string(NextRandom(seed, 60000)) +
               ".html\" class=\"nav\">a page</a>";
    case 3:
    case 4:
        return "<img src=\"img/i" + std::to_string(NextRandom(seed, 20000)) +
               ".gif\" alt=\"x\" width=\"20\">";
    case 5:
        return "<a href=\"http://other" + std::to_string(NextRandom(seed, 50)) + ".org/x/y" +
               std::to_string(NextRandom(seed, 1000)) + ".html#top\">out</a>";
    case 6:
        return "<a href=\"../index.html\">home</a>";
    case 7:
        return "<img src=\"/img/logo.gif\" srcset=\"/img/logo2.gif 2x\">";
    case 8:
        return "<script src=\"js/s" + std::to_string(NextRandom(seed, 100)) + ".js\"></script>";
    default:
        return "<a href=\"pages/p" + std::to_string(NextRandom(seed, 60000)) +
               ".html?a=1&amp;b=2\">query</a>";
    }
}

// A page of `size` bytes with one link per `linkEvery` bytes, the rest paragraphs of words
// with formatting tags; a fixed seed, so every run reads the same bytes.
std::string MakePage(size_t size, size_t linkEvery) {
    static const char* const words[] = {"the",  "download", "site",  "page",    "offline",
                                        "link", "image",    "local", "archive", "server"};
    uint32_t seed = 4711;
    std::string page = "<html><head><title>Links</title></head><body>\n";
    page.reserve(size + 4096);
    while (page.size() < size) {
        const size_t unitEnd = page.size() + linkEvery;
        page += "<p>";
        page += MakeLinkTag(seed);
        while (page.size() + 16 < unitEnd) {
            const uint32_t pick = NextRandom(seed, 40);
            if (pick == 0) {
                page += "<b>bold</b> ";
            } else if (pick == 1) {
                page += "<i>it</i>\n";
            } else {
                page += words[pick % 10];
                page += ' ';
            }
        }
        page += "</p>\n";
    }
    page += "</body></html>\n";
    return page;
}

constexpr size_t kPageSize = 4 * 1024 * 1024;

// One link per 100 bytes: a page of navigation, a gallery, an index.
const std::string& LinkDensePage() {
    static const std::string page = MakePage(kPageSize, 100);
    return page;
}

// One link per 2 KB: an article.
const std::string& TextHeavyPage() {
    static const std::string page = MakePage(kPageSize, 2048);
    return page;
}

// Parses `html` as the engine does: for a fresh project whose store holds the page, fed
// `piece` bytes at a time, a pass and a drop of the parsed bytes after each piece, then the
// end of the document. The page's file is written to a temporary folder.
void ParsePage(benchmark::State& state, const std::string& html, size_t piece) {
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
            parser.DropParsed();
        }
        parser.Parse();
        parser.Finish();
        parser.Close();

        state.PauseTiming();
        links = page->References.size();
        project.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.counters["links"] = static_cast<double>(links);
}

constexpr size_t kPiece = 4096;

void BM_LinkDenseWhole(benchmark::State& state) {
    ParsePage(state, LinkDensePage(), LinkDensePage().size());
}
void BM_LinkDenseIn4KBPieces(benchmark::State& state) {
    ParsePage(state, LinkDensePage(), kPiece);
}
void BM_TextHeavyWhole(benchmark::State& state) {
    ParsePage(state, TextHeavyPage(), TextHeavyPage().size());
}
void BM_TextHeavyIn4KBPieces(benchmark::State& state) {
    ParsePage(state, TextHeavyPage(), kPiece);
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

BENCHMARK(BM_LinkDenseWhole)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LinkDenseIn4KBPieces)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TextHeavyWhole)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TextHeavyIn4KBPieces)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddLinkPerStoreSize)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
