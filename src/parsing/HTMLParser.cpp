#include "parsing/HTMLParser.h"

#include "base/CharSet.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "base/UrlSplit.h"
#include "parsing/TagScanner.h"
#include "project/LocalPath.h"

#include <algorithm>
#include <cstring>

namespace glimar {

namespace {

IHTMLParserPlugins* htmlParserPlugins = nullptr;

constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCommentEnd = "-->";
constexpr std::string_view kScriptEnd = "</script>";
constexpr std::string_view kStyleEnd = "</style>";
constexpr size_t kMaxPathLength = 259;
constexpr size_t kShortenedPathLength = 256;

size_t ThirdSlash(std::string_view url) {
    size_t found = std::string_view::npos;
    for (int n = 0; n < 3; ++n) {
        found = url.find('/', found == std::string_view::npos ? 0 : found + 1);
        if (found == std::string_view::npos) break;
    }
    return found;
}

// The text up to and including the third "/" (all of it when there is none), ending in "/".
std::string ServerPart(std::string_view url) {
    const size_t slash = ThirdSlash(url);
    std::string server(slash == std::string_view::npos ? url : url.substr(0, slash + 1));
    if (server.empty() || server.back() != '/') server += '/';
    return server;
}

// The text after the third "/" (nothing when there is none), made of the URL's own memory.
std::string AfterThirdSlash(std::string url) {
    const size_t slash = ThirdSlash(url);
    url.erase(0, slash == std::string::npos ? url.size() : slash + 1);
    return url;
}

// Index of `needle` (lower case) in data from `from` on, letters compared without case.
size_t FindNoCase(std::string_view data, std::string_view needle, size_t from) {
    constexpr size_t npos = std::string_view::npos;
    if (needle.empty() || data.size() < needle.size() || from > data.size() - needle.size())
        return npos;
    const size_t last = data.size() - needle.size();
    // Where `c` next stands at or after `at`, as far as a match could start.
    const auto next = [&](char c, size_t at) {
        if (at > last) return npos;
        const void* hit = std::memchr(data.data() + at, c, last - at + 1);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data.data()) : npos;
    };
    // Either case of the first letter may start it: each case is looked for on its own,
    // and the nearer of the two is tried.
    const char lower = LowerAscii(needle[0]);
    const char upper = UpperAscii(needle[0]);
    size_t atLower = next(lower, from);
    size_t atUpper = upper == lower ? npos : next(upper, from);
    while (atLower != npos || atUpper != npos) {
        const size_t at = std::min(atLower, atUpper);
        if (SameText(data.substr(at, needle.size()), needle)) return at;
        if (at == atLower)
            atLower = next(lower, at + 1);
        else
            atUpper = next(upper, at + 1);
    }
    return npos;
}

// The first of the words that name a tag's link (href, src, background, http-equiv, in this
// order of precedence) that the tag holds anywhere, without regard to case, and where it
// first stands; npos when none. One pass over the tag, however many words it checks.
std::pair<size_t, size_t> FirstLinkKeyword(std::string_view tag) {
    static constexpr std::string_view keywords[] = {"href", "src", "background", "http-equiv"};
    size_t first[std::size(keywords)];
    std::fill(std::begin(first), std::end(first), std::string_view::npos);
    auto note = [&](size_t which, size_t at) {
        if (first[which] == std::string_view::npos &&
            SameText(tag.substr(at, keywords[which].size()), keywords[which]))
            first[which] = at;
    };
    for (size_t i = 0; i < tag.size() && first[0] == std::string_view::npos; ++i) {
        switch (LowerAscii(tag[i])) {
        case 'h':
            note(0, i);
            note(3, i);
            break;
        case 's':
            note(1, i);
            break;
        case 'b':
            note(2, i);
            break;
        default:
            break;
        }
    }
    for (size_t which = 0; which < std::size(keywords); ++which)
        if (first[which] != std::string_view::npos) return {which, first[which]};
    return {std::size(keywords), std::string_view::npos};
}

// v - n, but not below 0.
size_t Back(size_t v, size_t n) {
    return v > n ? v - n : 0;
}

// The quote that the value at `position` (1-based) of the tag text stands in; 0 for an
// unquoted value or one inside another value (a refresh's address), which are then written
// with everything escaped that could end them.
char QuoteBefore(std::string_view tagText, size_t position) {
    if (position < 2 || position - 2 >= tagText.size()) return 0;
    const char before = tagText[position - 2];
    return before == '"' || before == '\'' ? before : 0;
}

// The tags whose attributes ExtractModernLinks reads.
enum class TModernTag : uint8_t {
    None,
    Img,
    Source,
    Video,
    Audio,
    Track,
    Frame,
    Object,
    Embed,
    Link,
    Meta,
    SvgRef,
    Form
};

// Told from the upper-cased name alone, so that every other tag costs a comparison or two.
TModernTag ModernTagOf(std::string_view tagName) {
    static constexpr TCharSet kNameEnd(" \t\r\n/");
    tagName = tagName.substr(0, kNameEnd.FindIn(tagName));
    switch (tagName.size()) {
    case 3:
        if (tagName == "IMG") return TModernTag::Img;
        if (tagName == "USE") return TModernTag::SvgRef;
        break;
    case 4:
        if (tagName == "LINK") return TModernTag::Link;
        if (tagName == "META") return TModernTag::Meta;
        if (tagName == "FORM") return TModernTag::Form;
        break;
    case 5:
        if (tagName == "VIDEO") return TModernTag::Video;
        if (tagName == "AUDIO") return TModernTag::Audio;
        if (tagName == "TRACK") return TModernTag::Track;
        if (tagName == "EMBED") return TModernTag::Embed;
        if (tagName == "IMAGE") return TModernTag::SvgRef;
        break;
    case 6:
        if (tagName == "SOURCE") return TModernTag::Source;
        if (tagName == "IFRAME") return TModernTag::Frame;
        if (tagName == "OBJECT") return TModernTag::Object;
        break;
    default:
        break;
    }
    return TModernTag::None;
}

bool IsSrcsetSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Hands the place (offset, length) of every candidate URL of a srcset value to `onURL`, read
// as browsers read it: a URL runs to the next blank, commas at its end part it from the next
// candidate, and its descriptors run to a comma outside parentheses.
template <class OnURL>
void ForEachSrcsetURL(std::string_view value, OnURL&& onURL) {
    const size_t n = value.size();
    size_t i = 0;
    for (;;) {
        while (i < n && (IsSrcsetSpace(value[i]) || value[i] == ','))
            ++i;
        if (i >= n) return;
        const size_t start = i;
        while (i < n && !IsSrcsetSpace(value[i]))
            ++i;
        size_t end = i;
        while (end > start && value[end - 1] == ',')
            --end;
        onURL(start, end - start);
        if (end < i) continue; // "a.jpg," has no descriptors
        bool inParentheses = false;
        for (; i < n; ++i) {
            if (value[i] == '(') {
                inParentheses = true;
            } else if (value[i] == ')') {
                inParentheses = false;
            } else if (value[i] == ',' && !inParentheses) {
                ++i;
                break;
            }
        }
    }
}

// Whether a whitespace-separated list holds `word`, letters compared without case.
bool HasWord(std::string_view list, std::string_view word) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsSrcsetSpace(list[i]))
            ++i;
        size_t end = i;
        while (end < list.size() && !IsSrcsetSpace(list[end]))
            ++end;
        if (end > i && SameText(list.substr(i, end - i), word)) return true;
        i = end;
    }
    return false;
}

