// Speed of the per-link string work: every link of a site passes escaping, resolution and
// the local-name conversion, so each must stay linear in the length of the URL.
#include "base/TextUtils.h"
#include "base/Url.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// A URL path of about `length` characters with escapes, queries and separators mixed in.
std::string MixedPath(std::size_t length) {
    std::string path;
    while (path.size() < length)
        path += "dir%20a/page%3F.cgi?x=1&y=%2541/";
    path.resize(length);
    return path;
}

void BM_MakeLocalName(benchmark::State& state) {
    const auto path = MixedPath(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(glimar::MakeLocalName(path, ",", true));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MakeLocalName)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity();

void BM_HTTPDecode(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += "%41b%2F";
    for (auto _ : state)
        benchmark::DoNotOptimize(glimar::HTTPDecode(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HTTPDecode)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity();

void BM_ResolveURL(benchmark::State& state) {
    const std::string base = "http://server/a/b/c/page.html";
    std::string reference;
    while (reference.size() < static_cast<std::size_t>(state.range(0)))
        reference += "../x y/./z/";
    for (auto _ : state)
        benchmark::DoNotOptimize(glimar::ResolveURL(base, reference));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ResolveURL)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity();

void BM_EscapeURL(benchmark::State& state) {
    const auto text = MixedPath(static_cast<std::size_t>(state.range(0))) + " ,;\x80";
    for (auto _ : state)
        benchmark::DoNotOptimize(glimar::EscapeURL(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EscapeURL)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity();

} // namespace
