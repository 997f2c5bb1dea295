#include "base/Url.h"

#include "base/CharSet.h"
#include "base/TextUtils.h"
#include "base/UrlSplit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace glimar {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool StaysUnescaped(char c) {
    static constexpr TCharSet kMarks("!#$&'()*+-./:=?@\\_");
    return IsAsciiLetterOrDigit(c) || kMarks.Has(c);
}

// A local name is appended to the destination folder, and the decoding above can produce any
// path text. So leading separators are dropped and every segment "." or ".." becomes "_" or
// "__": the name can then neither start at the root nor climb out of the folder.
std::string KeepBelowFolder(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    std::size_t start = 0;
    while (start < name.size() && IsPathSeparator(name[start]))
        ++start;
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsPathSeparator(name[end]))
            ++end;
        const auto segment = name.substr(start, end - start);
        if (segment == "." || segment == "..")
            safe.append(segment.size(), '_');
        else
            safe += segment;
        if (end < name.size()) safe += name[end];
        start = end + 1;
    }
    return safe;
}

} // namespace

TURLClass ClassifyURL(std::string_view url) {
    // https is fetched like http: one class of web links.
    if (StartsText("HTTP://", url) || StartsText("HTTPS://", url)) return {usHttp, true};
    if (StartsText("FTP://", url)) return {usFtp, true};
    if (StartsText("MAILTO:", url)) return {usMailto, true};
    if (StartsText("JAVASCRIPT:", url)) return {usJavaScript, true};
    const auto colon = url.find(':');
    const bool hasScheme = colon != std::string_view::npos && colon < url.find('?');
    if (hasScheme) return {usOtherScheme, true};
    if (!url.empty() && url.front() == '#') return {usAnchor, true};
    return {usRelative, false};
}

std::string EscapeURL(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // The brackets of an IPv6 literal ("http://[::1]:8080/") are part of the server's name.
    size_t authorityBegin = 0, authorityEnd = 0;
    if (const size_t scheme = SchemeEnd(text); scheme != std::string_view::npos) {
        authorityBegin = scheme + 3;
        static constexpr TCharSet kAuthorityEnd("/?#");
        authorityEnd = std::min(kAuthorityEnd.FindIn(text, authorityBegin), text.size());
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape already made ("%" and two hex digits of either case) stays as it is.
        const bool keptEscape =
            c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]);
        const bool hostBracket = (c == '[' || c == ']') && i >= authorityBegin && i < authorityEnd;
        if (StaysUnescaped(c) || keptEscape || hostBracket) {
            escaped += c;
            continue;
        }
        const auto code = static_cast<unsigned char>(c);
        escaped += '%';
        escaped += kHexDigits[code >> 4];
        escaped += kHexDigits[code & 15];
    }
    return escaped;
}

namespace {

// Hands each piece of `text` between `separator`s to `onPiece`, as SplitAtChar lists them:
// a separator at either end adds no empty piece there.
template <class OnPiece>
void ForEachPiece(std::string_view text, char separator, OnPiece&& onPiece) {
    const bool skipFirst = !text.empty() && text.front() == separator;
    const bool skipLast = !text.empty() && text.back() == separator;
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t at = text.find(separator, start);
        const bool last = at == std::string_view::npos;
        if (!(first && skipFirst) && !(last && skipLast))
            onPiece(text.substr(start, last ? at : at - start));
        if (last) return;
        start = at + 1;
    }
}

} // namespace

