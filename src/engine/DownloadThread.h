#pragma once
// One project's download on a worker thread of its own: the start-up checks, the start
// address test, a pool of HTTP clients fed from the link store, the commands of the main
// window, autosave, and the shutdown sequence. Everything of a run lives on the thread's
// message loop; the main window hears about it through the messages of
// engine/MainWindowProtocol.h. See docs/engine.md.
#include "base/Url.h"
#include "engine/CPSThread.h"
#include "engine/DownloadThreadClient.h"
#include "engine/MainWindowProtocol.h"
#include "engine/NextLinkCursor.h"
#include "engine/Queue.h"
#include "engine/RateGate.h"
#include "parsing/RobotsTxt.h"
#include "platform/ConfinedFile.h"
#include "platform/LookupCache.h"
#include "project/CookieJar.h"
#include "project/LinkJournal.h"
#include "project/Passwords.h"
#include "project/Types.h"
#include "services/ProgramSettings.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace glimar {

class TLocalFiles;

// How a link ended in this run, for the front end's closing figures.
enum class TRunOutcome : uint8_t { Fetched, UpToDate, Refused, Failed };

// Lengths that the settings give in seconds or minutes, shortened by tests. 0 keeps the
// settings' value.
struct TDownloadTimings {
    uint32_t TimeOutMs = 0;
    uint32_t AutosaveIntervalMs = 0;
    uint32_t RatePeriodMs = TCPSThread::kDefaultPeriodMs;
    // How long progress, bytes and counts gather before the window hears their latest values.
    uint32_t NoticeDelayMs = 10;
};

class TDownloadThread {
public:
    TDownloadThread();
    // Waits for the run to end.
    ~TDownloadThread();
    TDownloadThread(const TDownloadThread&) = delete;
    TDownloadThread& operator=(const TDownloadThread&) = delete;

    // ---- set-up, before Resume, in this order ----
    void SetSettings(const TProgramSettings& settings) { settings_ = settings; }
    void SetProject(TDownloadProject* project, TWindowHandle mainWindow, int firstClient,
                    int lastClient);
    void SetProxy(const std::string& host, const std::string& port, const std::string& user,
                  const std::string& password);
    void SetTimeOut(bool enabled, int seconds, int tries);
    void SetStructureList(TStructureList* list) { structureList_ = list; }
    void SetTimings(const TDownloadTimings& timings) { timings_ = timings; }
    // Starts the run; returns once the thread's loop takes messages.
    void Resume();

    // The thread's loop, for commands (thread messages); valid after Resume.
    TLoopRef Loop() const { return loopRef_; }
    void WaitFor();
    // After WaitFor: the run ended through a failure (a start that was aborted, such as
    // "Keine Url angegeben, breche ab"), not normally.
    bool Failed() const { return failed_; }
    // After WaitFor: the run stopped because the destination cannot be written (a full disk,
    // a read-only file system, a destination that is no folder); the data was saved.
    bool LocalFault() const { return localFault_; }
    // After WaitFor: the start address (the store's first link) ended downloaded or up to
    // date; when it failed, StartFailure says why.
    bool StartArrived() const { return startArrived_; }
    std::string StartFailure() const;
    // After WaitFor: the saved pages that still hold a link to a local file that does not
    // exist (0 in mirror mode, whose pages keep the server's links).
    int32_t BrokenPages() const { return brokenPages_; }
    // After WaitFor: the names the run asked the resolver for (each host once while its
    // answer held).
    size_t NameLookups() const { return nameLookups_; }

    // ---- for the clients (all on the download thread) ----
    TDownloadProject& Project() { return *project_; }
    bool IsPaused() const { return paused_; }
    void Log(const std::string& text);
    void ErrorLog(const std::string& text);

private:
    friend class TXoHTTP;
    friend struct TDownloadThreadTestPeer; // tests reach the pool through it
    std::atomic<bool> failed_ = false;
    std::atomic<bool> localFault_ = false;
    std::atomic<int32_t> brokenPages_ = 0;
    std::atomic<size_t> nameLookups_ = 0;
    bool startArrived_ = false;
    std::string startFailure_;
    struct TRedirectPair {
        TDownloadLink* NewLink;
        TDownloadLink* OldLink;
    };

