#pragma once
// Reads an HTML page while it arrives: every pass goes on where the last one stopped, enters
// the links it finds into the project's link store, and writes the page to its local file,
// with the links pointing at the local copies in every mode but mirroring. A style sheet is
// read the same way, for the addresses of its url(...) values and @import rules.
#include "parsing/CssParser.h"
#include "parsing/HTMLParserPlugins.h"
#include "parsing/Javascript.h"
#include "platform/Stream.h"
#include "project/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace glimar {

// Bit of THTMLParser::Flags set while inside a SCRIPT element.
constexpr int32_t kInScript = 4;

// The status AddPluginLink returns when adding the link failed.
constexpr int32_t kAddPluginLinkFailed = static_cast<int32_t>(0x8000FFFF);

// Whether the engine hands a response of this content type to the parser while it arrives:
// pages always, style sheets when the project reads them.
bool ParsesDocument(const TDownloadProject& project, std::string_view contentType);

// Where ExtractLink found a tag's link.
struct TTagLink {
    bool Found = false;
    TLinkKind Kind = lkNone;
    size_t Position = 0; // 1-based, inside the tag text
    std::string URL;     // as a browser reads it: character references decoded
    std::string Written; // the value as it stands in the tag text at Position
};

// The address of `link`'s local file, named `linkLocalName`, relative to the folder of
// `page`'s local file, as rewritten links hold it before it is escaped.
std::string RelativeLocalPath(const TDownloadLink& page, const TDownloadLink& link,
                              std::string_view linkLocalName);

// The parts of a local file's path below the destination folder, as the native path holds
// them: the folders, then the file unless the name ends in a folder.
class TLocalParts {
public:
    // False when the host folder and the name give no part at all.
    bool Split(std::string_view hostDir, std::string_view localName);
    // Appends the path of this file relative to the folder of `from`'s file.
    void AppendRelative(const TLocalParts& from, std::string& relative) const;

private:
    std::string text_;           // the parts joined by "/"
    std::vector<size_t> starts_; // where each part begins in text_
    bool file_ = false;

    size_t Folders() const { return starts_.size() - (file_ ? 1 : 0); }
    std::string_view Part(size_t i) const;
};

class THTMLParser {
public:
    explicit THTMLParser(TDownloadProject& project);
    THTMLParser(const THTMLParser&) = delete;
    THTMLParser& operator=(const THTMLParser&) = delete;

    // What the engine reads after a pass or a redirect, and the page it sets for one.
    TDownloadLink* NewLink = nullptr;  // the link the last AddLink added or found
    TDownloadLink* PageLink = nullptr; // the page being parsed
    bool Active = false;               // a page is open

    // Starts a page: creates (or truncates) its local file; the folders must exist. Does
    // nothing while a page is open. When the file cannot be created the error passes on and
    // the parser stays inactive. A link whose content type is a style sheet is read as one.
    // output is the page's local file, opened here when not given.
    void Open(TDownloadLink& pageLink, TMemoryStream& input,
              std::unique_ptr<TFileStream> output = nullptr);
    // One pass over what has arrived since the last one; an incomplete last tag or script
    // is read again by the next pass.
    void Parse();
    // The document has arrived whole: what the passes wrote reaches the file, and an error
    // writing it passes on. In mirror mode the bytes that no pass could read (a tag, comment
    // or script cut off by the end) are written as they came, so the copy is the server's
    // page; the other modes leave them out. Close follows.
    void Finish();
    // Lets the input forget what the passes have read and written, so that a long page
    // costs the memory of its unread tail only. The caller writes on at the input's end.
    void DropParsed();
    // Ends the document, keeping in the file what was parsed (a failure to write it is not
    // raised: Finish is where the end of a whole document meets its errors). A style sheet's
    // last bytes, held back while an address in them was unfinished, are written first.
    // A `fileDate` (Unix seconds) above 0 becomes the file's modification time once its last
    // byte is written; returns whether it did.
    bool Close(int64_t fileDate = 0);

    // Adds the links that a complete script file assigns, resolved against its address.
    void ParseScriptFile(TDownloadLink& link, TStream& stream);
    // Hands a complete document of another type to a parser plug-in.
    void ParseWithPlugin(IParserPlugin& plugin, TDownloadLink& link, TStream& stream);

    TTagLink ExtractLink(const std::string& tagText) const;
    // Enters a URL found on PageLink into the project, or records the new reference to the
    // link that has it already; NewLink is the link either way.
    void AddLink(std::string url, TLinkKind kind);
    // Replaces `url` at `position` (1-based) of `tagText` by the local path of NewLink,
    // relative to the page.
    void RewriteLink(std::string& tagText, size_t position, const std::string& url);
    // The callback of plug-ins: AddLink without rewriting anything. Returns 0 and the link,
    // or kAddPluginLinkFailed; never raises.
    int32_t AddPluginLink(const std::string& url, TLinkKind kind, TDownloadLink** link) noexcept;

private:
    TDownloadProject* Project;               // not owned
    std::unique_ptr<TFileStream> OutputFile; // the page's local file while Active
    TMemoryStream* Input = nullptr;          // filled by the HTTP client; not owned
    std::string BaseHref;
    int64_t SavedPosition = 0;
    int32_t Flags = 0;
    std::string TagText;
    std::string TagName;
    std::unique_ptr<TJavaScriptParser> ScriptParser;

