// Filter plug-in: keeps a download away from endless query pages and large videos, always
// fetches style sheets, and treats the hosts named in its settings (one per line) as part
// of the site.
#include "HttpGlimarPluginKit.h"

#include <string>

using namespace glimar;

namespace {

// Returns true when text ends with end. The size check comes first so that text.size() -
// end.size() cannot wrap around. An empty end always matches. For example, "a.css" against ".css"
// gives 5 >= 4, then compares from offset 1.
bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class TLinkFilter final : public kit::TPlugin<TLinkFilter, IFilterPluginInterface> {
public:
    static constexpr const char* Name = "Link Filter";
    static constexpr uint16_t TypeFlags = PluginTypeFilter;

    // Sets forced to 1 only for paths that end with ".css". The match is case-sensitive, so
    // "STYLE.CSS" is not forced. A null link or output pointer gives StatusPointer and writes
    // nothing.
    int32_t IsForced(IDownLoadProject*, IDownLoadLink* link, TPluginBool* forced) override {
        return kit::GuardChecked([&] {
            if (!forced || !link) return StatusPointer;
            *forced = EndsWith(kit::GetText(link, &IDownLoadLink::GetPath), ".css") ? 1 : 0;
            return StatusOK;
        });
    }

    // Starts from external = 1 and clears it only when the link's host appears as a whole line of
    // the settings data. With no settings, hosts is empty and every link stays external.
    int32_t IsExternal(IDownLoadProject*, IDownLoadLink* link, TPluginBool* external) override {
        return kit::GuardChecked([&] {
            if (!external || !link) return StatusPointer;
            *external = 1;
            const std::string server = kit::GetText(link, &IDownLoadLink::GetServer);
            kit::TSettings* settings = Settings();
            // Wrapping the data in newlines lets every line, including the first and last, be
            // matched as "\n" + host + "\n". For example, data "a.org\nb.org" matches host
            // "b.org", but not "org".
            const std::string hosts = settings ? "\n" + settings->Data + "\n" : std::string();
            // Server is "http://host/": its host between "//" and the next "/".
            const size_t start = server.find("//");
            if (start != std::string::npos) {
                const size_t end = server.find('/', start + 2);
                const std::string host = server.substr(
                    start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
                // A port stays part of the host, so "host:8080" must be listed with its port to
                // count as internal.
                if (!host.empty() && hosts.find("\n" + host + "\n") != std::string::npos)
                    *external = 0;
            }
            return StatusOK;
        });
    }

    // Refuses only content types that begin with lowercase "video/". A shorter or empty type
    // compares unequal and is accepted.
    int32_t AcceptAfterHeader(IDownLoadProject*, IDownLoadLink* link,
                              TPluginBool* accepted) override {
        return kit::GuardChecked([&] {
            if (!accepted || !link) return StatusPointer;
            *accepted =
                kit::GetText(link, &IDownLoadLink::GetContentType).compare(0, 6, "video/") == 0 ? 0
                                                                                                : 1;
            return StatusOK;
        });
    }

    // Any "?" in the path refuses the link before it is requested.
    int32_t AcceptBeforeRequest(IDownLoadProject*, IDownLoadLink* link,
                                TPluginBool* accepted) override {
        return kit::GuardChecked([&] {
            if (!accepted || !link) return StatusPointer;
            *accepted =
                kit::GetText(link, &IDownLoadLink::GetPath).find('?') == std::string::npos ? 1 : 0;
            return StatusOK;
        });
    }
};

} // namespace

GLIMAR_EXPORT_PLUGIN(TLinkFilter)
