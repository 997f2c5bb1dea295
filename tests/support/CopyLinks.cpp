/*
 * Finds links in a saved copy that point at no file. PageLinks gathers attribute values and
 * Absolute drops those that lead out of the copy. LinksIntoTheVoid resolves the rest against the
 * page's folder, after cutting off query and fragment and percent-decoding the path.
 */
#include "support/CopyLinks.h"

#include "base/TextUtils.h"
#include "parsing/SavedPageLinks.h"
#include "support/TempHome.h"

namespace glimar::test {

namespace {

bool Absolute(const std::string& value) {
    if (value.empty() || value[0] == '#' || value.starts_with("//")) return true;
    const size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i)
        if (!IsAsciiLetterOrDigit(value[i]) && value[i] != '+' && value[i] != '-' &&
            value[i] != '.')
            return false;
    // A scheme is made of letters, digits, '+', '-' or '.' before a colon that comes before any
    // '/'. So "mailto:x" is absolute, while "a/b:c" and ":x" are not.
    return value.find('/') == std::string::npos || colon < value.find('/');
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded into one byte. "%g1", or a "%4" at the
        // end of the text, stays as written.
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) &&
            IsHexDigit(text[i + 2])) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::vector<std::string> PageLinks(const std::string& page) {
    std::vector<std::string> links;
    ForEachAttributeValue(page, [&](const TAttributeValue& value) {
        const std::string name = LowerCase(value.Name);
        const std::string text = DecodeHTMLReferences(
            std::string_view(page).substr(value.Begin, value.End - value.Begin));
        // A candidate list is split at commas, and each candidate keeps only the part before its
        // first blank. An href or src gives a single trimmed value.
        if (IsCandidateList(name)) {
            for (const std::string& candidate : SplitAtChar(text, ',')) {
                const std::string_view trimmed = TrimBlanks(candidate, " \t\r\n");
                links.emplace_back(trimmed.substr(0, trimmed.find_first_of(" \t\r\n")));
            }
        } else if (name == "href" || name == "src") {
            links.emplace_back(TrimBlanks(text, " \t\r\n"));
        }
    });
    return links;
}

std::vector<std::string> LinksIntoTheVoid(const std::filesystem::path& copy) {
    std::vector<std::string> broken;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copy)) {
        const std::string extension = LowerCase(entry.path().extension().string());
        if (!entry.is_regular_file() || (extension != ".html" && extension != ".htm")) continue;
        const std::string page = TempHome::ReadFile(entry.path());
        for (const std::string& link : PageLinks(page)) {
            if (Absolute(link)) continue;
            // Query and fragment are cut off before decoding, and the remaining path is looked for
            // next to the page.
            const std::string path = PercentDecoded(link.substr(0, link.find_first_of("#?")));
            if (std::filesystem::is_regular_file(entry.path().parent_path() / path)) continue;
            // Each report names the page relative to the copy, followed by the link as written.
            broken.push_back(std::filesystem::relative(entry.path(), copy).string() + ": " + link);
        }
    }
    return broken;
}

} // namespace glimar::test
