/*
 * Drives the main window without widgets: it owns the project tree, the download queue and at most
 * one download thread, and tells the view what to redraw through change bits that Changed sets and
 * TakeChanges clears. A run starts in StartFirstEntry, which locks the first queue entry's options
 * file and sets up a TDownloadThread. The thread's notices arrive as calls such as StateChanged,
 * Status, Counts and finally Finished, which saves the project, drops the first entry and starts
 * the next unless the queue is empty or stopped. The dial-up controller, the scheduler link and
 * the user's commands all lead into these same start and stop paths. File system commands run
 * through Guarded, so a failure becomes an error box and the view is still redrawn.
 */
#include "app/MainController.h"

#include "app/FileSelection.h"
#include "app/LocalViewer.h"
#include "app/ProjectCreation.h"
#include "app/ProjectTreeCommands.h"
#include "app/StatusText.h"
#include "app/StructureSelection.h"
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "project/LinkJournal.h"
#include "project/ProjectFiles.h"
#include "services/Debug.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace glimar::app {

namespace {

// Each tick moves the running entry's icon one step through queue_.Animate and redraws the queue.
constexpr int kQueueTimerMs = 200;
// How often StructureTick asks for a step that moves newly found links into the structure view.
constexpr int kStructureTimerMs = 1000;
constexpr const char* kMainCaption = "HTTP Glimar";

} // namespace

// previousMessages_ keeps the message table that was installed before this one, so the destructor
// can put it back.
TMainController::TMainController(IDialogs& dialogs, TControllerOptions options)
    : dialogs_(dialogs), options_(std::move(options)),
      previousMessages_(InstallMessageTable(&messages_)), tree_(std::make_unique<TProjectTree>()),
      adapter_(pump_.Loop(), *this),
      dialUp_(
          [this] {
              // The dial-up backend gets a way to run tasks on the main thread: each task is
              // queued to dialUpTimer_'s thread through the event loop.
              return options_.DialUpNetworking([this](std::function<void()> task) {
                  QMetaObject::invokeMethod(&dialUpTimer_, std::move(task), Qt::QueuedConnection);
              });
          },
          settings_,
          {.Log = [this](const std::string& text) { Log(text); },
           // A connection made or made again starts the queue, or resumes its paused run.
           .Connected =
               [this] {
                   // Idle with no thread, waiting entries and an unstopped queue starts the first
                   // entry; a paused run is resumed by StartDownload's DTM_RESUME branch.
                   if ((state_ == dsIdle && !thread_ && !queue_.Empty() && !queue_.Stopped) ||
                       state_ == dsPaused)
                       StartDownload();
               },
           .PauseDownload = [this] { PauseDownload(); },
           .QueueEmpty = [this] { return queue_.Empty(); },
           .WatchTimer = [this](bool on) { on ? dialUpTimer_.start() : dialUpTimer_.stop(); }}) {
    // Observer plug-ins hear of each state of the run while the thread waits for the answer.
    adapter_.SetStateHook([this](TDownloadState state) {
        // A first entry without a project object gives the plug-ins no notice.
        if (!queue_.Empty() && queue_.First().Node->Project)
            plugins_.DownloadStateChanged(*queue_.First().Node->Project, state);
    });
    queueTimer_.setInterval(kQueueTimerMs);
    QObject::connect(&queueTimer_, &QTimer::timeout, [this] {
        queue_.Animate();
        Changed(vpQueue);
    });
    // The structure view takes what the run found; until it shows it, the list is emptied
    // so that it never grows without end.
    structureTimer_.setInterval(kStructureTimerMs);
    QObject::connect(&structureTimer_, &QTimer::timeout, [this] { StructureTick(); });
    // The dial-up controller decides when this timer runs, through its WatchTimer callback.
    dialUpTimer_.setInterval(TDialUpController::WatchIntervalMs);
    QObject::connect(&dialUpTimer_, &QTimer::timeout, [this] { dialUp_.WatchConnection(); });
    SetUpUpdater();
}

TMainController::~TMainController() {
    // Gone without the closing sequence: the run is cancelled and its notices are taken
    // until it has ended, since it sends its state changes and waits for them to be taken.
    // The view may be gone already, and no further entry starts.
    OnChange = nullptr;
    queue_.Stopped = true;
    if (thread_) {
        // WM_QUIT ends the run; the loop then pumps the main loop in one-second waits until
        // thread_ is reset, which Finished does.
        thread_->Loop().PostThreadMessage(TMessage(WM_QUIT));
        while (thread_)
            pump_.Loop().ProcessUntil([this] { return !thread_; }, 1000);
    }
    // Plug-ins are de-initialised only once: CloseQuery clears pluginsLoaded_ after doing it.
    if (pluginsLoaded_) plugins_.DeInitPlugins();
    InstallMessageTable(previousMessages_);
}

// ---- start-up and closing ----

void TMainController::Create() {
    // Runs before DeferredInit: it checks the data home, reads only the window settings so the
    // language can be chosen, and opens the scheduler link.
    CheckDataHome();
    window_ = ReadWindowSettings(TIniFile(SettingsFileName()));
    SwitchLanguage(window_.Language);
    StartSchedulerLink();
}

void TMainController::CheckDataHome() {
    const std::filesystem::path home = DataHome();
    // It holds passwords and logins: a home the program makes is the user's alone.
    errno = 0;
    // errno is cleared first, so a failure that sets no errno is reported as not a folder rather
    // than with a stale reason.
    const bool made = ForcePrivateDirectories(home.string());
    if (made && ::access(home.c_str(), W_OK) == 0) return;
    const std::string why = !made && errno != 0 ? std::string(std::strerror(errno))
                            : made              ? std::string("it is not writable")
                                                : std::string("it is not a folder");
    // Only shown: the program keeps running with a data home it cannot write.
    dialogs_.ShowError(FailureLine("The data home " + PathText(home) + " cannot be written",
                                   why + ". Settings, passwords and projects will not be saved."));
}

void TMainController::DeferredInit() {
    // DeferredInit runs once; started_ also lets SwitchLanguage save the projects, which it skips
    // before this point.
    if (started_) return;
    // Pending events are handled before the loading below begins.
    QCoreApplication::processEvents();
    report(this, kMainCaption);
    started_ = true;
    try {
        const TIniFile ini(SettingsFileName());
        languages_.Loaded();
        settings_ = ReadProgramSettings(ini);
        const std::string language = window_.Language;
        window_ = ReadWindowSettings(ini);
        window_.Language = language; // the one running, whatever the file says now
        // A thread count edited by hand outside MinClients to MaxClients is pulled back into
        // range.
        window_.NumberOfThreads = std::clamp(window_.NumberOfThreads, MinClients, MaxClients);
        if (settings_.LoadBookmOnStartUp)
            ImportBookmarks(bookmarks_, std::nullopt, "Error importing Netscape bookmarks", [this] {
                return ImportNetscapeBookmarks(NetscapeBookmarkFile(settings_));
            });
        if (settings_.LoadFavOnStartUp)
            ImportBookmarks(favorites_, std::nullopt, "Error importing IE bookmarks",
                            [this] { return ImportFavorites(FavoritesDirectory(settings_)); });
        plugins_.ShowError = [this](const std::string& message) { ErrorLog(message); };
        plugins_.InitPlugins();
        plugins_.Install();
        pluginsLoaded_ = true;
        ConfigureUpdater();
        if (options_.AfterUpdate) updater_->FinishUpdate();
    } catch (const std::exception& error) {
        // Any failure above is only reported; the texts, commands and rows are still redrawn
        // below.
        report(this, "", &error);
    }
    Changed(vpTexts | vpCommands | vpRows);
}