bool IsImageProperty(std::string_view property) {
    return SameText(property, "og:image") || SameText(property, "og:image:url") ||
           SameText(property, "og:image:secure_url") || SameText(property, "twitter:image") ||
           SameText(property, "twitter:image:src");
}

// The links that today's pages put in a tag beside the one ExtractLink finds: every
// candidate of a srcset, lazy images, media, icons, frames, og:image and the like. Empty for
// the tags that carry none.
std::vector<TTagLink> ExtractModernLinks(std::string_view tagName, const std::string& tagText) {
    std::vector<TTagLink> links;
    const TModernTag tag = ModernTagOf(tagName);
    if (tag == TModernTag::None) return links;

    auto add = [&](std::string_view written, size_t position, TLinkKind kind) {
        if (written.empty()) return;
        TTagLink link;
        link.Found = true;
        link.Kind = kind;
        // A value that does not stand in the tag as it was read is fetched but left alone.
        link.Position = position > 0 && position <= tagText.size() &&
                                tagText.compare(position - 1, written.size(), written) == 0
                            ? position
                            : 0;
        link.URL = DecodeHTMLReferences(written);
        link.Written = std::string(written);
        links.push_back(std::move(link));
    };
    auto attribute = [&](std::string_view name, TLinkKind kind) {
        size_t position = 0;
        const std::string value = GetAttributeValue(tagText, name, &position);
        add(value, position, kind);
    };
    auto srcset = [&](std::string_view name) {
        size_t position = 0;
        const std::string value = GetAttributeValue(tagText, name, &position);
        ForEachSrcsetURL(value, [&](size_t offset, size_t length) {
            add(std::string_view(value).substr(offset, length), position + offset, lkObject);
        });
    };
    // Most images carry none of these: only names that the tag holds are looked up.
    auto holds = [&](std::string_view lowerName) {
        return std::search(tagText.begin(), tagText.end(), lowerName.begin(), lowerName.end(),
                           [](char a, char b) { return LowerAscii(a) == b; }) != tagText.end();
    };

    switch (tag) {
    case TModernTag::Img:
    case TModernTag::Source:
        if (holds("srcset")) {
            srcset("srcset");
            srcset("data-srcset");
        }
        if (holds("data-")) {
            attribute("data-src", lkObject);
            attribute("data-original", lkObject);
        }
        if (tag == TModernTag::Source) attribute("src", lkObject);
        break;
    case TModernTag::Video:
        attribute("src", lkObject);
        attribute("poster", lkObject);
        break;
    case TModernTag::Audio:
    case TModernTag::Track:
    case TModernTag::Embed:
        attribute("src", lkObject);
        break;
    case TModernTag::Frame:
        attribute("src", lkPage);
        break;
    case TModernTag::Object:
        attribute("data", lkObject);
        break;
    case TModernTag::SvgRef:
        attribute("href", lkObject);
        attribute("xlink:href", lkObject);
        break;
    case TModernTag::Form:
        attribute("action", lkPage);
        break;
    case TModernTag::Link: {
        const std::string rel = GetAttributeValue(tagText, "rel");
        if (HasWord(rel, "icon") || HasWord(rel, "apple-touch-icon") || HasWord(rel, "preload") ||
            HasWord(rel, "modulepreload") || HasWord(rel, "manifest")) {
            attribute("href", lkObject);
        } else if (HasWord(rel, "alternate")) {
            attribute("href", lkPage);
        }
        break;
    }
    case TModernTag::Meta:
        if (IsImageProperty(GetAttributeValue(tagText, "property")) ||
            IsImageProperty(GetAttributeValue(tagText, "name"))) {
            size_t position = 0;
            const std::string value = GetAttributeValue(tagText, "content", &position);
            const std::string_view content = TrimBlanks(value, " \t\r\n");
            add(content, position + static_cast<size_t>(content.data() - value.data()), lkObject);
        }
        break;
    case TModernTag::None:
        break;
    }
    return links;
}

