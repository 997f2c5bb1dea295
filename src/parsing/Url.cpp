#include "parsing/Url.h"

#include "parsing/TextUtils.h"

namespace glimar {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool StartsWithText(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool StaysUnescaped(char c) {
    return IsLetterOrDigit(c) ||
           std::string_view("!#$&'()*+-./:=?@\\_").find(c) != std::string_view::npos;
}

// Characters that may not stand in a local file name (separators are judged apart).
bool IsInvalidNameChar(char c) {
    return static_cast<unsigned char>(c) < 32 ||
           std::string_view("\"*:<>?|").find(c) != std::string_view::npos;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// A local name is appended to the destination folder, and the decoding above can produce any
// path text. So leading separators are dropped and every segment "." or ".." becomes "_" or
// "__": the name can then neither start at the root nor climb out of the folder.
std::string KeepBelowFolder(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    std::size_t start = 0;
    while (start < name.size() && IsSeparator(name[start]))
        ++start;
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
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
    if (StartsWithText(url, "HTTP://")) return {usHttp, true};
    if (StartsWithText(url, "FTP://")) return {usFtp, true};
    if (StartsWithText(url, "MAILTO:")) return {usMailto, true};
    if (StartsWithText(url, "JAVASCRIPT:")) return {usJavaScript, true};
    const auto colon = url.find(':');
    const bool hasScheme = colon != std::string_view::npos && colon < url.find('?');
    if (hasScheme) return {usOtherScheme, true};
    if (!url.empty() && url.front() == '#') return {usAnchor, true};
    return {usRelative, false};
}

std::string EscapeURL(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool keptEscape = c == '%' && i + 2 < text.size() && IsUpperHexDigit(text[i + 1]) &&
                                IsUpperHexDigit(text[i + 2]);
        if (StaysUnescaped(c) || keptEscape) {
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

std::string ResolveURL(std::string_view base, std::string_view reference) {
    // The folder of the base: up to its first "?", then up to its last "/".
    const auto query = base.find('?');
    if (query != std::string_view::npos) base = base.substr(0, query + 1);
    const auto lastSlash = base.rfind('/');
    base = lastSlash == std::string_view::npos ? std::string_view() : base.substr(0, lastSlash + 1);

    std::string relative = EscapeURL(reference);
    std::string referenceQuery;
    if (const auto at = relative.find('?'); at != std::string::npos) {
        referenceQuery = relative.substr(at);
        relative.resize(at);
    }

    // The first three segments are the scheme, the empty one between "//" and the host.
    constexpr std::size_t kHostSegments = 3;
    auto segments = SplitAtChar(base, '/');
    if (!relative.empty() && relative.front() == '/' && segments.size() > kHostSegments)
        segments.resize(kHostSegments);
    for (auto& segment : SplitAtChar(relative, '/')) {
        if (segment == "..") {
            if (segments.size() > kHostSegments) segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(std::move(segment));
        }
    }

    std::string resolved;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) resolved += '/';
        resolved += segments[i];
    }
    if (!relative.empty() && relative.back() == '/') resolved += '/';
    return resolved + referenceQuery;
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
        // A decoded character takes the place of its escape and is examined again.
        while (c == '%') {
            std::string digits;
            for (int k = 0; k < 2 && !reversed.empty(); ++k) {
                digits += reversed.back();
                reversed.pop_back();
            }
            c = static_cast<char>(HexToInt(digits));
        }
        if (c == '/' && slashToBackslash) c = '\\';
        // A doubled separator is kept only at the very end of the text.
        const bool doubledSeparator =
            IsSeparator(c) && reversed.size() >= 2 && reversed.back() == '\\';
        if (IsInvalidNameChar(c) || doubledSeparator)
            keepInvalid(c);
        else
            reversed += c;
    }
    return {KeepBelowFolder(std::string(reversed.rbegin(), reversed.rend())), invalidFound};
}

} // namespace glimar
