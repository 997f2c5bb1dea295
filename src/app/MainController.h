#pragma once
// The logic of the main window, without widgets: start-up and closing, the download
// commands, the run's notices turned into what the window shows, the queue hand-over, the
// language switch and the settings. The download thread's messages arrive on the GUI thread
// through the message pump, in their order; every question goes through IDialogs. A view
// shows the state here and forwards commands; it learns what to redraw from TakeChanges.
#include "app/BookmarkImport.h"
#include "app/DialUpController.h"
#include "app/Dialogs.h"
#include "app/DownloadLog.h"
#include "app/DownloadQueue.h"
#include "app/ProgUpdater.h"
#include "app/QtMessagePump.h"
#include "app/SchedulerLink.h"
#include "app/StructureModel.h"
#include "engine/DownloadThread.h"
#include "plugins/PluginSystem.h"
#include "project/ProjectLock.h"
#include "project/ProjectManagement.h"
#include "services/LangLoader.h"
#include "services/MessageTable.h"
#include "services/ProgramSettings.h"

#include <QLocalSocket>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glimar::app {

struct TControllerOptions {
    bool Docking = false;     // "/docking" or "--docking" on the command line
    TDownloadTimings Timings; // tests shorten the engine's waits
    // The scheduler started by "Schedule" when none runs; empty: the one beside the program.
    std::string SchedulerProgram;
    int SchedulerWaitMs = 15000;
    // The system's dial-up networking, made when a dial-up connection first needs it.
    std::function<std::unique_ptr<IDialUpNetworking>(TPostToOwner)> DialUpNetworking =
        MakeDialUpNetworking;
    bool AfterUpdate = false; // "afterupdate" as the first argument: the updater ran
    // The updater started to install an update; empty: "httpglimar-updater" beside the
    // program.
    std::string UpdaterProgram;
};

// One client of the running download, as its row shows it.
struct TClientRow {
    std::string Status;
    std::string URL;
    std::string SizeText;
    int Percent = 0;
};

// The shutdown window ("Closing Download") while a run ends.
struct TShutdownView {
    bool Open = false;
    int Percent = 0;
    std::string Text;
};

// What a view must redraw; TakeChanges hands the collected parts over once.
enum TViewPart : uint32_t {
    vpCommands = 1 << 0, // the state and the enabling of the commands and the slider
    vpRows = 1 << 1,
    vpLog = 1 << 2,
    vpCounts = 1 << 3,
    vpStatus = 1 << 4,
    vpQueue = 1 << 5,
    vpTree = 1 << 6,
    vpShutdown = 1 << 7,
    vpTexts = 1 << 8,      // the language changed: captions, menus, column titles
    vpStructure = 1 << 16, // the structure view's changed nodes, its bar and its commands
};

class TMainController : public IMainWindow {
public:
    static constexpr int MinClients = 1;
    static constexpr int MaxClients = 32;

    TMainController(IDialogs& dialogs, TControllerOptions options = {});
    ~TMainController() override;
    TMainController(const TMainController&) = delete;
    TMainController& operator=(const TMainController&) = delete;

    // ---- start-up and closing ----
    // The window's creation: the language from the settings file, which also loads the
    // project tree. A data home that cannot be written is said at once.
    void Create();
    // The second stage, once, after the window is first shown: the settings, the language
    // list, the plug-ins.
    void DeferredInit();
    bool Started() const { return started_; }
    // The closing sequence; false when the user keeps a running download (nothing saved).
    bool CloseQuery();
    // Toolkit state written while closing: the docking layout and window placement into
    // the settings file (before it is written), then the column headers ("settings.cfg").
    std::function<void(TIniFile& ini)> OnSaveLayout;
    std::function<void()> OnSaveColumns;

    // ---- download commands ----
    void StartDownload();
    void PauseDownload();
    void StopDownload();
    // Queues the node (a project, or a folder's direct projects) and starts the queue when
    // idle and not stopped; without a node says "Es wurde noch kein Projekt ausgewählt!".
    void PutInQueue(TProjectNode* node);
    void SetQueueStopped(bool stopped);

    // ---- queue ----
    // A node dragged from the tree onto the queue: templates stay out.
    bool CanDropOnQueue(const TProjectNode& node) const;
    // Enters the node before the entry at that position (-1 or past the end: appended) and
    // starts the queue when idle and not stopped.
    void DropOnQueue(TProjectNode& node, int before);
    bool CanMoveQueueEntry(int from, int before) const;
    void MoveQueueEntry(int from, int before);
    bool CanQueueUp(int position) const;
    bool CanQueueDown(int position) const;
    void QueueUp(int position);
    void QueueDown(int position);
    // Removes the entries at these positions; the running first entry is stopped instead,
    // and its run's end removes it.
    void RemoveFromQueue(const std::vector<int>& positions);
    // The client slider (1 to 32): during a run, rows follow and the thread is told.
    void SetClientCount(int count);
    // The row commands; rows that no longer exist are ignored.
    std::string RowURL(int row) const;
    void OpenRowURL(int row);
    void CancelRow(int row);
    void RetryRow(int row);