std::string ErrorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    return error.what();
}

} // namespace

void SetHTMLParserPlugins(IHTMLParserPlugins* plugins) {
    htmlParserPlugins = plugins;
}
IHTMLParserPlugins* HTMLParserPlugins() {
    return htmlParserPlugins;
}

bool ParsesDocument(const TDownloadProject& project, std::string_view contentType) {
    return contentType == "text/html" ||
           (project.ParseStyleSheets && IsStyleSheetType(contentType));
}

THTMLParser::THTMLParser(TDownloadProject& project)
    : Project(&project), ScriptParser(std::make_unique<TJavaScriptParser>()) {}

void THTMLParser::Open(TDownloadLink& pageLink, TMemoryStream& input,
                       std::unique_ptr<TFileStream> output) {
    if (Active) return;
    BaseHref.clear();
    Flags = 0;
    Input = &input;
    SavedPosition = input.Position();
    OutputFile = output ? std::move(output) : OpenLinkFile(pageLink, ConfinedOpen::Create);
    PageLink = &pageLink;
    pending_.clear();
    bodyPending_ = TBody::None;
    searchStart_ = -1;
    ForgetReferrers();
    styleSheet_ = IsStyleSheetType(pageLink.ContentType);
    cssScanner_.Reset();
    cssOrigin_ = static_cast<size_t>(SavedPosition);
    cssWritten_ = 0;
    if (styleSheet_) {
        // A sheet has no tags: its links carry none.
        TagText.clear();
        TagName.clear();
    }
    Active = true;
}

bool THTMLParser::Close(int64_t fileDate) {
    bool dated = false;
    if (Active && Input) {
        const std::string_view data = Input->Data();
        try {
            if (styleSheet_ && cssOrigin_ + cssWritten_ < data.size())
                Write(data.substr(cssOrigin_ + cssWritten_));
            Flush();
            dated = fileDate > 0 && OutputFile && OutputFile->SetModifiedTime(fileDate);
        } catch (...) {
            // The file keeps what it has; closing must not fail.
        }
    }
    Input = nullptr;
    OutputFile.reset();
    Active = false;
    pending_.clear();
    bodyPending_ = TBody::None;
    styleSheet_ = false;
    searchStart_ = -1;
    return dated;
}

void THTMLParser::Finish() {
    if (!Active || styleSheet_ || !Input) return;
    // A mirror copy keeps even the bytes after the last tag.
    const std::string_view data = Input->Data();
    if (!Project->RewritesLinks() && static_cast<size_t>(SavedPosition) < data.size()) {
        Write(data.substr(static_cast<size_t>(SavedPosition)));
        SavedPosition = static_cast<int64_t>(data.size());
    }
    Flush();
}

void THTMLParser::DropParsed() {
    // A style sheet's scanner keeps offsets into all of it; sheets are small.
    if (!Active || styleSheet_ || !Input) return;
    const size_t done = static_cast<size_t>(SavedPosition);
    // Moving the tail costs its length: only worth it once a fair share has been read.
    if (done < kDropAtLeast) return;
    Input->DropFront(done);
    SavedPosition = 0;
    if (searchStart_ >= 0) {
        searchStart_ -= static_cast<int64_t>(done);
        searchedTo_ -= done;
    } else if (searchStart_ <= -2) {
        searchStart_ += static_cast<int64_t>(done); // the key of a body at start is -2 - start
        searchedTo_ -= done;
    }
    Input->Seek(0, SeekOrigin::End);
}

void THTMLParser::Flush() {
    if (pending_.empty() || !OutputFile) return;
    OutputFile->WriteString(pending_);
    pending_.clear();
}

void THTMLParser::OfferText(std::string_view text) {
    if (IHTMLParserPlugins* plugins = HTMLParserPlugins())
        plugins->HandleText(*this, *Project, *PageLink, std::string(text));
}

void THTMLParser::NameTag() {
    // Read into the members' own memory, which the next tag reuses.
    const std::string_view tag = TagText;
    const std::string_view name = tag.empty()     ? std::string_view()
                                  : tag[0] == '/' ? tag.substr(1)
                                                  : tag.substr(0, tag.find(' '));
    TagName.assign(name);
    for (char& c : TagName)
        c = UpperAscii(c);
}

void THTMLParser::Parse() {
    if (!Active) return;
    if (styleSheet_) {
        ParseStyleSheet();
        return;
    }
    TMemoryStream& input = *Input;
    input.SetPosition(SavedPosition);
    RunPass(
        [&] {
            bool more = bodyPending_ == TBody::None ||
                        (bodyPending_ == TBody::Script ? ReadScriptBody() : ReadStyleBody());
            while (more && input.Position() < input.Size()) {
                const std::string_view text = TextBeforeTag(input);
                OfferText(text);
                Write(text);
                const size_t open = static_cast<size_t>(input.Position());
                const size_t end = TagEnd(open);
                // The rest has not arrived yet: the next pass starts at this tag again.
                if (end == std::string_view::npos) break;
                // Without the "<" and the ">"; a comment keeps its "!--" and "--".
                TagText.assign(std::string_view(input.Data()).substr(open + 1, end - open - 2));
                input.SetPosition(static_cast<int64_t>(end));
                NameTag();
                HandleTag();
                more = bodyPending_ == TBody::None;
            }
        },
        [&] { return input.Position(); });
}

void THTMLParser::RunPass(const std::function<void()>& pass,
                          const std::function<int64_t()>& resumeAt) {
    const auto endPass = [&] {
        SavedPosition = resumeAt();
        Input->Seek(0, SeekOrigin::End);
    };
    try {
        pass();
    } catch (...) {
        // What came before the failure stays in the file. Its own error wins over the flush's.
        try {
            endPass();
            Flush();
        } catch (...) {
        }
        throw;
    }
    endPass();
}

