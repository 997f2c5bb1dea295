// Reads a 10 MB page tag by tag from a memory stream, as the HTML parser does, once plain
// and once looking up each tag's href as well.
#include "parsing/TagScanner.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

using namespace glimar;

namespace {

// A page of ordinary shape: paragraphs of text with links, images, formatting tags and
// comments. Fixed seed, so every run reads the same bytes.
std::string MakePage(size_t size) {
    // Each word is picked by next(10), one index per entry.
    static const char* const words[] = {"the",  "download", "site",  "page",    "offline",
                                        "link", "image",    "local", "archive", "server"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        // Uses the bits from 16 upward, reduced by modulo into [0, range).
        return (seed >> 16) % range;
    };
    std::string page =
        "<!DOCTYPE html>\n<html><head><title>Benchmark page</title>\n"
        "<base href=\"http://www.host.com/dir/\">\n</head>\n<body bgcolor=\"#ffffff\">\n";
    // The last paragraph can run past size before the loop checks again, so some room is reserved
    // beyond it.
    page.reserve(size + 256);
    // The page grows by whole paragraphs, so the result ends slightly above size.
    while (page.size() < size) {
        page += "<p class=\"para" + std::to_string(next(8)) + "\">";
        for (uint32_t sentence = 0, sentences = 1 + next(4); sentence < sentences; ++sentence) {
            for (uint32_t word = 0, count = 5 + next(12); word < count; ++word) {
                page += words[next(10)];
                page += ' ';
            }
            switch (next(6)) {
            case 0:
                page += "<a href=\"pages/page" + std::to_string(next(10000)) +
                        ".html\" title=\"Page\">a link</a> ";
                break;
            case 1:
                page += "<img src=\"img/pic" + std::to_string(next(500)) +
                        ".gif\" width=100 height=50 alt=\"a picture\"> ";
                break;
            case 2:
                page += "<b>bold</b> <i>italic</i> ";
                break;
            case 3:
                page += "<!-- generated block " + std::to_string(next(100)) + " -->\n";
                break;
            case 4:
                // Single quotes and an unquoted attribute value cover attribute forms other than
                // double quotes.
                page += "<a href='http://other.host.org/x?y=" + std::to_string(next(100)) +
                        "' target=_top>external</a><br>\n";
                break;
            default:
                page += ".\n";
                break;
            }
        }
        page += "</p>\n";
    }
    page += "</body></html>\n";
    return page;
}

const std::string& Page() {
    // Built once on first use and shared by both benchmarks. Both call it before their timed loop,
    // so building it is never timed.
    static const std::string page = MakePage(10 * 1024 * 1024);
    return page;
}

template <bool LookUpHref>
void ReadTags(benchmark::State& state) {
    TMemoryStream input(Page());
    size_t tags = 0;
    for (auto _ : state) {
        // The stream is built once and rewound on each iteration.
        input.SetPosition(0);
        tags = 0;
        while (!input.AtEnd()) {
            benchmark::DoNotOptimize(ReadTextBeforeTag(input));
            std::string tag;
            try {
                // EHTMLTagNotFound means only trailing text remains, which ends the pass.
                tag = ReadNextTag(input);
            } catch (const EHTMLTagNotFound&) {
                break;
            }
            // With if constexpr, the plain variant compiles without the lookup at all.
            if constexpr (LookUpHref) benchmark::DoNotOptimize(GetAttributeValue(tag, "href"));
            benchmark::DoNotOptimize(tag);
            ++tags;
        }
    }
    // Iterations × page size lets the library report throughput in bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
    // Taken from the last pass; every pass reads the same bytes.
    state.counters["tags"] = static_cast<double>(tags);
}

void BM_ReadTextAndTags(benchmark::State& state) {
    ReadTags<false>(state);
}
void BM_ReadTagsAndHref(benchmark::State& state) {
    ReadTags<true>(state);
}

} // namespace

BENCHMARK(BM_ReadTextAndTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTagsAndHref)->Unit(benchmark::kMillisecond);