    void Execute();
    void Shutdown();
    void Finish();
    // "passwords.lst" in the data home, loaded at the start and saved at the end.
    static std::string PasswordFile();

    // the start (DownloadThreadStart.cpp)
    void StartUp();
    void TestStartAddress();
    void ResumeCheck();

    // notifications
    void Notify(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0, TPayload payload = {});
    void Status(const std::string& text);
    void SetState(TDownloadState state);
    void ClientStatus(const TXoHTTP& client, const std::string& text);
    void ClientURL(const TXoHTTP& client, const std::string& url);
    void ClientSize(const TXoHTTP& client, int64_t size);
    void ClientProgress(const TXoHTTP& client, int percent);
    void ResetClientRow(const TXoHTTP& client);
    void Counts();
    void Bytes();
    void ShutdownProgress(int percent, const std::string& text);
    // Half the saving's percentage, for a save of the link data.
    TDownloadLinks::ProgressEvent SavingProgress();
    // Progress, bytes, counts and the rate thread's bytes change with every piece received:
    // they are kept here and go out once per NoticeDelayMs with their latest values, and
    // before every other notice, so that the window sees everything else in today's order.
    struct TPendingNotices {
        std::vector<std::pair<uintptr_t, int>> Percents; // by client row
        std::optional<int64_t> Bytes;
        std::optional<TDownloadCounts> Counts;
        int64_t RateBytes = 0;
    };
    TPendingNotices pending_;
    // While the loop runs, every notice waits here, in order, and leaves with the others of
    // the last few milliseconds: one wake-up of the window's thread instead of one each.
    std::vector<TMessage> outbox_;
    bool gathering_ = false;
    TMessageLoop::TTimerId noticeTimer_ = 0;
    uint64_t lastNoticeTick_ = 0;
    void NoticePending();
    void GatherValues();
    void FlushNotices();

    // the pool and the next link
    std::unique_ptr<TXoHTTP> CreateClient(int number);
    TXoHTTP* FindClient(const void* data) const;
    void IdleClientOffered(TQueue& queue, void* data, bool& paused);
    // Looks at one link under its lock: not takeable, settled here, or given to the client.
    enum class TExamined : uint8_t { Skipped, Settled, Given, Held };
    TExamined ExamineLink(TDownloadLink& link, TXoHTTP& client);
    void ResumeIdleQueue();
    void RewindCursor();
    void LinkAdded(TDownloadLink* link);
    void ScheduleEndCheck();
    void CheckEnd();
    void Autosave();

    // how links end in this run
    void SetRunOutcome(TDownloadLink& link, TRunOutcome outcome);
    void LinkDownloaded(TDownloadLink& link, bool upToDate);
    void LinkRefused(TDownloadLink& link);
    // Logs the line (when not empty) and settles the link as failed. A resumable link (a cut
    // transfer, a full disk) keeps the state "not downloaded", its partial file and its size,
    // so that the next run resumes it; others are checked again by the next update run. A
    // write failure that will hit every file stops the run.
    void LinkFailed(TDownloadLink& link, const std::string& line, bool resumable,
                    int errorNumber = 0);
    void StopForLocalFault(const std::string& line);

    // commands and the prompts' answers (DownloadThreadCommands.cpp)
    void Command(TMessage& message);
    void Pause();
    void ResumeRun();
    void SetClients(int count);
    void CancelOrRetry(const std::string& url, TTransferOutcome outcome);
    void AuthDone(std::unique_ptr<TAuthorizationRecord> request);
    void SelectionDone(const TLinkChoice* choice);
    void AuthOffered(TQueue& queue, void* data, bool& paused);
    void PageOffered(TQueue& queue, void* data, bool& paused);
    void ShowStructure();