    // ---- other commands ----
    void EditSettings();
    void EditPasswords();
    // Refused (false) while a download thread exists.
    bool SwitchLanguage(const std::string& name);
    void SelectNode(TProjectNode* node);
    void SetAutoCheckForUpdates(bool on) { window_.AutoCheckForUpdates = on; }
    void SetDockingEnabled(bool on) { window_.EnableDocking = on; }
    // "Save As ..." and the log menu's save: ask for a file and write every line.
    void SaveLogAs();
    void SaveLogToFile();
    void SaveLog(const std::string& fileName);
    // A URL clicked in the log, and every help request ("help/index.htm").
    void OpenURL(const std::string& url);
    void OpenHelp();
    void ShowAbout() { dialogs_.ShowAbout(); }
    // The dial-up menu: connect, hang up and its two check marks (not stored).
    const TDialUpController& DialUp() const { return dialUp_; }
    void Dial();
    void HangUp();
    void SetHangUpWhenDone(bool on) { dialUp_.HangUpWhenDone = on; }
    void SetRedialWhenDropped(bool on) { dialUp_.RedialWhenDropped = on; }

    // ---- project tree commands ----
    // A new folder for the selected node; the view starts editing its caption.
    TProjectNode* NewFolder();
    // An edited caption: false when refused (the name exists, or the files cannot move).
    bool RenameNode(TProjectNode& node, const std::string& text);
    // Asks what the Delete command asks and deletes the selected node; the node to select
    // afterwards becomes the selection.
    void DeleteSelected();
    bool CanDropNode(const TProjectNode& dragged, const TProjectNode* target);
    void MoveNode(TProjectNode& dragged, TProjectNode& target);
    void ResetSelected();
    // The options dialog for the selected project; OK saves the project.
    void PropertiesOfSelected();
    // The selected project's copy in the browser, through the local web server.
    void OpenSelectedInBrowser();
    // A double click (or Enter): a template's options, a project queued, a folder nothing.
    void ActivateNode(TProjectNode* node);

    // ---- project creation ----
    // A new project for the selected node, with the options dialog; without a URL the view
    // starts editing its caption.
    TProjectNode* NewProject(const std::string& url = {});
    // A new template, with the options dialog; the view starts editing its caption.
    TProjectNode* NewTemplate();
    // A project from a template for the URL box's text (asked for when empty).
    TProjectNode* NewProjectFromTemplate(const std::string& boxText);
    // Enter in the URL box: an address a project has already is queued when the user
    // agrees; any other makes a project from a template and queues it.
    void UrlEntered(const std::string& text);
    // True when a change of the clipboard to this text makes a project: it is an http
    // address, monitoring is on, a reaction is chosen, and the program did not write it.
    bool ReactsToClipboard(const std::string& text) const;
    // Every change of the system clipboard, with its text.
    void ClipboardChanged(const std::string& text);
    // Set while the program itself writes to the clipboard, so that change is not taken
    // for the user's.
    void SetClipboardBusy(bool busy) { clipboardBusy_ = busy; }
    bool ClipboardBusy() const { return clipboardBusy_; }
    void SetMonitorClipboard(bool on) {
        settings_.ClipboardEnabled = on;
        Changed(vpCommands);
    }

    // ---- bookmarks ----
    // Reads the bookmark file the settings name (Bookmarks) or the Favorites folder
    // (Favorites) into its menu anew; what cannot be read leaves the menu empty or short,
    // with a line in the diagnostic log.
    void UpdateBookmarks();
    void UpdateFavorites();
    const TBookmarkEntry& Bookmarks() const { return bookmarks_; }
    const TBookmarkEntry& Favorites() const { return favorites_; }
    // A bookmark chosen from a menu: a project that has its URL is opened in the browser
    // when the user agrees; otherwise a project named after the caption is made from a
    // template.
    void BookmarkChosen(const std::string& caption, const std::string& url);

