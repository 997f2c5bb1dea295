// Drives the URL functions and the percent decoder with arbitrary text and checks the
// properties the rest of the program relies on: escaped URLs hold only URL characters,
// resolution never climbs above the host, local names never leave their folder, and an
// IPv6 server's colons stay out of its port and its folder.
#include "base/Exception.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "base/UrlSplit.h"
#include "fuzz/FuzzCheck.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace glimar;

using glimar::fuzz::Check;

namespace {

bool IsSeparatorOf(char c, std::string_view separators) {
    return separators.find(c) != std::string_view::npos;
}

// Splits text at every separator character, treating the end as one more separator so the last
// segment counts, and reports whether any segment is exactly "." or ".."; "a/../b" with "/" is
// true, "a/..b" is false.
bool HasDotSegment(std::string_view text, std::string_view separators) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsSeparatorOf(text[i], separators)) continue;
        const auto segment = text.substr(start, i - start);
        if (segment == "." || segment == "..") return true;
        start = i + 1;
    }
    return false;
}

// Control characters below 32 and the seven characters in the set count as invalid in a local
// name.
bool HasInvalidNameChar(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 ||
            std::string_view("\"*:<>?|").find(c) != std::string_view::npos)
            return true;
    return false;
}

void CheckClassification(std::string_view text) {
    const auto kind = ClassifyURL(text);
    // The scheme must not lie past usJavaScript in the enum, and upper-casing the whole text must
    // not change it.
    Check(kind.Scheme <= usJavaScript, "scheme in range");
    Check(kind.Absolute == (kind.Scheme != usRelative), "only relative URLs are not absolute");
    Check(ClassifyURL(UpperCase(text)).Scheme == kind.Scheme, "scheme test ignores case");
}

void CheckEscaping(std::string_view text) {
    const auto escaped = EscapeURL(text);
    constexpr std::string_view kept = "!#$&'()*+-./:=?@\\_";
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '%') {
            // i + 2 < size makes sure both hex digits exist before they are read, so a % at either
            // of the last two places fails the check.
            Check(i + 2 < escaped.size() &&
                      std::isxdigit(static_cast<unsigned char>(escaped[i + 1])) &&
                      std::isxdigit(static_cast<unsigned char>(escaped[i + 2])),
                  "every % starts an escape");
            // Escapes that EscapeURL makes are upper-case; lower-case ones were kept.
            if (std::islower(static_cast<unsigned char>(escaped[i + 1])) ||
                std::islower(static_cast<unsigned char>(escaped[i + 2])))
                Check(text.find(escaped.substr(i, 3)) != std::string_view::npos,
                      "a lower-case escape stood in the text");
            continue;
        }
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // An IPv6 server's brackets stay: they can only stand in the server part.
        const size_t scheme = SchemeEnd(escaped);
        const bool hostBracket = (c == '[' || c == ']') && scheme != std::string_view::npos &&
                                 i > scheme + 2 && i < escaped.find_first_of("/?#", scheme + 3);
        Check(alnum || hostBracket || kept.find(c) != std::string_view::npos,
              "only URL characters");
    }
    // Escaping must be idempotent; the decoding round trip is only checked when the input had no
    // %, since the input's own % sequences would be decoded too.
    Check(EscapeURL(escaped) == escaped, "escaping twice changes nothing");
    if (text.find('%') == std::string_view::npos)
        Check(HTTPDecode(escaped) == text, "decoding undoes escaping");
}

void CheckResolution(std::string_view base, std::string_view reference) {
    const std::string fullBase = "http://h/" + std::string(base);
    const auto resolved = ResolveURL(fullBase, reference);
    Check(resolved.starts_with("http://h"), "the host is never dropped");
    if (!HasDotSegment(fullBase, "/"))
        Check(!HasDotSegment(std::string_view(resolved).substr(0, resolved.find('?')), "/"),
              "no dot segment survives resolution");
}

// All four combinations of separator mode and replacement ("," or none) are tried; an empty
// replacement may leave invalid characters but must then say so through InvalidFound.
void CheckLocalNames(std::string_view text) {
    for (const bool toBackslash : {true, false}) {
        for (const std::string_view replacement : {",", ""}) {
            const auto local = MakeLocalName(text, replacement, toBackslash);
            Check(local.Name.empty() || (local.Name[0] != '/' && local.Name[0] != '\\'),
                  "local name never starts at the root");
            Check(!HasDotSegment(local.Name, "/\\"), "local name never names . or ..");
            if (!local.InvalidFound)
                Check(!HasInvalidNameChar(local.Name), "invalid characters are reported");
            if (!replacement.empty())
                Check(!local.InvalidFound, "a replacement leaves nothing invalid");
            if (!replacement.empty() && toBackslash)
                Check(local.Name.find('/') == std::string::npos, "every slash is converted");
        }
    }
}

void CheckSplit(std::string_view text) {
    const TUrlParts parts = ParseURL(text);
    const std::string folder = HostFolderName(parts.Host);
    if (parts.Host.starts_with('['))
        Check(folder.find(':') == std::string::npos, "an IPv6 folder holds no colon");
    if (IsIPv6Address(text)) {
        Check(text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos,
              "an IPv6 address holds only hex digits, colons and dots");
        Check(ParseURL("http://[" + std::string(text) + "]:1/").Port == "1",
              "an IPv6 literal's colons never start the port");
    }
}

// Decoding either returns text no longer than its input or throws an Exception whose message is
// "Error HTTPDecoding " followed by the whole input.
void CheckDecoding(const std::string& text) {
    try {
        Check(HTTPDecode(text).size() <= text.size(), "decoding never grows the text");
    } catch (const Exception& error) {
        Check(error.Message() == "Error HTTPDecoding " + text, "decoding error names the text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckClassification(text);
    CheckEscaping(text);
    // Text with a newline is split into base and reference at the first one; otherwise the whole
    // text is resolved against a fixed two-level base.
    const auto newline = text.find('\n');
    if (newline == std::string::npos)
        CheckResolution("a/b/page.html", text);
    else
        CheckResolution(std::string_view(text).substr(0, newline),
                        std::string_view(text).substr(newline + 1));
    CheckLocalNames(text);
    CheckSplit(text);
    CheckDecoding(text);
    return 0;
}