bool TMainController::CloseQuery() {
    // Declining the confirmation keeps the window open and the run going.
    if (thread_ && !dialogs_.Confirm(Msg(msgDownloadRunningCancel))) return false;
    // No further download starts; the running entry stays until its run has ended.
    queue_.Stopped = true;
    // Example: three entries with a run leave one, the running entry, which Finished removes
    // later; with no run all three go.
    while (queue_.Count() > (thread_ ? 1u : 0u))
        queue_.RemoveLast();
    Changed(vpQueue);
    WriteSettings();
    if (OnSaveColumns) {
        try {
            OnSaveColumns();
        } catch (const std::exception& error) {
            dialogs_.ShowError(
                FailureLine("cannot save the column settings", FailureReason(error)));
        }
    }
    if (thread_) {
        // StopDownload posts WM_QUIT; events are then handled in 100 ms waits until Finished
        // resets thread_.
        StopDownload();
        try {
            while (thread_)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        } catch (const std::exception&) {
            report(this, "Error waiting for DownloadThread");
        }
    }
    // Saving, releasing the dial-up line and de-initialising the plug-ins happen only after the
    // wait for the run has ended.
    SaveAllProjects();
    dialUp_.Release();
    if (pluginsLoaded_) {
        plugins_.DeInitPlugins();
        pluginsLoaded_ = false;
    }
    return true;
}

void TMainController::WriteSettings() {
    const std::string fileName = SettingsFileName();
    try {
        TIniFile ini(fileName);
        WriteProgramSettings(ini, settings_);
        // A copy is written so window_ keeps its value; the language stored is the file name stem
        // of the language now loaded.
        TWindowSettings window = window_;
        if (const TLanguage* language = languages_.Current())
            window.Language = std::filesystem::path(language->FileName).stem().string();
        WriteWindowSettings(ini, window);
        // The view adds its layout keys to the same file before it is written once.
        if (OnSaveLayout) OnSaveLayout(ini);
        ini.UpdateFile();
    } catch (const std::exception& error) {
        dialogs_.ShowError(FailureLine("cannot save the settings", FailureReason(error)));
    }
}

void TMainController::SaveAllProjects() {
    std::vector<TProjectNode*> nodes;
    // All nodes are gathered first so the busy percent can be i * 100 / total; e.g. node 3 of 8
    // shows 37%.
    for (const auto& top : tree_->TopLevel()) {
        for (TProjectNode* node : NodesBelow(*top))
            nodes.push_back(node);
    }
    std::string failures;
    for (size_t i = 0; i < nodes.size(); ++i) {
        TProjectNode& node = *nodes[i];
        ShowBusy(Msg(msgSavingProjects), static_cast<int>(i * 100 / nodes.size()));
        // Folders are only made sure of on disk, created private when missing; a failure is
        // collected and the loop goes on.
        if (node.Kind != nkProject) {
            const std::string folder = tree_->DiskBase(&node);
            try {
                MakePrivateDirectories(folder);
            } catch (const std::exception& error) {
                failures += FailureReason(error) + "\n";
            }
            continue;
        }
        if (!node.Project) continue; // an unreadable project's file stays as it is
        // A project that another program runs keeps the file that its run writes.
        const std::string optionsFile = tree_->DiskBase(&node) + ".prj";
        // The lock file is the options file plus ".lock"; a match means the run is this window's
        // own, so its options are still saved.
        const bool runHere = runLock_ && runLock_->FileName() == optionsFile + ".lock";
        if (!runHere && RunningProcess(optionsFile)) continue;
        try {
            SaveProjectOptions(*tree_, node);
        } catch (const std::exception& error) {
            failures += FailureReason(error) + "\n";
        }
    }
    EndBusy();
    // Failures are shown together in one box, one reason per line, after the busy text has gone.
    if (!failures.empty()) dialogs_.ShowError(failures);
}

void TMainController::LoadTree() {
    // Every node pointer into the old tree is invalid after this; SwitchLanguage therefore finds
    // its queue entries and selection again by path.
    tree_ = std::make_unique<TProjectTree>();
    LoadProjectTree(
        *tree_,
        [this](int loaded, int total) {
            // max(total, 1) keeps an empty tree from dividing by zero; e.g. 3 of 12 loaded shows
            // 25%.
            ShowBusy(Msg(msgLoadingProjects), loaded * 100 / std::max(total, 1));
        },
        [this](const TProjectNode& node, const std::string& file, const std::exception& error) {
            log_.AddHighlighted(FailureLine("cannot read the project " + NodePath(&node) +
                                                " from " + PathText(NativePath(file)),
                                            FailureReason(error) + "; the file is left as it is"));
        });
    EndBusy();
    for (const auto& top : tree_->TopLevel())
        SortTree(*top);
}

void TMainController::ShowBusy(const std::string& text, int percent) {
    // Percent is capped at 100; an unchanged text and percent send no change and do not call
    // OnBusy.
    const int shown = std::min(percent, 100);
    if (busyPercent_ == shown && panels_[0] == text) return;
    busyPercent_ = shown;
    panels_[0] = text;
    Changed(vpStatus | vpCounts);
    if (OnBusy) OnBusy();
}

void TMainController::EndBusy() {
    // Without a busy percent there is nothing to end, so a second EndBusy does nothing.
    if (!busyPercent_) return;
    busyPercent_.reset();
    panels_[0].clear();
    Changed(vpStatus | vpCounts);
    if (OnBusy) OnBusy();
}

// ---- language ----

bool TMainController::SwitchLanguage(const std::string& name) {
    // A running download keeps the language, since the tree and all its node pointers are rebuilt
    // below.
    if (thread_) return false;
    try {
        languages_.SelectLanguage(name);
    } catch (const ELanguageLoadException&) {
        // A language that cannot be loaded is logged, and the tree is still rebuilt below.
        log_.AddHighlighted(FailureLine("cannot load the language " + name,
                                        languages_.MissingLanguageReason(name)));
    }
    // The tree is built anew under the new names; the queue keeps its entries by path.
    if (started_) SaveAllProjects();
    // Queue entries and the selection are kept as tree paths because LoadTree replaces every node.
    std::vector<std::string> queued;
    for (const TQueueEntry& entry : queue_.Entries())
        queued.push_back(NodePath(entry.Node));
    const std::string selected = NodePath(selected_);
    const bool stopped = queue_.Stopped;
    queue_.Clear();
    LoadTree();
    queue_.Stopped = stopped;
    // Paths that no longer name a project are dropped; each found project is appended, so the
    // queue keeps its order.
    for (const std::string& path : queued) {
        if (TProjectNode* node = FindNode(*tree_, path); node && node->Kind == nkProject)
            queue_.Put(*tree_, *node);
    }
    // An empty path means nothing was selected; a path that FindNode no longer finds leaves no
    // selection.
    selected_ = selected.empty() ? nullptr : FindNode(*tree_, selected);
    Changed(vpTexts | vpTree | vpQueue | vpCommands);
    return true;
}

