/*
 * Reads and writes cookies in the tab-separated Netscape file form, takes Set-Cookie headers into
 * that store, and builds the Cookie request value from it. The free parsing functions turn a file
 * line or a Set-Cookie header into a TCookie, and CookieLine turns a cookie back into a line.
 * TCookieJar keeps every loaded line as an entry. Text writes untouched lines back byte for byte,
 * rewrites only entries marked Edited, drops Removed ones, and places new cookies at the end.
 * SetCookie finds an entry by name, domain and path and then replaces it, removes it or appends a
 * new one. It sets changed_, which stays set until MarkSaved.
 */
#include "project/CookieJar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>

namespace glimar {

namespace {

// This prefix marks an HttpOnly cookie line. Such a line would otherwise count as a comment
// because it starts with '#', so both Load and ParseCookieLine test for it before the '#' test.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
// Text writes this only when the first entry is not a comment line, so a file that already opens
// with a comment keeps its own first line.
constexpr std::string_view kFileHeader = "# Netscape HTTP Cookie File";
// What RFC 6265 asks a client to hold at least; more would let a server grow the file
// without end.
constexpr size_t kMaxCookieBytes = 4096;
// SetCookie refuses a new cookie once this many live entries are held. Replacing or deleting an
// existing cookie still works at the limit.
constexpr size_t kMaxCookies = 3000;

// Lowers ASCII letters only; every other byte, including non-ASCII, passes through unchanged.
std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A tab or line break in any field would split or shift the file line, so ParseSetCookie rejects
// every control byte.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Case-insensitive, so "TRUE" and "True" both read as true. Any other word gives nullopt, and
// ParseCookieLine then rejects the line.
std::optional<bool> Flag(std::string_view text) {
    const std::string word = Lower(text);
    if (word == "true") return true;
    if (word == "false") return false;
    return std::nullopt;
}

// Export tools write whole seconds; some add a fraction, which is cut away.
std::optional<int64_t> Seconds(std::string_view text) {
    // For example, "1700000000.25" has its fraction checked as digits and is cut to "1700000000".
    // "12." has an empty fraction and is accepted as 12.
    if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (!std::all_of(fraction.begin(), fraction.end(), IsDigit)) return std::nullopt;
        text = text.substr(0, dot);
    }
    // No sign is accepted, so a line with a negative expiry is rejected.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A run of digits too long for int64_t fails here with a range error and gives nullopt.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool IsAddress(std::string_view host) {
    return !host.empty() &&
           (host.front() == '[' ||
            std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; }));
}

// RFC 6265 domain matching: the host itself, or a name below the domain (never for an
// address).
bool DomainMatches(std::string_view host, std::string_view domain, bool subdomains) {
    // An exact match holds even for a host-only cookie. Example: host "a.example.com" (13 chars)
    // with domain "example.com" (11) has the matching suffix, and index 1 is '.', so it matches.
    // "badexample.com" has 'd' at index 2, so it does not.
    if (host == domain) return true;
    if (!subdomains || IsAddress(host) || host.size() <= domain.size()) return false;
    return host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
    // "/docs" matches "/docs" and "/docs/x" but not "/docsx", and "/docs/" matches "/docs/x"
    // through its trailing slash. cookiePath must be non-empty; jar cookies always have a path
    // that starts with '/'.
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

// The path a cookie without a Path attribute gets: the request's folder.
std::string DefaultPath(std::string_view requestPath) {
    // "/a/b/c?x=/y" is cut to "/a/b/c", and the last slash at index 4 gives "/a/b". "/index.html"
    // has its only slash at 0 and gives "/".
    requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    const size_t slash = requestPath.rfind('/');
    if (slash == 0) return "/";
    return std::string(requestPath.substr(0, slash));
}

bool Expired(const TCookie& cookie, int64_t now) {
    // Expires 0 is a session cookie and never expires. The -1 that ParseSetCookie gives for a
    // deleting header is always in the past.
    return cookie.Expires != 0 && cookie.Expires <= now;
}

// The identity of a cookie: SetCookie replaces or deletes the entry that has this key.
bool SameCookie(const TCookie& a, const TCookie& b) {
    return a.Name == b.Name && a.Domain == b.Domain && a.Path == b.Path;
}

// Lets SetCookie ignore a server that resends an identical cookie, so changed_ stays false and
// nothing is rewritten.
bool SameContent(const TCookie& a, const TCookie& b) {
    return SameCookie(a, b) && a.Value == b.Value && a.Secure == b.Secure &&
           a.HttpOnly == b.HttpOnly && a.Expires == b.Expires &&
           a.IncludeSubdomains == b.IncludeSubdomains;
}

// A run of up to maxDigits digits at the start of token, at least minDigits, followed by a
// non-digit or the end.
std::optional<int> LeadingNumber(std::string_view token, size_t minDigits, size_t maxDigits) {
    // For example, "12th" with limits 1 and 2 gives 12, while "123" fails the two-digit limit.
    // Four digits at most keep value well within int.
    size_t count = 0;
    while (count < token.size() && IsDigit(token[count]))
        ++count;
    if (count < minDigits || count > maxDigits) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value * 10 + (token[i] - '0');
    return value;
}

// "9:05:30" gives {9, 5, 30}. Nothing is checked after the third number, so "10:00:00xyz" is
// accepted too.
std::optional<std::array<int, 3>> TimeToken(std::string_view token) {
    std::array<int, 3> parts{};
    for (size_t i = 0; i < 3; ++i) {
        size_t count = 0;
        while (count < token.size() && IsDigit(token[count]))
            ++count;
        if (count < 1 || count > 2) return std::nullopt;
        // count has just been checked to be 1 or 2, so LeadingNumber returns a value here.
        parts[i] = *LeadingNumber(token, 1, 2);
        token.remove_prefix(count);
        if (i < 2) {
            if (token.empty() || token.front() != ':') return std::nullopt;
            token.remove_prefix(1);
        }
    }
    return parts;
}

bool IsDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

} // namespace

