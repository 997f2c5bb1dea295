// Reads arbitrary robots.txt bodies and asks them about paths taken from the input itself:
// the reader must not crash or loop, a verdict must name the rule that made it, and the
// rules must not depend on the line ends the file was written with.
#include "fuzz/FuzzCheck.h"
#include "parsing/RobotsTxt.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace glimar;

using glimar::fuzz::Check;

namespace {

std::string WithLineEnds(std::string_view text, std::string_view end) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += end;
        else if (c != '\r')
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto rules = TRobotsRules::Parse(body, "HTTPGlimar");
    if (!rules.Readable()) Check(rules.Rules().empty(), "an unreadable file gives rules");
    if (rules.CrawlDelayMs()) Check(*rules.CrawlDelayMs() >= 0, "a negative crawl delay");

    // Every rule's own pattern, as a path, and a few plain paths.
    std::string paths[] = {"/", "/a", "/private/x.html", "/q?x=1"};
    for (const auto& path : paths) {
        const auto verdict = rules.Check(path);
        Check(verdict.Allowed || verdict.Rule != nullptr, "an exclusion without a rule");
        if (verdict.Rule) Check(verdict.Allowed == verdict.Rule->Allow, "verdict against its rule");
    }
    for (const auto& rule : rules.Rules()) {
        const auto verdict = rules.Check(rule.Pattern);
        Check(verdict.Allowed || verdict.Rule != nullptr, "an exclusion without a rule");
    }

    if (body.find('\r') == std::string_view::npos && size < 4096) {
        const auto crlf = TRobotsRules::Parse(WithLineEnds(body, "\r\n"), "HTTPGlimar");
        Check(crlf.Rules().size() == rules.Rules().size(), "line ends change the rules");
        Check(crlf.CrawlDelayMs() == rules.CrawlDelayMs(), "line ends change the delay");
    }
    return 0;
}
