// The main window's commands: pause, resume, cancel, retry, client count, the prompts' answers.
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "engine/DownloadThread.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <mutex>

namespace glimar {

// Exceptions from any command are logged here, so a failing command never leaves the message
// handler.
void TDownloadThread::Command(TMessage& message) {
    try {
        switch (message.Msg) {
        case DTM_PAUSE:
            Pause();
            break;
        case DTM_RESUME:
            ResumeRun();
            break;
        case DTM_SELECTION_DONE: {
            // A missing payload still reaches SelectionDone as null, which pops the page queue and
            // lets the run go on.
            auto* choice = message.Payload.As<std::unique_ptr<TLinkChoice>>();
            SelectionDone(choice ? choice->get() : nullptr);
            break;
        }
        case DTM_SET_CLIENTS:
            SetClients(static_cast<int>(message.LParam));
            break;
        case DTM_AUTH_DONE:
            if (auto* request = message.Payload.As<std::unique_ptr<TAuthorizationRecord>>())
                AuthDone(std::move(*request));
            break;
        case DTM_OPEN_AFTER_DOWNLOAD:
            // Only a WParam of 0 marks the link. The flag is set under the link's own lock, since
            // other code reads it.
            if (message.WParam == 0)
                if (auto* link = reinterpret_cast<TDownloadLink*>(message.LParam)) {
                    const std::lock_guard held(*link);
                    link->OpenAfterDownload = true;
                }
            break;
        case DTM_CANCEL_LINK:
        case DTM_RETRY_LINK:
            if (auto* url = message.Payload.As<std::string>())
                CancelOrRetry(*url, message.Msg == DTM_CANCEL_LINK ? toCancelled : toRetry);
            break;
        default: // the rate thread's samples and anything else: not ours
            break;
        }
    } catch (const std::exception& error) {
        ErrorLog(FailureLine("TDownloadThread.Command", "", FailureReason(error)));
    }
}

// Only a running thread with an idle queue can pause. Idle clients and transfers that already have
// a verdict are left alone.
void TDownloadThread::Pause() {
    if (!idleQueue_ || state_ != dsRunning) return;
    paused_ = true;
    idleQueue_->Pause();
    SetState(dsPaused);
    for (auto& client : clients_) {
        if (client->Outcome() != toTransferring || client->State() == THttpState::httpReady)
            continue;
        client->SetOutcome(toPaused);
        if (client->Link) {
            const std::lock_guard held(*client->Link);
            // The cleared ClientTag frees the link to be handed out again once the run resumes.
            client->Link->ClientTag = 0;
        }
        client->StopTimer();
        client->Abort();
        if (client->Parser) client->Parser->Close();
    }
    // The cursor is rewound so that the aborted links are found again.
    RewindCursor();
}

void TDownloadThread::ResumeRun() {
    if (state_ != dsPaused) return;
    SetState(dsRunning);
    paused_ = false;
    RewindCursor();
    idleQueue_->Resume();
    ScheduleEndCheck();
}

// Example: with four clients, one of them toRemoved, and a count of 2, staying is 3. Nothing is
// added, and the surplus of 1 takes the last client that is not leaving. With a count of 5,
// clients numbered 4 and 5 are created.
void TDownloadThread::SetClients(int count) {
    // A client whose removal is under way (its transfer still ending) has left the pool
    // already: a second change right after the first counts without it.
    auto leaving = [](const std::unique_ptr<TXoHTTP>& client) {
        return client->Outcome() == toRemoved;
    };
    const int staying = static_cast<int>(clients_.size()) -
                        static_cast<int>(std::count_if(clients_.begin(), clients_.end(), leaving));
    for (int number = staying + 1; number <= count; ++number) {
        // Each new client is put straight into the idle queue, so it gets work without waiting for
        // another client to finish.
        clients_.push_back(CreateClient(number));
        ResumeIdleQueue();
        idleQueue_->Push(clients_.back().get());
    }
    int surplus = staying - count;
    for (int index = static_cast<int>(clients_.size()) - 1; index >= 0 && surplus > 0; --index) {
        if (leaving(clients_[static_cast<size_t>(index)])) continue;
        --surplus;
        TXoHTTP& client = *clients_[static_cast<size_t>(index)];
        client.StopTimer();
        // A busy client keeps its place in the pool, marked toRemoved and aborted, and is then
        // counted as leaving.
        if (client.Outcome() == toTransferring && client.State() != THttpState::httpReady) {
            client.SetOutcome(toRemoved);
            client.Abort();
        } else {
            // An idle client has no request to complete: it waits in the idle queue, out of
            // the pool, until the queue offers it once more.
            retired_.push_back(std::move(clients_[static_cast<size_t>(index)]));
            clients_.erase(clients_.begin() + index);
        }
    }
}

// The link's server and path are decoded before being compared with the given address. Only the
// first transferring match is stopped; no match does nothing.
void TDownloadThread::CancelOrRetry(const std::string& url, TTransferOutcome outcome) {
    for (auto& client : clients_) {
        if (!client->Link || client->Outcome() != toTransferring) continue;
        if (HTTPDecode(client->Link->Server + client->Link->Path) != url) continue;
        client->StopTimer();
        client->SetOutcome(outcome);
        client->Abort();
        return;
    }
}

// The queue offers entries in turn. A pending request is handed to the main window and the queue
// pauses until AuthDone. An entry no longer pending is popped.
void TDownloadThread::AuthOffered(TQueue& queue, void* data, bool& paused) {
    for (auto it = pendingAuth_.begin(); it != pendingAuth_.end(); ++it) {
        if (it->get() != data) continue;
        std::unique_ptr<TAuthorizationRecord> request = std::move(*it);
        pendingAuth_.erase(it);
        Notify(DTM_AUTH_PROMPT, 0, 0, TPayload::Of(std::move(request)));
        paused = true;
        return;
    }
    queue.Pop();
}

void TDownloadThread::AuthDone(std::unique_ptr<TAuthorizationRecord> request) {
    // The prompt is answered, so its entry leaves the queue and the next prompt may follow.
    authQueue_->Pop();
    authQueue_->Resume();
    TDownloadLink* link = request->Link;
    if (link) {
        const std::lock_guard held(*link);
        // The credentials are stored and the link's ClientTag cleared, so the link is fetched
        // again with them. Otherwise the link is refused, and for the first link of the project
        // the reason becomes the start failure if none was recorded yet.
        if (link->NeedsAuthentication) {
            passwords_->AddOrUpdate(*link, request->UserName, request->Password);
            link->ClientTag = 0;
            RewindCursor();
        } else {
            if (link == project_->Links.First() && startFailure_.empty())
                startFailure_ =
                    FailureLine("cannot fetch " + link->URL(),
                                "the server asks for a user name and password" +
                                    (request->Realm.empty() ? std::string()
                                                            : " for \"" + request->Realm + "\"") +
                                    " and none was given");
            LinkRefused(*link);
        }
    }
    Counts();
    ResumeIdleQueue();
    ScheduleEndCheck();
}

// Only http or relative links not yet forced are offered. A page with none is popped without a
// prompt.
void TDownloadThread::PageOffered(TQueue& queue, void* data, bool& paused) {
    auto* page = static_cast<TDownloadLink*>(data);
    // The http links of the page that are not forced yet: the rows of the links dialog.
    auto choice = std::make_unique<TLinkChoice>();
    choice->PageURL = page->URL();
    for (TDownloadLink* link : page->References) {
        const std::lock_guard held(*link);
        if ((link->URLKind == usHttp || link->URLKind == usRelative) && !link->IsForced())
            choice->Rows.push_back({link, link->URL(), link->Level});
    }
    if (choice->Rows.empty()) {
        queue.Pop();
        ScheduleEndCheck();
        return;
    }
    Notify(DTM_SELECT_LINKS, reinterpret_cast<uintptr_t>(project_),
           reinterpret_cast<intptr_t>(page), TPayload::Of(std::move(choice)));
    paused = true;
}

// Without a page queue there is no prompt to answer. Each row's check sets ForceDownload. A forced
// link is cleared for a client and taken off the filtered-out list, so it is fetched in this run.
void TDownloadThread::SelectionDone(const TLinkChoice* choice) {
    if (!pageQueue_) return;
    if (choice) {
        for (const TLinkChoice::TRow& row : choice->Rows) {
            TDownloadLink& link = *row.Link;
            const std::lock_guard held(link);
            link.ForceDownload = row.Checked;
            if (link.IsForced()) {
                link.ClientTag = 0;
                project_->FilteredOutList.Remove(&link);
            }
        }
    }
    pageQueue_->Pop();
    // Messages queued during the prompt are handled before the queue resumes offering pages.
    pageQueue_->ProcessMessages();
    pageQueue_->Resume();
    RewindCursor();
    ResumeIdleQueue();
    ScheduleEndCheck();
}

} // namespace glimar