std::string TMainController::NodeCaption(const TProjectNode& node) const {
    if (node.Parent) return node.Name;
    // The folders on disk keep their names, so no language loses its projects.
    for (size_t i = 0; i < tree_->TopLevel().size(); ++i) {
        // Top-level captions come from the message table by index: the first node takes
        // msgProjects, the second msgProjects + 1, and so on.
        if (tree_->TopLevelNode(i) == &node) return Msg(msgProjects + static_cast<int>(i));
    }
    return node.Name;
}

// ---- download commands ----

void TMainController::StartDownload() {
    // Three cases: an idle queue with entries starts its first; a paused run is resumed; an idle
    // empty queue first takes the selected node.
    if (!queue_.Empty() && !thread_ && state_ == dsIdle) {
        StartFirstEntry();
    } else if (state_ == dsPaused && thread_) {
        thread_->Loop().PostThreadMessage(TMessage(DTM_RESUME));
    } else if (state_ == dsIdle && !thread_) {
        if (!selected_) {
            dialogs_.ShowInformation(Msg(msgNoProjectSelected));
            return;
        }
        queue_.Put(*tree_, *selected_);
        Changed(vpQueue);
        // A node without a project object adds nothing to the queue, and then nothing starts.
        if (queue_.Empty()) return;
        StartFirstEntry();
    }
    queueTimer_.start();
    Changed(vpQueue | vpCommands);
}

// A project that another run holds (this window's or another program's) is not started:
// its entry goes and the queue goes on with the next.
bool TMainController::LockFirstEntry() {
    // Queue entries come only from Put, which enters nodes with a project object, so Project is
    // set here.
    TProjectNode& node = *queue_.First().Node;
    const std::string optionsFile = OptionsFileName(*node.Project);
    try {
        MakePrivateDirectories(ExtractFilePath(optionsFile));
        // Making the lock takes it; when it cannot be taken the constructor throws and the entry
        // is dropped below.
        runLock_ = std::make_unique<TProjectLock>(optionsFile);
        return true;
    } catch (const std::exception& error) {
        dialogs_.ShowError(
            FailureLine("cannot start the download of " + NodePath(&node), FailureReason(error)));
        queue_.RemoveFirst();
        return false;
    }
}

void TMainController::StartFirstEntry() {
    // Each failed lock removes the first entry, so the loop ends with a locked entry or with an
    // empty or stopped queue; e.g. A locked elsewhere, then B, starts B.
    while (!LockFirstEntry()) {
        if (queue_.Empty() || queue_.Stopped) {
            queueTimer_.stop();
            Changed(vpQueue | vpCommands);
            return;
        }
    }
    TProjectNode& node = *queue_.First().Node;
    TDownloadProject& project = *node.Project;
    try {
        // Rows are sized to the client count before the thread exists; Row ignores numbers outside
        // rows_.
        ResizeRows(window_.NumberOfThreads);
        plugins_.SetProjectSettings(PluginSettingsFileName(project));
        thread_ = std::make_unique<TDownloadThread>();
        // Reset for each run, so Finished can tell a stop the user asked for from a run that ended
        // by itself.
        stopAsked_ = false;
        thread_->SetSettings(settings_);
        thread_->SetProject(&project, adapter_.Handle(), 1, window_.NumberOfThreads);
        if (settings_.ProxyEnabled) {
            thread_->SetProxy(settings_.ProxyServer, settings_.ProxyPort, settings_.ProxyUsername,
                              settings_.ProxyPassword);
        }
        thread_->SetTimeOut(settings_.TimeOutEnabled, settings_.TimeOutLength,
                            settings_.NumberOfTries);
        // The shared structure list is emptied before the thread gets it, so no link of an earlier
        // run reaches the view.
        structureList_.Clear();
        StructureClear();
        thread_->SetStructureList(&structureList_);
        structureTimer_.start();
        thread_->SetTimings(options_.Timings);
        thread_->Resume();
        adapter_.SetThread(thread_->Loop());
        AutomaticCheckForUpdate();
    } catch (const std::exception& error) {
        report(this, "Error in StartDownload ()");
        // A run that never started would block every later start: it is dropped.
        thread_.reset();
        runLock_.reset();
        rows_.clear();
        plugins_.ClearProjectSettings();
        ErrorLog(
            FailureLine("cannot start the download of " + NodePath(&node), FailureReason(error)));
    }
    Changed(vpRows | vpCommands | vpQueue);
}

// Pause is asked of the thread; state_ changes only when its StateChanged notice arrives.
void TMainController::PauseDownload() {
    if (thread_) thread_->Loop().PostThreadMessage(TMessage(DTM_PAUSE));
    queueTimer_.stop();
    Changed(vpQueue);
}

void TMainController::StopDownload() {
    if (!thread_) return;
    // stopAsked_ keeps Finished from reporting a missing start page for a run the user ended.
    stopAsked_ = true;
    thread_->Loop().PostThreadMessage(TMessage(WM_QUIT));
    if (!shutdown_.Open) OpenShutdownWindow();
}

void TMainController::OpenShutdownWindow() {
    shutdown_ = {true, 0, Msg(msgShutdownInitiated)};
    Changed(vpShutdown);
}

void TMainController::PutInQueue(TProjectNode* node) {
    if (!node) {
        dialogs_.ShowInformation(Msg(msgNoProjectSelected));
        return;
    }
    // -1 appends the node's projects at the end of the queue.
    DropOnQueue(*node, -1);
}

bool TMainController::CanDropOnQueue(const TProjectNode& node) const {
    // Templates and the templates folder itself never go into the queue.
    return !IsTemplate(*tree_, node) && &node != tree_->TopLevelNode(tnTemplates);
}

void TMainController::DropOnQueue(TProjectNode& node, int before) {
    // The running project stays first: the end of its run removes the first entry.
    if (thread_ && before == 0) before = 1;
    // A negative position means the end, passed to Put as SIZE_MAX.
    queue_.Put(*tree_, node, before < 0 ? SIZE_MAX : static_cast<size_t>(before));
    Changed(vpQueue | vpCommands);
    // Dropping onto an idle, unstopped queue starts it, dialling first when a line is needed.
    if (!thread_ && !queue_.Stopped && !queue_.Empty()) ConnectAndStart();
}

void TMainController::ConnectAndStart() {
    // A line that is being dialled starts the queue when it is up (Connected).
    if (dialUp_.Connect()) StartDownload();
    Changed(vpCommands);
}

void TMainController::Dial() {
    dialUp_.Connect();
    Changed(vpCommands);
}

void TMainController::HangUp() {
    dialUp_.HangUp();
    Changed(vpCommands);
}

bool TMainController::CanMoveQueueEntry(int from, int before) const {
    // A negative source is refused; a negative target means the end of the queue.
    return from >= 0 && queue_.CanMove(static_cast<size_t>(from),
                                       before < 0 ? SIZE_MAX : static_cast<size_t>(before));
}