    // the transfer of one link (DownloadThreadTransfer.cpp)
    void StartTransfer(TXoHTTP& client, bool keepTries = false);
    void HeaderEnd(TXoHTTP& client);
    void DocData(TXoHTTP& client, size_t length);
    void RequestDone(TXoHTTP& client, uint16_t error);
    void TimeOut(TXoHTTP& client);
    void LocationChanged(TXoHTTP& client);
    void AuthRequired(TXoHTTP& client);
    void FinishRequest(TXoHTTP& client);
    void SettleUnsuccessful(TXoHTTP& client, uint16_t error);
    void RemoveClient(TXoHTTP& client);

    // where the bytes go (DownloadThreadSaving.cpp)
    void FillStartLink(TDownloadLink& link);
    // The link's final local name, its folder made and entered for saving the file there.
    TConfinedFolder SettleLocalName(TDownloadLink& link);
    TConfinedFolder EnterFolder(const std::filesystem::path& root,
                                const std::filesystem::path& folder, const TDownloadLink& link);
    void MakeRoomForFolders(const TDownloadLink& link);
    void ChooseDestination(TXoHTTP& client, const TConfinedFolder& folder);
    void ApplyRedirectPairs();

    // the end of a run that rewrites links (DownloadThreadRepoint.cpp): pages pointed where
    // their links lead now, and the pages left with links to missing local files counted
    void SettlePages();
    void RepointPages(TLocalFiles& files);
    void CountBrokenPages(TLocalFiles& files);
    // politeness: robots.txt and the pause between requests to one server
    // (DownloadThreadPoliteness.cpp)
    struct TServerVisit {
        enum class TRobots : uint8_t { Unasked, Asking, Known };
        std::string Server; // "http://host:port/", as links name it
        TRobots Robots = TRobots::Unasked;
        TRobotsRules Rules;
        // the request for robots.txt under way
        std::unique_ptr<TXoHTTP> Fetch;
        std::string FetchURL;
        std::string Body;
        std::string RedirectTo;
        int Redirects = 0;
        int TriesUsed = 0;
        bool Oversized = false;
        bool TimedOut = false;
        // the start of the last request to the server
        bool Started = false;
        uint64_t LastStartTick = 0;
        TMessageLoop::TTimerId WaitTimer = 0;
        std::vector<TDownloadLink*> Held; // links that wait for the answer or the pause
    };
    enum class TPoliteness : uint8_t { Go, Hold, Excluded };
    void ApplyConnectionSettings(TXoHTTP& client) const;
    uint32_t ClientTimeOutMs() const; // 0: no time-out
    TServerVisit& VisitOf(const std::string& server);
    TPoliteness CheckPoliteness(TDownloadLink& link);
    uint64_t PauseMs(const TServerVisit& visit) const;
    void AskRobots(TServerVisit& visit);
    void RobotsAnswered(TServerVisit& visit, uint16_t error);
    void RobotsKnown(TServerVisit& visit, TRobotsRules rules, const std::string& logLine);
    void ReleaseHeld(TServerVisit& visit);
    // Before the start address test: the start server's robots.txt, then its pause.
    bool StartAllowedByRobots(const std::string& url);
    void NoteRequestStart(const std::string& url);
    std::unordered_map<std::string, std::unique_ptr<TServerVisit>> visits_;
    std::vector<std::unique_ptr<TXoHTTP>> doneFetches_; // may still have messages queued

    // set-up
    TProgramSettings settings_;
    TDownloadProject* project_ = nullptr; // borrowed for the run
    TWindowHandle mainWindow_;
    int firstClient_ = 1;
    int lastClient_ = 1;
    std::string proxyHost_, proxyPort_ = "80", proxyUser_, proxyPassword_;
    bool timeOutEnabled_ = true;
    int timeOutSeconds_ = 20;
    int tries_ = 3;
    TStructureList* structureList_ = nullptr; // the main window's
    TDownloadTimings timings_;

