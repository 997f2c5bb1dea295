// Download plug-in: takes the "mailto:" links of a project, collects their addresses in
// the project's run data (one per line, in the order found, each once) and shows them
// with "Show Data" on standard output.
#include "HttpGlimarPluginKit.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace glimar;

namespace {

class TMailCollector final : public kit::TPlugin<TMailCollector, IDownloadPluginInterface> {
public:
    static constexpr const char* Name = "Mail Collector";
    static constexpr uint16_t TypeFlags = PluginTypeDownload;

    // Takes only links of the mailto kind; any other kind returns StatusOK with taken left at 0.
    int32_t HandleLink(IDownLoadProject*, IDownLoadLink* link, TPluginBool* taken) override {
        return kit::GuardChecked([&] {
            if (!taken || !link) return StatusPointer;
            *taken = 0;
            uint8_t kind = 0;
            kit::Check(link->GetURLKind(&kind));
            if (kind != URLKindMailto) return StatusOK;
            // A link of another scheme keeps its whole address as its server.
            std::string address = kit::GetText(link, &IDownLoadLink::GetServer) +
                                  kit::GetText(link, &IDownLoadLink::GetPath);
            // Only the all-lowercase or all-uppercase scheme is stripped, so "Mailto:" stays in
            // the address.
            if (address.compare(0, 7, "mailto:") == 0 || address.compare(0, 7, "MAILTO:") == 0)
                address.erase(0, 7);
            if (const size_t query = address.find('?'); query != std::string::npos)
                address.erase(query);
            // A mailto link with no address left is still taken, but nothing is stored.
            if (!address.empty()) Add(address);
            *taken = 1;
            return StatusOK;
        });
    }

    // The text is built under the lock and written after it is released, one address per line,
    // each ending in "\n".
    int32_t SaveData(IPluginStream* stream) override {
        return kit::Guard([&] {
            std::string text;
            {
                std::lock_guard lock(mutex_);
                for (const std::string& address : addresses_)
                    text += address + "\n";
            }
            return stream && WriteAll(stream, text) ? StatusOK : StatusFail;
        });
    }

    // Splits the text on "\n", skipping empty lines and keeping a last line that has no newline.
    // Add drops duplicates, so loaded addresses merge with those already held rather than
    // replacing them.
    int32_t LoadData(IPluginStream* stream) override {
        return kit::Guard([&] {
            std::string text;
            if (!stream || !ReadAll(stream, text)) return StatusFail;
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                if (end > start) Add(text.substr(start, end - start));
                start = end + 1;
            }
            return StatusOK;
        });
    }

    void ShowData() override {
        std::lock_guard lock(mutex_);
        std::printf("Mail addresses found: %zu\n", addresses_.size());
        for (const std::string& address : addresses_)
            std::printf("  %s\n", address.c_str());
        std::fflush(stdout);
    }

    // Clearing here makes each project run collect from an empty list.
    int32_t ProjectStarted(IDownLoadProject*) override {
        std::lock_guard lock(mutex_);
        addresses_.clear();
        return StatusOK;
    }

    int32_t ProjectFinished(IDownLoadProject*) override { return StatusOK; }

private:
    // A linear search keeps the first occurrence and the order found; each add costs time
    // proportional to the number held.
    void Add(const std::string& address) {
        std::lock_guard lock(mutex_);
        for (const std::string& known : addresses_) {
            if (known == address) return;
        }
        addresses_.push_back(address);
    }

    // Guards addresses_ for every reader and writer, since link handling, loading, saving and
    // showing lock it.
    std::mutex mutex_;
    std::vector<std::string> addresses_;
};

} // namespace

GLIMAR_EXPORT_PLUGIN(TMailCollector)