size_t THTMLParser::TagEnd(size_t open) {
    const std::string_view data = Input->Data();
    if (open >= data.size()) return std::string_view::npos;
    const bool comment = open + 1 < data.size() && data[open + 1] == '!' &&
                         data.substr(open, kCommentStart.size()) == kCommentStart;
    const bool resumed = searchStart_ == static_cast<int64_t>(open);
    size_t end;
    if (comment) {
        const size_t from = resumed ? std::max(open, Back(searchedTo_, 2)) : open;
        end = data.find(kCommentEnd, from);
        if (end != std::string_view::npos) end += kCommentEnd.size();
    } else {
        const size_t from = resumed ? std::max(open + 1, searchedTo_) : open + 1;
        end = data.find('>', from);
        if (end != std::string_view::npos) ++end;
    }
    if (end == std::string_view::npos) {
        searchStart_ = static_cast<int64_t>(open);
        searchedTo_ = data.size();
        return end;
    }
    searchStart_ = -1;
    return end;
}

bool THTMLParser::ReadScriptBody() {
    TMemoryStream& input = *Input;
    const int64_t blanks = input.Position();
    SkipBlanks(input);
    // A mirror copy is the server's page byte for byte, the spacing before a script included.
    if (!Project->RewritesLinks())
        Write(std::string_view(input.Data())
                  .substr(static_cast<size_t>(blanks),
                          static_cast<size_t>(input.Position() - blanks)));
    const std::string_view data = input.Data();
    const size_t start = static_cast<size_t>(input.Position());
    if (start >= data.size()) return false;
    const std::string_view rest = data.substr(start);
    // Too little has arrived to tell whether the body is a comment.
    if (rest.size() < kCommentStart.size() && kCommentStart.starts_with(rest)) return false;

    size_t end;
    if (rest.starts_with(kCommentStart)) {
        end = BodyEnd(start, 2, [&](size_t from) {
            const size_t found = data.find(kCommentEnd, from);
            return found == std::string_view::npos ? found : found + kCommentEnd.size();
        });
    } else {
        end = BodyEnd(start, kScriptEnd.size() - 1,
                      [&](size_t from) { return FindNoCase(data, kScriptEnd, from); });
    }
    if (end == std::string_view::npos) return false;
    const std::string body(data.substr(start, end - start));
    input.SetPosition(static_cast<int64_t>(end));
    RunScript(body);
    if (Project->JavaScriptMode != jsDelete || !Project->RewritesLinks()) Write(body);
    return true;
}

bool THTMLParser::ReadStyleBody() {
    TMemoryStream& input = *Input;
    const std::string_view data = input.Data();
    const size_t start = static_cast<size_t>(input.Position());
    const size_t end = BodyEnd(start, kStyleEnd.size() - 1,
                               [&](size_t from) { return FindNoCase(data, kStyleEnd, from); });
    if (end == std::string_view::npos) return false;
    input.SetPosition(static_cast<int64_t>(end));
    Write(RewriteStyleText(data.substr(start, end - start)));
    return true;
}

size_t THTMLParser::BodyEnd(size_t start, size_t overlap,
                            const std::function<size_t(size_t)>& find) {
    // A body offset keeps this memory apart from the one for tags (a body never starts at a
    // tag that a later pass reads as a tag); only one body is ever pending.
    const int64_t key = -2 - static_cast<int64_t>(start);
    const size_t from = searchStart_ == key ? std::max(start, Back(searchedTo_, overlap)) : start;
    const size_t end = find(from);
    if (end == std::string_view::npos) {
        searchStart_ = key;
        searchedTo_ = Input->Data().size();
        return end;
    }
    searchStart_ = -1;
    bodyPending_ = TBody::None;
    return end;
}

void THTMLParser::ParseStyleSheet() {
    TMemoryStream& input = *Input;
    const std::string_view data =
        std::string_view(input.Data()).substr(std::min(cssOrigin_, input.Data().size()));
    RunPass(
        [&] {
            std::vector<TCssLink> found;
            cssScanner_.Scan(data, found);
            for (const TCssLink& link : found) {
                Write(data.substr(cssWritten_, link.Begin - cssWritten_));
                // Written before the link is added: when adding fails, its text stays as it was.
                cssWritten_ = link.Begin;
                Write(StyleLinkText(link, data));
                cssWritten_ = link.End;
            }
            const size_t settled = cssScanner_.Settled();
            if (settled > cssWritten_) {
                Write(data.substr(cssWritten_, settled - cssWritten_));
                cssWritten_ = settled;
            }
        },
        [&] { return input.Size(); });
}

std::string THTMLParser::StyleLinkText(const TCssLink& link, std::string_view text) {
    AddLink(link.URL, lkObject);
    if (NewLink && Rewrites(*NewLink))
        return CssEscape(LocalReference(*NewLink, anchor_), link.Quote);
    return std::string(text.substr(link.Begin, link.End - link.Begin));
}

std::string THTMLParser::RewriteStyleText(std::string_view css) {
    std::string result;
    size_t written = 0;
    for (const TCssLink& link : FindCssLinks(css)) {
        result.append(css.substr(written, link.Begin - written));
        result += StyleLinkText(link, css);
        written = link.End;
    }
    result.append(css.substr(written));
    return result;
}

