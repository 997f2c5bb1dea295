#include "parsing/TagScanner.h"

#include "base/CharSet.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace glimar {

namespace {

constexpr const char* kNoTag = "Can not find next HTML-Tag";
constexpr const char* kNoCommentEnd = "Can not find end of HTML-Remark";
constexpr const char* kNoTerminator = "Cannot Find expected Tag";
constexpr const char* kMemoryOnly = "GetStrBeforeNextTagEx() can only handle TMemoryStreams!";
constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCommentEnd = "-->";

// The characters that end a tag's name and that StripBlanksAndQuotes removes.
bool IsLineBlank(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}
bool IsWhite(char c) {
    return IsLineBlank(c) || c == '\t';
}
bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// The bytes of a memory stream and its position, which may lie beyond the end.
struct MemoryView {
    std::string_view data;
    size_t position;
};

MemoryView ViewOf(const TMemoryStream& stream, int64_t position) {
    const std::string_view data = stream.Data();
    return {data, std::min(static_cast<size_t>(std::max<int64_t>(position, 0)), data.size())};
}

size_t FindChar(std::string_view data, char c, size_t from) {
    if (from >= data.size()) return std::string_view::npos;
    const void* hit = std::memchr(data.data() + from, c, data.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data.data())
               : std::string_view::npos;
}

// Reads any stream forwards a chunk at a time and puts the position back exactly where the
// caller says it stopped, so the byte-by-byte algorithms need no call per byte.
class ByteReader {
public:
    explicit ByteReader(TStream& stream) : stream_(stream), start_(stream.Position()) {}

    bool Next(char& c) {
        if (index_ == filled_) {
            filled_ = stream_.Read(buffer_, sizeof buffer_);
            index_ = 0;
            if (filled_ == 0) return false;
        }
        c = buffer_[index_++];
        ++consumed_;
        return true;
    }
    // Bytes handed out by Next so far.
    int64_t Consumed() const { return consumed_; }
    // Leaves the stream after the first `count` bytes read.
    void StopAfter(int64_t count) { stream_.SetPosition(start_ + count); }
    void Restore() { stream_.SetPosition(start_); }

private:
    TStream& stream_;
    int64_t start_;
    int64_t consumed_ = 0;
    char buffer_[4096];
    size_t filled_ = 0;
    size_t index_ = 0;
};

// Appends bytes to `text` until it ends with "-->" or the stream ends.
void ReadCommentBytes(ByteReader& reader, std::string& text) {
    char c;
    while (!text.ends_with(kCommentEnd) && reader.Next(c))
        text += c;
}

std::string ReadCommentFromStream(TStream& stream) {
    ByteReader reader(stream);
    std::string text;
    ReadCommentBytes(reader, text);
    reader.StopAfter(reader.Consumed());
    return text;
}

// Index just after the "-->" that follows `from`, or npos.
size_t CommentEnd(std::string_view data, size_t from) {
    const size_t found = data.find(kCommentEnd, from);
    return found == std::string_view::npos ? found : found + kCommentEnd.size();
}

std::string ReadNextTagFromStream(TStream& stream) {
    ByteReader reader(stream);
    char c;
    do {
        if (!reader.Next(c)) {
            reader.Restore();
            throw EHTMLTagNotFound(kNoTag);
        }
    } while (c != '<');

    // Angle brackets are counted so that nested ones stay inside the tag.
    std::string body;
    int opened = 1;
    int closed = 0;
    while (reader.Next(c)) {
        if (c == '<') ++opened;
        if (c == '>' && ++closed == opened) {
            reader.StopAfter(reader.Consumed());
            return body;
        }
        body += c;
        if (body.size() == 3 && body == kCommentStart.substr(1)) {
            std::string comment = "<" + body;
            ReadCommentBytes(reader, comment);
            reader.StopAfter(reader.Consumed());
            return comment.substr(1, comment.size() - 2);
        }
    }
    reader.Restore();
    throw EHTMLTagNotFound(kNoTag);
}

// Walks the attributes after a tag's name (from `from` on) and hands each attribute's text
// to `onAttribute(start, length)` until it returns true. The scan treats the text as if one
// blank followed it, so that an unquoted value at the very end is complete.
template <class OnAttribute>
void ScanAttributes(std::string_view tag, size_t from, OnAttribute&& onAttribute) {
    const size_t n = tag.size();
    size_t start = from;
    bool equalsSeen = false;
    bool valueStarted = false;
    char quote = 0;
    // Offers tag[start, end) clipped to the text; returns true when the search is over.
    auto offer = [&](size_t end) {
        const size_t first = std::min(start, n);
        return onAttribute(first, std::min(std::max(end, first), n) - first);
    };
    for (size_t j = from; j <= n; ++j) {
        const char c = j < n ? tag[j] : ' ';
        if (IsWhite(c)) {
            if (equalsSeen && valueStarted) {
                if (offer(j)) return;
                equalsSeen = valueStarted = false;
                start = j + 1;
            }
        } else if (IsQuote(c)) {
            if (quote == 0) {
                quote = c;
            } else if (c == quote) {
                if (offer(j + 1)) return;
                equalsSeen = false;
                quote = 0;
                // Skips the blank that normally follows a closing quote.
                start = j + 2;
            }
        } else if (c == '=') {
            equalsSeen = true;
        } else if (!equalsSeen) {
            if (j > 0 && (tag[j - 1] == '\t' || tag[j - 1] == '\n' || tag[j - 1] == ' ')) start = j;
        } else if (quote == 0) {
            valueStarted = true;
        }
    }
}

// StripBlanksAndQuotes, also reporting where the first quote was (npos when none).
std::string Strip(std::string_view text, size_t& firstQuote) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    for (; i < text.size() && !IsQuote(text[i]); ++i)
        if (!IsLineBlank(text[i])) out += text[i];
    firstQuote = i < text.size() ? i : std::string_view::npos;
    // The quote and the last character go; when the quote is the last character, only it.
    if (i + 1 < text.size()) out.append(text.substr(i + 1, text.size() - i - 2));
    return out;
}

} // namespace

