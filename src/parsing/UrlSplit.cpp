/*
 * Splits a URL into protocol, user, password, host, port and path. ParseURL picks a case by how
 * the URL starts and hands the text after the protocol to SplitAuthority, which fills only the
 * fields it finds and leaves the rest as they are.
 */
#include "parsing/UrlSplit.h"

#include <algorithm>
#include <cctype>

namespace glimar {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The part after the protocol: the authority up to the first "/", the path from there on.
void SplitAuthority(std::string_view rest, TUrlParts& parts) {
    // Example: "u:p@h:8080/a" gives User "u", Pass "p", Host "h", Port "8080" and Path "/a".
    // Without any "/" the whole rest is the authority, and Path is left as it is.
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) parts.Path = rest.substr(slash);

    // The last "@" ends the user part, so an "@" inside the user name stays in it. The first ":"
    // of that part starts the password.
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

TUrlParts ParseURL(std::string_view url) {
    TUrlParts parts;
    if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        parts.Proto = url.substr(0, scheme);
        SplitAuthority(url.substr(scheme + 3), parts);
    } else if (url.starts_with('/') && !url.starts_with("//")) {
        parts.Proto = "http";
        parts.Path = url;
    } else if (StartsWithNoCase(url, "http:")) {
        parts.Proto = "http";
        parts.Path = url.substr(4);
    } else if (StartsWithNoCase(url, "mailto:")) {
        parts.Proto = "mailto";
        SplitAuthority(url.substr(7), parts);
    } else {
        SplitAuthority(url, parts);
    }
    return parts;
}

} // namespace glimar