void TMainController::MoveQueueEntry(int from, int before) {
    if (!CanMoveQueueEntry(from, before)) return;
    queue_.Move(static_cast<size_t>(from), before < 0 ? SIZE_MAX : static_cast<size_t>(before));
    Changed(vpQueue | vpCommands);
}

bool TMainController::CanQueueUp(int position) const {
    return position >= 0 && queue_.CanMoveUp(static_cast<size_t>(position));
}

bool TMainController::CanQueueDown(int position) const {
    return position >= 0 && queue_.CanMoveDown(static_cast<size_t>(position));
}

void TMainController::QueueUp(int position) {
    // Up moves before the entry one above; e.g. position 3 goes before 2. Position 1 cannot move,
    // since nothing goes above the first entry.
    if (CanQueueUp(position)) MoveQueueEntry(position, position - 1);
}

void TMainController::QueueDown(int position) {
    // Down moves before the entry two below, as positions count from before the move; e.g.
    // position 2 goes before 4 and ends at 3.
    if (CanQueueDown(position)) MoveQueueEntry(position, position + 2);
}

void TMainController::RemoveFromQueue(const std::vector<int>& positions) {
    // Sorted high to low and made unique, so each removal leaves the lower positions still
    // pointing at the right entries.
    std::vector<int> sorted = positions;
    std::sort(sorted.rbegin(), sorted.rend());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const int position : sorted) {
        if (position < 0 || static_cast<size_t>(position) >= queue_.Count()) continue;
        // The running entry is not removed here: its run is stopped, and Finished removes it when
        // the run has ended.
        if (position == 0 && thread_)
            StopDownload();
        else
            queue_.RemoveAt(static_cast<size_t>(position));
    }
    Changed(vpQueue | vpCommands);
}

void TMainController::SetQueueStopped(bool stopped) {
    queue_.Stopped = stopped;
    Changed(vpQueue | vpCommands);
    if (!stopped && !queue_.Empty() && !thread_) ConnectAndStart();
}

void TMainController::SetClientCount(int count) {
    // Clamped to MinClients to MaxClients; a running thread gets matching rows and is told the new
    // count at once.
    count = std::clamp(count, MinClients, MaxClients);
    window_.NumberOfThreads = count;
    if (thread_) {
        ResizeRows(count);
        thread_->Loop().PostThreadMessage(TMessage(DTM_SET_CLIENTS, 0, count));
    }
    Changed(vpRows | vpCommands);
}

void TMainController::ResizeRows(int count) {
    rows_.resize(static_cast<size_t>(count));
    Changed(vpRows);
}

TClientRow* TMainController::Row(int row) {
    // Rows exist only during a run; a notice for a row outside rows_ changes nothing.
    if (!thread_ || row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<size_t>(row)];
}

std::string TMainController::RowURL(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
    return rows_[static_cast<size_t>(row)].URL;
}

void TMainController::OpenRowURL(int row) {
    const std::string url = RowURL(row);
    if (!url.empty()) OpenURL(url);
}

void TMainController::CancelRow(int row) {
    const std::string url = RowURL(row);
    if (thread_ && !url.empty())
        thread_->Loop().PostThreadMessage(TMessage(DTM_CANCEL_LINK, 1, 0, TPayload::Of(url)));
}

void TMainController::RetryRow(int row) {
    const std::string url = RowURL(row);
    if (thread_ && !url.empty())
        thread_->Loop().PostThreadMessage(TMessage(DTM_RETRY_LINK, 1, 0, TPayload::Of(url)));
}

// ---- other commands ----

void TMainController::EditSettings() {
    TProgramSettings copy = settings_;
    // Edited on a copy, so a cancelled dialog leaves settings_ as they were.
    if (!dialogs_.EditSettings(copy)) return;
    settings_ = copy;
    ConfigureUpdater();
    Changed(vpCommands);
}

void TMainController::EditPasswords() {
    // The run would write its own list over the file when it ends.
    if (thread_ || state_ != dsIdle) {
        dialogs_.ShowError(Msg(msgPasswordsLocked));
        return;
    }
    dialogs_.EditPasswords();
}

void TMainController::SelectNode(TProjectNode* node) {
    selected_ = node;
    // The status panel shows the selected project's URL; otherwise it is cleared, and the counts
    // too unless a run owns them.
    if (node && node->Kind == nkProject && node->Project) {
        panels_[0] = node->Project->URL;
    } else {
        panels_[0].clear();
        if (!thread_) counts_ = {};
    }
    Changed(vpStatus | vpCounts | vpCommands);
}

void TMainController::SaveLogAs() {
    const auto fileName =
        dialogs_.ChooseSaveFile(Msg(msgLogFileFilter), ".log", DataHome().string());
    if (fileName) SaveLog(*fileName);
}

void TMainController::SaveLogToFile() {
    const auto fileName = dialogs_.ChooseSaveFile("Log File (*.log)|*.log|Text File (*.txt)|*.txt",
                                                  "log", DataHome().string());
    if (fileName) SaveLog(*fileName);
}

void TMainController::SaveLog(const std::string& fileName) {
    // Binary mode writes the log's line endings as they are; a write failure is checked after
    // close, which flushes the file.
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file << log_.Text();
    file.close();
    if (!file) {
        dialogs_.ShowError(FailureLine("cannot save the log to " + PathText(fileName),
                                       "the file cannot be written"));
    }
}

void TMainController::OpenURL(const std::string& url) {
    if (!ShellOpen(url)) dialogs_.ShowError(FailureLine("cannot open " + url, ShellOpenFailure));
}

void TMainController::OpenHelp() {
    const std::filesystem::path help = FindBundled("help/index.htm");
    if (!std::filesystem::exists(help)) {
        dialogs_.ShowError(FailureLine("cannot open the help", PathText(help) + " is missing"));
        return;
    }
    OpenURL(help.string());
}

// ---- project tree commands ----

namespace {

// The message of a command the file system refused, for the user.
template <typename Command>
bool Guarded(IDialogs& dialogs, Command command) {
    try {
        // Returns whether the command ran without throwing; callers redraw their parts either way.
        command();
        return true;
    } catch (const std::exception& error) {
        dialogs.ShowError(FailureReason(error));
        return false;
    }
}

} // namespace

TProjectNode* TMainController::NewFolder() {
    // CanNewFolder requires a selection, so selected_ is set when it is dereferenced below.
    if (!CanNewFolder()) return nullptr;
    TProjectNode* created = nullptr;
    Guarded(dialogs_, [&] { created = &app::NewFolder(*tree_, *selected_); });
    Changed(vpTree);
    return created;
}

bool TMainController::RenameNode(TProjectNode& node, const std::string& text) {
    // A node on the path from the running project up to the top is not renamed.
    if (HoldsRunningProject(node)) return false;
    TRenameResult result = TRenameResult::Unchanged;
    const bool done = Guarded(dialogs_, [&] { result = app::RenameNode(*tree_, node, text); });
    // NameExists only warns; the rename then counts as not done.
    if (result == TRenameResult::NameExists) dialogs_.ShowWarning(Msg(msgCaptionExists));
    if (result == TRenameResult::Renamed) {
        // The renamed node is sorted again among its parent's children.
        if (node.Parent) SortChildren(*node.Parent);
        Changed(vpTree | vpQueue);
    }
    return done && result == TRenameResult::Renamed;
}

