// The main window's side of the program updater: when it checks, what it asks the user, and
// where its failures are said.
#include "app/MainController.h"
#include "platform/Paths.h"
#include "services/Debug.h"

#include <QTimer>
#include <system_error>

namespace glimar::app {

namespace fs = std::filesystem;

void TMainController::SetUpUpdater() {
    TUpdaterSetup setup;
    setup.Version = GLIMAR_VERSION;
    setup.UpdateFolder = DataHome() / "Updates";
    std::error_code error;
    setup.ProgramPath = fs::read_symlink("/proc/self/exe", error);
    setup.UpdaterPath = options_.UpdaterProgram.empty() ? InstallDir() / "httpglimar-updater"
                                                        : fs::path(options_.UpdaterProgram);
    updater_ = std::make_unique<TProgUpdater>(pump_.Loop(), std::move(setup));
    updater_->OnUpdateFound = [this](const std::string& version, bool silent, bool& go,
                                     const std::string& changes) {
        // Nobody is interrupted during a run: the question waits for the queue's end.
        if (silent) {
            updatePending_ = true;
            go = false;
            Changed(vpCommands);
            // The queue may have ended while the server answered.
            QTimer::singleShot(0, &queueTimer_, [this] {
                if (updatePending_ && !thread_) CheckForUpdate();
            });
            return;
        }
        updatePending_ = false;
        go = dialogs_.Confirm(Msg(msgDownloadUpdate));
        if (!go) return;
        std::string lines = changes;
        for (char& c : lines)
            if (c == ';') c = '\n';
        dialogs_.ShowInformation(Msg(msgUpdateChanges, version) + "\n\n" + lines);
    };
    updater_->OnFinished = [this] {
        autoCheckDone_ = true;
        CheckForUpdate();
    };
    updater_->OnHandedOver = [this] {
        if (OnUpdaterStarted) OnUpdaterStarted();
    };
    updater_->OnError = [this](const std::string& line, bool silent) {
        // A check nobody asked for says its failure in the log, not in a box.
        if (!silent)
            dialogs_.ShowError(line);
        else if (thread_)
            heldUpdateLines_.push_back(line);
        else
            ErrorLog(line);
        Changed(vpCommands);
    };
}

void TMainController::ConfigureUpdater() {
    updater_->SetUpdateHost(settings_.UpdateHost);
    updater_->SetProxy(settings_.ProxyEnabled, settings_.ProxyServer, settings_.ProxyPort,
                       settings_.ProxyUsername, settings_.ProxyPassword);
}

void TMainController::AutomaticCheckForUpdate() {
    if (autoCheckDone_ || !window_.AutoCheckForUpdates) return;
    autoCheckDone_ = true;
    try {
        updater_->CheckForUpdate(false);
    } catch (const std::exception&) {
        report(this, "Error in AutomaticCheckForUpdate ()");
    }
}

void TMainController::UpdatesAfterQueue() {
    for (const std::string& line : heldUpdateLines_)
        ErrorLog(line);
    heldUpdateLines_.clear();
    if (updatePending_) CheckForUpdate();
}

void TMainController::CheckForUpdate() {
    updater_->CheckForUpdate(true);
    Changed(vpCommands);
}

void TMainController::InstallUpdate() {
    updater_->DownloadUpdate();
    Changed(vpCommands);
}

bool TMainController::CanInstallUpdate() const {
    return !updater_->Busy() && updater_->UpdateReady();
}

} // namespace glimar::app
