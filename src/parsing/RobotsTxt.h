#pragma once
// Reads a server's robots.txt: the group of rules meant for our agent, which paths they
// keep us from, and how long the server asks us to wait between requests. Pure text work:
// fetching the file and acting on the answer is the engine's business.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// Only this much of a robots.txt is read; the rest is ignored, as crawlers may.
inline constexpr size_t kRobotsTxtLimit = 500 * 1024;

// One Allow or Disallow line of the group that applies to us.
struct TRobotsRule {
    bool Allow = false;
    std::string Pattern; // as written, for the log
    std::string Match;   // normalised for comparison
};

// What the rules say about one path.
struct TRobotsVerdict {
    bool Allowed = true;
    const TRobotsRule* Rule = nullptr; // the rule that decided; null when none applies
};

class TRobotsRules {
public:
    // Reads `body` for the agent whose product token is `productToken`. The group whose
    // User-agent token is the longest case-insensitive prefix of that token applies, else
    // the "*" group, else none.
    static TRobotsRules Parse(std::string_view body, std::string_view productToken);

    // `pathAndQuery` is the part of an address from the path's "/" on, without the
    // fragment. The longest matching rule decides; Allow wins a tie; no rule means allowed.
    TRobotsVerdict Check(std::string_view pathAndQuery) const;

    const std::vector<TRobotsRule>& Rules() const { return rules_; }
    // The group's Crawl-delay in milliseconds, when it names a usable one.
    std::optional<int64_t> CrawlDelayMs() const { return crawlDelayMs_; }
    // The body was longer than kRobotsTxtLimit and only its first part was read.
    bool Truncated() const { return truncated_; }
    // False for a body that is no robots.txt at all: binary bytes, or text of which not
    // one line is a robots.txt record (an HTML page served in its place).
    bool Readable() const { return readable_; }

private:
    std::vector<TRobotsRule> rules_;
    std::optional<int64_t> crawlDelayMs_;
    bool truncated_ = false;
    bool readable_ = true;
};

// The product token of a User-Agent text: its first word up to "/" ("Mozilla/4.0 (...)"
// gives "Mozilla").
std::string RobotsProductToken(std::string_view userAgent);

// A rule's text "Disallow: /private/" for log lines.
std::string RobotsRuleText(const TRobotsRule& rule);

} // namespace glimar