std::optional<TCookie> ParseCookieLine(std::string_view line) {
    // Strips the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TCookie cookie;
    // The HttpOnly prefix is taken off before the '#' test, so such a line is read as a cookie.
    if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
        cookie.HttpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    } else if (!line.empty() && line.front() == '#') {
        return std::nullopt;
    }
    std::array<std::string_view, 7> fields;
    size_t count = 0;
    for (;;) {
        const size_t tab = line.find('\t');
        // Checked before storing, so an eighth field, such as one made by a tab inside the value,
        // rejects the line instead of overrunning the array.
        if (count == fields.size()) return std::nullopt; // more fields than the form has
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    if (count != fields.size()) return std::nullopt;
    std::string_view domain = fields[0];
    // The leading dot is dropped; whether subdomains match comes from field 1 alone.
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    const auto subdomains = Flag(fields[1]);
    const auto secure = Flag(fields[3]);
    const auto expires = Seconds(fields[4]);
    // The value may be empty, but the domain and name may not, and the path must start with '/'.
    if (domain.empty() || !subdomains || fields[2].empty() || fields[2].front() != '/' || !secure ||
        !expires || fields[5].empty())
        return std::nullopt;
    cookie.Domain = Lower(domain);
    cookie.IncludeSubdomains = *subdomains;
    cookie.Path = std::string(fields[2]);
    cookie.Secure = *secure;
    cookie.Expires = *expires;
    cookie.Name = std::string(fields[5]);
    cookie.Value = std::string(fields[6]);
    return cookie;
}

std::string CookieLine(const TCookie& cookie) {
    std::string line;
    if (cookie.HttpOnly) line += kHttpOnlyPrefix;
    // The dot is written back for subdomain cookies, which is how export tools mark them.
    if (cookie.IncludeSubdomains) line += '.';
    line += cookie.Domain;
    line += cookie.IncludeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.Path;
    line += cookie.Secure ? "\tTRUE\t" : "\tFALSE\t";
    // Seconds reads no sign, so a negative expiry is written as 0 to keep the line readable.
    line += std::to_string(std::max<int64_t>(cookie.Expires, 0));
    line += '\t';
    line += cookie.Name;
    line += '\t';
    line += cookie.Value;
    return line;
}

