#pragma once
// What the file selection dialogs decide, without widgets: the mask test, the rows of the
// links dialog and how the user's marks go back to the download thread.
#include "engine/MainWindowProtocol.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimar::app {

// A row of the links dialog: the link's address as the user reads it, its level, the mark.
struct TLinkRow {
    std::string URL;
    int32_t Level = 0;
    bool Checked = false;
};

// The whole subject against the mask: "*" any run of characters (also none), "?" exactly
// one; letters compared without regard to case unless caseSensitive.
bool MaskMatches(std::string_view mask, std::string_view subject, bool caseSensitive);

// The rows of a page's links, addresses decoded, all unchecked.
std::vector<TLinkRow> LinkRowsOf(const TLinkChoice& choice);
// "Links of " and the page's decoded address.
std::string LinksTitle(const TLinkChoice& choice);
// The user's marks back into the choice, row by row.
void ApplyLinkRows(TLinkChoice& choice, const std::vector<TLinkRow>& rows);

} // namespace glimar::app