    // Page bytes go out in blocks of about kWriteBlock, which stay in the cache.
    void Write(std::string_view text) {
        pending_.append(text);
        if (pending_.size() >= kWriteBlock) Flush();
    }
    void Flush();
    // Runs one pass over the input and ends it whatever happens: the next pass resumes where
    // `resumeAt` says; a pass that fails flushes what it wrote.
    void RunPass(const std::function<void()>& pass, const std::function<int64_t()>& resumeAt);
    void OfferText(std::string_view text);
    // TagName of TagText: its name in capitals, without the "/" of an end tag.
    void NameTag();
    // Just past the end of the tag or comment whose "<" is at `open`; npos while it has not
    // fully arrived.
    size_t TagEnd(size_t open);
    // Return false when the body has not fully arrived.
    bool ReadScriptBody();
    bool ReadStyleBody();
    // Where the end of the body that starts at `start` lies, npos while it has not arrived:
    // `find` searches from a position, and a later pass goes on where this one stopped
    // (`overlap` bytes before the end of what was searched, for an end marker cut in two).
    size_t BodyEnd(size_t start, size_t overlap, const std::function<size_t(size_t)>& find);
    void ParseStyleSheet();
    // Adds the address a style sheet names and gives the text to write in its place.
    std::string StyleLinkText(const TCssLink& link, std::string_view text);
    // Style-sheet text with its addresses added and, except in mirror mode, rewritten.
    std::string RewriteStyleText(std::string_view css);
    void HandleStyleAttribute();
    bool Rewrites(const TDownloadLink& link) const;
    void HandleTag();
    void HandleBase();
    void HandleApplet();
    void RunScript(const std::string& script);
    // Where a URL found on the page points, before it meets the store.
    struct TAddress {
        std::string Server; // the whole URL for non-HTTP links
        std::string Path;
        std::string Anchor;
        TURLScheme Scheme = usHttp;
        bool BaseRelative = false;
        bool PageStart = false; // on the page's site: the link starts where the page started
    };
    TAddress Resolve(std::string url);
    // PageLink's URL, built again only when it has changed.
    const std::string& PageURL();
    std::string pageURL_;
    // A new link for the address, with its local file name.
    std::unique_ptr<TDownloadLink> MakeLink(const TAddress& address, TLinkKind kind) const;
    void NameLocalFile(TDownloadLink& link) const;
    void ShortenLongName(TDownloadLink& link) const;
    bool PageRefersTo(TDownloadLink* link);
    void RewriteLinkTo(const TDownloadLink& link, const std::string& anchor, std::string& tagText,
                       size_t position, const std::string& url);

    static constexpr size_t kDropAtLeast = 65536;
    static constexpr size_t kWriteBlock = 65536;
    std::string pending_; // page bytes not yet written: one write per block, not per tag
    std::string anchor_;  // the anchor of the occurrence that NewLink came from
    // A pass stopped before the body of a script or style element was complete.
    enum class TBody : uint8_t { None, Script, Style };
    TBody bodyPending_ = TBody::None;

    // The open document is a style sheet: the scanner reads it from cssOrigin_ of Input on,
    // and the bytes before cssWritten_ (counted from there) are written.
    bool styleSheet_ = false;
    TCssScanner cssScanner_;
    size_t cssOrigin_ = 0;
    size_t cssWritten_ = 0;

    // How far the search for the end of an incomplete tag or script body got, so that a
    // long comment or script arriving in small blocks is not scanned again from its start.
    int64_t searchStart_ = -1;
    size_t searchedTo_ = 0;

    // The referrer test asks whether any page whose URL differs from this page's by at most
    // a last character already refers to a link. Those pages are looked up once per page and
    // their references gathered in a set, so the test does not walk the link's referrers
    // (a link on every page of a site has thousands).
    struct TReferrerSource {
        TDownloadLink* Page;
        size_t Indexed;
    };
    TDownloadLink* referrerPage_ = nullptr;
    std::string referrerURL_;
    std::vector<TReferrerSource> referrerSources_;
    std::unordered_set<const TDownloadLink*> referenced_;
    void ForgetReferrers();

    // The link's local file as the page names it: relative, escaped, with `anchor`. Valid
    // until the next call; the buffers below are reused for every link.
    const std::string& LocalReference(const TDownloadLink& link, std::string_view anchor);
    std::string_view RelativeLocalPath(const TDownloadLink& link);
    std::string relative_;
    std::string reference_;
    std::string attributeValue_;
    // The page's folders below the destination, kept while the page stays the same.
    const TDownloadLink* folderPage_ = nullptr;
    std::string folderHostDir_;
    std::string folderLocalName_;
    TLocalParts pageParts_;
    bool pageSplit_ = false;
    TLocalParts linkParts_;  // reused for every link
    std::string linkedName_; // reused for every link
};

} // namespace glimar
