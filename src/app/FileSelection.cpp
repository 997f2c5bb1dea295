#include "app/FileSelection.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <exception>

namespace glimar::app {

namespace {

unsigned char Folded(char c, bool caseSensitive) {
    const auto u = static_cast<unsigned char>(c);
    return caseSensitive || u < 'A' || u > 'Z' ? u : static_cast<unsigned char>(u - 'A' + 'a');
}

} // namespace

bool MaskMatches(std::string_view mask, std::string_view subject, bool caseSensitive) {
    // Greedy walk that goes back to the last "*" on a mismatch: linear in practice, and never
    // more than mask × subject steps.
    size_t m = 0, s = 0;
    size_t starMask = std::string_view::npos, starSubject = 0;
    while (s < subject.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starSubject = s;
        } else if (m < mask.size() && (mask[m] == '?' || Folded(mask[m], caseSensitive) ==
                                                             Folded(subject[s], caseSensitive))) {
            ++m;
            ++s;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            s = ++starSubject;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

std::string DecodedURL(const std::string& url) {
    try {
        return HTTPDecode(url);
    } catch (const std::exception&) {
        return url;
    }
}

std::vector<TLinkRow> LinkRowsOf(const TLinkChoice& choice) {
    std::vector<TLinkRow> rows;
    rows.reserve(choice.Rows.size());
    for (const TLinkChoice::TRow& row : choice.Rows)
        rows.push_back({DecodedURL(row.URL), row.Level, false});
    return rows;
}

std::string LinksTitle(const TLinkChoice& choice) {
    return "Links of " + DecodedURL(choice.PageURL);
}

void ApplyLinkRows(TLinkChoice& choice, const std::vector<TLinkRow>& rows) {
    const size_t count = std::min(choice.Rows.size(), rows.size());
    for (size_t i = 0; i < count; ++i)
        choice.Rows[i].Checked = rows[i].Checked;
}

} // namespace glimar::app