void TMainController::DeleteSelected() {
    if (!CanDelete()) return;
    TProjectNode& node = *selected_;
    // The sibling to select afterwards: the next one, else the previous one.
    TProjectNode* focus = nullptr;
    const auto& siblings = node.Parent->Children;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() != &node) continue;
        if (i + 1 < siblings.size())
            focus = siblings[i + 1].get();
        else if (i > 0)
            focus = siblings[i - 1].get();
    }
    // Templates go after a plain confirmation; projects and non-empty folders ask whether the
    // downloaded files go too; an empty folder goes without asking.
    bool withFiles = false;
    if (IsTemplate(*tree_, node)) {
        if (!dialogs_.Confirm(Msg(msgDeleteTemplate))) return;
    } else if (node.Kind == nkProject || !node.Children.empty()) {
        const TAnswer answer = dialogs_.AskYesNoCancel(
            Msg(node.Kind == nkProject ? msgDeleteDownloadedFiles : msgDeleteFolderProjects));
        if (answer == TAnswer::Cancel) return;
        withFiles = answer == TAnswer::Yes;
    }
    // Entries of every project below the node are dropped before the nodes are freed, so no queue
    // entry points at a freed node.
    queue_.RemoveNodes(ProjectsBelow(node));
    selected_ = nullptr;
    if (!Guarded(dialogs_,
                 [&] { app::DeleteNode(*tree_, node, withFiles, settings_.DefaultDownloadDir); })) {
        // Part of a folder may be gone: the tree shows what is left.
        focus = nullptr;
    }
    if (!thread_) counts_ = {};
    Changed(vpTree | vpQueue | vpCounts | vpCommands);
    SelectNode(focus);
}

bool TMainController::CanDropNode(const TProjectNode& dragged, const TProjectNode* target) {
    try {
        // A failure while checking is reported and counts as not droppable.
        return !HoldsRunningProject(dragged) && CanDrop(*tree_, dragged, target);
    } catch (const std::exception&) {
        report(this, "Error in ProjectTreeDragOver ()");
        return false;
    }
}

void TMainController::MoveNode(TProjectNode& dragged, TProjectNode& target) {
    if (!CanDropNode(dragged, &target)) return;
    TProjectNode* moved = nullptr;
    Guarded(dialogs_, [&] { moved = &app::MoveNode(*tree_, dragged, target); });
    // moved stays null when the move failed, and the selection is then cleared.
    if (moved && moved->Parent) SortTree(*moved->Parent);
    selected_ = moved;
    Changed(vpTree | vpQueue | vpCommands);
}

void TMainController::ResetSelected() {
    if (!CanReset()) return;
    Guarded(dialogs_, [&] { ResetProjectData(*tree_, *selected_); });
    Changed(vpTree);
}

void TMainController::PropertiesOfSelected() {
    if (!CanProperties()) return;
    TProjectNode& node = *selected_;
    // Nothing is written when the dialog is cancelled.
    if (!dialogs_.EditProjectOptions(*tree_, node, "")) return;
    Guarded(dialogs_, [&] { SaveProjectOptions(*tree_, node); });
    SelectNode(&node);
    Changed(vpTree);
}

void TMainController::OpenSelectedInBrowser() {
    if (!CanOpenInBrowser()) return;
    Guarded(dialogs_, [&] {
        // AddressFor finds a running server or starts one and waits for it to answer, so this call
        // can block while a server starts.
        TLocalViewer viewer;
        const std::string address = viewer.AddressFor(NodePath(selected_));
        if (!ShellOpen(address))
            throw Exception(FailureLine("cannot open " + address, ShellOpenFailure));
    });
}

void TMainController::ActivateNode(TProjectNode* node) {
    if (!node || node->Kind != nkProject) return;
    SelectNode(node);
    // Activating a template opens its properties; any other project goes into the queue when it
    // may.
    if (IsTemplate(*tree_, *node))
        PropertiesOfSelected();
    else if (CanPutInQueue())
        PutInQueue(node);
}

// ---- project creation ----

// Runs a creation on the tree with the selection, and shows the new node selected.
template <typename Making>
TProjectNode* TMainController::Creating(Making make) {
    TCreationContext context{*tree_, dialogs_, settings_, selected_};
    TProjectNode* created = nullptr;
    Guarded(dialogs_, [&] { created = make(context); });
    Changed(vpTree | vpCommands);
    if (created) SelectNode(created);
    return created;
}

TProjectNode* TMainController::NewProject(const std::string& url) {
    return Creating([&](TCreationContext& context) { return app::NewProject(context, url); });
}

TProjectNode* TMainController::NewTemplate() {
    return Creating([](TCreationContext& context) { return app::NewTemplate(context); });
}

TProjectNode* TMainController::NewProjectFromTemplate(const std::string& boxText) {
    const auto url = AskForURL(dialogs_, boxText);
    if (!url) return nullptr;
    return Creating(
        [&](TCreationContext& context) { return CreateFromTemplate(context, "", *url, ""); });
}

void TMainController::UrlEntered(const std::string& text) {
    if (!text.empty()) {
        // A URL that a project already has asks whether to queue that project instead of making
        // another.
        if (TProjectNode* existing = ProjectWithURL(*tree_, text)) {
            if (!dialogs_.Confirm(Msg(msgUrlExistsStartProject))) return;
            SelectNode(existing);
            PutInQueue(existing);
            return;
        }
    }
    // A project made from the URL box is wanted now: it goes into the queue at once.
    if (TProjectNode* made = NewProjectFromTemplate(text)) PutInQueue(made);
}

bool TMainController::ReactsToClipboard(const std::string& text) const {
    // clipboardBusy_ is set while this window copies a URL itself, so its own copy makes no
    // project; only clipboard types 1 and 2 react.
    return !clipboardBusy_ && settings_.ClipboardEnabled && IsClipboardURL(text) &&
           (settings_.ClipboardType == 1 || settings_.ClipboardType == 2);
}

void TMainController::ClipboardChanged(const std::string& text) {
    if (!ReactsToClipboard(text)) return;
    try {
        // Type 1 makes a project from the template, type 2 a new project with its own options.
        if (settings_.ClipboardType == 1)
            Creating([&](TCreationContext& context) {
                return CreateFromTemplate(context, "", text, "");
            });
        else if (settings_.ClipboardType == 2)
            NewProject(text);
    } catch (const std::exception&) {
        // A copy elsewhere in the system never interrupts the user with a message.
    }
}

// ---- bookmarks ----

// Start-up imports quietly: the status panel then belongs to the loading of the tree.
void TMainController::ImportBookmarks(TBookmarkEntry& menu, std::optional<TMessageIndex> status,
                                      std::string_view failureText,
                                      const std::function<TBookmarkEntry()>& import) {
    // The menu is reset first, so a failed import leaves an empty folder rather than the old
    // entries.
    menu = BookmarkFolder();
    if (status) ShowBusy(Msg(*status), 0);
    try {
        menu = import();
    } catch (const std::exception& error) {
        report(this, FailureLine(failureText, "", FailureReason(error)));
    }
    if (status) EndBusy();
}