void THTMLParser::HandleStyleAttribute() {
    if (!Project->ParseStyleSheets || FindNoCase(TagText, "style", 0) == std::string_view::npos)
        return;
    size_t position = 0;
    const std::string written = GetAttributeValue(TagText, "style", &position);
    if (written.empty() || position == 0) return;
    // The sheet is the value as a browser reads it; rewritten, it is written back for the
    // attribute's quoting.
    const std::string value = DecodeHTMLReferences(written);
    const std::string rewritten = RewriteStyleText(value);
    // Only a value that stands in the tag as it was read is replaced.
    if (rewritten != value && position <= TagText.size() &&
        TagText.compare(position - 1, written.size(), written) == 0) {
        TagText.replace(position - 1, written.size(),
                        EncodeAttributeValue(rewritten, QuoteBefore(TagText, position)));
    }
}

void THTMLParser::RunScript(const std::string& script) {
    ScriptParser->Clear();
    ScriptParser->Text = script;
    ScriptParser->Parse();
    for (size_t i = 0; i < ScriptParser->Links.size(); ++i)
        AddLink(ScriptParser->Links[i], lkScriptRef);
}

void THTMLParser::HandleTag() {
    auto writeTag = [this] {
        Write("<");
        Write(TagText);
        Write(">");
    };
    if (TagName.empty()) {
        const std::string text = "<" + TagText + ">";
        if (!TagText.empty()) OfferText(text);
        Write(text);
        return;
    }
    if (IHTMLParserPlugins* plugins = HTMLParserPlugins();
        plugins && plugins->HandleTag(*this, *Project, *PageLink, TagName, TagText)) {
        writeTag();
        return;
    }
    const bool endTag = TagText[0] == '/';
    const std::string_view name = TagName;
    if (name[0] == '!') {
        writeTag();
    } else if (name == "SCRIPT") {
        if (endTag) {
            Flags &= ~kInScript;
            writeTag();
            return;
        }
        Flags |= kInScript;
        if (const TTagLink link = ExtractLink(TagText); link.Found) {
            AddLink(link.URL, link.Kind);
            RewriteLink(TagText, link.Position, link.Written);
            HandleStyleAttribute();
            writeTag();
            return;
        }
        HandleStyleAttribute();
        writeTag();
        bodyPending_ = TBody::Script;
        ReadScriptBody();
    } else if (name == "APPLET") {
        if (!endTag) {
            HandleApplet();
            HandleStyleAttribute();
        }
        writeTag();
    } else if (name == "BASE" && !endTag) {
        // An end tag leaves the base alone: "</base>" after a base would otherwise undo it.
        HandleBase();
    } else {
        TTagLink link = ExtractLink(TagText);
        std::vector<TTagLink> modern;
        if (Project->ModernLinks && !endTag) modern = ExtractModernLinks(TagName, TagText);
        if (!modern.empty()) {
            // Where a modern attribute is the classic link itself, its kind is the truer one
            // (an icon is no page, an iframe no picture).
            if (link.Found && std::none_of(modern.begin(), modern.end(), [&](const TTagLink& m) {
                    return m.Position == link.Position;
                })) {
                modern.push_back(std::move(link));
            }
            // From the last to the first, so that a rewritten value does not move the ones
            // before it.
            std::stable_sort(
                modern.begin(), modern.end(),
                [](const TTagLink& a, const TTagLink& b) { return a.Position > b.Position; });
            for (const TTagLink& each : modern) {
                AddLink(each.URL, each.Kind);
                RewriteLink(TagText, each.Position, each.Written);
            }
        } else if (link.Found) {
            AddLink(link.URL, link.Kind);
            RewriteLink(TagText, link.Position, link.Written);
        }
        HandleStyleAttribute();
        writeTag();
        // The element's content is a style sheet, read whole like a script body.
        if (name == "STYLE" && !endTag && Project->ParseStyleSheets) {
            bodyPending_ = TBody::Style;
            ReadStyleBody();
        }
    }
}

void THTMLParser::HandleBase() {
    BaseHref = DecodeHTMLReferences(GetAttributeValue(TagText, "href"));
    // A relative base names a place relative to the page, as it does in a browser.
    if (!BaseHref.empty() && ClassifyURL(BaseHref).Scheme == usRelative)
        BaseHref = ResolveURL(PageLink->URL(), BaseHref);
    // A base without a path names the server's root folder. An empty href sets no base.
    if (!BaseHref.empty() && std::count(BaseHref.begin(), BaseHref.end(), '/') < 3 &&
        BaseHref.back() != '/') {
        BaseHref += '/';
    }
    if (!Project->RewritesLinks() || BaseHref.empty()) {
        Write("<" + TagText + ">");
        return;
    }
    // The saved page's links are relative to the page itself, so its base must go.
    std::string tag = "<base";
    for (const std::string& entry : SplitAttributes(TagText)) {
        if (SameText(NameOfEntry(entry), "href")) continue;
        tag += " ";
        tag += NameOfEntry(entry);
        tag += "=\"";
        tag += EncodeAttributeValue(DecodeHTMLReferences(ValueOfEntry(entry)), '"');
        tag += "\"";
    }
    tag += ">";
    Write(tag);
}