std::string_view TextBeforeTag(TMemoryStream& stream) {
    const MemoryView view = ViewOf(stream, stream.Position());
    size_t end = FindChar(view.data, '<', view.position);
    if (end == std::string_view::npos) end = view.data.size();
    stream.SetPosition(static_cast<int64_t>(end));
    return view.data.substr(view.position, end - view.position);
}

std::string ReadTextBeforeTag(TStream& stream) {
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
        return std::string(TextBeforeTag(*memory));
    ByteReader reader(stream);
    std::string text;
    char c;
    while (reader.Next(c)) {
        if (c == '<') {
            reader.StopAfter(reader.Consumed() - 1);
            return text;
        }
        text += c;
    }
    reader.StopAfter(reader.Consumed());
    return text;
}

std::string_view NextTag(TMemoryStream& stream) {
    const MemoryView view = ViewOf(stream, stream.Position());
    const size_t open = FindChar(view.data, '<', view.position);
    if (open == std::string_view::npos) throw EHTMLTagNotFound(kNoTag);
    if (view.data.substr(open, kCommentStart.size()) == kCommentStart) {
        const size_t end = CommentEnd(view.data, open);
        if (end == std::string_view::npos) throw EHTMLTagNotFound(kNoCommentEnd);
        stream.SetPosition(static_cast<int64_t>(end));
        // From "!--" to "--": the "<" and the ">" go.
        return view.data.substr(open + 1, end - open - 2);
    }
    const size_t close = FindChar(view.data, '>', open + 1);
    if (close == std::string_view::npos) throw EHTMLTagNotFound(kNoTag);
    stream.SetPosition(static_cast<int64_t>(close + 1));
    return view.data.substr(open + 1, close - open - 1);
}

std::string ReadNextTag(TStream& stream) {
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) return std::string(NextTag(*memory));
    return ReadNextTagFromStream(stream);
}

std::string ReadComment(TStream& stream) {
    auto* memory = dynamic_cast<TMemoryStream*>(&stream);
    if (!memory) return ReadCommentFromStream(stream);

    const MemoryView view = ViewOf(*memory, memory->Position());
    const size_t end = CommentEnd(view.data, view.position);
    if (end == std::string_view::npos) throw EHTMLTagNotFound(kNoCommentEnd);
    memory->SetPosition(static_cast<int64_t>(end));
    return std::string(view.data.substr(view.position, end - view.position));
}

void SkipBlanks(TStream& stream) {
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        const MemoryView view = ViewOf(*memory, memory->Position());
        size_t i = view.position;
        while (i < view.data.size() && IsWhite(view.data[i]))
            ++i;
        if (i != view.position) memory->SetPosition(static_cast<int64_t>(i));
        return;
    }
    ByteReader reader(stream);
    char c;
    while (reader.Next(c)) {
        if (!IsWhite(c)) {
            reader.StopAfter(reader.Consumed() - 1);
            return;
        }
    }
    reader.StopAfter(reader.Consumed());
}

