// HTML parser plug-in: adds the links that the program's own parser does not look for:
// the target of a META refresh and the url(...) values of STYLE elements and of style
// attributes. It never claims a tag, so the page is saved as the parser writes it.
#include "HttpGlimarPluginKit.h"
#include "css_links/CssScan.h"

#include <mutex>
#include <set>
#include <string>

using namespace glimar;

namespace {

class TPageExtras final : public kit::TPlugin<TPageExtras, IHTMLParserPluginInterface> {
public:
    static constexpr const char* Name = "Page Extras";
    static constexpr uint16_t TypeFlags = PluginTypeHTMLParser;

    int32_t HandleTag(IDownLoadProject*, IDownLoadLink* page, TWideIn tagName, TWideIn tagText,
                      TPluginBool* handled) override {
        return kit::GuardChecked([&] {
            if (!handled) return StatusPointer;
            *handled = 0;
            const std::string name = BytesFromWide(tagName);
            const std::string text = BytesFromWide(tagText);
            // An end tag has the name of its start tag and a text beginning with "/".
            if (name == "STYLE") SetInStyle(page, text.empty() || text[0] != '/');
            if (name == "META" && css::StartsWithNoCase(Attribute(text, "HTTP-EQUIV"), "refresh")) {
                // CONTENT="5; URL=next.html"
                const std::string content = Attribute(text, "CONTENT");
                std::string lower = content;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (const size_t at = lower.find("url="); at != std::string::npos)
                    AddLink(css::Unquote(css::Trim(content.substr(at + 4))), LinkKindPage);
            }
            if (const std::string style = Attribute(text, "STYLE"); !style.empty()) {
                for (const std::string& url : css::StyleSheetLinks(style))
                    AddLink(url, LinkKindBackground);
            }
            return StatusOK;
        });
    }

    int32_t HandleText(IDownLoadProject*, IDownLoadLink* page, TWideIn text) override {
        return kit::GuardChecked([&] {
            if (InStyle(page)) {
                for (const std::string& url : css::StyleSheetLinks(BytesFromWide(text)))
                    AddLink(url, LinkKindBackground);
            }
            return StatusOK;
        });
    }

    int32_t Reserved12() override { return StatusOK; }

    int32_t SetAddLinkCallback(TAddLinkCallback callback, void* context) override {
        callback_ = callback;
        context_ = context;
        return StatusOK;
    }

private:
    // The engine parses several pages at once, piece by piece: whether a STYLE element is
    // open is kept per page.
    static std::string PageKey(IDownLoadLink* page) {
        if (!page) return {};
        return kit::GetText(page, &IDownLoadLink::GetServer) +
               kit::GetText(page, &IDownLoadLink::GetPath);
    }
    void SetInStyle(IDownLoadLink* page, bool open) {
        const std::string key = PageKey(page);
        std::lock_guard lock(mutex_);
        if (open)
            pagesInStyle_.insert(key);
        else
            pagesInStyle_.erase(key);
    }
    bool InStyle(IDownLoadLink* page) {
        const std::string key = PageKey(page);
        std::lock_guard lock(mutex_);
        return pagesInStyle_.count(key) != 0;
    }

    // The attribute's value through the program's own tag scanner.
    static std::string Attribute(const std::string& tagText, const char* name) {
        IApplicationInterface* application = kit::Application().Get();
        if (!application) return {};
        TWideString tag = WideFromBytes(tagText);
        TWideString attribute = WideFromBytes(name);
        int32_t position = 0;
        kit::TText value;
        const int32_t status = application->GetTagAttribute(tag, attribute, &position, value.Put());
        WideFree(tag);
        WideFree(attribute);
        kit::Check(status);
        return value.Bytes();
    }

    void AddLink(const std::string& url, uint8_t kind) {
        if (!callback_ || url.empty()) return;
        TWideString wide = WideFromBytes(url);
        kit::TRef<IDownLoadLink> link;
        const int32_t status = callback_(context_, &wide, kind, link.Put());
        WideFree(wide);
        kit::Check(status);
    }

    TAddLinkCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::mutex mutex_;
    std::set<std::string> pagesInStyle_;
};

} // namespace

GLIMAR_EXPORT_PLUGIN(TPageExtras)
