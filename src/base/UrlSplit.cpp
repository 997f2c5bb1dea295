#include "base/UrlSplit.h"

#include "base/TextUtils.h"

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
    const size_t colon = authority.rfind(':');
    parts.Host = authority.substr(0, colon);
    if (colon != std::string_view::npos) parts.Port = authority.substr(colon + 1);
}

} // namespace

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
