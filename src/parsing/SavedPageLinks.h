#pragma once
// The link values of a page or style sheet already saved: found again without the parser,
// so that the end of a run can point them somewhere else (a web address, the local copy
// that arrived later) while every other byte of the file stays as it was.
#include "base/TextHash.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace glimar {

// One attribute value of a tag: [Begin, End) of the page text, without its quotes.
struct TAttributeValue {
    std::string_view Tag;  // the tag's name as written
    std::string_view Name; // the attribute's name as written
    size_t Begin = 0;
    size_t End = 0;
    char Quote = 0; // '"', '\'' or 0 for an unquoted value
};

// Calls `visit` for every attribute value of every start tag, in page order. Comments and
// the bodies of script and style elements hold no tags; a style body is handed to
// `styleBody` ([begin, end) of the page) when given. A tag cut off by the end of the text, or
// a quote that never closes, ends the walk there: a damaged page is read as far as it holds.
void ForEachAttributeValue(std::string_view page,
                           const std::function<void(const TAttributeValue&)>& visit,
                           const std::function<void(size_t, size_t)>& styleBody = {});

// Whether the attribute holds a list of candidates ("url 2x, url 480w"), as srcset does.
bool IsCandidateList(std::string_view attributeName);

// Values as a browser reads them, without their anchor, mapped to the text each should hold
// now (an address escaped for a URL, not yet for HTML).
using TLinkTargets = std::unordered_map<std::string, std::string, TTextHash, std::equal_to<>>;

struct TRepointResult {
    size_t Replaced = 0; // values that now hold another text
    bool ToWeb = false;  // one of them now holds an absolute web address
    bool ToLocal = false;
};

// Replaces every link value of a saved page (or style sheet, when styleSheet) that `targets`
// maps: whole attribute values, each candidate of a candidate list, and the url(...) and
// @import addresses of style elements, style attributes and style sheets. The anchor of a
// value stays; the new text is escaped for where it stands (its quotes, CSS escapes).
TRepointResult RepointLinks(std::string& text, bool styleSheet, const TLinkTargets& targets);

} // namespace glimar
