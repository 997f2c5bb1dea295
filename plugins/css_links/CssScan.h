/*
 * Scans style sheet text left to right and returns the addresses it names, skipping comments.
 * StyleSheetLinks matches its keywords with StartsWithNoCase and cleans each address with Trim and
 * Unquote. All functions are inline and keep no state, so any plug-in can include the header.
 */
#pragma once
// Finding the addresses in style sheet text; shared by the plug-ins that read CSS.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace css {

// Only the text is lowercased, so the prefix must already be lowercase: "TEXT/CSS" matches the
// prefix "text/css", but a prefix such as "Text" never matches anything.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

inline std::string Trim(std::string_view text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(start, end - start));
}

// Strips only a matching pair of quotes: "a" becomes a, while "a' and a lone " are returned
// unchanged.
inline std::string Unquote(std::string text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

// The addresses a style sheet names, in order: url(...) values and the quoted form of
// @import; comments are skipped, "data:" addresses left out.
inline std::vector<std::string> StyleSheetLinks(std::string_view sheet) {
    std::vector<std::string> links;
    auto add = [&](std::string url) {
        // Trimmed on both sides of the unquoting: ` "a.png " ` becomes `"a.png "`, then `a.png `,
        // then `a.png`.
        url = Trim(Unquote(Trim(url)));
        if (!url.empty() && !StartsWithNoCase(url, "data:")) links.push_back(std::move(url));
    };
    size_t i = 0;
    while (i < sheet.size()) {
        if (sheet.compare(i, 2, "/*") == 0) {
            const size_t end = sheet.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
        } else if (StartsWithNoCase(sheet.substr(i), "url(")) {
            // The first ')' ends the value: url( 'img/a.png' ) yields img/a.png.
            const size_t end = sheet.find(')', i + 4);
            if (end == std::string_view::npos) break;
            add(std::string(sheet.substr(i + 4, end - i - 4)));
            i = end + 1;
        } else if (StartsWithNoCase(sheet.substr(i), "@import")) {
            size_t at = i + 7;
            while (at < sheet.size() && std::isspace(static_cast<unsigned char>(sheet[at])))
                ++at;
            if (at < sheet.size() && (sheet[at] == '"' || sheet[at] == '\'')) {
                const size_t end = sheet.find(sheet[at], at + 1);
                if (end == std::string_view::npos) break;
                add(std::string(sheet.substr(at + 1, end - at - 1)));
                i = end + 1;
            } else {
                // Not advanced past the url( that follows, so `@import url(x.css);` is found by
                // the url( branch on the next pass and added once.
                i = at; // url(...) follows and is read as such
            }
        } else {
            ++i;
        }
    }
    return links;
}

} // namespace css
