/*
 * Turns a browser's still-escaped request target into a checked TViewRequest without touching any
 * file. It also supplies the two helpers ViewServer needs to answer: a content type by extension
 * and an escaped relative path for redirect addresses. MapViewTarget cuts off the query and splits
 * the target at its first comma into the tree path and the path inside the copy. It
 * percent-decodes both with Unescape, splits them at '/' with Split and runs every name through
 * NameProblem. Each failure goes through Refuse, which clears Segments, so only the Serve outcome
 * ever leaves Segments filled for a path to be built from.
 */
#include "webserv/ViewRequest.h"

#include "base/TextUtils.h"

#include <array>
#include <optional>
#include <utility>

namespace glimar::webserv {

namespace {

// "%XX" decoded; nothing when an escape is cut or not hexadecimal.
std::optional<std::string> Unescape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // An escape needs two characters after the '%', so "%4" or a trailing "%" yields nothing
        // rather than a shortened name.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigitValue(text[i + 1]), low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two hex digits make one byte, e.g. "%20" gives 2*16+0 = 32, a space.
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return result;
}

// Why a decoded name may not stand in a path (empty when it may).
std::string NameProblem(std::string_view name) {
    // Checked after decoding, so an escaped "%2E%2E" is caught here just like a literal "..".
    if (name == "." || name == "..") return "the address climbs out of the folder with \"..\"";
    for (char c : name) {
        if (c == '\0') return "the address holds a NUL character";
        if (c == '\\') return "the address holds a backslash";
        // Every byte below 32 is refused, tab and newline included; bytes of 128 and above pass,
        // so UTF-8 names are kept.
        if (static_cast<unsigned char>(c) < 32) return "the address holds a control character";
    }
    return {};
}

// Takes the request by value and marks it Refused with the reason; clearing Segments keeps a
// refused request from carrying names a caller could build a path from.
TViewRequest Refuse(TViewRequest request, std::string reason) {
    request.Outcome = TViewOutcome::Refused;
    request.Segments.clear();
    request.Reason = std::move(reason);
    return request;
}

// Each '/' ends a part, so "a//b" gives "a", "", "b", "a/" gives "a", "", and an empty text gives
// one empty part, never none.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('/', start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

} // namespace

TViewRequest MapViewTarget(std::string_view target) {
    TViewRequest request;
    // The query is cut first, so a '?' and what follows never reach a name.
    target = target.substr(0, target.find('?'));
    constexpr std::string_view prefix = "/view/";
    if (target.substr(0, prefix.size()) != prefix) return request;

    const size_t comma = target.find(',');
    request.RawTreePath =
        std::string(target.substr(prefix.size() - 1, comma - (prefix.size() - 1)));
    // With no comma, or a comma at the very end, the tree path is still checked below before
    // AddSlash is returned; a comma followed by anything but '/' leaves the outcome NotView.
    if (comma == std::string_view::npos || comma + 1 == target.size()) {
        request.Outcome = TViewOutcome::AddSlash;
    } else if (target[comma + 1] != '/') {
        return request;
    }

    const std::optional<std::string> treePath = Unescape(request.RawTreePath);
    if (!treePath) return Refuse(request, "the address holds a broken \"%\" escape");
    request.TreePath = *treePath;
    // The leading '/' is dropped before splitting, so "/Projects/Site" gives "Projects" and
    // "Site", while "/view/," gives one empty name and is refused.
    const std::vector<std::string> nodes = Split(std::string_view(request.TreePath).substr(1));
    for (const std::string& node : nodes) {
        if (node.empty()) return Refuse(request, "the project's path has an empty name");
        if (std::string problem = NameProblem(node); !problem.empty())
            return Refuse(request, problem);
    }
    if (request.Outcome == TViewOutcome::AddSlash) return request;

    // Skips the ",/" that follows the tree path.
    const std::string_view rawInner = target.substr(comma + 2);
    if (rawInner.empty()) {
        request.Outcome = TViewOutcome::StartPage;
        return request;
    }
    const std::optional<std::string> inner = Unescape(rawInner);
    if (!inner) return Refuse(request, "the address holds a broken \"%\" escape");
    // Decoding never empties a non-empty text, so front() has a character; a decoded leading '/'
    // is refused like a literal one.
    if (inner->front() == '/') return Refuse(request, "the address names an absolute path");
    request.Segments = Split(*inner);
    // A trailing '/' leaves one empty last part: "docs/" gives "docs", "" and ends as Segments
    // "docs" with Folder set.
    if (request.Segments.back().empty()) {
        request.Folder = true;
        request.Segments.pop_back();
    }
    for (const std::string& segment : request.Segments) {
        if (segment.empty()) return Refuse(request, "the address has an empty folder name");
        if (std::string problem = NameProblem(segment); !problem.empty())
            return Refuse(request, problem);
    }
    request.Outcome = TViewOutcome::Serve;
    return request;
}

std::string ContentTypeOf(std::string_view fileName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> types = {{
        {"html", "text/html"},      {"htm", "text/html"},
        {"shtml", "text/html"},     {"xhtml", "application/xhtml+xml"},
        {"css", "text/css"},        {"js", "text/javascript"},
        {"mjs", "text/javascript"}, {"json", "application/json"},
        {"txt", "text/plain"},      {"xml", "application/xml"},
        {"png", "image/png"},       {"gif", "image/gif"},
        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},     {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},    {"svg", "image/svg+xml"},
        {"avif", "image/avif"},     {"woff", "font/woff"},
        {"woff2", "font/woff2"},    {"ttf", "font/ttf"},
        {"otf", "font/otf"},        {"eot", "application/vnd.ms-fontobject"},
        {"pdf", "application/pdf"}, {"wasm", "application/wasm"},
    }};
    // Only the last dot of the last name counts: "a.tar.GZ" looks up "gz", which is not listed,
    // and gives "application/octet-stream"; "Page.HTM" gives "text/html".
    const size_t slash = fileName.find_last_of('/');
    const std::string_view name =
        slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        const std::string extension = LowerCase(name.substr(dot + 1));
        for (const auto& [known, type] : types)
            if (extension == known) return std::string(type);
    }
    return "application/octet-stream";
}

std::string EscapePathForAddress(std::string_view path) {
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kept.find(c) != std::string_view::npos) {
            result += c;
        } else {
            result += '%';
            // High half of the byte first, then the low half: a space, byte 32, becomes "%20".
            result += digits[byte >> 4];
            result += digits[byte & 15];
        }
    }
    return result;
}

} // namespace glimar::webserv
