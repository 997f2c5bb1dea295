#include "base/UrlSplit.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace glimar {

namespace {

// The part after the protocol: the authority up to the first "/", the path from there on.
// In the authority the last "@" ends the user part and the last ":" after it starts the port.
void SplitAuthority(std::string_view rest, TUrlParts& parts) {
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) parts.Path = rest.substr(slash);

    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        const size_t colon = user.find(':');
        parts.User = user.substr(0, colon);
        if (colon != std::string_view::npos) parts.Pass = user.substr(colon + 1);
        authority = authority.substr(at + 1);
    }
    // An IPv6 literal keeps its brackets in the host, so that "host:port" texts built
    // from it stay readable; its own ":" never start the port.
    size_t colon = authority.rfind(':');
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close != std::string_view::npos) colon = authority.find(':', close);
    }
    parts.Host = authority.substr(0, colon);
    if (colon != std::string_view::npos) parts.Port = authority.substr(colon + 1);
}

// "1.2.3.4": four decimal numbers up to 255, no leading zeros.
bool IsDottedQuad(std::string_view text) {
    int parts = 0;
    while (true) {
        size_t digits = 0;
        int value = 0;
        while (digits < text.size() && IsAsciiDigit(text[digits]) && digits < 3)
            value = value * 10 + (text[digits++] - '0');
        if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return false;
        text.remove_prefix(digits);
        if (++parts == 4) return text.empty();
        if (text.empty() || text.front() != '.') return false;
        text.remove_prefix(1);
    }
}

// The groups of "a:b:c" (one to four hex digits each), an IPv4 tail counting two; -1 when
// a group is malformed. An empty text has no groups.
int HexGroups(std::string_view text, bool ipv4Tail) {
    if (text.empty()) return 0;
    int groups = 0;
    while (true) {
        const size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && ipv4Tail)
            return IsDottedQuad(group) ? groups + 2 : -1;
        if (group.empty() || group.size() > 4) return -1;
        for (const char c : group)
            if (!IsHexDigit(c)) return -1;
        ++groups;
        if (colon == std::string_view::npos) return groups;
        text.remove_prefix(colon + 1);
    }
}

} // namespace

bool IsIPv6Address(std::string_view text) {
    const bool ipv4Tail = text.find('.') != std::string_view::npos;
    const size_t gap = text.find("::");
    if (gap == std::string_view::npos) return HexGroups(text, ipv4Tail) == 8;
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    const std::string_view tail = text.substr(gap + 2);
    const int before = HexGroups(text.substr(0, gap), false);
    const int after = HexGroups(tail, ipv4Tail);
    return before >= 0 && after >= 0 && before + after <= 7;
}

std::string_view HostForLookup(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::string HostFolderName(std::string_view host) {
    std::string folder(host);
    // ":" may not stand in a file name; "-" never stands in an IPv6 address, so
    // "[2001:db8::1]" becomes "[2001-db8--1]" and reads back without doubt.
    if (folder.starts_with('[')) std::replace(folder.begin(), folder.end(), ':', '-');
    return folder;
}

size_t SchemeEnd(std::string_view url) {
    const size_t separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::string_view::npos;
    for (size_t i = 0; i < separator; ++i) {
        const char c = url[i];
        const bool schemeChar =
            IsAsciiLetter(c) || (i > 0 && (IsAsciiDigit(c) || c == '+' || c == '-' || c == '.'));
        if (!schemeChar) return std::string_view::npos;
    }
    return separator;
}

namespace {

// The authority of an address with a scheme, and the scheme as written.
struct TAuthority {
    std::string_view Scheme;
    std::string_view Text; // between "://" and the path
    size_t End = 0;        // where the path (or query) starts
};

TAuthority AuthorityOf(std::string_view url, size_t schemeEnd) {
    TAuthority result;
    result.Scheme = url.substr(0, schemeEnd);
    const size_t start = schemeEnd + 3;
    size_t end = start;
    while (end < url.size() && url[end] != '/' && url[end] != '?' && url[end] != '#')
        ++end;
    result.End = end;
    result.Text = url.substr(start, end - start);
    const std::string_view port = DefaultPort(result.Scheme);
    if (!port.empty() && result.Text.ends_with(port) && result.Text.size() > port.size() &&
        result.Text[result.Text.size() - port.size() - 1] == ':')
        result.Text.remove_suffix(port.size() + 1);
    return result;
}

} // namespace

std::string_view DefaultPort(std::string_view scheme) {
    if (SameText(scheme, "https")) return "443";
    if (SameText(scheme, "http")) return "80";
    return {};
}

std::string OriginOf(std::string_view url) {
    const size_t scheme = SchemeEnd(url);
    if (scheme == std::string_view::npos) return {};
    const TAuthority authority = AuthorityOf(url, scheme);
    return LowerCase(std::string(authority.Scheme)) + "://" + std::string(authority.Text);
}

namespace {

// The parts of an http or https address that its site key keeps: the authority without a
// default port, and what follows it. Nothing for other addresses, whose key is themselves.
std::optional<std::pair<std::string_view, std::string_view>> SiteParts(std::string_view url) {
    const size_t scheme = SchemeEnd(url);
    if (scheme == std::string_view::npos) return std::nullopt;
    const TAuthority authority = AuthorityOf(url, scheme);
    if (!SameText(authority.Scheme, "http") && !SameText(authority.Scheme, "https"))
        return std::nullopt;
    return std::pair(authority.Text, url.substr(authority.End));
}

} // namespace

std::string SiteKey(std::string_view url) {
    const auto parts = SiteParts(url);
    if (!parts) return std::string(url);
    std::string key = "http://";
    key += parts->first;
    key += parts->second;
    return key;
}

bool SameSite(std::string_view server, std::string_view other) {
    if (server == other) return true;
    // Another address's key is the address itself, which differs already: only two http or
    // https addresses can still share a key, compared here part by part without building it.
    const auto a = SiteParts(server);
    const auto b = SiteParts(other);
    return a && b && *a == *b;
}

TUrlParts ParseURL(std::string_view url) {
    TUrlParts parts;
    if (const size_t scheme = SchemeEnd(url); scheme != std::string_view::npos) {
        parts.Proto = url.substr(0, scheme);
        SplitAuthority(url.substr(scheme + 3), parts);
    } else if (url.starts_with('/') && !url.starts_with("//")) {
        parts.Proto = "http";
        parts.Path = url;
    } else if (StartsText("http:", url) && (url.size() == 5 || url[5] != '/')) {
        parts.Proto = "http";
        parts.Path = url.substr(4);
    } else if (StartsText("mailto:", url)) {
        parts.Proto = "mailto";
        SplitAuthority(url.substr(7), parts);
    } else {
        SplitAuthority(url, parts);
    }
    return parts;
}

} // namespace glimar
