#pragma once
// The messages between the main window and the download thread, their payloads, and the
// toolkit-free interface a front end implements to receive them. The download thread posts
// to a window handle; TMainWindowAdapter owns that window on the front end's loop and turns
// each message into one call of IMainWindow, in the order they were posted.
#include "platform/MessageLoop.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace glimar {

class TDownloadLink;
class TDownloadProject;

// Thread to window.
constexpr uint32_t DTM_LOG = 1025;
constexpr uint32_t DTM_CLIENT_STATUS = 1026;
constexpr uint32_t DTM_CLIENT_URL = 1027;
constexpr uint32_t DTM_CLIENT_SIZE = 1028;
constexpr uint32_t DTM_CLIENT_PROGRESS = 1029;
constexpr uint32_t DTM_FINISHED = 1031;
constexpr uint32_t DTM_RATE = 1033;
constexpr uint32_t DTM_STATUS = 1034;
constexpr uint32_t DTM_COUNTS = 1035;
constexpr uint32_t DTM_ERROR_LOG = 1036;
constexpr uint32_t DTM_BYTES = 1039;
constexpr uint32_t DTM_STATE = 1041; // sent, not posted
constexpr uint32_t DTM_SELECT_LINKS = 1042;
constexpr uint32_t DTM_AUTH_PROMPT = 1045;
constexpr uint32_t DTM_SHUTDOWN_BEGIN = 1050;
constexpr uint32_t DTM_SHUTDOWN_PROGRESS = 1051;
// Window to thread.
constexpr uint32_t DTM_PAUSE = 1037;
constexpr uint32_t DTM_RESUME = 1038;
constexpr uint32_t DTM_SELECTION_DONE = 1043;
constexpr uint32_t DTM_SET_CLIENTS = 1044;
constexpr uint32_t DTM_AUTH_DONE = 1046;
constexpr uint32_t DTM_OPEN_AFTER_DOWNLOAD = 1047;
constexpr uint32_t DTM_CANCEL_LINK = 1048;
constexpr uint32_t DTM_RETRY_LINK = 1049;
// The structure selection runs on the main thread while the download thread waits: sent.
constexpr uint32_t DTM_SHOW_STRUCTURE = 1052;
// The rate thread's input: lParam bytes of one data piece.
constexpr uint32_t CPS_BYTES = 1025;

enum TDownloadState : uint8_t {
    dsShuttingDown = 0,
    dsIdle = 1,
    dsRunning = 2,
    dsPaused = 3,
    dsInitializing = 4,
};

// DTM_COUNTS: downloaded, filtered out, remaining (links - downloaded - filtered), found,
// then how the links settled in this run alone: fetched, found unchanged (304), refused
// (scope, limits, rules, plug-ins, the user) and failed (wanted, but not fetched). A
// resumed run's lists hold the links of earlier runs too; these four do not.
struct TDownloadCounts {
    int32_t Downloaded = 0;
    int32_t FilteredOut = 0;
    int32_t Remaining = 0;
    int32_t Found = 0;
    int32_t Fetched = 0;
    int32_t UpToDate = 0;
    int32_t Refused = 0;
    int32_t Failed = 0;
    bool operator==(const TDownloadCounts&) const = default;
};
static_assert(sizeof(TDownloadCounts) == 32);

// The credentials request of DTM_AUTH_PROMPT / DTM_AUTH_DONE. The link is the store's.
struct TAuthorizationRecord {
    std::string Realm;
    TDownloadLink* Link = nullptr;
    std::string UserName;
    std::string Password;
};

// The links of a page that the user may choose in half-automatic mode: DTM_SELECT_LINKS
// carries it to the window, which sets Checked, and DTM_SELECTION_DONE carries it back. The
// thread copies what the window shows and applies the choice itself, so the window never
// touches the store's links or lists while the run changes them.
struct TLinkChoice {
    struct TRow {
        TDownloadLink* Link = nullptr; // the store's; only the thread looks at it
        std::string URL;               // server and path, as stored
        int32_t Level = 0;
        bool Checked = false;
    };
    std::string PageURL;
    std::vector<TRow> Rows;
};

// The links the thread added to the store or to a state list, waiting for the structure
// view; filled by the download thread, drained by the main window.
class TStructureList {
public:
    void Add(TDownloadLink* link) {
        std::lock_guard lock(mutex_);
        links_.push_back(link);
    }
    std::vector<TDownloadLink*> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(links_, {});
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        links_.clear();
    }
    // At most `count` of the newest links, newest first; `waiting` tells how many stay.
    std::vector<TDownloadLink*> TakeNewest(size_t count, size_t& waiting) {
        std::lock_guard lock(mutex_);
        const size_t taken = std::min(count, links_.size());
        std::vector<TDownloadLink*> newest(links_.rbegin(), links_.rbegin() + taken);
        links_.resize(links_.size() - taken);
        waiting = links_.size();
        return newest;
    }

private:
    std::mutex mutex_;
    std::vector<TDownloadLink*> links_;
};

// What the main window does with the thread's messages; every call runs on the front end's
// thread. The three prompts answer the thread: a credentials prompt fills the record and
// returns true for OK; the structure selection returns false when cancelled; the page
// choice checks the rows to fetch and returns when the user is done.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;
    virtual void StateChanged(TDownloadState state) = 0;
    virtual void Status(const std::string& text) = 0;
    virtual void Log(const std::string& text) = 0; // empty: clear the log
    virtual void ErrorLog(const std::string& text) = 0;
    virtual void ClientStatus(int row, const std::string& text) = 0;
    virtual void ClientURL(int row, const std::string& url) = 0;
    virtual void ClientSize(int row, int64_t size) = 0;
    virtual void ClientProgress(int row, int percent) = 0;
    virtual void Counts(const TDownloadCounts& counts) = 0;
    virtual void Bytes(int64_t bytes) = 0;
    virtual void Rate(uint32_t bytesPerSecond) = 0;
    virtual void ShutdownBegin() = 0;
    virtual void ShutdownProgress(int percent, const std::string& text) = 0;
    virtual void Finished() = 0;

    // The user's answers. The link is locked by nobody while these run.
    virtual bool AskCredentials(TAuthorizationRecord& request) = 0;
    virtual bool SelectStructure(TDownloadProject& project) = 0;
    virtual void SelectLinks(TLinkChoice& choice) = 0;
};

// Owns the window the download thread posts to, on the calling thread's loop, and calls the
// interface for each message. Answers to prompts go to the thread given by SetThread.
class TMainWindowAdapter {
public:
    TMainWindowAdapter(TMessageLoop& loop, IMainWindow& window);
    TMainWindowAdapter(const TMainWindowAdapter&) = delete;
    TMainWindowAdapter& operator=(const TMainWindowAdapter&) = delete;

    TWindowHandle Handle() const { return window_.Handle(); }
    void SetThread(TLoopRef thread) { thread_ = std::move(thread); }
    // Runs after the window has taken each state change, while the thread still waits for
    // the answer: whatever else follows a run's state (the observer plug-ins) goes here.
    void SetStateHook(std::function<void(TDownloadState)> hook) { stateHook_ = std::move(hook); }

private:
    intptr_t WndProc(TMessage& message);

    IMainWindow& target_;
    TLoopRef thread_;
    std::function<void(TDownloadState)> stateHook_;
    TMessageWindow window_;
};

} // namespace glimar
