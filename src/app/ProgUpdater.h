#pragma once
// The program updater: asks the update server whether a newer version exists, fetches its
// package with the program's own HTTP client, checks it, and hands over to the updater
// program beside the executable ("httpglimar-updater"), which replaces the files and starts
// the program again with "afterupdate". Every request runs on the loop of the GUI thread and
// reports through events, so the window keeps answering. Qt Core only for the silent
// check's deadline.
#include "app/UpdateFile.h"
#include "engine/HttpProt.h"
#include "platform/MessageLoop.h"

#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace glimar::app {

struct TUpdaterSetup {
    std::string UpdateHost; // the server's base address, ending in "/"; empty: none
    std::string Version;    // the running program's
    std::string UpdateFile = "devaduzo32dez-?.ize"; // "?": the version
    std::filesystem::path UpdateFolder;             // the downloads and the description
    std::filesystem::path ProgramPath;              // the running executable
    std::filesystem::path UpdaterPath;              // the program that installs a package
    uint32_t SilentWaitMs = 15000;                  // a silent check then goes on with what it has
};

// The "Update Download" window while a request runs, and its end.
struct TUpdateProgress {
    bool Open = false;
    std::string Status; // "Verbinde mit Server", ..., "Fertig", "Fehler: 404 Not Found"
    int Percent = 0;
    bool Busy = false; // "Ab&brechen" aborts; afterwards the button reads "&OK"
};

class TProgUpdater {
public:
    static constexpr size_t kDescriptionLimit = 64 * 1024;

    TProgUpdater(TMessageLoop& loop, TUpdaterSetup setup);
    ~TProgUpdater();
    TProgUpdater(const TProgUpdater&) = delete;
    TProgUpdater& operator=(const TProgUpdater&) = delete;

    void SetProxy(bool use, const std::string& host, const std::string& port,
                  const std::string& user, const std::string& password);
    // A new server address (the settings changed).
    void SetUpdateHost(const std::string& host) { setup_.UpdateHost = host; }

    // Starts a check. Interactive: the window shows the request, and a missing server is
    // said. Silent: no window, and after SilentWaitMs the check goes on with the local
    // description. False when a request is running already or nothing can be asked.
    bool CheckForUpdate(bool interactive);
    // The package: taken from the update folder when there, else fetched; then checked and
    // offered to OnDownloaded.
    void DownloadUpdate();
    // Starts the updater with the hand-over command line; OnHandedOver then closes the
    // program. A failure is said and the program keeps running.
    void RunUpdater();
    // At a start with "afterupdate": a new updater that came in the package ("<updater>.new")
    // takes the old one's place; then OnFinished.
    void FinishUpdate();
    // The window's button: aborts a running request, or closes the window afterwards.
    void Abort();
    void CloseProgress();

    bool Busy() const { return client_ != nullptr && stage_ != TStage::Idle; }
    // The local description announces a version other than this one.
    bool UpdateReady() const;
    const TUpdateProgress& Progress() const { return progress_; }
    std::filesystem::path DescriptionPath() const;
    std::filesystem::path PackagePath() const; // empty without a package name
    // The updater, the program's path and the package's, each in double quotes but the first.
    std::string HandOverCommandLine() const;

    // ---- events ----
    std::function<void(const std::string& newVersion, bool silent, bool& go,
                       const std::string& changes)>
        OnUpdateFound;
    std::function<void(bool& go)> OnDownloaded;
    std::function<void()> OnFinished;
    std::function<void()> OnHandedOver;
    // One failure line (what, which URL or file, why); silent: the check nobody asked for.
    std::function<void(const std::string& line, bool silent)> OnError;
    std::function<void()> OnProgress;
    // Starts a program without waiting for it; false with the reason when it cannot.
    std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::string& why)>
        StartProgram;

private:
    enum class TStage { Idle, Describing, Fetching };

    void Fetch(TStage stage, const std::string& url);
    void RequestDone(uint16_t error);
    void DescriptionArrived(bool complete);
    void PackageArrived(bool complete);
    void Found();
    void OfferPackage();
    void Fail(const std::string& line);
    void ShowStatus(const std::string& text);
    // Why the request failed, or empty when the server sent the whole answer with 200.
    std::string RequestFailure(uint16_t error) const;
    TUpdateFile Description() const;

    TMessageLoop& loop_;
    TUpdaterSetup setup_;
    std::string descriptionName_;
    bool useProxy_ = false;
    std::string proxyHost_, proxyPort_, proxyUser_, proxyPassword_;
    TStage stage_ = TStage::Idle;
    bool interactive_ = false;
    bool aborted_ = false;
    bool timedOut_ = false;
    std::string url_;
    std::string body_; // the description as it arrives
    bool oversized_ = false;
    std::unique_ptr<TStream> package_;
    std::unique_ptr<THttpCli> client_;
    std::vector<std::unique_ptr<THttpCli>> retired_; // may still have messages under way
    QTimer silentTimer_; // on Qt's loop: the message loop's own timers do not run there
    TUpdateProgress progress_;
    uint64_t request_ = 0; // the current request; an older one's end is dropped
    // The description file as last read, with the time it was written.
    mutable std::optional<std::pair<std::filesystem::file_time_type, TUpdateFile>> description_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The program's own starter: the program runs in its own session, not waited for.
bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::string& why);

} // namespace glimar::app
