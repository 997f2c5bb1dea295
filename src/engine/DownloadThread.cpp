// The run itself: set-up, notifications, the client pool, the next link, how links end, the end.
#include "engine/DownloadThread.h"

#include "base/TextUtils.h"
#include "base/Url.h"
#include "engine/EnginePlugins.h"
#include "engine/FailureText.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Tick.h"
#include "project/LocalPath.h"
#include "project/ProjectFiles.h"
#include "rules/HTTPGlimarRules.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>

namespace glimar {

namespace {

// Shown when an autosave fails; the run goes on and the next autosave tries again.
constexpr const char* kAutosaveFailed = "Error autosaving project´s data: ";

} // namespace

// The password list's file is passwords.lst under DataHome(); Shutdown writes the list there.
std::string TDownloadThread::PasswordFile() {
    return (DataHome() / "passwords.lst").string();
}

TDownloadThread::TDownloadThread() = default;

TDownloadThread::~TDownloadThread() {
    // Joins the run's thread, so the run never outlives the object it uses.
    WaitFor();
}

void TDownloadThread::SetProject(TDownloadProject* project, TWindowHandle mainWindow,
                                 int firstClient, int lastClient) {
    // The project is only pointed to: it must outlive the run, whose thread reads and changes it.
    project_ = project;
    mainWindow_ = std::move(mainWindow);
    firstClient_ = firstClient;
    lastClient_ = lastClient;
}

void TDownloadThread::SetProxy(const std::string& host, const std::string& port,
                               const std::string& user, const std::string& password) {
    proxyHost_ = host;
    proxyPort_ = port;
    proxyUser_ = user;
    proxyPassword_ = password;
}

void TDownloadThread::SetTimeOut(bool enabled, int seconds, int tries) {
    timeOutEnabled_ = enabled;
    timeOutSeconds_ = seconds;
    tries_ = tries;
}

void TDownloadThread::Resume() {
    // There is one run per thread: while the thread exists, a second call does nothing.
    if (thread_.joinable()) return;
    std::promise<TLoopRef> ready;
    auto loop = ready.get_future();
    thread_ = std::thread([this, &ready] {
        TMessageLoop messageLoop;
        TLookupCache names(messageLoop);
        // loop_ and names_ point at objects on the thread's stack, so they are set only while the
        // run lasts and are nulled after it. Code that checks loop_ then flushes notices at once
        // instead of waiting for a timer.
        loop_ = &messageLoop;
        names_ = &names;
        messageLoop.SetThreadMessageHandler([this](TMessage& message) { Command(message); });
        // The loop's reference is handed back before Execute starts, so Resume can return while
        // the run goes on and others can post to the loop.
        ready.set_value(messageLoop.Ref());
        Execute();
        // The lookup count is copied out before the cache goes out of scope with the lambda.
        nameLookups_ = names.NameLookups();
        names_ = nullptr;
        loop_ = nullptr;
    });
    loopRef_ = loop.get();
}

void TDownloadThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

// ---- notifications ----

void TDownloadThread::Notify(uint32_t msg, uintptr_t wParam, intptr_t lParam, TPayload payload) {
    // Pending progress, bytes and counts join the outbox ahead of the new message. While the loop
    // runs, the batch waits for the notice timer; before and after the loop, it leaves at once.
    GatherValues();
    outbox_.emplace_back(msg, wParam, lParam, std::move(payload));
    if (gathering_)
        NoticePending();
    else
        FlushNotices();
}

// Every text leaves for the window through these: an address's password, wherever a line
// names it, is shown as "***".
void TDownloadThread::Log(const std::string& text) {
    Notify(DTM_LOG, 0, 0, TPayload::Of(HidePasswords(text)));
}

void TDownloadThread::ErrorLog(const std::string& text) {
    Notify(DTM_ERROR_LOG, 0, 0, TPayload::Of(HidePasswords(text)));
}

void TDownloadThread::Status(const std::string& text) {
    Notify(DTM_STATUS, 0, 0, TPayload::Of(HidePasswords(text)));
}

std::string TDownloadThread::StartFailure() const {
    return HidePasswords(startFailure_);
}

void TDownloadThread::SetState(TDownloadState state) {
    // Queued notices leave before the state, so the window never hears of a state ahead of what
    // led to it.
    state_ = state;
    FlushNotices();
    SendMessage(mainWindow_, TMessage(DTM_STATE, 0, state));
}

void TDownloadThread::ClientStatus(const TXoHTTP& client, const std::string& text) {
    // Rows count from 0 and tags from 1: the client with Tag 3 reports on row 2.
    Notify(DTM_CLIENT_STATUS, static_cast<uintptr_t>(client.Tag - 1), 0, TPayload::Of(text));
}

void TDownloadThread::ClientURL(const TXoHTTP& client, const std::string& url) {
    Notify(DTM_CLIENT_URL, static_cast<uintptr_t>(client.Tag - 1), 0,
           TPayload::Of(HidePasswords(url)));
}

void TDownloadThread::ClientSize(const TXoHTTP& client, int64_t size) {
    Notify(DTM_CLIENT_SIZE, static_cast<uintptr_t>(client.Tag - 1), static_cast<intptr_t>(size));
}

void TDownloadThread::ClientProgress(const TXoHTTP& client, int percent) {
    const auto row = static_cast<uintptr_t>(client.Tag - 1);
    auto& percents = pending_.Percents;
    // Only the latest percent of each row waits in pending_, so a hundred updates for one row
    // between flushes post one message.
    const auto found = std::find_if(percents.begin(), percents.end(),
                                    [row](const auto& entry) { return entry.first == row; });
    if (found != percents.end())
        found->second = percent;
    else
        percents.emplace_back(row, percent);
    NoticePending();
}

void TDownloadThread::ResetClientRow(const TXoHTTP& client) {
    ClientStatus(client, Msg(msgReady));
    ClientURL(client, "");
    ClientProgress(client, 0);
    ClientSize(client, 0);
}

void TDownloadThread::Counts() {
    TDownloadCounts counts;
    counts.Downloaded = static_cast<int32_t>(project_->DownloadedList.Count());
    // Example: 100 links, 20 filtered out, 60 downloaded and 5 passed hops give Found 95,
    // FilteredOut 15 and Remaining 20.
    counts.FilteredOut = static_cast<int32_t>(project_->FilteredOutList.Count()) - passedHops_;
    counts.Found = static_cast<int32_t>(project_->Links.Count()) - passedHops_;
    counts.Remaining = counts.Found - counts.Downloaded - counts.FilteredOut;
    counts.Fetched = runCounts_[static_cast<size_t>(TRunOutcome::Fetched)];
    counts.UpToDate = runCounts_[static_cast<size_t>(TRunOutcome::UpToDate)];
    counts.Refused = runCounts_[static_cast<size_t>(TRunOutcome::Refused)];
    counts.Failed = runCounts_[static_cast<size_t>(TRunOutcome::Failed)];
    // A newer count replaces one not yet sent.
    pending_.Counts = counts;
    NoticePending();
}

void TDownloadThread::Bytes() {
    pending_.Bytes = project_->ProjectSize;
    NoticePending();
}

void TDownloadThread::NoticePending() {
    // A timer already set will carry this change with the rest.
    if (noticeTimer_ != 0) return;
    if (!loop_) {
        FlushNotices();
        return;
    }
    // The first change after a quiet spell goes out a millisecond later; the ones after
    // it wait for the rest of the delay.
    const uint64_t due = lastNoticeTick_ + timings_.NoticeDelayMs;
    const uint64_t now = TickCount64();
    // Example: were NoticeDelayMs 250 with the last flush at tick 1 000, a change at 1 100 would
    // wait 150 ms and a change at 2 000 would wait 1 ms.
    noticeTimer_ = loop_->SetTimer(due > now ? static_cast<uint32_t>(due - now) : 1,
                                   [this] { FlushNotices(); });
}

// The latest progress, bytes and counts join the outbox, in the order a piece of data
// changes them, behind everything said before.
void TDownloadThread::GatherValues() {
    if (pending_.Bytes) outbox_.emplace_back(DTM_BYTES, 0, 0, TPayload::Of(*pending_.Bytes));
    for (const auto& [row, percent] : pending_.Percents)
        outbox_.emplace_back(DTM_CLIENT_PROGRESS, row, percent);
    if (pending_.Counts) outbox_.emplace_back(DTM_COUNTS, 0, 0, TPayload::Of(*pending_.Counts));
    // The values are cleared after queuing, so each one is posted once.
    pending_.Bytes.reset();
    pending_.Percents.clear();
    pending_.Counts.reset();
}

void TDownloadThread::FlushNotices() {
    // A flush forced by Notify or SetState kills the timer, so the timer does not flush again for
    // nothing.
    if (noticeTimer_ != 0) {
        if (loop_) loop_->KillTimer(noticeTimer_);
        noticeTimer_ = 0;
    }
    // Bytes counted for the rate since the last flush go to the rate thread in one call.
    if (pending_.RateBytes != 0 && rate_) rate_->AddBytes(pending_.RateBytes);
    pending_.RateBytes = 0;
    GatherValues();
    if (outbox_.empty()) return;
    PostMessages(mainWindow_, std::move(outbox_));
    // A moved-from vector is valid but unspecified, so it is cleared before the next message uses
    // it.
    outbox_.clear();
    // The tick is taken only when something was posted, so NoticePending's delay counts from the
    // last real post.
    lastNoticeTick_ = TickCount64();
}

void TDownloadThread::ShutdownProgress(int percent, const std::string& text) {
    Notify(DTM_SHUTDOWN_PROGRESS, static_cast<uintptr_t>(percent), 0, TPayload::Of(text));
}

TDownloadLinks::ProgressEvent TDownloadThread::SavingProgress() {
    // The store reports after every link; the window hears of each new value once.
    return [this, said = -1](TDownloadProject&, int percent) mutable {
        // Example: 36 and 37 both give 18, so the second is not sent; the value passed on is half
        // the store's percent.
        if (percent / 2 == said) return;
        said = percent / 2;
        ShutdownProgress(said, Msg(msgSavingProjectData));
    };
}

// ---- the run ----

void TDownloadThread::Execute() {
    std::string failure;
    try {
        StartUp();
        // Only while the loop runs do notices wait for the timer; those of start-up and of the end
        // leave at once.
        gathering_ = true;
        loop_->Run();
        gathering_ = false;
        // A stop for a local fault leaves endedCleanly_ false.
        endedCleanly_ = !localFault_;
        FlushNotices(); // what the last moments said, and the rate thread's last bytes
        // Stop waits for the rate thread's closing round, so the figures read below are final.
        rate_->Stop();
        project_->LastDuration = rate_->Duration();
        project_->AverageCPS = rate_->Average();
        project_->PeekCPS = rate_->PeakRate();
        project_->FileCount = static_cast<int32_t>(project_->Links.Count());
        project_->FilteredOutCount = static_cast<int32_t>(project_->FilteredOutList.Count());
    } catch (const std::exception& error) {
        // A throw from start-up or from the run skips the figures; its reason is held until
        // Shutdown has run.
        gathering_ = false;
        failure = FailureReason(error);
        // An empty reason becomes "Error", so failed_ is still set.
        if (failure.empty()) failure = "Error";
    }
    try {
        // Shutdown runs whether or not the run failed; its own error is logged instead of raised,
        // so the notice of the end still follows.
        Shutdown();
    } catch (const std::exception& error) {
        ErrorLog(FailureLine("TDownloadThread.Shutdown", "", FailureReason(error)));
    }
    // The reason of a failed start goes out before the end, so a front end that stops
    // listening at the end still shows it.
    if (!failure.empty()) ErrorLog(failure);
    failed_ = !failure.empty();
    Notify(DTM_FINISHED);
}

std::unique_ptr<TXoHTTP> TDownloadThread::CreateClient(int number) {
    auto client = std::make_unique<TXoHTTP>(*loop_, project_);
    TXoHTTP* self = client.get();
    client->Thread = this;
    client->Tag = number;
    // The number is kept by address, so IdleClientOffered can name a client that is no longer in
    // clients_.
    clientNumbers_[self] = number;
    client->SetMultiThreaded(true);
    ApplyConnectionSettings(*client);
    // The answer's header and end change the link's size, type, date and local name. What the
    // header set is kept for a file that a later run may take up from where it stopped; a
    // page being rewritten is always fetched whole again, so its record waits for its end.
    client->OnHeaderEnd = [this, self](THttpCli&) {
        TDownloadLink* link = self->Link;
        HeaderEnd(*self);
        const bool rewriting = self->Parser && self->Parser->Active && project_->RewritesLinks();
        if (!rewriting) JournalMark(link);
    };
    client->OnDocData = [this, self](THttpCli&, const char*, size_t length) {
        // The rate gate is charged with each piece as it arrives, before the piece is handled.
        if (rateGate_) rateGate_->Spend(static_cast<int64_t>(length));
        DocData(*self, length);
    };
    // A client made while the gate holds reading starts paused, like the others.
    if (rateGate_ && rateGate_->Holding()) client->CtrlSocket().PauseReading(true);
    client->OnRequestDone = [this, self](THttpCli&, THttpRequest, uint16_t error) {
        // Marking only notes the link; the flush runs later on the loop, so the journal records
        // the link as RequestDone leaves it.
        JournalMark(self->Link);
        RequestDone(*self, error);
    };
    client->OnLocationChange = [this, self](THttpCli&, bool&) {
        JournalMark(self->Link);
        LocationChanged(*self);
    };
    client->OnTimeOut = [this](TXoHTTP& timedOut) { TimeOut(timedOut); };
    client->OnCookie = [this](THttpCli& sender, const std::string& data, bool&) {
        TakeCookie(sender.URL, data);
    };
    ClientStatus(*client, Msg(msgReady));
    return client;
}

void TDownloadThread::HoldReading(bool hold) {
    // Only clients in the pool are paused or resumed; retired ones are not.
    for (const auto& client : clients_)
        client->CtrlSocket().PauseReading(hold);
}

TXoHTTP* TDownloadThread::FindClient(const void* data) const {
    // `data` is the queue's opaque pointer and is matched by address only.
    for (const auto& client : clients_)
        if (client.get() == data) return client.get();
    return nullptr;
}

// ---- the next link ----

void TDownloadThread::RewindCursor() {
    if (cursor_) cursor_->Rewind();
}

void TDownloadThread::LinkAdded(TDownloadLink* link) {
    if (structureList_) structureList_->Add(link);
    if (cursor_) cursor_->Added(link);
}

void TDownloadThread::IdleClientOffered(TQueue& queue, void* data, bool& paused) {
    // While paused, the client is not popped, so it stays first in the idle queue.
    if (state_ == dsPaused) return;
    TXoHTTP* client = FindClient(data);
    // A pointer not in the pool is either a retired client, which leaves here, or one found
    // nowhere, which is logged as number 0 when it was never numbered.
    if (!client) {
        queue.Pop();
        // A client retired while idle leaves the pool here, silently.
        for (auto it = retired_.begin(); it != retired_.end(); ++it) {
            if (it->get() == data) {
                retired_.erase(it);
                ScheduleEndCheck();
                return;
            }
        }
        const auto known = clientNumbers_.find(data);
        ErrorLog(FormatText("FQueueFirstChanged (): Client nr. %d not in List !",
                            {known == clientNumbers_.end() ? 0 : known->second}));
        return;
    }
    // Held links wait in the cursor, Skipped and Settled ones are passed by, and the first Given
    // link is started, which ends the walk.
    while (TDownloadLink* link = cursor_->Current()) {
        const TExamined examined = ExamineLink(*link, *client);
        if (examined == TExamined::Held) {
            // Its server asks for a pause: the walk comes back to it when that ends.
            cursor_->Hold(link);
            continue;
        }
        cursor_->Pass(link);
        if (examined == TExamined::Skipped) continue;
        if (examined == TExamined::Settled) {
            Counts();
            continue;
        }
        // The client leaves the idle queue only when it gets a link.
        queue.Pop();
        // What ended before this request is on record before it goes out, so a kill costs
        // no more than the files whose requests are out.
        if (journal_ && journal_->Pending()) FlushJournal();
        try {
            StartTransfer(*client);
        } catch (const std::exception& error) {
            // When the start throws, the client drops the link and goes back to the idle queue,
            // the link fails, and DestinationWideFault decides whether the fault stops the whole
            // run.
            client->StopTimer();
            client->FreeReceiveStream();
            client->Link = nullptr;
            LinkFailed(*link,
                       FailureLine("TDownloadThread.StartTransfer",
                                   "cannot start fetching " + link->URL(), FailureReason(error)),
                       DestinationWideFault(FailureErrno(error)), FailureErrno(error));
            queue.Push(client);
            Counts();
        }
        return;
    }
    // With no link to give, the queue is paused until ResumeIdleQueue or ShowStructure resumes it,
    // and the end is checked.
    paused = true;
    ScheduleEndCheck();
}

TDownloadThread::TExamined TDownloadThread::ExamineLink(TDownloadLink& link, TXoHTTP& client) {
    TDownloadProject& project = *project_;
    // The main window reads and changes links while the run goes on.
    const std::lock_guard held(link);
    if (!Takeable(link, resumeOnly_)) return TExamined::Skipped;
    link.ClientTag = -1;
    // Other URL kinds go to the download plug-ins: a claim counts as downloaded, no claim as
    // refused, and a throw as a failure that is not resumable.
    if (link.URLKind != usHttp && link.URLKind != usRelative) {
        IDownloadPlugins* plugins = DownloadPlugins();
        try {
            if (plugins && plugins->ClaimLink(project, link))
                LinkDownloaded(link, false);
            else
                LinkRefused(link);
        } catch (const std::exception& error) {
            LinkFailed(link,
                       FailureLine("TDownloadThread.FQueueFirstChanged",
                                   "no plug-in could take " + link.URL(), FailureReason(error)),
                       false);
        }
        return TExamined::Settled;
    }
    bool accepted = false;
    try {
        // A link must pass its own check and then the filter plug-ins; a throw in either counts as
        // a refusal and is logged.
        accepted = link.CheckBeforeDownload();
        if (accepted)
            if (IFilterPlugins* filters = FilterPlugins())
                accepted = filters->AcceptBeforeRequest(project, link);
    } catch (const std::exception& error) {
        accepted = false;
        ErrorLog(FailureLine("TDownloadThread.FQueueFirstChanged", "cannot check " + link.URL(),
                             FailureReason(error)));
    }
    if (!accepted) {
        LinkRefused(link);
        return TExamined::Settled;
    }
    switch (CheckPoliteness(link)) {
    case TPoliteness::Hold:
        // A held link gets ClientTag 0, and a given one gets the client's tag.
        link.ClientTag = 0;
        return TExamined::Held;
    case TPoliteness::Excluded:
        LinkRefused(link);
        return TExamined::Settled;
    case TPoliteness::Go:
        break;
    }
    link.ClientTag = client.Tag;
    client.Link = &link;
    return TExamined::Given;
}

void TDownloadThread::ResumeIdleQueue() {
    // The queue resumes only when it is paused and the run is not.
    if (idleQueue_ && idleQueue_->Paused() && !paused_) idleQueue_->Resume();
}

void TDownloadThread::PostOnce(bool& posted, void (TDownloadThread::*work)()) {
    // Requests are coalesced: while one is posted, further ones are dropped, and the flag is
    // cleared before the work so the work may post again. Without a loop nothing is posted.
    // Example: three ScheduleEndCheck calls in one turn give one CheckEnd.
    if (posted || !loop_) return;
    posted = true;
    loop_->Post([this, &posted, work] {
        posted = false;
        (this->*work)();
    });
}

void TDownloadThread::ScheduleEndCheck() {
    PostOnce(endCheckPosted_, &TDownloadThread::CheckEnd);
}

void TDownloadThread::CheckEnd() {
    // Only a running run that is not already finishing can end here; a paused or shutting-down run
    // waits.
    if (state_ != dsRunning || finishing_) return;
    TDownloadProject& project = *project_;
    // Example: 100 links with 70 downloaded and 30 filtered out are all settled.
    const bool allSettled =
        project.DownloadedList.Count() + project.FilteredOutList.Count() == project.Links.Count();
    // Every client must sit in the idle queue, retired ones included; a retired client counts
    // until IdleClientOffered removes it.
    const bool allIdle = idleQueue_->Count() == static_cast<int>(clients_.size() + retired_.size());
    const bool noPage = !pageQueue_ || pageQueue_->Empty();
    if (allSettled && allIdle && noPage && authQueue_->Empty()) Finish();
}

void TDownloadThread::Finish() {
    // In structure mode, the first end shows the structure instead; StructureSelected makes the
    // next end quit.
    if (project_->ProjectMode == pmStructure && !project_->StructureSelected) {
        project_->StructureSelected = true;
        ShowStructure();
        return;
    }
    finishing_ = true;
    // finishing_ keeps CheckEnd from calling Finish again once the quit is posted.
    loopRef_.PostThreadMessage(TMessage(WM_QUIT));
}

void TDownloadThread::ShowStructure() {
    TDownloadProject& project = *project_;
    bool confirmed = false;
    // Flushed first, so the window has the final counts when it shows the structure.
    FlushNotices();
    try {
        confirmed = SendMessage(mainWindow_, TMessage(DTM_SHOW_STRUCTURE, 0,
                                                      reinterpret_cast<intptr_t>(&project))) != 0;
    } catch (const std::exception& error) {
        ErrorLog(FailureLine("TDownloadThread.ShowStructure", "", FailureReason(error)));
    }
    // If the structure was not confirmed, or the window threw, the run ends as it would have.
    if (!confirmed) {
        finishing_ = true;
        loopRef_.PostThreadMessage(TMessage(WM_QUIT));
        return;
    }
    std::vector<TDownloadLink*> refused;
    // The links are gathered first and removed after, so the list is not changed while ForEach
    // walks it.
    project.FilteredOutList.ForEach([&](TDownloadLink* link) { refused.push_back(link); });
    for (TDownloadLink* link : refused) {
        const std::lock_guard held(*link);
        project.FilteredOutList.Remove(link);
        // With ClientTag 0, the cursor rewound and the idle queue resumed, the refused links are
        // examined again with the window's choices.
        link->ClientTag = 0;
    }
    RewindCursor();
    Counts();
    idleQueue_->ProcessMessages();
    if (idleQueue_->Paused()) idleQueue_->Resume();
    ScheduleEndCheck();
}

void TDownloadThread::Autosave() {
    // Skipped once the shutdown has begun or the run is idle.
    if (state_ != dsRunning && state_ != dsPaused) return;
    TDownloadProject& project = *project_;
    try {
        Log(Msg(msgAutosaving));
        SaveProject(project, SavingProgress());
        Log(Msg(msgAutosaveCompleted));
    } catch (const std::exception& error) {
        // The run goes on; the next autosave tries again.
        const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
        // The failing file's path comes from a filesystem_error when it names one, else from the
        // project's data file.
        const std::string file = fileError && !fileError->path1().empty()
                                     ? PathText(fileError->path1())
                                     : PathText(NativePath(project.DataFileName));
        ErrorLog(FailureLine(kAutosaveFailed, "cannot write " + file, FailureReason(error)));
    }
    // Cookies are saved even when the project's save failed.
    SaveCookies();
}

// ---- the journal ----

void TDownloadThread::JournalMark(TDownloadLink* link) {
    if (!journal_ || !link) return;
    journal_->Mark(link);
    // After the handler that marked it, and whatever else this turn of the loop changes.
    PostOnce(journalFlushPosted_, &TDownloadThread::FlushJournal);
}

void TDownloadThread::FlushJournal() {
    if (!journal_) return;
    try {
        journal_->Flush();
        // Success clears the flag, so the next failure is reported again.
        journalFailed_ = false;
    } catch (const std::exception& error) {
        // The run goes on: the saves still keep the data. Said once until it works again.
        if (!journalFailed_)
            ErrorLog(FailureReason(error) +
                     "; the link journal is behind, the next save of the project keeps the data");
        journalFailed_ = true;
    }
}

// ---- how links end ----

void TDownloadThread::SetRunOutcome(TDownloadLink& link, TRunOutcome outcome) {
    // A link counts in one outcome only. Example: a link that failed and is then fetched moves
    // from Failed to Fetched, leaving the total unchanged.
    auto [entry, added] = runOutcomes_.try_emplace(&link, outcome);
    if (!added) --runCounts_[static_cast<size_t>(entry->second)];
    entry->second = outcome;
    ++runCounts_[static_cast<size_t>(outcome)];
}

void TDownloadThread::LinkDownloaded(TDownloadLink& link, bool upToDate) {
    project_->DownloadedList.Add(&link);
    SetRunOutcome(link, upToDate ? TRunOutcome::UpToDate : TRunOutcome::Fetched);
}

void TDownloadThread::LinkRefused(TDownloadLink& link) {
    project_->FilteredOutList.Add(&link);
    SetRunOutcome(link, TRunOutcome::Refused);
}

void TDownloadThread::LinkFailed(TDownloadLink& link, const std::string& line, bool resumable,
                                 int errorNumber) {
    if (!line.empty()) ErrorLog(line);
    // Settled for this run; the state list says so, the link's own state may say more.
    project_->FilteredOutList.Add(&link);
    if (resumable) {
        const std::lock_guard held(link);
        // Only a resumable failure resets the link's status, and it does so under the link's lock
        // because the window reads links too.
        link.Status = lsNotDownloaded;
    }
    SetRunOutcome(link, TRunOutcome::Failed);
    // Only the first link's first failure becomes the start failure.
    if (&link == project_->Links.First() && startFailure_.empty())
        startFailure_ = line.empty() ? "cannot fetch " + link.URL() : line;
    // A fault of the destination stops the whole run.
    if (DestinationWideFault(errorNumber)) StopForLocalFault(line);
}

void TDownloadThread::StopForLocalFault(const std::string& line) {
    // A second fault adds no further stop or message.
    if (localFault_) return;
    localFault_ = true;
    ErrorLog(FailureLine("The download stops, every file would fail like this one",
                         line + "; the data is saved and the next run resumes"));
    finishing_ = true;
    loopRef_.PostThreadMessage(TMessage(WM_QUIT));
}

// ---- the end ----

void TDownloadThread::Shutdown() {
    // gathering_ is false here, so each notice of the end leaves at once.
    Notify(DTM_SHUTDOWN_BEGIN);
    TDownloadProject* project = project_;
    // The links stop calling back into the run before it is taken apart.
    if (project) project->Links.OnChange = nullptr;
    SetState(dsShuttingDown);
    Status(Msg(msgEndingDownload));
    Log(Msg(msgEndingDownload));
    if (autosaveTimer_ != 0 && loop_) loop_->KillTimer(autosaveTimer_);
    rateGate_.reset();
    // The journal stays until the data file below holds what it recorded; if that save
    // fails, it is what the next run starts from.
    FlushJournal();
    journal_.reset();
    // Paused, so no client is offered a link while the pool is emptied.
    if (idleQueue_) idleQueue_->Pause();
    ShutdownProgress(0, Msg(msgRemovingClients));
    const size_t count = clients_.size();
    for (size_t i = 0; i < count; ++i) {
        TXoHTTP& client = *clients_[i];
        client.SetOutcome(toShutdown);
        client.StopTimer();
        client.Abort();
        client.FreeReceiveStream();
        clients_[i].reset();
        // Removing clients covers 0 to 10 percent: with 4 clients the steps are 2, 5, 7 and 10;
        // with none, the loop never divides.
        ShutdownProgress(static_cast<int>((i + 1) * 10 / count), Msg(msgRemovingClients));
    }
    clients_.clear();
    retired_.clear();
    doomed_.clear();
    // Waits still pending for a server's pause are cancelled before the visits are dropped.
    for (auto& [server, visit] : visits_)
        if (visit->WaitTimer != 0 && loop_) loop_->KillTimer(visit->WaitTimer);
    visits_.clear();
    doneFetches_.clear();
    // No link is taken any more: what the walk kept of every link goes before the save and
    // the end's passes over the pages make their own.
    if (cursor_) cursor_->Clear();
    if (rate_) {
        rate_->Stop(); // resumes it first when start-up failed before it ran
        rate_.reset();
    }
    Log(Msg(msgSavingProjectData));
    Status(Msg(msgSavingProjectData));
    // A project without a data file name saves nothing here.
    if (project && !project->DataFileName.empty()) {
        try {
            ForcePrivateDirectories(ExtractFilePath(project->DataFileName));
            project->Links.SaveToFile(project->DataFileName, SavingProgress());
        } catch (const std::exception& error) {
            ErrorLog(FailureLine("TDownloadThread.Shutdown",
                                 "cannot save the project's data to " +
                                     PathText(NativePath(project->DataFileName)),
                                 FailureReason(error)));
        }
    }
    if (project) ApplyRedirectPairs();
    if (project && project->RewritesLinks()) SettlePages();
    ShutdownProgress(60, Msg(msgSavingPluginData));
    if (IDownloadPlugins* plugins = DownloadPlugins(); plugins && project) {
        // Data that could not be saved keeps no plug-in from hearing that the run ended.
        const auto logged = [this](const auto& step) {
            try {
                step();
            } catch (const std::exception& error) {
                ErrorLog(FailureLine("TDownloadThread.Shutdown", "", FailureReason(error)));
            }
        };
        logged([&] { plugins->SaveData(*project, PluginDataFileName(*project)); });
        logged([&] { plugins->DownloadEnded(*project); });
    }
    ShutdownProgress(90, Msg(msgSavingPluginData));
    if (passwords_) {
        try {
            // The list is saved only when the run has one.
            passwords_->SaveToFile(PasswordFile());
        } catch (const std::exception& error) {
            ErrorLog(FailureLine("TDownloadThread.Shutdown",
                                 "cannot save the password list " + PasswordFile(),
                                 FailureReason(error)));
        }
        passwords_.reset();
    }
    SaveCookies();
    cookies_.reset();
    ShutdownProgress(90, Msg(msgCleaningUp));
    if (project) {
        TDownloadLink* start = project->Links.First();
        // Taken before the lists are cleared below; afterwards the project holds no link.
        startArrived_ = start && project->DownloadedList.Contains(start);
        // The lists' callbacks are removed first, so clearing the lists notifies nobody.
        project->DownloadedList.SetOnChange({});
        project->FilteredOutList.SetOnChange({});
        project->DownloadedList.Clear();
        project->FilteredOutList.Clear();
        project->Links.Clear();
        project->FilterRules.reset();
    }
    redirects_.clear();
    renamed_.clear();
    unmended_.clear();
    endedCleanly_ = false;
    redirectHops_.clear();
    schemeTurns_.clear();
    pendingAuth_.clear();
    idleQueue_.reset();
    pageQueue_.reset();
    authQueue_.reset();
    ShutdownProgress(100, Msg(msgCleaningUp));
    Status(Msg(msgDone));
    // SetState flushes what is still queued, so every notice of the shutdown reaches the window
    // before dsIdle.
    SetState(dsIdle);
}

} // namespace glimar
