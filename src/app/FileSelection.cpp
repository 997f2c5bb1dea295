/*
 * Builds the rows of the links dialog from a page's link choice and copies the user's marks back
 * by index, and tests names against file masks. The rows keep the order of choice.Rows, and
 * ApplyLinkRows relies on the dialog keeping that order.
 */
#include "app/FileSelection.h"

#include "base/TextUtils.h"
#include "base/Url.h"
#include "rules/FileMask.h"

#include <algorithm>
#include <exception>

namespace glimar::app {

bool MaskMatches(std::string_view mask, std::string_view subject, bool caseSensitive) {
    try {
        return TFileMask(mask, caseSensitive).Matches(subject);
    } catch (const EMaskError&) {
        return false; // an unreadable mask ("[a-") marks nothing
    }
}

std::vector<TLinkRow> LinkRowsOf(const TLinkChoice& choice) {
    std::vector<TLinkRow> rows;
    rows.reserve(choice.Rows.size());
    for (const TLinkChoice::TRow& row : choice.Rows)
        rows.push_back({URLForDisplay(row.URL), row.Level, false});
    return rows;
}

std::string LinksTitle(const TLinkChoice& choice) {
    return "Links of " + URLForDisplay(choice.PageURL);
}

void ApplyLinkRows(TLinkChoice& choice, const std::vector<TLinkRow>& rows) {
    // Only the shorter of the two lists is walked, so rows the dialog added or lost leave the
    // remaining choice rows marked as they were.
    const size_t count = std::min(choice.Rows.size(), rows.size());
    for (size_t i = 0; i < count; ++i)
        choice.Rows[i].Checked = rows[i].Checked;
}

} // namespace glimar::app