// Each token fills the first still-empty slot it fits, tried in the order time, day, month, year.
// For "Wed, 21 Oct 2015 07:28:00 GMT", "Wed" and "GMT" fit nothing, "21" gives the day, "Oct"
// gives month 10, "2015" gives the year and "07:28:00" gives the time.
std::optional<int64_t> ParseCookieDate(std::string_view text) {
    std::optional<std::array<int, 3>> time;
    std::optional<int> day, month, year;
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() &&
               IsDateDelimiter(static_cast<unsigned char>(text[position])))
            ++position;
        size_t end = position;
        while (end < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string_view token = text.substr(position, end - position);
        position = end;
        if (token.empty()) continue;
        // A failed TimeToken leaves time empty, so the same token is then tried as a day.
        if (!time && (time = TimeToken(token))) continue;
        if (!day && (day = LeadingNumber(token, 1, 2))) continue;
        // Only the first three letters are compared, so "October" also gives 10.
        if (!month && token.size() >= 3) {
            const std::string prefix = Lower(token.substr(0, 3));
            const auto found = std::find(kMonths.begin(), kMonths.end(), prefix);
            if (found != kMonths.end()) {
                month = static_cast<int>(found - kMonths.begin()) + 1;
                continue;
            }
        }
        if (!year) year = LeadingNumber(token, 2, 4);
    }
    if (!time || !day || !month || !year) return std::nullopt;
    int fullYear = *year;
    // Two-digit years: "99" becomes 1999 and "15" becomes 2015.
    if (fullYear >= 70 && fullYear <= 99) fullYear += 1900;
    if (fullYear >= 0 && fullYear <= 69) fullYear += 2000;
    const auto [hour, minute, second] = *time;
    if (fullYear < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(fullYear),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Day and month ranges are checked here, so a date such as 30 Feb, or a day of 0, gives
    // nullopt.
    if (!date.ok()) return std::nullopt;
    const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // sys_days counts days from 1970-01-01, so earlier dates give negative seconds, which
    // ParseSetCookie turns into -1.
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<TCookie> ParseSetCookie(std::string_view header, std::string_view host,
                                      std::string_view requestPath, int64_t now) {
    // Only the part before the first ';' is the name=value pair; a pair without '=' is no cookie.
    const size_t semicolon = header.find(';');
    const std::string_view pair = header.substr(0, semicolon);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    TCookie cookie;
    cookie.Name = std::string(Trim(pair.substr(0, equals)));
    cookie.Value = std::string(Trim(pair.substr(equals + 1)));
    // The size limit counts the name and value together.
    if (cookie.Name.empty() || cookie.Name.size() + cookie.Value.size() > kMaxCookieBytes)
        return std::nullopt;
    const std::string requestHost = Lower(host);
    // Without Domain and Path attributes, the cookie is host-only for the request host and takes
    // the request's folder as its path.
    cookie.Domain = requestHost;
    cookie.Path = DefaultPath(requestPath);
    std::optional<int64_t> expires, maxAge;
    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    // Unknown attributes are skipped, and a later repeat of an attribute overrides an earlier one.
    while (!rest.empty()) {
        const size_t next = rest.find(';');
        const std::string_view attribute = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const size_t eq = attribute.find('=');
        const std::string key = Lower(Trim(attribute.substr(0, eq)));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
        if (key == "expires") {
            // An Expires value that does not parse is ignored, leaving the cookie a session cookie
            // unless Max-Age is set.
            if (const auto date = ParseCookieDate(value)) expires = *date;
        } else if (key == "max-age") {
            std::string_view digits = value;
            const bool negative = !digits.empty() && digits.front() == '-';
            if (negative) digits.remove_prefix(1);
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
            int64_t seconds = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
            // A value too large is clamped to half of int64's range, and the min below caps now
            // plus seconds at that same bound so the sum cannot overflow.
            if (error == std::errc::result_out_of_range)
                seconds = std::numeric_limits<int64_t>::max() / 2;
            else if (error != std::errc() || end != digits.data() + digits.size())
                continue;
            // Zero or a negative value gives -1, which Expired treats as past, so the header
            // deletes the cookie.
            if (negative || seconds == 0)
                maxAge = -1;
            else
                maxAge = now + std::min(seconds, std::numeric_limits<int64_t>::max() / 2 - now);
        } else if (key == "domain") {
            std::string_view domain = value;
            if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
            // "Domain=" or "Domain=." is ignored and the cookie stays host-only.
            if (domain.empty()) continue;
            cookie.Domain = Lower(domain);
            cookie.IncludeSubdomains = true;
        } else if (key == "path") {
            // A Path that does not start with '/' falls back to the request's folder.
            cookie.Path = !value.empty() && value.front() == '/' ? std::string(value)
                                                                 : DefaultPath(requestPath);
        } else if (key == "secure") {
            cookie.Secure = true;
        } else if (key == "httponly") {
            cookie.HttpOnly = true;
        }
    }
    // A text that would break the file's line apart is no cookie.
    if (requestHost.empty() || HasControl(cookie.Name) || HasControl(cookie.Value) ||
        HasControl(cookie.Domain) || HasControl(cookie.Path))
        return std::nullopt;
    if (cookie.IncludeSubdomains) {
        // A server sets cookies for its own domain only.
        if (!DomainMatches(requestHost, cookie.Domain, true)) return std::nullopt;
        // An address only matches itself, so the cookie becomes host-only for it.
        if (IsAddress(requestHost)) cookie.IncludeSubdomains = false;
    }
    // Max-Age wins over Expires; a date at or before the epoch is past, never "session".
    if (maxAge)
        cookie.Expires = *maxAge;
    else if (expires)
        cookie.Expires = *expires > 0 ? *expires : -1;
    return cookie;
}

void TCookieJar::Load(std::string_view text) {
    // Load replaces all earlier state, including any unsaved change.
    entries_.clear();
    badLines_.clear();
    changed_ = false;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        TEntry entry;
        entry.Line = std::string(line);
        // Comments and blank lines are kept as plain lines with no cookie, so Text writes them
        // back unchanged.
        const bool comment = !line.empty() && line.front() == '#' &&
                             line.substr(0, kHttpOnlyPrefix.size()) != kHttpOnlyPrefix;
        if (!comment && !Trim(line).empty()) {
            entry.Cookie = ParseCookieLine(line);
            // A line that is not understood keeps its text and is written back unchanged.
            if (!entry.Cookie) badLines_.push_back(number);
        }
        entries_.push_back(std::move(entry));
    }
}

