// Parser plug-in for style sheets: takes "text/css" documents, adds the addresses of their
// url(...) values and @import rules as links of the page, so that the images, fonts and
// further style sheets they name are fetched too, and saves the sheet unchanged.
#include "HttpGlimarPluginKit.h"
#include "css_links/CssScan.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace glimar;

namespace {

// CanParse picks style sheets, and Parse reports their addresses and writes the sheet out. Links
// are added only once SetAddLinkCallback has stored a callback; without one, only the file is
// written.
class TCssLinks final : public kit::TPlugin<TCssLinks, IParserPluginInterface> {
public:
    static constexpr const char* Name = "CSS Links";
    static constexpr uint16_t TypeFlags = PluginTypeParser;

    // Always reports StatusOK.
    int32_t Reserved10() override { return StatusOK; }

    int32_t SetAddLinkCallback(TAddLinkCallback callback, void* context) override {
        callback_ = callback;
        context_ = context;
        return StatusOK;
    }

    int32_t CanParse(IDownLoadProject*, IDownLoadLink* link, TPluginBool* can) override {
        return kit::GuardChecked([&] {
            if (!can || !link) return StatusPointer;
            const std::string type = kit::GetText(link, &IDownLoadLink::GetContentType);
            *can = css::StartsWithNoCase(type, "text/css") ? 1 : 0;
            return StatusOK;
        });
    }

    int32_t Parse(IDownLoadProject*, IDownLoadLink*, IPluginStream* document,
                  TWideIn localFile) override {
        return kit::GuardChecked([&] {
            if (!document) return StatusPointer;
            std::string sheet;
            // The whole sheet is read first, because it is both scanned and written back
            // unchanged.
            if (!ReadAll(document, sheet)) return StatusFail;
            if (callback_) {
                for (const std::string& url : css::StyleSheetLinks(sheet)) {
                    TWideString wide = WideFromBytes(url);
                    if (!wide) return StatusOutOfMemory;
                    kit::TRef<IDownLoadLink> added;
                    const int32_t status = callback_(context_, &wide, LinkKindObject, added.Put());
                    // The wide string is freed before the status is checked.
                    WideFree(wide);
                    kit::Check(status);
                }
            }
            const std::string path = BytesFromWide(localFile);
            // An empty local path still lets the links be added; only the file is skipped.
            if (path.empty()) return StatusOK;
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (!file) return StatusFail;
            const bool written = std::fwrite(sheet.data(), 1, sheet.size(), file) == sheet.size();
            // fclose is checked too, because buffered data can fail to write on close; both steps
            // must succeed.
            return std::fclose(file) == 0 && written ? StatusOK : StatusFail;
        });
    }

private:
    TAddLinkCallback callback_ = nullptr;
    void* context_ = nullptr;
};

} // namespace

GLIMAR_EXPORT_PLUGIN(TCssLinks)