    // ---- enabling ----
    bool CanNewProject() const { return CanNewFolder(); }
    bool CanNewFolder() const;
    bool CanRename() const;
    bool CanDelete() const;
    bool CanReset() const;
    bool CanProperties() const { return CanReset(); }
    bool CanOpenInBrowser() const;
    bool CanPutInQueue() const;
    // ---- file selection and statistics ----
    bool CanShowInformation() const { return CanOpenInBrowser(); }
    // The statistics dialog of the selected project; a reset is saved at once unless the
    // project runs (its run saves it at the end).
    void ShowInformationOfSelected();
    // Not for the running project, whose links the run changes while the dialog would read.
    bool CanShowStructure() const { return CanOpenInBrowser() && !HoldsRunningProject(*selected_); }
    // The structure dialog of the selected project: its link data is read for the dialog
    // and written back afterwards, and the links leave memory again.
    void ShowStructureOfSelected();
    // The running project (the first entry while a thread exists) is in the node's subtree:
    // its files and its node stay where they are until the run has ended.
    bool HoldsRunningProject(const TProjectNode& node) const;
    bool CanStart() const;
    bool CanPause() const;
    bool CanStop() const;
    bool CanSwitchLanguage() const { return !thread_; }
    // The number of clients is not changed while a run starts or pauses.
    bool SliderEnabled() const { return state_ != dsPaused && state_ != dsInitializing; }
    bool Running() const { return thread_ != nullptr; }

    // ---- what the window shows ----
    TDownloadState State() const { return state_; }
    int ClientCount() const { return window_.NumberOfThreads; }
    const std::vector<TClientRow>& Rows() const { return rows_; }
    const TDownloadCounts& Counts() const { return counts_; }
    int Progress() const; // both progress bars
    const std::array<std::string, 3>& StatusPanels() const { return panels_; }
    TDownloadLog& Log() { return log_; }
    const TDownloadQueue& Queue() const { return queue_; }
    bool QueueAnimating() const { return queueTimer_.isActive(); }
    TProjectTree& Tree() { return *tree_; }
    TProjectNode* SelectedNode() const { return selected_; }
    // The caption of a tree node: top-level nodes follow the language.
    std::string NodeCaption(const TProjectNode& node) const;
    const TShutdownView& Shutdown() const { return shutdown_; }
    const std::vector<std::string>& LanguageNames() const { return languages_.Names(); }
    const TLanguage* Language() const { return languages_.Current(); }
    const TProgramSettings& Settings() const { return settings_; }
    const TWindowSettings& WindowSettings() const { return window_; }
    const TControllerOptions& Options() const { return options_; }
    TPluginSystem& Plugins() { return plugins_; }

    // Called once when something needs redrawing after a TakeChanges; the view batches.
    std::function<void()> OnChange;
    uint32_t TakeChanges();
    // Loading and saving the tree keep this thread busy a while: their status text and
    // percentage are drawn at once, without waiting for the event loop.
    std::function<void()> OnBusy;

    // ---- scheduler link ----
    // Queues the node at a tree path as "In Warteschlange stellen" does, selecting it first;
    // a path that names no node is said with entry 34 and queues nothing.
    bool QueueByPath(const std::string& treePath);
    // A token for the node that the scheduler hands back later; it means something only
    // while this program runs, and only while the node exists.
    uint64_t NodeToken(TProjectNode* node);
    TProjectNode* TokenNode(uint64_t token);
    // The answer to one request that came over the scheduler link.
    TLinkMessage AnswerScheduler(const TLinkMessage& request);
    bool SchedulerLinkListening() const { return schedulerLink_ && schedulerLink_->Listening(); }
    // "Schedule": a selected project that is not a template.
    bool CanSchedule() const;
    // Hands the selected project to the scheduler, starting it first when it does not run
    // and waiting a bounded time for it; a scheduler that does not come is said.
    void ScheduleSelected();

    // ---- the download thread's notices (IMainWindow) ----
    void StateChanged(TDownloadState state) override;
    void Status(const std::string& text) override;
    void Log(const std::string& text) override;
    void ErrorLog(const std::string& text) override;
    void ClientStatus(int row, const std::string& text) override;
    void ClientURL(int row, const std::string& url) override;
    void ClientSize(int row, int64_t size) override;
    void ClientProgress(int row, int percent) override;
    void Counts(const TDownloadCounts& counts) override;
    void Bytes(int64_t bytes) override;
    void Rate(uint32_t bytesPerSecond) override;
    void ShutdownBegin() override;
    void ShutdownProgress(int percent, const std::string& text) override;
    void Finished() override;
    bool AskCredentials(TAuthorizationRecord& request) override;
    bool SelectStructure(TDownloadProject& project) override;
    void SelectLinks(TLinkChoice& choice) override;