std::string ResolveURL(std::string_view base, std::string_view reference) {
    // The folder of the base: up to its first "?", then up to its last "/".
    const auto query = base.find('?');
    if (query != std::string_view::npos) base = base.substr(0, query + 1);
    const auto lastSlash = base.rfind('/');
    base = lastSlash == std::string_view::npos ? std::string_view() : base.substr(0, lastSlash + 1);

    const std::string escaped = EscapeURL(reference);
    std::string_view relative = escaped;
    std::string_view referenceQuery;
    if (const auto at = relative.find('?'); at != std::string_view::npos) {
        referenceQuery = relative.substr(at);
        relative = relative.substr(0, at);
    }

    // The first three segments are the scheme, the empty one between "//" and the host.
    // Views of the base and the escaped reference: resolving a link copies no segment.
    constexpr std::size_t kHostSegments = 3;
    // Kept for the thread's next address: most pages resolve many.
    thread_local std::vector<std::string_view> segments;
    segments.clear();
    ForEachPiece(base, '/', [&](std::string_view segment) { segments.push_back(segment); });
    if (!relative.empty() && relative.front() == '/' && segments.size() > kHostSegments)
        segments.resize(kHostSegments);
    ForEachPiece(relative, '/', [&](std::string_view segment) {
        if (segment == "..") {
            if (segments.size() > kHostSegments) segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
    });

    std::string resolved;
    resolved.reserve(base.size() + escaped.size() + 1);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) resolved += '/';
        resolved += segments[i];
    }
    if (!relative.empty() && relative.back() == '/') resolved += '/';
    resolved += referenceQuery;
    return resolved;
}

std::string EscapeLocalURL(std::string_view relativePath) {
    std::string escaped;
    AppendEscapedLocalURL(escaped, relativePath);
    return escaped;
}

void AppendEscapedLocalURL(std::string& escaped, std::string_view relativePath) {
    static constexpr TCharSet kEscaped("\"#%'<>?\\:`[]^{|}");
    escaped.reserve(escaped.size() + relativePath.size());
    for (const char c : relativePath) {
        const auto code = static_cast<unsigned char>(c);
        const bool plain = code > ' ' && code < 0x7F && !kEscaped.Has(c);
        if (plain) {
            escaped += c;
            continue;
        }
        escaped += '%';
        escaped += kHexDigits[code >> 4];
        escaped += kHexDigits[code & 15];
    }
}

TLocalName MakeLocalName(std::string_view path, std::string_view replacement,
                         bool slashToBackslash) {
    // Examined from the end; `reversed` holds the finished tail back to front, so the
    // characters after position i are its last elements and every step is constant time
    // (apart from appending the replacement).
    std::string reversed;
    reversed.reserve(path.size());
    bool invalidFound = false;
    const auto keepInvalid = [&](char c) {
        if (replacement.empty()) {
            invalidFound = true;
            reversed += c;
        } else {
            reversed.append(replacement.rbegin(), replacement.rend());
        }
    };
    for (auto i = path.size(); i-- > 0;) {
        char c = path[i];
        // A decoded character takes the place of its escape and is checked like any other,
        // but never decoded again: "%2541" names the file "%41", not "A". A "%" without two
        // hex digits is a plain character, so "100%.html" keeps its extension.
        const auto n = reversed.size();
        if (c == '%' && n >= 2 && IsHexDigit(reversed[n - 1]) && IsHexDigit(reversed[n - 2])) {
            c = static_cast<char>(HexDigitValue(reversed[n - 1]) * 16 +
                                  HexDigitValue(reversed[n - 2]));
            reversed.resize(n - 2);
        }
        if (c == '/' && slashToBackslash) c = '\\';
        // A doubled separator is kept only at the very end of the text.
        const bool doubledSeparator =
            IsPathSeparator(c) && reversed.size() >= 2 && reversed.back() == '\\';
        if (IsInvalidPathChar(c) || doubledSeparator)
            keepInvalid(c);
        else
            reversed += c;
    }
    return {KeepBelowFolder(std::string(reversed.rbegin(), reversed.rend())), invalidFound};
}

std::string_view WithoutFragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

namespace {

// Where the "user:password@" of an address starts and ends (after its "@"); empty when it
// has none. The authority ends at the first "/", "?" or "#", its login at its last "@".
std::pair<size_t, size_t> LoginSpan(std::string_view url, bool schemeless) {
    size_t start = 0;
    if (const size_t scheme = SchemeEnd(url); scheme != std::string_view::npos) {
        start = scheme + 3;
    } else if (!schemeless || url.starts_with('/') || StartsText("mailto:", url)) {
        return {0, 0};
    }
    const std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return {0, 0};
    return {start, start + at + 1};
}

// The end of an address inside a text: blanks, quotes and angle brackets are never part of it.
size_t AddressEnd(std::string_view text, size_t from) {
    const size_t end = text.find_first_of(" \t\r\n\"'<>", from);
    return end == std::string_view::npos ? text.size() : end;
}

std::string MaskedLogin(std::string_view login) {
    const size_t colon = login.find(':');
    if (colon == std::string_view::npos) return std::string(login);
    return std::string(login.substr(0, colon)) + ":***@";
}

} // namespace