void TMainController::UpdateBookmarks() {
    ImportBookmarks(bookmarks_, msgImportNetscapeBookmarks, "Error in UpdateBookMarks ()",
                    [this] { return ImportNetscapeBookmarks(NetscapeBookmarkFile(settings_)); });
}

void TMainController::UpdateFavorites() {
    ImportBookmarks(favorites_, msgImportIEFavorites, "Error in UpdateBookMarks ()",
                    [this] { return ImportFavorites(FavoritesDirectory(settings_)); });
}

void TMainController::BookmarkChosen(const std::string& caption, const std::string& url) {
    // A bookmark whose URL already belongs to a project opens that project's copy instead of
    // creating another.
    if (TProjectNode* existing = ProjectWithURL(*tree_, url)) {
        if (!dialogs_.Confirm(Msg(msgUrlExistsOpenInBrowser))) return;
        SelectNode(existing);
        OpenSelectedInBrowser();
        return;
    }
    Creating(
        [&](TCreationContext& context) { return CreateFromTemplate(context, caption, url, ""); });
}

bool TMainController::HoldsRunningProject(const TProjectNode& node) const {
    if (!thread_ || queue_.Empty()) return false;
    // Walks from the running project up through its parents, so any folder that contains it also
    // counts.
    for (const TProjectNode* at = queue_.Entries().front().Node; at; at = at->Parent) {
        if (at == &node) return true;
    }
    return false;
}

// ---- enabling ----

bool TMainController::CanNewFolder() const {
    if (!selected_) return false;
    // At top level only the projects folder takes new folders; below, folders take them and
    // projects do unless they sit directly under quick projects or templates.
    if (IsTopLevel(*selected_)) return selected_ == tree_->TopLevelNode(tnProjects);
    if (selected_->Kind == nkFolder) return true;
    const TProjectNode* parent = selected_->Parent;
    return parent != tree_->TopLevelNode(tnQuickProjects) &&
           parent != tree_->TopLevelNode(tnTemplates);
}

bool TMainController::CanRename() const {
    return selected_ && !IsTopLevel(*selected_) && !HoldsRunningProject(*selected_);
}

bool TMainController::CanDelete() const {
    return CanRename();
}

bool TMainController::CanReset() const {
    return selected_ && selected_->Kind == nkProject && !HoldsRunningProject(*selected_);
}

bool TMainController::CanOpenInBrowser() const {
    return selected_ && selected_->Kind == nkProject && !IsTemplate(*tree_, *selected_);
}

bool TMainController::CanPutInQueue() const {
    if (!selected_) return false;
    if (selected_->Kind == nkProject) return !IsTemplate(*tree_, *selected_);
    if (IsTopLevel(*selected_)) return selected_ != tree_->TopLevelNode(tnTemplates);
    // A folder can be queued only when it has children; Put then enters its direct projects.
    return !selected_->Children.empty();
}

bool TMainController::CanStart() const {
    switch (state_) {
    case dsIdle: {
        if (!queue_.Empty()) return true;
        // Templates are never downloaded.
        return selected_ && !IsBelow(*tree_, *selected_, tnTemplates);
    }
    case dsPaused:
    case dsShuttingDown:
        return true;
    default:
        return false;
    }
}

bool TMainController::CanPause() const {
    return state_ == dsRunning || state_ == dsInitializing;
}

bool TMainController::CanStop() const {
    return state_ != dsIdle;
}

int TMainController::Progress() const {
    // While something is busy its percent is shown instead of the run's progress.
    return busyPercent_ ? *busyPercent_ : ProgressPercent(counts_);
}

uint32_t TMainController::TakeChanges() {
    return std::exchange(changes_, 0);
}

void TMainController::Changed(uint32_t parts) {
    // OnChange fires only on the first change after TakeChanges, so the view is asked once and
    // then takes all gathered bits together.
    const bool first = changes_ == 0;
    changes_ |= parts;
    if (first && OnChange) OnChange();
}

// ---- the download thread's notices ----

void TMainController::StateChanged(TDownloadState state) {
    // The run frees its links once this returns: what still waits is shown now.
    if (state == dsShuttingDown && state_ != dsShuttingDown) DrainStructure();
    state_ = state;
    Changed(vpCommands);
}

void TMainController::Status(const std::string& text) {
    panels_[0] = text;
    Changed(vpStatus);
}

void TMainController::Log(const std::string& text) {
    log_.Add(text);
    Changed(vpLog);
}

void TMainController::ErrorLog(const std::string& text) {
    log_.AddHighlighted(text);
    Changed(vpLog);
}

void TMainController::ClientStatus(int row, const std::string& text) {
    // A notice for a row outside rows_ or with no run changes nothing but still asks for the rows
    // to be redrawn.
    if (TClientRow* target = Row(row)) target->Status = text;
    Changed(vpRows);
}

void TMainController::ClientURL(int row, const std::string& url) {
    if (TClientRow* target = Row(row)) target->URL = url;
    Changed(vpRows);
}

void TMainController::ClientSize(int row, int64_t size) {
    if (TClientRow* target = Row(row)) target->SizeText = ClientSizeText(size);
    Changed(vpRows);
}

void TMainController::ClientProgress(int row, int percent) {
    if (TClientRow* target = Row(row)) target->Percent = std::clamp(percent, 0, 100);
    Changed(vpRows);
}

void TMainController::Counts(const TDownloadCounts& counts) {
    counts_ = counts;
    Changed(vpCounts);
}

void TMainController::Bytes(int64_t bytes) {
    // The byte count belongs to the running entry, which is always the first.
    if (queue_.Empty()) return;
    queue_.First().SizeText = BytesText(bytes);
    Changed(vpQueue);
}

void TMainController::Rate(uint32_t bytesPerSecond) {
    panels_[1] = RateText(bytesPerSecond);
    Changed(vpStatus);
}

void TMainController::ShutdownBegin() {
    if (!shutdown_.Open) OpenShutdownWindow();
}

void TMainController::ShutdownProgress(int percent, const std::string& text) {
    // Progress with no open shutdown window is dropped, so a late notice does not reopen it.
    if (!shutdown_.Open) return;
    shutdown_.Percent = std::clamp(percent, 0, 100);
    shutdown_.Text = text;
    Changed(vpShutdown);
}