void THTMLParser::HandleApplet() {
    // The values as a browser reads them; the codebase is replaced where it stands as written.
    size_t codebasePosition = 0;
    const std::string codebaseWritten = GetAttributeValue(TagText, "CODEBASE", &codebasePosition);
    const std::string codebase = DecodeHTMLReferences(codebaseWritten);
    const std::string archive = DecodeHTMLReferences(GetAttributeValue(TagText, "ARCHIVE"));
    std::string code = DecodeHTMLReferences(GetAttributeValue(TagText, "CODE"));
    if (!LowerCase(code).ends_with(".class")) code += ".class";

    std::string base;
    const TURLClass kind = ClassifyURL(codebase);
    if (kind.Scheme == usRelative) {
        base = ResolveURL(PageLink->URL(), codebase);
    } else if (kind.Scheme == usHttp) {
        base = codebase;
    } else {
        return;
    }
    AddLink(ResolveURL(base, code), lkAppletCode);
    if (!archive.empty()) {
        const std::vector<std::string> entries = archive.find(',') != std::string::npos
                                                     ? SplitAtChar(archive, ',')
                                                     : std::vector<std::string>{archive};
        // "a.jar, b.jar": the blanks around an entry are no part of its name.
        for (const std::string& entry : entries)
            if (const std::string_view name = TrimBlanks(entry, " \t\r\n"); !name.empty())
                AddLink(ResolveURL(base, name), lkAppletArchive);
    }
    // The codebase names a folder: it is pointed at that folder's local copy, not at the
    // file of the last link added.
    if (codebasePosition > 0 && !codebase.empty()) {
        const std::unique_ptr<TDownloadLink> folder = MakeLink(Resolve(base), lkObject);
        RewriteLinkTo(*folder, std::string(), TagText, codebasePosition, codebaseWritten);
    }
}

TTagLink THTMLParser::ExtractLink(const std::string& tagText) const {
    TTagLink result;
    const auto [which, at] = FirstLinkKeyword(tagText);
    if (at == std::string::npos) return result;

    size_t position = 0;
    std::string url;
    switch (which) {
    case 0:
        result.Kind = lkPage;
        url = GetAttributeValue(tagText, "href", &position);
        break;
    case 1:
        result.Kind = TagName == "FRAME" ? lkPage : TagName == "SCRIPT" ? lkScriptFile : lkObject;
        url = GetAttributeValue(tagText, "src", &position);
        break;
    case 2:
        result.Kind = lkBackground;
        url = GetAttributeValue(tagText, "background", &position);
        break;
    default: {
        result.Kind = lkPage;
        if (LowerCase(GetAttributeValue(tagText, "http-equiv")) != "refresh") break;
        const std::string content = GetAttributeValue(tagText, "content", &position);
        size_t first = 0;
        size_t last = content.size();
        if (const size_t equals = content.find('='); equals != std::string::npos) {
            first = equals + 1;
            while (first < last && static_cast<unsigned char>(content[first]) <= ' ')
                ++first;
            while (last > first && static_cast<unsigned char>(content[last - 1]) <= ' ')
                --last;
        }
        // URL='next.html': the quotes enclose the address, they are no part of it.
        if (first < last && (content[first] == '\'' || content[first] == '"')) {
            const char quote = content[first++];
            if (last > first && content[last - 1] == quote) --last;
        }
        url = content.substr(first, last - first);
        position += first;
        break;
    }
    }
    result.Found = at > 0 && !url.empty();
    result.Position = position;
    // "&amp;" in a page's link is a "&" of the address.
    result.URL = DecodeHTMLReferences(url);
    result.Written = std::move(url);
    return result;
}

THTMLParser::TAddress THTMLParser::Resolve(std::string url) {
    TAddress address;
    std::erase_if(url, [](char c) { return c == '\r' || c == '\n'; });
    const size_t query = std::min(url.find('?'), url.size());
    std::replace(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(query), '\\', '/');

    const TURLClass kindOfURL = ClassifyURL(url);
    address.Scheme = kindOfURL.Scheme;
    if (kindOfURL.Absolute && kindOfURL.Scheme != usHttp) {
        address.Server = std::move(url);
    } else if (kindOfURL.Scheme == usHttp) {
        address.Server = ServerPart(url);
        address.PageStart = SameSite(address.Server, PageLink->Server);
        address.Path = AfterThirdSlash(EscapeURL(url));
    } else if (!BaseHref.empty()) {
        address.Server = ServerPart(BaseHref);
        address.BaseRelative = true;
        address.Path = AfterThirdSlash(ResolveURL(BaseHref, url));
    } else {
        address.Server = PageLink->Server;
        address.PageStart = true;
        address.Path = AfterThirdSlash(ResolveURL(PageURL(), url));
    }

    // The anchor goes before the local name is made: a "%23" in the name decodes to a "#"
    // that belongs to the file's name.
    if (const size_t hash = address.Path.find('#'); hash != std::string::npos) {
        address.Anchor = address.Path.substr(hash);
        address.Path.resize(hash);
    }
    return address;
}

const std::string& THTMLParser::PageURL() {
    const std::string& server = PageLink->Server;
    const std::string& path = PageLink->Path;
    if (pageURL_.size() != server.size() + path.size() || !pageURL_.starts_with(server) ||
        !pageURL_.ends_with(path)) {
        pageURL_ = server;
        pageURL_ += path;
    }
    return pageURL_;
}

std::unique_ptr<TDownloadLink> THTMLParser::MakeLink(const TAddress& address,
                                                     TLinkKind kind) const {
    auto link = std::make_unique<TDownloadLink>(Project);
    link->Kind = kind;
    link->Level = PageLink->Level + 1;
    link->TagName = TagName;
    link->URLKind = address.Scheme;
    link->SetServer(address.Server);
    link->Path = address.Path;
    link->Anchor = address.Anchor;
    link->BaseRelative = address.BaseRelative;
    if (address.PageStart) link->StartDirectory = PageLink->StartDirectory;
    if (address.Scheme == usHttp && link->IsExternal())
        link->ExternalLevel = PageLink->ExternalLevel + 1;
    NameLocalFile(*link);
    return link;
}

void THTMLParser::NameLocalFile(TDownloadLink& link) const {
    TLocalName local = MakeLocalName(link.Path, Project->InvalidCharReplacement(), true);
    link.LocalFileName = std::move(local.Name);
    link.InvalidLocalName = local.InvalidFound;
    if (link.URLKind == usHttp || link.URLKind == usRelative)
        link.LocalFileName = FolderDocumentName(link.Path, std::move(link.LocalFileName));
}