std::string GetStrBeforeNextTagEx(TStream& stream, std::string_view terminator) {
    auto* memory = dynamic_cast<TMemoryStream*>(&stream);
    if (!memory) throw Exception(kMemoryOnly);

    const MemoryView view = ViewOf(*memory, memory->Position());
    const std::string_view data = view.data;
    size_t found = std::string_view::npos;
    if (terminator.empty()) {
        found = view.position;
    } else if (data.size() >= terminator.size()) {
        const char first = LowerAscii(terminator[0]);
        const std::string_view rest = terminator.substr(1);
        const size_t last = data.size() - terminator.size();
        for (size_t i = view.position; i <= last && found == std::string_view::npos; ++i)
            if (LowerAscii(data[i]) == first && SameText(data.substr(i + 1, rest.size()), rest))
                found = i;
    }
    if (found == std::string_view::npos) throw EHTMLTagNotFound(kNoTerminator);
    memory->SetPosition(static_cast<int64_t>(found));
    return std::string(data.substr(view.position, found - view.position));
}

namespace {

// Whether the attribute text `raw` is called `name` (without regard to case), told without
// stripping it when its "=" comes before any quote; nullopt when only the stripped entry
// can tell.
std::optional<bool> QuickNameMatch(std::string_view raw, std::string_view name) {
    static constexpr TCharSet kEqualsOrQuote("=\"'");
    const size_t equals = kEqualsOrQuote.FindIn(raw);
    if (equals == std::string_view::npos || raw[equals] != '=') return std::nullopt;
    size_t matched = 0;
    for (const char c : raw.substr(0, equals)) {
        if (IsLineBlank(c)) continue;
        if (matched == name.size() || LowerAscii(c) != LowerAscii(name[matched])) return false;
        ++matched;
    }
    return matched == name.size();
}

} // namespace

std::string GetAttributeValue(std::string_view tagText, std::string_view name, size_t* position) {
    const size_t n = tagText.size();
    size_t from = 0;
    while (from < n && !IsLineBlank(tagText[from]))
        ++from;
    while (from < n && IsLineBlank(tagText[from]))
        ++from;

    std::string value;
    ScanAttributes(tagText, from, [&](size_t start, size_t length) {
        const std::string_view raw = tagText.substr(start, length);
        // Most attributes are not the one asked for: those cost no copy.
        if (QuickNameMatch(raw, name) == false) return false;
        size_t firstQuote;
        const std::string stripped = Strip(raw, firstQuote);
        const size_t equals = stripped.find('=');
        if (equals == std::string::npos || !SameText(stripped.substr(0, equals), name))
            return false;
        value = stripped.substr(equals + 1);
        if (position) {
            // A "=" kept by the strip is the raw text's first one. The value begins after
            // it and after the blanks and the quote that the strip removed.
            size_t p = raw.find('=') + 1;
            while (p < raw.size() && p < firstQuote && IsLineBlank(raw[p]))
                ++p;
            if (p == firstQuote) ++p;
            *position = start + p + 1;
        }
        return true;
    });
    return value;
}

std::vector<std::string> SplitAttributes(std::string_view tagText) {
    size_t from = 0;
    while (from < tagText.size() && !IsLineBlank(tagText[from]))
        ++from;
    std::vector<std::string> list;
    ScanAttributes(tagText, from, [&](size_t start, size_t length) {
        size_t firstQuote;
        std::string entry = Strip(tagText.substr(start, length), firstQuote);
        // A quoted text without "=" names no attribute with a value.
        if (entry.find('=') != std::string::npos) list.push_back(std::move(entry));
        return false;
    });
    return list;
}

std::string StripBlanksAndQuotes(std::string_view text) {
    size_t firstQuote;
    return Strip(text, firstQuote);
}

std::string_view NameOfEntry(std::string_view entry) {
    const size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string_view() : entry.substr(0, equals);
}

std::string_view ValueOfEntry(std::string_view entry) {
    const size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
}

std::string ValueOfName(const std::vector<std::string>& list, std::string_view name) {
    for (const std::string& entry : list)
        if (entry.find('=') != std::string::npos && SameText(NameOfEntry(entry), name))
            return std::string(ValueOfEntry(entry));
    return {};
}

} // namespace glimar
