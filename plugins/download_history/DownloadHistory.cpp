// Observer plug-in: keeps a history of downloads in "DownloadHistory.log" in the program's
// data home, one line per start, interruption and end, with the project's address and
// counters.
#include "HttpGlimarPluginKit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace glimar;

namespace {

std::string HistoryFile() {
    if (const char* home = std::getenv("HTTPGLIMAR_HOME"); home && *home)
        return std::string(home) + "/DownloadHistory.log";
    const char* user = std::getenv("HOME");
    return std::string(user ? user : ".") + "/.local/share/httpglimar/DownloadHistory.log";
}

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
            std::lock_guard lock(mutex_);
            std::FILE* file = std::fopen(HistoryFile().c_str(), "a");
            if (!file) return StatusFail;
            std::fprintf(file, "%s %s (%d downloaded, %d filtered out)\n", what, url.c_str(),
                         downloaded, filtered);
            return std::fclose(file) == 0 ? StatusOK : StatusFail;
        });
    }

    std::mutex mutex_;
};

} // namespace

GLIMAR_EXPORT_PLUGIN(TDownloadHistory)