std::string TCookieJar::Text() const {
    std::string text;
    // An empty jar also gets the header.
    const bool headed =
        !entries_.empty() && !entries_.front().Cookie && entries_.front().Line.substr(0, 1) == "#";
    if (!headed) {
        text += kFileHeader;
        text += '\n';
    }
    for (const TEntry& entry : entries_) {
        if (entry.Removed) continue;
        // Unedited cookies keep their original text. New entries have no Line and are always
        // Edited, so they are written with CookieLine.
        text += entry.Cookie && entry.Edited ? CookieLine(*entry.Cookie) : entry.Line;
        text += '\n';
    }
    return text;
}

std::vector<TCookie> TCookieJar::Cookies() const {
    std::vector<TCookie> cookies;
    for (const TEntry& entry : entries_)
        if (entry.Cookie && !entry.Removed) cookies.push_back(*entry.Cookie);
    return cookies;
}

std::string TCookieJar::CookieHeader(std::string_view host, std::string_view path, bool secure,
                                     int64_t now) const {
    const std::string requestHost = Lower(host);
    // Cut at '?' or '#', so a slash in a query cannot affect path matching; an empty path counts
    // as "/".
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    std::vector<const TCookie*> matching;
    for (const TEntry& entry : entries_) {
        if (!entry.Cookie || entry.Removed) continue;
        const TCookie& cookie = *entry.Cookie;
        // Expired cookies stay in the jar but are not sent.
        if (Expired(cookie, now) || (cookie.Secure && !secure)) continue;
        if (!DomainMatches(requestHost, cookie.Domain, cookie.IncludeSubdomains)) continue;
        if (!PathMatches(path, cookie.Path)) continue;
        matching.push_back(&cookie);
    }
    // Longer paths first, as RFC 6265 asks; otherwise in the jar's order.
    std::stable_sort(matching.begin(), matching.end(), [](const TCookie* a, const TCookie* b) {
        // For a request to "/a/b/c", a cookie with path "/a/b" comes before one with "/".
        // stable_sort keeps ties in entry order.
        return a->Path.size() > b->Path.size();
    });
    std::string header;
    for (const TCookie* cookie : matching) {
        if (!header.empty()) header += "; ";
        header += cookie->Name;
        header += '=';
        header += cookie->Value;
    }
    return header;
}

bool TCookieJar::SetCookie(std::string_view header, std::string_view host, std::string_view path,
                           int64_t now) {
    auto cookie = ParseSetCookie(header, host, path, now);
    if (!cookie) return false;
    TEntry* old = nullptr;
    for (TEntry& entry : entries_)
        if (entry.Cookie && !entry.Removed && SameCookie(*entry.Cookie, *cookie)) old = &entry;
    // A deleting header succeeds even when there was nothing to delete.
    if (Expired(*cookie, now)) {
        if (old) {
            old->Removed = true;
            changed_ = true;
        }
        return true;
    }
    if (old) {
        if (SameContent(*old->Cookie, *cookie)) return true;
        // Replaced in place, so the cookie keeps its position in the file.
        old->Cookie = std::move(cookie);
        old->Edited = true;
    } else {
        // Counts only live cookies; removed entries do not use up the limit.
        const auto held = std::count_if(entries_.begin(), entries_.end(), [](const TEntry& entry) {
            return entry.Cookie && !entry.Removed;
        });
        if (static_cast<size_t>(held) >= kMaxCookies) return false;
        TEntry entry;
        entry.Cookie = std::move(cookie);
        entry.Edited = true;
        entries_.push_back(std::move(entry));
    }
    changed_ = true;
    return true;
}

std::string CookieLineNumbers(const std::vector<int>& lines) {
    // Uses the singular only when there is exactly one number.
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(lines[i]);
    }
    return text;
}

} // namespace glimar