void TMainController::Finished() {
    // The shutdown window closes first; WaitFor then waits for the thread itself to end before it
    // is freed.
    shutdown_ = {};
    if (thread_) {
        thread_->WaitFor();
        // A run that ended by itself without its first page did not do what was asked.
        const bool startMissing = !stopAsked_ && !thread_->Failed() && !thread_->LocalFault() &&
                                  !thread_->StartArrived() && !queue_.Empty() &&
                                  queue_.First().Node->Project;
        if (startMissing)
            ErrorLog(FailureLine("the start address " + queue_.First().Node->Project->URL +
                                     " did not arrive",
                                 thread_->StartFailure()));
        thread_.reset();
    }
    queueTimer_.stop();
    rows_.clear();
    panels_[1].clear();
    panels_[2].clear();
    counts_ = {};
    plugins_.ClearProjectSettings();
    // The first entry is the run that just ended; its lock is released only after its options are
    // saved.
    if (!queue_.Empty()) {
        // What the run learnt (its start, duration, size) belongs in the options file.
        TProjectNode& node = *queue_.First().Node;
        if (node.Project) {
            try {
                SaveProjectOptions(*tree_, node);
            } catch (const std::exception& error) {
                ErrorLog(FailureReason(error));
            }
        }
        runLock_.reset();
        queue_.RemoveFirst();
    }
    Changed(vpShutdown | vpRows | vpStatus | vpCounts | vpQueue | vpCommands | vpTree);
    // An empty or stopped queue ends here; otherwise the next entry starts at once and the icon
    // animation resumes.
    if (queue_.Empty() || queue_.Stopped) {
        structureTimer_.stop();
        // A line that is hung up takes no update check; one that stays up does.
        const bool hungUp = dialUp_.QueueDone();
        Changed(vpCommands);
        if (!hungUp) UpdatesAfterQueue();
        return;
    }
    StartFirstEntry();
    queueTimer_.start();
}

bool TMainController::AskCredentials(TAuthorizationRecord& request) {
    try {
        // A dialog that throws counts as refused credentials.
        return dialogs_.AskCredentials(request);
    } catch (const std::exception&) {
        report(this, "Error in ShowAuthForm() ");
        return false;
    }
}

// ---- file selection ----

bool TMainController::SelectStructure(TDownloadProject& project) {
    try {
        TStructureSelection selection(project);
        if (!dialogs_.SelectStructure(selection)) return false;
        // Apply writes the choice back into the project, and only when the dialog was accepted.
        selection.Apply();
        return true;
    } catch (const std::exception& error) {
        ErrorLog(
            FailureLine("the files of " + project.URL + " cannot be chosen", FailureReason(error)));
        return false;
    }
}

void TMainController::ShowStructureOfSelected() {
    if (!CanShowStructure() || !selected_->Project) return;
    TProjectNode& node = *selected_;
    TDownloadProject& project = *node.Project;
    // The link data sits beside the options file, with ".dat" where the options file has ".prj".
    const std::string dataFile = tree_->DiskBase(&node) + ".dat";
    const bool loaded = Guarded(dialogs_, [&] {
        project.Links.Clear();
        if (LinkDataExists(dataFile)) project.Links.LoadFromFile(dataFile);
    });
    // Unread data is never written back over the file.
    if (!loaded) {
        project.Links.Clear();
        return;
    }
    Guarded(dialogs_, [&] {
        TStructureSelection selection(project);
        if (dialogs_.SelectStructure(selection)) selection.Apply();
    });
    Guarded(dialogs_, [&] {
        // An empty link list is not saved, so a project without data gets no data file.
        if (project.Links.Count() > 0) {
            MakePrivateDirectories(ExtractFilePath(dataFile));
            project.Links.SaveToFile(dataFile, {}, TDownloadLinks::CurrentVersion);
        }
    });
    // The links are cleared after saving, leaving the project without link data as it was before
    // loading.
    project.Links.Clear();
}

void TMainController::ShowInformationOfSelected() {
    if (!CanShowInformation() || !selected_->Project) return;
    TProjectNode& node = *selected_;
    // Saved only when the dialog reports a change and the project is not running; a running
    // project's options are written by Finished.
    if (!dialogs_.ShowStatistics(*node.Project) || HoldsRunningProject(node)) return;
    Guarded(dialogs_, [&] { SaveProjectOptions(*tree_, node); });
}

void TMainController::SelectLinks(TLinkChoice& choice) {
    try {
        std::vector<TLinkRow> rows = LinkRowsOf(choice);
        // A page without links opens no dialog and keeps its rows as they are.
        if (rows.empty()) return;
        if (dialogs_.SelectLinks(LinksTitle(choice), rows)) {
            ApplyLinkRows(choice, rows);
            return;
        }
    } catch (const std::exception& error) {
        ErrorLog(FailureLine("the links of " + URLForDisplay(choice.PageURL) + " cannot be chosen",
                             FailureReason(error)));
    }
    // Cancelled or failed: the thread touches none of the page's links.
    choice.Rows.clear();
}

// ---- scheduler link ----

namespace {

bool InSubtree(const TProjectNode& node, const TProjectNode* wanted) {
    // Compares addresses only and never dereferences wanted, so a pointer to a freed node can be
    // tested.
    if (&node == wanted) return true;
    for (const auto& child : node.Children)
        if (InSubtree(*child, wanted)) return true;
    return false;
}

} // namespace

void TMainController::StartSchedulerLink() {
    schedulerLink_ = std::make_unique<TLinkServer>(
        [this](const TLinkMessage& request) { return AnswerScheduler(request); },
        [this](const std::string& text) { ErrorLog(text); });
    if (const auto problem = schedulerLink_->Listen(MainSocketPath())) {
        // The program works without its scheduler; the reason goes to the diagnostic log.
        report(this, "The scheduler link is not available: " + *problem);
        schedulerLink_.reset();
    }
}

bool TMainController::QueueByPath(const std::string& treePath) {
    TProjectNode* node = FindNode(*tree_, treePath);
    if (!node) {
        // Said after the answer has gone, so the scheduler does not wait on the box.
        QTimer::singleShot(0, &queueTimer_, [this, treePath] {
            dialogs_.ShowError(Msg(msgQueueingFailed, treePath));
        });
        return false;
    }
    SelectNode(node);
    PutInQueue(node);
    return true;
}

uint64_t TMainController::NodeToken(TProjectNode* node) {
    // A linear search gives each node one token; tokens count up from nextNodeToken_ and are never
    // handed out twice.
    for (const auto& [token, known] : nodeTokens_)
        if (known == node) return token;
    const uint64_t token = nextNodeToken_++;
    nodeTokens_[token] = node;
    return token;
}

TProjectNode* TMainController::TokenNode(uint64_t token) {
    const auto found = nodeTokens_.find(token);
    if (found == nodeTokens_.end()) return nullptr;
    // A token is valid only while its node is still somewhere in the tree; otherwise the entry is
    // forgotten and null returned.
    for (const auto& top : tree_->TopLevel())
        if (InSubtree(*top, found->second)) return found->second;
    nodeTokens_.erase(found); // the node is gone
    return nullptr;
}

TLinkMessage TMainController::AnswerScheduler(const TLinkMessage& request) {
    switch (request.Command) {
    // QueueTask is answered with RequestTask carrying the same argument.
    case TLinkCommand::QueueTask:
        return {TLinkCommand::RequestTask, request.Argument};
    case TLinkCommand::RequestProject: {
        // RequestProject gives the scheduler the tree path of the node behind a token that
        // NodeToken handed out.
        const TProjectNode* node = TokenNode(*LinkNumber(request.Argument));
        if (!node) return {TLinkCommand::Error, "no project has the token " + request.Argument};
        return {TLinkCommand::CopyData, NodePath(node)};
    }
    // CopyData carries a tree path to queue; an empty one is accepted and queues nothing.
    case TLinkCommand::CopyData:
        if (request.Argument.empty()) return {TLinkCommand::Ok, "nothing to queue"};
        if (!QueueByPath(request.Argument))
            return {TLinkCommand::Error, Msg(msgQueueingFailed, request.Argument)};
        return {TLinkCommand::Ok, "queued " + request.Argument};
    default:
        break;
    }
    // Any other command is logged and refused with the line it came as.
    const std::string why = "the program does not take \"" + LinkLine(request) + "\"";
    ErrorLog("Scheduler link: " + why);
    return {TLinkCommand::Error, why};
}

