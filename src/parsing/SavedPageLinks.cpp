/*
 * Rewrites link values inside a saved HTML page or style sheet. It gathers edits (a byte range
 * plus its new text) and splices them all in one pass. ForEachAttributeValue walks start tags by
 * hand, skipping comments and script and style bodies, and reports each attribute value and each
 * style body. RepointLinks makes an edit for each whole value, each candidate of a srcset-like
 * list, and each CSS address from FindCssLinks that TargetOf maps. Applied needs its edits in
 * ascending, non-overlapping order, which the page-order walk yields.
 */
#include "parsing/SavedPageLinks.h"

#include "base/TextUtils.h"
#include "parsing/CssParser.h"

#include <vector>

namespace glimar {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where the case-insensitive `needle` starts at or after `from`, npos if nowhere.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
    // An empty needle, or a text shorter than it, is never found.
    if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i)
        if (SameText(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// Replace [Begin, End) of the text handed to Applied with Text.
struct TEdit {
    size_t Begin;
    size_t End;
    std::string Text;
};

bool IsWebAddress(std::string_view text) {
    return StartsText("http://", text) || StartsText("https://", text);
}

// The target of one value as a browser reads it, anchor kept; empty when it stays.
bool TargetOf(std::string_view value, const TLinkTargets& targets, std::string& target) {
    const size_t hash = value.find('#');
    const auto found = targets.find(value.substr(0, hash));
    if (found == targets.end()) return false;
    target = found->second;
    if (hash != std::string_view::npos) target += value.substr(hash);
    return target != value;
}

void Count(TRepointResult& result, const std::string& target) {
    ++result.Replaced;
    if (IsWebAddress(target)) {
        result.ToWeb = true;
    } else {
        result.ToLocal = true;
    }
}

// The edits of a style text; positions relative to it.
std::vector<TEdit> StyleEdits(std::string_view css, const TLinkTargets& targets,
                              TRepointResult& result) {
    std::vector<TEdit> edits;
    std::string target;
    for (const TCssLink& link : FindCssLinks(css)) {
        if (!TargetOf(link.URL, targets, target)) continue;
        Count(result, target);
        edits.push_back({link.Begin, link.End, CssEscape(target, link.Quote)});
    }
    return edits;
}

// `written` is the end of the last edit, so edits must come sorted by Begin and must not overlap.
std::string Applied(std::string_view text, const std::vector<TEdit>& edits) {
    std::string out;
    out.reserve(text.size());
    size_t written = 0;
    for (const TEdit& edit : edits) {
        out.append(text.substr(written, edit.Begin - written));
        out += edit.Text;
        written = edit.End;
    }
    out.append(text.substr(written));
    return out;
}

} // namespace

// A substring test, so "data-srcset" is also a candidate list.
bool IsCandidateList(std::string_view attributeName) {
    return FindNoCase(attributeName, "srcset", 0) != std::string_view::npos;
}

void ForEachAttributeValue(std::string_view page,
                           const std::function<void(const TAttributeValue&)>& visit,
                           const std::function<void(size_t, size_t)>& styleBody) {
    size_t at = 0;
    std::vector<TAttributeValue> values; // of one tag, told once the tag is known to be whole
    while ((at = page.find('<', at)) != std::string_view::npos) {
        // A comment that never closes ends the walk.
        if (page.substr(at, 4) == "<!--") {
            const size_t end = page.find("-->", at + 4);
            if (end == std::string_view::npos) return;
            at = end + 3;
            continue;
        }
        size_t i = at + 1;
        // A "<" not followed by a letter opens no start tag, so "</p>" and "<!DOCTYPE" are passed
        // over one character at a time.
        if (i >= page.size() || !IsAsciiLetter(page[i])) {
            at = i;
            continue;
        }
        const size_t nameStart = i;
        while (i < page.size() && !IsBlank(page[i]) && page[i] != '>' && page[i] != '/')
            ++i;
        const std::string_view tag = page.substr(nameStart, i - nameStart);
        bool closed = false;
        values.clear();
        while (i < page.size()) {
            while (i < page.size() && (IsBlank(page[i]) || page[i] == '/'))
                ++i;
            if (i >= page.size()) break;
            if (page[i] == '>') {
                closed = true;
                ++i;
                break;
            }
            const size_t attrStart = i;
            while (i < page.size() && !IsBlank(page[i]) && page[i] != '=' && page[i] != '>' &&
                   !(page[i] == '/' && i > attrStart))
                ++i;
            if (i == attrStart) ++i; // a stray "=": skipped
            const std::string_view name = page.substr(attrStart, i - attrStart);
            size_t j = i;
            while (j < page.size() && IsBlank(page[j]))
                ++j;
            // An attribute without "=" has no value to report; `i` is already past its name.
            if (j >= page.size() || page[j] != '=') continue;
            ++j;
            while (j < page.size() && IsBlank(page[j]))
                ++j;
            if (j >= page.size()) break;
            TAttributeValue value{tag, name, j, j, 0};
            if (page[j] == '"' || page[j] == '\'') {
                value.Quote = page[j];
                const size_t close = page.find(value.Quote, j + 1);
                if (close == std::string_view::npos) return;
                value.Begin = j + 1;
                value.End = close;
                i = close + 1;
            } else {
                size_t k = j;
                while (k < page.size() && !IsBlank(page[k]) && page[k] != '>')
                    ++k;
                value.End = k;
                i = k;
            }
            values.push_back(value);
        }
        // Values are reported only once the closing ">" is found, so a truncated tag yields none
        // of them.
        if (!closed) return;
        for (const TAttributeValue& value : values)
            visit(value);
        at = i;
        // The body of a script or style element is skipped up to its case-insensitive end tag.
        // Only a style body goes to `styleBody`, as [at, end).
        const bool script = SameText(tag, "script");
        if (script || SameText(tag, "style")) {
            const size_t end = FindNoCase(page, script ? "</script" : "</style", at);
            if (end == std::string_view::npos) return;
            if (!script && styleBody) styleBody(at, end);
            at = end;
        }
    }
}

TRepointResult RepointLinks(std::string& text, bool styleSheet, const TLinkTargets& targets) {
    TRepointResult result;
    // With nothing mapped, the text is left untouched.
    if (targets.empty()) return result;
    if (styleSheet) {
        const std::vector<TEdit> edits = StyleEdits(text, targets, result);
        if (!edits.empty()) text = Applied(text, edits);
        return result;
    }
    std::vector<TEdit> edits;
    std::string target;
    std::string decoded;
    // `text` is replaced only after the walk, so this view stays valid while edits are collected.
    const std::string_view page = text;
    auto visit = [&](const TAttributeValue& value) {
        const std::string_view raw = page.substr(value.Begin, value.End - value.Begin);
        // A style attribute is decoded from HTML, edited as CSS, and re-encoded as one whole-value
        // edit. Its counts are merged only when some address in it changed.
        if (SameText(value.Name, "style")) {
            const std::string css = DecodeHTMLReferences(raw);
            TRepointResult inner;
            const std::vector<TEdit> cssEdits = StyleEdits(css, targets, inner);
            if (cssEdits.empty()) return;
            result.Replaced += inner.Replaced;
            result.ToWeb |= inner.ToWeb;
            result.ToLocal |= inner.ToLocal;
            edits.push_back({value.Begin, value.End,
                             EncodeAttributeValue(Applied(css, cssEdits), value.Quote)});
            return;
        }
        // A plain value is one address; a candidate list has one before each comma.
        const bool list = IsCandidateList(value.Name);
        size_t start = 0;
        // A plain value runs once, because start then passes raw.size(). A list splits at commas:
        // "a.png 1x, b.png 2x" gives "a.png" and "b.png", each cut at its first blank.
        while (start <= raw.size()) {
            size_t end = list ? raw.find(',', start) : raw.size();
            if (end == std::string_view::npos) end = raw.size();
            size_t first = start;
            while (first < end && IsBlank(raw[first]))
                ++first;
            size_t last = first;
            if (list) {
                while (last < end && !IsBlank(raw[last]))
                    ++last;
            } else {
                last = end;
                while (last > first && IsBlank(raw[last - 1]))
                    --last;
            }
            // Most values hold no character reference and are looked up as they stand.
            std::string_view address = raw.substr(first, last - first);
            // `decoded` owns the decoded text that `address` views. The edit still covers the raw
            // bytes first..last, so the references are replaced too.
            if (address.find('&') != std::string_view::npos)
                address = decoded = DecodeHTMLReferences(address);
            // An empty piece, such as the one after a trailing comma, is skipped.
            if (last > first && TargetOf(address, targets, target)) {
                Count(result, target);
                edits.push_back({value.Begin + first, value.Begin + last,
                                 EncodeAttributeValue(target, value.Quote)});
            }
            start = end + 1;
        }
    };
    // Edits of a style body are relative to it and are moved into page positions by adding
    // `begin`.
    auto style = [&](size_t begin, size_t end) {
        for (TEdit& edit : StyleEdits(page.substr(begin, end - begin), targets, result))
            edits.push_back({begin + edit.Begin, begin + edit.End, std::move(edit.Text)});
    };
    ForEachAttributeValue(page, visit, style);
    if (!edits.empty()) text = Applied(page, edits);
    return result;
}

} // namespace glimar
