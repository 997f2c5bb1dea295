#pragma once
// Reads HTML from a stream one piece at a time (text runs, tags, comments) and looks up
// attributes inside a tag's text. The HTML parser scans its receive buffer, a memory stream
// that grows while the page arrives, in place; when a tag is still incomplete it stops and
// tries the same tag again once more data has come.
#include "base/Exception.h"
#include "platform/Stream.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// No complete tag, comment or terminator is available (yet).
class EHTMLTagNotFound : public Exception {
public:
    using Exception::Exception;
};

// The scanner works on the stream's reading position. On a TMemoryStream it searches the
// memory in place; any other stream is read byte by byte. Whatever raises leaves the
// position where it was when the call began (on every kind of stream), so that a later call
// with more data reads the same item again.

// The text up to (not including) the next "<", or to the end; the position is left at the
// "<" or at the end.
std::string ReadTextBeforeTag(TStream& stream);
// The same in the memory of a memory stream, without a copy: valid until the stream changes.
std::string_view TextBeforeTag(TMemoryStream& stream);

// The next tag's text without "<" and ">" (a comment as "!--" ... "--"); the position is
// left after the ">". Raises EHTMLTagNotFound when there is no "<" or no end after it.
std::string ReadNextTag(TStream& stream);
// The same in the memory of a memory stream, without a copy: valid until the stream changes.
std::string_view NextTag(TMemoryStream& stream);

// From the position (meant to be at "<!--") up to and including the next "-->"; the
// position is left after it. A memory stream without "-->" raises EHTMLTagNotFound; any
// other stream returns what is left.
std::string ReadComment(TStream& stream);

// Moves the position past blanks, tabs, carriage returns and line feeds.
void SkipBlanks(TStream& stream);

// The text up to (not including) the next `terminator`, compared without regard to case;
// the position is left at the terminator. Memory streams only: any other stream raises a
// plain Exception.
std::string GetStrBeforeNextTagEx(TStream& stream, std::string_view terminator);

// The value of the first attribute called `name` (without regard to case), quotes removed;
// empty when there is none. When the attribute is found and `position` is given, it receives
// the 1-based position in `tagText` where the value begins; otherwise it is left alone.
std::string GetAttributeValue(std::string_view tagText, std::string_view name,
                              size_t* position = nullptr);

// One "name=value" entry per attribute of the tag that has a value, blanks and quotes
// removed. Read the entries with the name/value accessors below.
std::vector<std::string> SplitAttributes(std::string_view tagText);

// Removes line feeds, carriage returns and blanks up to the first quote character; that
// quote and the text's last character are removed too, and the rest stays as it is.
std::string StripBlanksAndQuotes(std::string_view text);

// Name/value access to "name=value" lists. An entry without "=" has an empty name and no
// value.
std::string_view NameOfEntry(std::string_view entry);
std::string_view ValueOfEntry(std::string_view entry);
// The value of the first entry whose name equals `name` without regard to case; empty when
// there is none.
std::string ValueOfName(const std::vector<std::string>& list, std::string_view name);

} // namespace glimar