void THTMLParser::ShortenLongName(TDownloadLink& link) const {
    const size_t fixed = Project->DestinationPath.size() + link.HostDir.size();
    if (fixed + link.LocalFileName.size() <= kMaxPathLength) return;
    const size_t keep = fixed >= kShortenedPathLength ? 0 : kShortenedPathLength - fixed;
    link.LocalFileName.resize(std::min(keep, link.LocalFileName.size()));
    std::string candidate = link.LocalFileName + "000";
    char* digits = candidate.data() + candidate.size() - 3;
    for (int number = 0; number <= 999; ++number) {
        digits[0] = static_cast<char>('0' + number / 100);
        digits[1] = static_cast<char>('0' + number / 10 % 10);
        digits[2] = static_cast<char>('0' + number % 10);
        if (!Project->Links.NumberedNameInUse(link.Server, candidate)) {
            link.LocalFileName = candidate;
            return;
        }
    }
}

void THTMLParser::ForgetReferrers() {
    referrerPage_ = nullptr;
    referrerURL_.clear();
    referrerSources_.clear();
    referenced_.clear();
}

bool THTMLParser::PageRefersTo(TDownloadLink* link) {
    // A page counts as a referrer when its URL equals this page's, or one of the two is the
    // other plus one last character: those pages are this page itself and the store's links
    // found for the URL, the URL less its last character and the URL plus any character.
    if (referrerPage_ != PageLink || referrerURL_ != PageURL()) {
        const std::string url = PageURL();
        ForgetReferrers();
        referrerPage_ = PageLink;
        referrerURL_ = url;
        referrerSources_.push_back({PageLink, 0});
        const TDownloadLinks& links = Project->Links;
        auto addFound = [&](TDownloadLink* found) {
            if (!found) return;
            for (const TReferrerSource& source : referrerSources_)
                if (source.Page == found) return;
            referrerSources_.push_back({found, 0});
        };
        addFound(links.AlreadyFound(url));
        if (!url.empty()) addFound(links.AlreadyFound(url.substr(0, url.size() - 1)));
        links.FoundOneLonger(url, addFound);
    }
    // References and ReferencedBy are filled together and only grow, so a page refers to a
    // link exactly when the link is among the page's references.
    for (TReferrerSource& source : referrerSources_) {
        const std::vector<TDownloadLink*>& references = source.Page->References;
        for (; source.Indexed < references.size(); ++source.Indexed)
            referenced_.insert(references[source.Indexed]);
    }
    return referenced_.contains(link);
}

void THTMLParser::AddLink(std::string url, TLinkKind kind) {
    TAddress address = Resolve(std::move(url));
    const std::string key = address.Server + address.Path;
    const auto failed = [&key](const std::exception& error) {
        return Exception("Error while Adding " + key + "(" + ErrorText(error) + ")");
    };
    TDownloadLink* found;
    try {
        found = Project->Links.AlreadyFound(key);
    } catch (const std::exception& error) {
        throw failed(error);
    }
    // Most links of a page are known already: only a new one is made and named.
    std::unique_ptr<TDownloadLink> link;
    if (!found) {
        link = MakeLink(address, kind);
        ShortenLongName(*link);
    }
    try {
        if (found) {
            // The same page found under https too: fetched by its secure address.
            found->TakeSecureAddress(address.Server);
            if (!PageRefersTo(found)) {
                found->AddReferencedBy(PageLink);
                PageLink->AddReference(found);
            }
            NewLink = found;
        } else {
            TDownloadLink* added = link.get();
            TDownloadLinks& links = Project->Links;
            if (kind == lkPage) {
                links.Add(std::move(link));
            } else if (PageLink->StoreHook.Owner) {
                links.InsertBehind(PageLink, std::move(link));
            } else {
                links.Insert(0, std::move(link));
            }
            added->AddReferencedBy(PageLink);
            PageLink->AddReference(added);
            NewLink = added;
        }
        anchor_ = std::move(address.Anchor);
    } catch (const std::exception& error) {
        throw failed(error);
    }
}

int32_t THTMLParser::AddPluginLink(const std::string& url, TLinkKind kind,
                                   TDownloadLink** link) noexcept {
    try {
        AddLink(url, kind);
        if (link) *link = NewLink;
        return 0;
    } catch (...) {
        return kAddPluginLinkFailed;
    }
}

void THTMLParser::RewriteLink(std::string& tagText, size_t position, const std::string& url) {
    if (NewLink) RewriteLinkTo(*NewLink, anchor_, tagText, position, url);
}

bool THTMLParser::Rewrites(const TDownloadLink& link) const {
    return Project->RewritesLinks() && (link.URLKind == usHttp || link.URLKind == usRelative);
}

void THTMLParser::RewriteLinkTo(const TDownloadLink& link, const std::string& anchor,
                                std::string& tagText, size_t position, const std::string& url) {
    if (!Rewrites(link)) return;
    if (position == 0 || position > tagText.size() + 1) return;
    // Escaped for the attribute too, so that the value neither ends early nor loses a "&".
    attributeValue_.clear();
    AppendAttributeValue(attributeValue_, LocalReference(link, anchor),
                         QuoteBefore(tagText, position));
    tagText.replace(position - 1, url.size(), attributeValue_);
}