TURLLogin LoginOf(std::string_view url) {
    const auto [start, end] = LoginSpan(url, true);
    TURLLogin login;
    if (start == end) return login;
    const std::string_view text = url.substr(start, end - start - 1);
    const size_t colon = text.find(':');
    login.User = text.substr(0, colon);
    if (colon != std::string_view::npos) login.Password = text.substr(colon + 1);
    login.Present = true;
    return login;
}

std::string WithoutLogin(std::string_view url) {
    const auto [start, end] = LoginSpan(url, true);
    return std::string(url.substr(0, start)) + std::string(url.substr(end));
}

std::string URLForDisplay(std::string_view url) {
    const auto [start, end] = LoginSpan(url, true);
    if (start == end) return DecodedForDisplay(url);
    return DecodedForDisplay(std::string(url.substr(0, start)) +
                             MaskedLogin(url.substr(start, end - start)) +
                             std::string(url.substr(end)));
}

std::string HidePasswords(std::string_view text) {
    std::string shown;
    size_t done = 0;
    for (size_t found = text.find("://"); found != std::string_view::npos;
         found = text.find("://", found + 3)) {
        // Back to the scheme's first letter, so that SchemeEnd sees the address whole.
        size_t begin = found;
        while (begin > 0 && (IsAsciiLetterOrDigit(text[begin - 1]) || text[begin - 1] == '+' ||
                             text[begin - 1] == '-' || text[begin - 1] == '.'))
            --begin;
        if (begin < done) continue;
        const std::string_view address = text.substr(begin, AddressEnd(text, found) - begin);
        const auto [start, end] = LoginSpan(address, false);
        if (start == end) continue;
        shown += text.substr(done, begin + start - done);
        shown += MaskedLogin(address.substr(start, end - start));
        done = begin + end;
    }
    shown += text.substr(done);
    return shown;
}

std::string StartURLProblem(std::string_view url) {
    if (url.empty()) return "no address was given";
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return "an address has no blanks or control characters";
    std::string_view rest = url;
    if (const size_t scheme = SchemeEnd(url); scheme != std::string_view::npos) {
        if (!SameText(url.substr(0, scheme), "http") && !SameText(url.substr(0, scheme), "https"))
            return "only http:// and https:// addresses can be downloaded, not " +
                   std::string(url.substr(0, scheme)) + "://";
        rest = url.substr(scheme + 3);
    } else if (const size_t colon = url.find(':');
               colon != std::string_view::npos && !url.starts_with('[')) {
        // "javascript:...", "mailto:...": a scheme without "//"; "host:8080/" is a port.
        const std::string_view after = url.substr(colon + 1);
        const bool port = !after.empty() && IsAsciiDigit(after[0]);
        if (!port && url.find('/') > colon)
            return "only http:// and https:// addresses can be downloaded, not " +
                   std::string(url.substr(0, colon)) + ":";
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host = rest, port;
    if (rest.starts_with('[')) {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) return "the server's address lacks its closing \"]\"";
        host = rest.substr(0, close + 1);
        port = rest.substr(close + 1);
        if (!port.empty() && port.front() != ':') return "the server's address is not valid";
        if (host.size() == 2) return "the address names no server";
        if (!IsIPv6Address(HostForLookup(host)))
            return "the server address \"" + std::string(host) + "\" is not a valid IPv6 address";
    } else {
        const size_t colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) port = rest.substr(colon);
        if (host.empty()) return "the address names no server";
        for (const char c : host)
            if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '.' && c != '_')
                return "the server name \"" + std::string(host) + "\" is not valid";
    }
    if (!port.empty()) {
        port.remove_prefix(1);
        int number = 0;
        for (const char c : port)
            number = IsAsciiDigit(c) && number <= 65535 ? number * 10 + (c - '0') : 70000;
        if (port.empty() || number < 1 || number > 65535)
            return "the port \"" + std::string(port) + "\" is not a number from 1 to 65535";
    }
    return {};
}

} // namespace glimar