bool TMainController::CanSchedule() const {
    return selected_ && selected_->Kind == nkProject && !IsTemplate(*tree_, *selected_);
}

void TMainController::ScheduleSelected() {
    if (!CanSchedule()) return;
    TProjectNode* node = selected_;
    const std::filesystem::path socket = SchedulerSocketPath();
    // The scheduler is started only when nothing listens at its socket, and then waited for up to
    // SchedulerWaitMs.
    if (!LinkListening(socket)) {
        const std::string program =
            !options_.SchedulerProgram.empty()
                ? options_.SchedulerProgram
                : (QCoreApplication::applicationDirPath() + "/httpglimar-scheduler").toStdString();
        if (!QProcess::startDetached(QString::fromStdString(program), {"run"})) {
            dialogs_.ShowError(FailureLine("The scheduler " + program + " cannot be started",
                                           "the program is missing or cannot be run"));
            return;
        }
        // The program's own link is served meanwhile: the scheduler may hand entries over
        // as it starts.
        QElapsedTimer clock;
        clock.start();
        while (!LinkListening(socket)) {
            if (clock.elapsed() > options_.SchedulerWaitMs) {
                dialogs_.ShowError(
                    FailureLine("The scheduler " + program + " did not come",
                                "it was started but did not open " + PathText(socket) + " within " +
                                    std::to_string(options_.SchedulerWaitMs / 1000) + " seconds"));
                return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    }
    // Sent without waiting: the scheduler asks for the node's path over this program's link
    // once it has answered.
    const std::string line =
        LinkLine({TLinkCommand::ScheduleProject, std::to_string(NodeToken(node))}) + "\n";
    // One request at a time: a new schedule replaces, and so frees, the previous socket object.
    scheduleRequest_ = std::make_unique<QLocalSocket>();
    QLocalSocket* request = scheduleRequest_.get();
    // Shared by the handlers so pieces of the answer gather until a newline ends the line.
    auto received = std::make_shared<QByteArray>();
    const auto failed = [this, socket](const std::string& why) {
        dialogs_.ShowError(FailureLine(
            "The project could not be handed to the scheduler at " + PathText(socket), why));
    };
    QObject::connect(request, &QLocalSocket::connected, request,
                     [request, line] { request->write(QByteArray::fromStdString(line)); });
    QObject::connect(request, &QLocalSocket::readyRead, request, [this, request, received, failed] {
        received->append(request->readAll());
        const qsizetype end = received->indexOf('\n');
        if (end < 0) return;
        const TLinkParse answer = ParseLinkLine(std::string_view(received->data(), end));
        // All of the socket's signal connections are removed first, so the abort raises nothing
        // into the error handler below.
        request->disconnect();
        request->abort();
        if (!answer.Message)
            failed("its answer is wrong: " + answer.Error);
        else if (answer.Message->Command == TLinkCommand::Error)
            failed(answer.Message->Argument);
        // The socket is freed from a later event, not inside its own signal handler.
        QTimer::singleShot(0, &queueTimer_, [this] { scheduleRequest_.reset(); });
    });
    QObject::connect(request, &QLocalSocket::errorOccurred, request,
                     [this, request, failed](QLocalSocket::LocalSocketError error) {
                         const std::string why = LinkFailureReason(error);
                         request->disconnect();
                         failed(why);
                         QTimer::singleShot(0, &queueTimer_, [this] { scheduleRequest_.reset(); });
                     });
    request->connectToServer(QString::fromStdString(socket.string()));
}

// ---- structure ----

void TMainController::StructureTick() {
    // structureBusy_ keeps at most one step queued at a time.
    if (structureBusy_) return;
    structureBusy_ = true;
    QTimer::singleShot(0, &structureTimer_, [this] { StructureSyncStep(); });
}

void TMainController::StructureSyncStep() {
    structureBusy_ = false;
    // Only a running run without the shutdown window is synced; at shutdown DrainStructure takes
    // what is left.
    if (state_ != dsRunning || shutdown_.Open) return;
    try {
        // A step ends at its count or its time, whichever comes first; a slow machine
        // takes fewer links per step rather than freezing the window.
        QElapsedTimer clock;
        clock.start();
        size_t taken = 0;
        TStructureSync step;
        // Slices of StructureSlice links repeat until nothing waits, StructureBatch links have
        // been taken or StructureStepMs has passed.
        do {
            step = structure_.Sync(structureList_, StructureSlice);
            taken += step.Taken;
        } while (step.Waiting > 0 && taken < StructureBatch && clock.elapsed() < StructureStepMs);
        if (taken > 0) Changed(vpStructure);
        // Links still waiting queue another step at once instead of waiting for the next timer
        // tick.
        if (step.Waiting > 0) StructureTick();
    } catch (const std::exception& error) {
        ErrorLog("Error while synchronizing Structure: " + FailureReason(error));
    }
}

void TMainController::DrainStructure() {
    try {
        // Takes everything left in full batches until a sync takes nothing.
        while (structure_.Sync(structureList_, StructureBatch).Taken > 0) {
        }
    } catch (const std::exception& error) {
        ErrorLog("Error while synchronizing Structure: " + FailureReason(error));
    }
    // The model then drops its references to the run's links, which the run frees once
    // StateChanged returns.
    structure_.ForgetLinks();
    Changed(vpStructure);
}

void TMainController::StructureClear() {
    structure_.Clear();
    Changed(vpStructure);
}

std::string TMainController::StructureURL(const TStructureNode& node) {
    return "http:/" + TStructureModel::TreePath(node);
}

void TMainController::StructureCopyURL(const TStructureNode* node) {
    if (!node || !OnCopyText) return;
    // Our own copy is no address the user wants a project for.
    clipboardBusy_ = true;
    OnCopyText(StructureURL(*node));
    clipboardBusy_ = false;
}

void TMainController::StructureShowURLInBrowser(const TStructureNode* node) {
    if (!node) return;
    const std::string url = StructureURL(*node);
    if (!ShellOpen(url)) ErrorLog(FailureLine("cannot open " + url, ShellOpenFailure));
}

void TMainController::StructureShowAfterDownload(const TStructureNode* node) {
    // Folders and servers have no link; after the run nothing is downloaded any more.
    if (!node || !node->Link || !thread_) return;
    // The link's pointer travels as the message's integer parameter.
    thread_->Loop().PostThreadMessage(
        TMessage(DTM_OPEN_AFTER_DOWNLOAD, 0, reinterpret_cast<intptr_t>(node->Link)));
}

} // namespace glimar::app