namespace {

// The native path's parts; the last one is the file unless the local name ends in a folder.
void SplitLocalPath(const TDownloadLink& link, std::string_view localName,
                    std::vector<std::string>& folders, std::string& file) {
    folders.clear();
    file.clear();
    for (const std::filesystem::path& part :
         ConfinedLocalPath(link.Project->DestinationPath, link.HostDir, localName))
        folders.push_back(part.string());
    if (!localName.empty() && localName.back() != '\\' && localName.back() != '/' &&
        !folders.empty()) {
        file = std::move(folders.back());
        folders.pop_back();
    }
}

std::string RelativeFrom(const std::vector<std::string>& pageFolders,
                         const std::vector<std::string>& folders, const std::string& file) {
    size_t common = 0;
    while (common < folders.size() && common < pageFolders.size() &&
           SameText(folders[common], pageFolders[common])) {
        ++common;
    }
    std::string relative;
    for (size_t i = common; i < pageFolders.size(); ++i)
        relative += "../";
    for (size_t i = common; i < folders.size(); ++i) {
        relative += folders[i];
        relative += '/';
    }
    return relative + file;
}

// A folder's link names the document it is saved as, when the project wants that; made in
// `name`, whose memory a caller may reuse.
const std::string& LinkedName(const TDownloadLink& link, std::string_view localName,
                              std::string& name) {
    name.assign(localName);
    if (link.Project->LinkFolderDocuments && (name.empty() || name.back() == '\\'))
        name += "index.html";
    return name;
}

} // namespace

bool TLocalParts::Split(std::string_view hostDir, std::string_view localName) {
    text_.clear();
    starts_.clear();
    // The segments that ConfinedLocalPath appends to the destination, alike.
    for (const std::string_view names : {hostDir, localName}) {
        size_t start = 0;
        while (start < names.size()) {
            static constexpr TCharSet kSeparators("\\/");
            const size_t end = std::min(kSeparators.FindIn(names, start), names.size());
            const std::string_view segment = names.substr(start, end - start);
            if (!segment.empty()) {
                if (!starts_.empty()) text_ += '/';
                starts_.push_back(text_.size());
                if (segment.find_first_not_of('.') == std::string_view::npos) {
                    text_.append(segment.size(), '_');
                } else {
                    text_ += segment;
                }
            }
            start = end + 1;
        }
    }
    file_ = !localName.empty() && localName.back() != '\\' && localName.back() != '/';
    return !starts_.empty();
}

std::string_view TLocalParts::Part(size_t i) const {
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
}

void TLocalParts::AppendRelative(const TLocalParts& from, std::string& relative) const {
    size_t common = 0;
    while (common < Folders() && common < from.Folders() &&
           SameText(Part(common), from.Part(common)))
        ++common;
    for (size_t i = common; i < from.Folders(); ++i)
        relative += "../";
    if (common == starts_.size()) return;
    relative.append(text_, starts_[common]);
    if (!file_) relative += '/';
}

std::string RelativeLocalPath(const TDownloadLink& page, const TDownloadLink& link,
                              std::string_view linkLocalName) {
    std::string relative;
    std::string name;
    TLocalParts pageParts;
    TLocalParts linkParts;
    if (page.Project->DestinationPath == link.Project->DestinationPath &&
        pageParts.Split(page.HostDir, page.LocalFileName) &&
        linkParts.Split(link.HostDir, LinkedName(link, linkLocalName, name))) {
        linkParts.AppendRelative(pageParts, relative);
        return relative;
    }
    // Without a part below the destination the native path ends in the destination itself.
    std::vector<std::string> pageFolders;
    std::vector<std::string> folders;
    std::string file;
    SplitLocalPath(page, page.LocalFileName, pageFolders, file);
    SplitLocalPath(link, LinkedName(link, linkLocalName, name), folders, file);
    return RelativeFrom(pageFolders, folders, file);
}

const std::string& THTMLParser::LocalReference(const TDownloadLink& link, std::string_view anchor) {
    // Escaped as an address, so that file:// finds the very file.
    reference_.clear();
    AppendEscapedLocalURL(reference_, RelativeLocalPath(link));
    reference_ += anchor;
    return reference_;
}

std::string_view THTMLParser::RelativeLocalPath(const TDownloadLink& link) {
    // Built from the paths the files are written to, so the rewritten link names the very
    // file that is saved, folders that the local path renames included.
    const TDownloadLink& page = *PageLink;
    if (folderPage_ != &page || folderHostDir_ != page.HostDir ||
        folderLocalName_ != page.LocalFileName) {
        folderPage_ = &page;
        folderHostDir_ = page.HostDir;
        folderLocalName_ = page.LocalFileName;
        pageSplit_ = pageParts_.Split(page.HostDir, page.LocalFileName);
    }
    if (!pageSplit_ || page.Project->DestinationPath != link.Project->DestinationPath ||
        !linkParts_.Split(link.HostDir, LinkedName(link, link.LocalFileName, linkedName_))) {
        relative_ = glimar::RelativeLocalPath(page, link, link.LocalFileName);
    } else {
        relative_.clear();
        linkParts_.AppendRelative(pageParts_, relative_);
    }
    return relative_;
}

void THTMLParser::ParseScriptFile(TDownloadLink& link, TStream& stream) {
    std::string script;
    stream.SetPosition(0);
    char buffer[8192];
    while (const size_t count = stream.Read(buffer, sizeof buffer))
        script.append(buffer, count);
    BaseHref.clear();
    PageLink = &link;
    TagName = "SCRIPT";
    ForgetReferrers();
    RunScript(script);
}

void THTMLParser::ParseWithPlugin(IParserPlugin& plugin, TDownloadLink& link, TStream& stream) {
    BaseHref.clear();
    PageLink = &link;
    TagText.clear();
    TagName.clear();
    ForgetReferrers();
    plugin.SetAddLinkCallback(*this);
    plugin.Parse(*Project, link, stream, LinkLocalPath(link).string());
}

} // namespace glimar
