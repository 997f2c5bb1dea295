#include "parsing/RobotsTxt.h"

#include "base/TextUtils.h"

#include <algorithm>

namespace glimar {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// A longer wait than a day is no politeness but a stop; it is held to one day.
constexpr int64_t kLongestCrawlDelayMs = 24LL * 60 * 60 * 1000;

bool IsUnreserved(unsigned char c) {
    return IsAsciiLetterOrDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

void AppendEscape(std::string& out, unsigned char c) {
    constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// One spelling for one address: an escaped unreserved character is written plainly, every
// other escape in upper case, and bytes outside printable ASCII escaped. Paths written
// either way in the file or the link then compare equal.
std::string NormalisePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            const auto decoded = static_cast<unsigned char>(HexDigitValue(text[i + 1]) * 16 +
                                                            HexDigitValue(text[i + 2]));
            if (IsUnreserved(decoded))
                out += static_cast<char>(decoded);
            else
                AppendEscape(out, decoded);
            i += 2;
        } else if (c <= 0x20 || c >= 0x7F) {
            AppendEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Does `pattern` ("*" any text, a final "$" the end) match the start of `path`?
bool PatternMatches(std::string_view pattern, std::string_view path) {
    bool anchored = false;
    if (!pattern.empty() && pattern.back() == '$') {
        anchored = true;
        pattern.remove_suffix(1);
    }
    size_t at = 0;
    bool first = true;
    while (true) {
        const size_t star = pattern.find('*');
        const std::string_view piece = pattern.substr(0, star);
        const bool last = star == std::string_view::npos;
        if (first) {
            if (path.substr(0, piece.size()) != piece) return false;
            at = piece.size();
            first = false;
            if (last) return !anchored || at == path.size();
        } else if (last) {
            if (!anchored) return path.find(piece, at) != std::string_view::npos;
            // The last piece must end the path; any earlier place is no better.
            return path.size() >= at + piece.size() &&
                   path.substr(path.size() - piece.size()) == piece;
        } else {
            const size_t found = path.find(piece, at);
            if (found == std::string_view::npos) return false;
            at = found + piece.size();
        }
        pattern.remove_prefix(star + 1);
    }
}

// "1", "0.5", "2.25": seconds as milliseconds; anything else is no delay.
std::optional<int64_t> ParseSeconds(std::string_view text) {
    int64_t whole = 0;
    size_t i = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i)
        whole = std::min<int64_t>(whole * 10 + (text[i] - '0'), kLongestCrawlDelayMs);
    const size_t wholeDigits = i;
    int64_t fraction = 0;
    int64_t scale = 1000;
    size_t fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsAsciiDigit(text[i]); ++i, ++fractionDigits) {
            if (scale > 1) {
                scale /= 10;
                fraction += (text[i] - '0') * scale;
            }
        }
    }
    if (i != text.size() || wholeDigits + fractionDigits == 0) return std::nullopt;
    return std::min(whole * 1000 + fraction, kLongestCrawlDelayMs);
}

struct TGroup {
    std::vector<std::string> Agents; // lower case
    std::vector<TRobotsRule> Rules;
    std::optional<int64_t> CrawlDelayMs;
};

// Calls `line` for every line of `text`, whichever of CR LF, LF or CR ends it.
template <typename F>
void ForEachLine(std::string_view text, F&& line) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        line(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

} // namespace

TRobotsRules TRobotsRules::Parse(std::string_view body, std::string_view productToken) {
    TRobotsRules result;
    if (body.size() > kRobotsTxtLimit) {
        result.truncated_ = true;
        body = body.substr(0, kRobotsTxtLimit);
        // A line cut in two would be a rule nobody wrote.
        const size_t lastBreak = body.find_last_of("\r\n");
        body = lastBreak == std::string_view::npos ? std::string_view() : body.substr(0, lastBreak);
    }
    if (body.substr(0, kBom.size()) == kBom) body.remove_prefix(kBom.size());

    std::vector<TGroup> groups;
    bool inAgentLines = false; // the last record was a User-agent line
    bool sawContent = false;
    bool sawRecord = false;
    ForEachLine(body, [&](std::string_view line) {
        line = line.substr(0, line.find('#'));
        line = TrimBlanks(line);
        if (line.empty()) return;
        sawContent = true;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string key = LowerCase(TrimBlanks(line.substr(0, colon)));
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (key == "user-agent") {
            sawRecord = true;
            if (!inAgentLines) groups.emplace_back();
            inAgentLines = true;
            groups.back().Agents.push_back(LowerCase(value));
        } else if (key == "allow" || key == "disallow") {
            sawRecord = true;
            // Rules in front of every User-agent line belong to no group.
            if (groups.empty()) return;
            inAgentLines = false;
            if (value.empty()) return; // an empty Disallow allows everything: no rule
            TRobotsRule rule;
            rule.Allow = key == "allow";
            rule.Pattern = std::string(value);
            std::string path = std::string(value);
            if (path.front() != '/' && path.front() != '*') path.insert(0, 1, '/');
            rule.Match = NormalisePath(path);
            groups.back().Rules.push_back(std::move(rule));
        } else if (key == "crawl-delay") {
            sawRecord = true;
            if (groups.empty()) return;
            inAgentLines = false;
            if (!groups.back().CrawlDelayMs) groups.back().CrawlDelayMs = ParseSeconds(value);
        } else if (key == "sitemap" || key == "host") {
            sawRecord = true; // known, and nothing of ours
        }
    });
    result.readable_ = body.find('\0') == std::string_view::npos && (sawRecord || !sawContent);
    if (!result.readable_) return result;

    const std::string ours = LowerCase(productToken);
    std::string best;
    bool found = false;
    for (const auto& group : groups)
        for (const auto& agent : group.Agents)
            if (!agent.empty() && agent != "*" && ours.starts_with(agent) &&
                (!found || agent.size() > best.size())) {
                best = agent;
                found = true;
            }
    if (!found) best = "*";
    // Several groups for one agent count as one.
    for (const auto& group : groups) {
        if (std::find(group.Agents.begin(), group.Agents.end(), best) == group.Agents.end())
            continue;
        result.rules_.insert(result.rules_.end(), group.Rules.begin(), group.Rules.end());
        if (!result.crawlDelayMs_) result.crawlDelayMs_ = group.CrawlDelayMs;
    }
    return result;
}

TRobotsVerdict TRobotsRules::Check(std::string_view pathAndQuery) const {
    TRobotsVerdict verdict;
    // The rules file itself is always allowed.
    if (pathAndQuery == "/robots.txt") return verdict;
    const std::string path = NormalisePath(pathAndQuery.empty() ? "/" : pathAndQuery);
    for (const auto& rule : rules_) {
        if (!PatternMatches(rule.Match, path)) continue;
        if (verdict.Rule && (rule.Match.size() < verdict.Rule->Match.size() ||
                             (rule.Match.size() == verdict.Rule->Match.size() && !rule.Allow)))
            continue;
        verdict.Rule = &rule;
        verdict.Allowed = rule.Allow;
    }
    return verdict;
}

std::string RobotsProductToken(std::string_view userAgent) {
    userAgent = TrimBlanks(userAgent);
    const size_t end = userAgent.find_first_of(" \t/;(");
    return std::string(userAgent.substr(0, end));
}

std::string RobotsRuleText(const TRobotsRule& rule) {
    return (rule.Allow ? "Allow: " : "Disallow: ") + rule.Pattern;
}

} // namespace glimar