    std::thread thread_;
    TLoopRef loopRef_;
    TMessageLoop* loop_ = nullptr;
    TLookupCache* names_ = nullptr; // the run's, on the loop's resolver

    // the run; the clients go before the queues that refer to them
    std::unique_ptr<TQueue> idleQueue_;
    std::unique_ptr<TQueue> pageQueue_;
    std::unique_ptr<TQueue> authQueue_;
    std::vector<std::unique_ptr<TAuthorizationRecord>> pendingAuth_;
    std::unique_ptr<TPassWordList> passwords_;
    // The login the start address carried ("http://user:password@host/"): the run sends it
    // as the project's own login, while the address itself goes on without it.
    TURLLogin startLogin_;
    // What the run's https connections share (made at the start of the run).
    std::shared_ptr<TTlsContext> tlsContext_;
    // The login of the start link: the project's when it uses one, else the address's.
    TURLLogin RunLogin() const;
    std::vector<std::unique_ptr<TXoHTTP>> clients_;
    std::vector<std::unique_ptr<TXoHTTP>> retired_; // left the pool while idle, still queued
    std::vector<std::unique_ptr<TXoHTTP>> doomed_;  // removed inside their own event
    std::unique_ptr<TCPSThread> rate_;
    TDownloadState state_ = dsIdle;
    bool paused_ = false;
    bool resumeOnly_ = false;
    bool endCheckPosted_ = false;
    bool finishing_ = false;
    std::vector<TRedirectPair> redirects_;
    // Local names this run changed after pages may have named them: the name before.
    std::unordered_map<const TDownloadLink*, std::string> renamed_;
    // The run's loop ended without a fault, so its pages may be mended.
    bool endedCleanly_ = false;
    // Pages the end of the run could not mend: they still name local files that may not exist.
    std::unordered_set<const TDownloadLink*> unmended_;
    // The links this run's redirects made: where their chain began and how many hops led to
    // them. A hop that redirects again is passed through: it counts as no link of its own.
    struct TRedirectHop {
        std::string ChainStart;
        int Hops = 0;
    };
    static constexpr int kMaxRedirects = 20;
    std::unordered_map<const TDownloadLink*, TRedirectHop> redirectHops_;
    // Links sent to their own address under the other scheme: the turns count as hops.
    std::unordered_map<const TDownloadLink*, TRedirectHop> schemeTurns_;
    int32_t passedHops_ = 0;
    std::unordered_map<const TDownloadLink*, TRunOutcome> runOutcomes_;
    // Every client's number by its address, so that a queue entry that is no client of the
    // pool any more can still be named.
    std::unordered_map<const void*, int> clientNumbers_;
    std::array<int32_t, 4> runCounts_{}; // by TRunOutcome
    TMessageLoop::TTimerId autosaveTimer_ = 0;
    // Link changes between two saves, written once per turn of the loop that made any.
    std::unique_ptr<TLinkJournal> journal_;
    bool journalFlushPosted_ = false;
    bool journalFailed_ = false;
    void JournalMark(TDownloadLink* link);
    // Runs work once after this turn of the loop, however often it is asked for meanwhile.
    void PostOnce(bool& posted, void (TDownloadThread::*work)());
    void FlushJournal();

    // The project's cookies file (DownloadThreadCookies.cpp): read at the start, sent with
    // every request, written back at autosave and at the end when servers changed it.
    std::unique_ptr<TCookieJar> cookies_;
    // The project's cap on the run's rate; none without one. Its hold pauses every client's
    // reading, and a client held there does not time out for it.
    std::unique_ptr<TRateGate> rateGate_;
    void HoldReading(bool hold);
    bool cookiesFileMissing_ = false;
    void LoadCookies();
    std::string CookiesFor(const std::string& url) const;
    void TakeCookie(const std::string& url, const std::string& header);
    void SaveCookies();

    // Where the walk for the next link starts; set up with the project.
    std::unique_ptr<TNextLinkCursor> cursor_;
};

} // namespace glimar
