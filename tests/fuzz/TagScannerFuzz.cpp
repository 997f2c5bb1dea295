// Reads every text run, tag and comment of arbitrary bytes, from a memory stream (whole and
// growing piece by piece) and from a stream of another kind, and looks up attributes in
// every tag. Positions must only advance and stay inside the data, every result must be the
// bytes it claims to be, and nothing may loop without end.
#include "fuzz/FuzzCheck.h"
#include "parsing/TagScanner.h"
#include "support/PlainStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace glimar;

using glimar::fuzz::Check;

namespace {

void CheckAttributes(const std::string& tag) {
    for (const char* name : {"href", "src", "a", ""}) {
        size_t position = 0;
        const std::string value = GetAttributeValue(tag, name, &position);
        Check(value.size() <= tag.size(), "value longer than the tag");
        if (!value.empty()) {
            Check(position >= 1 && position <= tag.size(), "value position outside the tag");
            Check(tag[position - 1] == value[0], "value position not at the value");
        }
    }
    size_t total = 0;
    for (const std::string& entry : SplitAttributes(tag)) {
        Check(entry.find('=') != std::string::npos, "entry without =");
        total += entry.size();
    }
    Check(total <= tag.size(), "attributes longer than the tag");
    Check(StripBlanksAndQuotes(tag).size() <= tag.size(), "strip grew the text");
}

// One item per text run (merged) and tag, as the HTML parser sees them.
struct Items {
    std::vector<std::string> list;
    std::string text;
    void Flush() {
        if (!text.empty()) list.push_back("text:" + text);
        text.clear();
    }
};

// Reads from the stream's position until the data ends or a tag is incomplete; checks every
// step against `data`, the stream's bytes. Returns false when the last tag was incomplete.
bool ReadPass(TStream& stream, const std::string& data, Items& items, bool attributes) {
    const int64_t size = static_cast<int64_t>(data.size());
    size_t rounds = 0;
    while (!stream.AtEnd()) {
        Check(++rounds <= data.size() + 1, "no progress");
        const int64_t before = stream.Position();
        const std::string text = ReadTextBeforeTag(stream);
        const int64_t atTag = stream.Position();
        Check(atTag == before + static_cast<int64_t>(text.size()) && atTag <= size,
              "text and position disagree");
        Check(data.compare(before, text.size(), text) == 0, "text is not the data");
        Check(atTag == size || data[atTag] == '<', "text did not stop at <");
        items.text += text;
        try {
            const std::string tag = ReadNextTag(stream);
            const int64_t after = stream.Position();
            Check(after > atTag && after <= size, "tag did not advance inside the data");
            Check(data.compare(atTag + 1, tag.size(), tag) == 0, "tag is not the data");
            if (attributes) CheckAttributes(tag);
            items.Flush();
            items.list.push_back("tag:" + tag);
        } catch (const EHTMLTagNotFound&) {
            Check(stream.Position() == atTag, "failed read moved the position");
            return false;
        }
    }
    return true;
}

void ReadOtherOperations(const std::string& data) {
    TMemoryStream stream(data);
    SkipBlanks(stream);
    const int64_t start = stream.Position();
    Check(start <= static_cast<int64_t>(data.size()), "skip beyond the end");
    for (const char* terminator : {"</script>", "-->"}) {
        stream.SetPosition(start);
        try {
            const std::string body = GetStrBeforeNextTagEx(stream, terminator);
            Check(stream.Position() == start + static_cast<int64_t>(body.size()),
                  "terminator position");
        } catch (const EHTMLTagNotFound&) {
            Check(stream.Position() == start, "failed terminator search moved the position");
        }
    }
    stream.SetPosition(start);
    try {
        const std::string comment = ReadComment(stream);
        Check(comment.ends_with("-->"), "comment without its end");
        Check(stream.Position() == start + static_cast<int64_t>(comment.size()), "comment end");
    } catch (const EHTMLTagNotFound&) {
        Check(stream.Position() == start, "failed comment read moved the position");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string data(reinterpret_cast<const char*>(bytes), size);

    TMemoryStream whole(data);
    Items expected;
    ReadPass(whole, data, expected, true);
    expected.Flush();

    // The same data arriving in pieces, each pass resuming where the last one stopped.
    // Capped because an incomplete tag is scanned again on every pass.
    if (size > 0 && size <= 4096) {
        const size_t piece = 1 + bytes[0] % 16;
        TMemoryStream growing;
        Items items;
        int64_t saved = 0;
        for (size_t fed = 0; fed < size; fed += piece) {
            growing.Seek(0, SeekOrigin::End);
            growing.WriteString(std::string_view(data).substr(fed, piece));
            growing.SetPosition(saved);
            ReadPass(growing, growing.Data(), items, false);
            saved = growing.Position();
        }
        items.Flush();
        Check(items.list == expected.list, "pieces read differently from the whole");
    }

    test::PlainStream other(data);
    Items ignored;
    ReadPass(other, data, ignored, false);

    ReadOtherOperations(data);
    return 0;
}