    // ---- structure ----
    // Links taken from the run's list per sync step; the rest wait for the next step, so
    // the window keeps answering while a large site streams in.
    static constexpr size_t StructureBatch = 400;
    static constexpr size_t StructureSlice = 50; // links between looks at the clock
    static constexpr qint64 StructureStepMs = 20;
    TStructureModel& Structure() { return structure_; }
    const TStructureModel& Structure() const { return structure_; }
    // One sync step; while links wait, the next step follows once pending events have run.
    void StructureSyncStep();
    bool StructureSyncBusy() const { return structureBusy_; }
    bool CanStructureClear() const { return !structure_.Empty(); }
    void StructureClear();
    // Copy, show in browser and show after download need a node.
    bool CanStructureNodeCommand(const TStructureNode* node) const { return node != nullptr; }
    // "http:/" followed by the node's tree path.
    static std::string StructureURL(const TStructureNode& node);
    void StructureCopyURL(const TStructureNode* node);
    void StructureShowURLInBrowser(const TStructureNode* node);
    void StructureShowAfterDownload(const TStructureNode* node);
    // The view's clipboard; called with clipboard busy set.
    std::function<void(const std::string& text)> OnCopyText;

    // ---- program updates (MainControllerUpdates.cpp) ----
    void CheckForUpdate();
    // Installs the update a check found: its package is fetched when missing.
    void InstallUpdate();
    bool CanInstallUpdate() const;
    TProgUpdater& Updater() { return *updater_; }
    // The updater runs and replaces the program's files: the window closes.
    std::function<void()> OnUpdaterStarted;

private:
    void Changed(uint32_t parts);
    void StartFirstEntry();
    bool LockFirstEntry();
    void ResizeRows(int count);
    TClientRow* Row(int row);
    void OpenShutdownWindow();
    void LoadTree();
    void SaveAllProjects();
    void ShowBusy(const std::string& text, int percent);
    void EndBusy();
    void WriteSettings();
    void CheckDataHome();
    void ImportBookmarks(TBookmarkEntry& menu, std::optional<TMessageIndex> status,
                         std::string_view failureText,
                         const std::function<TBookmarkEntry()>& import);

    IDialogs& dialogs_;
    TControllerOptions options_;
    TQtMessagePump pump_;
    TMessageTable messages_;
    TMessageTable* previousMessages_ = nullptr;
    TLangLoader languages_{messages_};
    TProgramSettings settings_;
    TWindowSettings window_;
    std::unique_ptr<TProjectTree> tree_;
    TProjectNode* selected_ = nullptr;
    TDownloadQueue queue_;
    TPluginSystem plugins_;
    TStructureList structureList_;
    std::unique_ptr<TProjectLock> runLock_; // the running project's; outlives the thread
    std::unique_ptr<TDownloadThread> thread_;
    TMainWindowAdapter adapter_;
    TDownloadState state_ = dsIdle;
    bool started_ = false;
    TBookmarkEntry bookmarks_ = BookmarkFolder();
    TBookmarkEntry favorites_ = BookmarkFolder();
    bool pluginsLoaded_ = false;
    std::vector<TClientRow> rows_;
    TDownloadCounts counts_;
    std::array<std::string, 3> panels_;
    std::optional<int> busyPercent_; // loading or saving the tree
    TDownloadLog log_;
    TShutdownView shutdown_;
    QTimer queueTimer_;
    QTimer structureTimer_;
    QTimer dialUpTimer_;
    TDialUpController dialUp_;
    // Dials, when the settings ask for it, and starts the queue once the line is up.
    void ConnectAndStart();
    uint32_t changes_ = 0;
    bool clipboardBusy_ = false;
    bool stopAsked_ = false; // the user stopped the running download
    // ---- structure ----
    TStructureModel structure_;
    bool structureBusy_ = false; // a sync step is pending
    void StructureTick();
    void DrainStructure();

    template <typename Making>
    TProjectNode* Creating(Making make);

    // ---- program updates ----
    void SetUpUpdater();
    void ConfigureUpdater();
    void AutomaticCheckForUpdate();
    void UpdatesAfterQueue();
    std::unique_ptr<TProgUpdater> updater_;
    bool autoCheckDone_ = false;
    bool updatePending_ = false; // a silent check found an update
    // A silent check's failures during a run, said when the queue is done: the run's
    // start empties the log.
    std::vector<std::string> heldUpdateLines_;

    // ---- scheduler link ----
    void StartSchedulerLink();
    std::map<uint64_t, TProjectNode*> nodeTokens_;
    uint64_t nextNodeToken_ = 1;
    std::unique_ptr<QLocalSocket> scheduleRequest_; // "Schedule" waiting for its answer
    // Last, so it goes first: no request arrives while the rest is being taken down.
    std::unique_ptr<TLinkServer> schedulerLink_;
};

} // namespace glimar::app
