// Observer plug-in: keeps a history of downloads in "DownloadHistory.log" in the program's
// data home, one line per start, interruption and end, with the project's address and
// counters.
#include "HttpGlimarPluginKit.h"

#include <cstdio>
#include <mutex>
#include <string>

using namespace glimar;

namespace {

class TDownloadHistory final : public kit::TPlugin<TDownloadHistory, IObserverPluginInterface> {
public:
    static constexpr const char* Name = "Download History";
    static constexpr uint16_t TypeFlags = PluginTypeObserver;

    int32_t DownloadStarted(IDownLoadProject* project) override { return Note("started", project); }
    int32_t DownloadInterrupted(IDownLoadProject* project) override {
        return Note("interrupted", project);
    }
    int32_t DownloadFinished(IDownLoadProject* project) override {
        return Note("finished", project);
    }

private:
    int32_t Note(const char* what, IDownLoadProject* project) {
        return kit::GuardChecked([&] {
            if (!project) return StatusPointer;
            const std::string url = kit::GetText(project, &IDownLoadProject::GetStartURL);
            int32_t downloaded = 0;
            int32_t filtered = 0;
            kit::Check(project->GetDownloadedCount(&downloaded));
            kit::Check(project->GetFilteredOutCount(&filtered));
            // snprintf, not std::to_string: the latter's digit table is a unique symbol,
            // which would keep the loader from ever unloading the library.
            char counts[64];
            std::snprintf(counts, sizeof counts, " (%d downloaded, %d filtered out)\n", downloaded,
                          filtered);
            const std::string line = std::string(what) + " " + url + counts;
            std::lock_guard lock(mutex_);
            return kit::AppendPrivate(kit::DataHomeFile("DownloadHistory.log"), line) ? StatusOK
                                                                                      : StatusFail;
        });
    }

    std::mutex mutex_;
};

} // namespace

GLIMAR_EXPORT_PLUGIN(TDownloadHistory)
