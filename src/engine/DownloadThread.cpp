#include "engine/DownloadThread.h"

#include "engine/EnginePlugins.h"
#include "engine/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "project/LocalPath.h"
#include "project/ProjectFiles.h"
#include "rules/HTTPGlimarRules.h"
#include "services/MessageTable.h"

#include <filesystem>
#include <future>
#include <system_error>

namespace glimar {

namespace {

std::string PasswordFile() {
    return (DataHome() / "passwords.lst").string();
}

std::string ErrorText(const std::exception& error) {
    return FailureReason(error);
}

// Shown when an autosave fails; the run goes on and the next autosave tries again.
constexpr const char* kAutosaveFailed = "Error autosaving project´s data: ";

} // namespace

TDownloadThread::TDownloadThread() = default;

TDownloadThread::~TDownloadThread() {
    WaitFor();
}

void TDownloadThread::SetProject(TDownloadProject* project, TWindowHandle mainWindow,
                                 int firstClient, int lastClient) {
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
    if (thread_.joinable()) return;
    std::promise<TLoopRef> ready;
    auto loop = ready.get_future();
    thread_ = std::thread([this, &ready] {
        TMessageLoop messageLoop;
        loop_ = &messageLoop;
        messageLoop.SetThreadMessageHandler([this](TMessage& message) { Command(message); });
        ready.set_value(messageLoop.Ref());
        Execute();
        loop_ = nullptr;
    });
    loopRef_ = loop.get();
}

void TDownloadThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

// ---- notifications ----

void TDownloadThread::Notify(uint32_t msg, uintptr_t wParam, intptr_t lParam, TPayload payload) {
    PostMessage(mainWindow_, TMessage(msg, wParam, lParam, std::move(payload)));
}

void TDownloadThread::Log(const std::string& text) {
    Notify(DTM_LOG, 0, 0, TPayload::Of(text));
}

void TDownloadThread::ErrorLog(const std::string& text) {
    Notify(DTM_ERROR_LOG, 0, 0, TPayload::Of(text));
}

void TDownloadThread::Status(const std::string& text) {
    Notify(DTM_STATUS, 0, 0, TPayload::Of(text));
}

void TDownloadThread::SetState(TDownloadState state) {
    state_ = state;
    SendMessage(mainWindow_, TMessage(DTM_STATE, 0, state));
}

void TDownloadThread::ClientStatus(const TXoHTTP& client, const std::string& text) {
    Notify(DTM_CLIENT_STATUS, static_cast<uintptr_t>(client.Tag - 1), 0, TPayload::Of(text));
}

void TDownloadThread::ClientURL(const TXoHTTP& client, const std::string& url) {
    Notify(DTM_CLIENT_URL, static_cast<uintptr_t>(client.Tag - 1), 0, TPayload::Of(url));
}

void TDownloadThread::ClientSize(const TXoHTTP& client, int64_t size) {
    Notify(DTM_CLIENT_SIZE, static_cast<uintptr_t>(client.Tag - 1), static_cast<intptr_t>(size));
}

void TDownloadThread::ClientProgress(const TXoHTTP& client, int percent) {
    Notify(DTM_CLIENT_PROGRESS, static_cast<uintptr_t>(client.Tag - 1), percent);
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
    counts.FilteredOut = static_cast<int32_t>(project_->FilteredOutList.Count());
    counts.Found = static_cast<int32_t>(project_->Links.Count());
    counts.Remaining = counts.Found - counts.Downloaded - counts.FilteredOut;
    counts.Fetched = runCounts_[static_cast<size_t>(TRunOutcome::Fetched)];
    counts.UpToDate = runCounts_[static_cast<size_t>(TRunOutcome::UpToDate)];
    counts.Refused = runCounts_[static_cast<size_t>(TRunOutcome::Refused)];
    counts.Failed = runCounts_[static_cast<size_t>(TRunOutcome::Failed)];
    Notify(DTM_COUNTS, 0, 0, TPayload::Of(counts));
}

void TDownloadThread::Bytes() {
    Notify(DTM_BYTES, 0, 0, TPayload::Of(project_->ProjectSize));
}

void TDownloadThread::ShutdownProgress(int percent, const std::string& text) {
    Notify(DTM_SHUTDOWN_PROGRESS, static_cast<uintptr_t>(percent), 0, TPayload::Of(text));
}

// ---- the run ----

void TDownloadThread::Execute() {
    std::string failure;
    try {
        StartUp();
        loop_->Run();
        rate_->Stop();
        project_->LastDuration = rate_->Duration();
        project_->AverageCPS = rate_->Average();
        project_->PeekCPS = rate_->PeakRate();
        project_->FileCount = static_cast<int32_t>(project_->Links.Count());
        project_->FilteredOutCount = static_cast<int32_t>(project_->FilteredOutList.Count());
    } catch (const std::exception& error) {
        failure = ErrorText(error);
        if (failure.empty()) failure = "Error";
    }
    try {
        Shutdown();
    } catch (const std::exception& error) {
        ErrorLog("TDownloadThread.Shutdown"
                 "\r\n" +
                 ErrorText(error));
    }
    // The reason of a failed start goes out before the end, so a front end that stops
    // listening at the end still shows it.
    if (!failure.empty()) ErrorLog(failure);
    failed_ = !failure.empty();
    Notify(DTM_FINISHED);
}

void TDownloadThread::StartUp() {
    TDownloadProject& project = *project_;
    SetState(dsInitializing);
    cursor_ = std::make_unique<TNextLinkCursor>(project.Links);
    project.Links.OnChange = [this](TDownloadLinks& links) {
        if (TDownloadLink* link = links.LastChange()) LinkAdded(link);
    };
    Status(Msg(msgInitializingDownload));

    rate_ = std::make_unique<TCPSThread>(mainWindow_, loopRef_, timings_.RatePeriodMs);
    idleQueue_ = std::make_unique<TQueue>(*loop_);
    idleQueue_->OnFirstChanged = [this](TQueue& queue, void* data, bool& paused) {
        IdleClientOffered(queue, data, paused);
    };
    if (project.ProjectMode == pmHalfAutomatic) {
        pageQueue_ = std::make_unique<TQueue>(*loop_);
        pageQueue_->OnFirstChanged = [this](TQueue& queue, void* data, bool& paused) {
            PageOffered(queue, data, paused);
        };
        pageQueue_->Resume();
    }
    authQueue_ = std::make_unique<TQueue>(*loop_);
    authQueue_->OnFirstChanged = [this](TQueue& queue, void* data, bool& paused) {
        AuthOffered(queue, data, paused);
    };
    authQueue_->Resume();
    passwords_ = std::make_unique<TPassWordList>();
    auto toStructure = [this](TDownloadLink& link) {
        if (structureList_) structureList_->Add(&link);
    };
    project.DownloadedList.SetOnChange(toStructure);
    project.FilteredOutList.SetOnChange(toStructure);
    Log("");

    if (project.URL.empty()) throw Exception(Msg(msgNoUrlAborting));
    std::string destination =
        project.Destination.empty() ? settings_.DefaultDownloadDir : project.Destination;
    if (destination.empty()) throw Exception(Msg(msgNoDestinationAborting));
    if (destination.back() != '\\') destination += '\\';
    project.DestinationPath = destination;
    {
        // Every file lands below it: a destination that cannot be a folder stops the run
        // before anything is fetched.
        const auto folder = ConfinedLocalPath(destination, "", "");
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!error && !std::filesystem::is_directory(folder))
            error = std::make_error_code(std::errc::not_a_directory);
        if (error) {
            localFault_ = true;
            throw ELocalWriteError(
                FailureLine("cannot use the destination folder " + PathText(folder),
                            error.message()),
                error.value());
        }
    }

    // A fragment names a place in the page, not something to fetch.
    project.StartURL = EscapeURL(WithoutFragment(project.URL));
    if (!SameText(project.StartURL.substr(0, 7), "HTTP://"))
        project.StartURL = "http://" + project.StartURL;
    if (project.StartURL.find('/', 7) == std::string::npos) project.StartURL += '/';

    if (!project.DataFileName.empty() && FileExists(project.DataFileName)) {
        try {
            project.Links.LoadFromFile(project.DataFileName);
        } catch (const ELoadLinksException&) {
            ErrorLog(Msg(msgErrorLoadingLinkData) + "\r\n" + Msg(msgTryingToProceed));
        }
    } else {
        project.ProjectSize = 0;
    }
    if (project.ResetOnProjectStart) {
        project.DeleteProjectFiles(settings_.DefaultDownloadDir);
        project.Links.Clear();
    }
    RewindCursor();
    if (project.Links.Count() > 0)
        ResumeCheck();
    else
        TestStartAddress();

    if (FileExists(PasswordFile())) passwords_->LoadFromFile(PasswordFile());
    if (project.UseAuthentication && project.Links.First())
        passwords_->AddOrUpdate(*project.Links.First(), project.UserName, project.Password);

    Status(Msg(msgInitializingDownload));
    TDownloadLink* first = project.Links.First();
    project.StartServer = first->Server;
    project.StartPath = first->Path;
    {
        // The host between the second and third "/", cut after its second-last ".".
        const size_t hostStart = first->Server.find("//");
        std::string host =
            hostStart == std::string::npos ? first->Server : first->Server.substr(hostStart + 2);
        host = host.substr(0, host.find('/'));
        const size_t last = host.rfind('.');
        const size_t secondLast =
            last == std::string::npos || last == 0 ? std::string::npos : host.rfind('.', last - 1);
        project.StartDomain = secondLast == std::string::npos ? host : host.substr(secondLast + 1);
    }
    project.RunSize = 0;
    project.DownloadedCount = 0;
    project.DownloadStart = Date();

    for (int number = firstClient_; number <= lastClient_; ++number) {
        clients_.push_back(CreateClient(number));
        idleQueue_->Push(clients_.back().get());
    }

    paused_ = false;
    Status(Msg(msgDownloadStarted));
    idleQueue_->ProcessMessages();
    idleQueue_->Resume();
    rate_->Resume();
    if (IDownloadPlugins* plugins = DownloadPlugins()) {
        plugins->DownloadStarted(project);
        plugins->LoadData(project, PluginDataFileName(project));
    }

    const TRulesLoadResult rules = LoadProjectRules(project);
    if (!rules.Loaded) Log(Msg(msgCannotLoadRules));

    const uint32_t interval = timings_.AutosaveIntervalMs != 0
                                  ? timings_.AutosaveIntervalMs
                                  : static_cast<uint32_t>(settings_.AutosaveMinutes) * 60000u;
    if (settings_.AutosaveEnabled && interval > 0)
        autosaveTimer_ = loop_->SetTimer(interval, [this] { Autosave(); });
    SetState(dsRunning);
    Counts();
    ScheduleEndCheck();
}

void TDownloadThread::TestStartAddress() {
    TDownloadProject& project = *project_;
    auto link = std::make_unique<TDownloadLink>(&project);
    link->Level = 0;
    link->ExternalLevel = 0;
    link->Kind = lkPage;
    link->Status = lsNotDownloaded;

    TXoHTTP test(*loop_, nullptr);
    test.URL = project.StartURL;
    if (!settings_.IdentifyAs.empty()) test.Agent = settings_.IdentifyAs;
    Status(Msg(msgTestingStartAddress));
    Log(Msg(msgTestingStartAddress));
    bool done = false;
    test.OnRequestDone = [&done](THttpCli&, THttpRequest, uint16_t) { done = true; };
    test.Head();
    auto finished = [&] { return done && test.State() == THttpState::httpReady; };
    while (!finished()) {
        if (loop_->QuitPending()) {
            test.Abort();
            throw Exception(Msg(msgTestingAborted));
        }
        loop_->ProcessUntil([&] { return loop_->QuitPending() || finished(); }, 1000);
    }
    link->ContentType = test.ContentType().substr(0, test.ContentType().find(';'));
    std::string url = EscapeURL(test.Location().empty() ? project.StartURL : test.Location());
    if (!SameText(url.substr(0, 7), "HTTP://")) url = "http://" + url;
    if (url.find('/', 7) == std::string::npos) url += '/';
    project.StartURL = url;
    FillStartLink(*link);
    ForceDirectories((ConfinedLocalPath(project.DestinationPath, link->HostDir, "")).string());
    if (project.ProjectMode == pmHalfAutomatic) link->ForceDownload = true;
    link->NeedsAuthentication = project.UseAuthentication;
    project.Links.Add(std::move(link));
}

void TDownloadThread::ResumeCheck() {
    TDownloadProject& project = *project_;
    bool found = false;
    for (TDownloadLink* link = project.Links.Last(); link; link = project.Links.Prev(link)) {
        if (link->Status == lsNotDownloaded) {
            Log(Msg(msgResuming));
            found = true;
            break;
        }
        if (link->Status == lsFilteredOut && link->IsForced()) {
            Log(Msg(msgDownloadingFilteredOnly));
            found = true;
            break;
        }
    }
    if (!found) return; // an update run: every link is checked again
    resumeOnly_ = true;
    project.DownloadedList.SetOnChange({});
    project.FilteredOutList.SetOnChange({});
    project.Links.ForEach([&](TDownloadLink* link) {
        if (link->Status == lsDownloaded) {
            project.DownloadedList.Add(link);
        } else if (link->Status == lsFilteredOut) {
            if (link->IsForced())
                link->Status = lsNotDownloaded;
            else
                project.FilteredOutList.Add(link);
        }
    });
    auto toStructure = [this](TDownloadLink& link) {
        if (structureList_) structureList_->Add(&link);
    };
    project.DownloadedList.SetOnChange(toStructure);
    project.FilteredOutList.SetOnChange(toStructure);
}

std::unique_ptr<TXoHTTP> TDownloadThread::CreateClient(int number) {
    auto client = std::make_unique<TXoHTTP>(*loop_, project_);
    TXoHTTP* self = client.get();
    client->Thread = this;
    client->Tag = number;
    clientNumbers_[self] = number;
    client->SetMultiThreaded(true);
    client->Proxy = proxyHost_;
    client->ProxyPort = proxyPort_;
    client->ProxyUsername = proxyUser_;
    client->ProxyPassword = proxyPassword_;
    client->NumberOfTries = tries_;
    client->TimeOutMs = !timeOutEnabled_          ? 0
                        : timings_.TimeOutMs != 0 ? timings_.TimeOutMs
                                                  : static_cast<uint32_t>(timeOutSeconds_) * 1000u;
    if (!settings_.IdentifyAs.empty()) client->Agent = settings_.IdentifyAs;
    client->OnHeaderEnd = [this, self](THttpCli&) { HeaderEnd(*self); };
    client->OnDocData = [this, self](THttpCli&, const char*, size_t length) {
        DocData(*self, length);
    };
    client->OnRequestDone = [this, self](THttpCli&, THttpRequest, uint16_t error) {
        RequestDone(*self, error);
    };
    client->OnLocationChange = [this, self](THttpCli&, bool&) { LocationChanged(*self); };
    client->OnTimeOut = [this](TXoHTTP& timedOut) { TimeOut(timedOut); };
    ClientStatus(*client, Msg(msgReady));
    return client;
}

TXoHTTP* TDownloadThread::FindClient(const void* data) const {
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
    if (state_ == dsPaused) return;
    TXoHTTP* client = FindClient(data);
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
    TDownloadProject& project = *project_;
    while (TDownloadLink* link = cursor_->Current()) {
        link->Lock();
        if (!Takeable(*link, resumeOnly_)) {
            link->Unlock();
            cursor_->Pass(link);
            continue;
        }
        link->ClientTag = -1;
        if (link->URLKind != usHttp && link->URLKind != usRelative) {
            IDownloadPlugins* plugins = DownloadPlugins();
            try {
                if (plugins && plugins->ClaimLink(project, *link))
                    LinkDownloaded(*link, false);
                else
                    LinkRefused(*link);
            } catch (const std::exception& error) {
                LinkFailed(
                    *link,
                    "TDownloadThread.FQueueFirstChanged\r\n" +
                        FailureLine("no plug-in could take " + link->URL(), ErrorText(error)),
                    false);
            }
            link->Unlock();
            cursor_->Pass(link);
            Counts();
            continue;
        }
        bool accepted = false;
        try {
            accepted = link->CheckBeforeDownload();
            if (accepted)
                if (IFilterPlugins* filters = FilterPlugins())
                    accepted = filters->AcceptBeforeRequest(project, *link);
        } catch (const std::exception& error) {
            accepted = false;
            ErrorLog("TDownloadThread.FQueueFirstChanged\r\n" +
                     FailureLine("cannot check " + link->URL(), ErrorText(error)));
        }
        if (accepted) {
            link->ClientTag = client->Tag;
            client->Link = link;
            link->Unlock();
            cursor_->Pass(link);
            queue.Pop();
            try {
                StartTransfer(*client);
            } catch (const std::exception& error) {
                client->StopTimer();
                client->FreeReceiveStream();
                client->Link = nullptr;
                LinkFailed(
                    *link,
                    "TDownloadThread.StartTransfer\r\n" +
                        FailureLine("cannot start fetching " + link->URL(), ErrorText(error)),
                    DestinationWideFault(FailureErrno(error)), FailureErrno(error));
                queue.Push(client);
                Counts();
            }
            return;
        }
        LinkRefused(*link);
        link->Unlock();
        cursor_->Pass(link);
        Counts();
    }
    paused = true;
    ScheduleEndCheck();
}

void TDownloadThread::ResumeIdleQueue() {
    if (idleQueue_ && idleQueue_->Paused() && !paused_) idleQueue_->Resume();
}

void TDownloadThread::ScheduleEndCheck() {
    if (endCheckPosted_ || !loop_) return;
    endCheckPosted_ = true;
    loop_->Post([this] {
        endCheckPosted_ = false;
        CheckEnd();
    });
}

void TDownloadThread::CheckEnd() {
    if (state_ != dsRunning || finishing_) return;
    TDownloadProject& project = *project_;
    const bool allSettled =
        project.DownloadedList.Count() + project.FilteredOutList.Count() == project.Links.Count();
    const bool allIdle = idleQueue_->Count() == static_cast<int>(clients_.size() + retired_.size());
    const bool noPage = !pageQueue_ || pageQueue_->Empty();
    if (allSettled && allIdle && noPage && authQueue_->Empty()) Finish();
}

void TDownloadThread::Finish() {
    if (project_->ProjectMode == pmStructure && !project_->StructureSelected) {
        project_->StructureSelected = true;
        ShowStructure();
        return;
    }
    finishing_ = true;
    loopRef_.PostThreadMessage(TMessage(WM_QUIT));
}

void TDownloadThread::ShowStructure() {
    TDownloadProject& project = *project_;
    bool confirmed = false;
    try {
        confirmed = SendMessage(mainWindow_, TMessage(DTM_SHOW_STRUCTURE, 0,
                                                      reinterpret_cast<intptr_t>(&project))) != 0;
    } catch (const std::exception& error) {
        ErrorLog("TDownloadThread.ShowStructure"
                 "\r\n" +
                 ErrorText(error));
    }
    if (!confirmed) {
        finishing_ = true;
        loopRef_.PostThreadMessage(TMessage(WM_QUIT));
        return;
    }
    std::vector<TDownloadLink*> refused;
    project.FilteredOutList.ForEach([&](TDownloadLink* link) { refused.push_back(link); });
    for (TDownloadLink* link : refused) {
        link->Lock();
        project.FilteredOutList.Remove(link);
        link->ClientTag = 0;
        link->Unlock();
    }
    RewindCursor();
    Counts();
    idleQueue_->ProcessMessages();
    if (idleQueue_->Paused()) idleQueue_->Resume();
    ScheduleEndCheck();
}

void TDownloadThread::Autosave() {
    if (state_ != dsRunning && state_ != dsPaused) return;
    TDownloadProject& project = *project_;
    try {
        Log(Msg(msgAutosaving));
        SaveProject(project, [this](TDownloadProject&, int percent) {
            ShutdownProgress(percent / 2, Msg(msgSavingProjectData));
        });
        Log(Msg(msgAutosaveCompleted));
    } catch (const std::exception& error) {
        // The run goes on; the next autosave tries again.
        const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
        const std::string file = fileError && !fileError->path1().empty()
                                     ? PathText(fileError->path1())
                                     : PathText(NativePath(project.DataFileName));
        ErrorLog(kAutosaveFailed + FailureLine("cannot write " + file, ErrorText(error)));
    }
}

// ---- how links end ----

void TDownloadThread::SetRunOutcome(TDownloadLink& link, TRunOutcome outcome) {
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
    if (resumable) link.Status = lsNotDownloaded;
    SetRunOutcome(link, TRunOutcome::Failed);
    if (&link == project_->Links.First() && startFailure_.empty())
        startFailure_ = line.empty() ? "cannot fetch " + link.URL() : line;
    if (DestinationWideFault(errorNumber)) StopForLocalFault(line);
}

void TDownloadThread::StopForLocalFault(const std::string& line) {
    if (localFault_) return;
    localFault_ = true;
    ErrorLog(FailureLine("The download stops, every file would fail like this one",
                         line + "; the data is saved and the next run resumes"));
    finishing_ = true;
    loopRef_.PostThreadMessage(TMessage(WM_QUIT));
}

// ---- commands ----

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
            if (message.WParam == 0)
                if (auto* link = reinterpret_cast<TDownloadLink*>(message.LParam)) {
                    link->Lock();
                    link->OpenAfterDownload = true;
                    link->Unlock();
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
        ErrorLog("TDownloadThread.Command"
                 "\r\n" +
                 ErrorText(error));
    }
}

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
            client->Link->Lock();
            client->Link->ClientTag = 0;
            client->Link->Unlock();
        }
        client->StopTimer();
        client->Abort();
        if (client->Parser) client->Parser->Close();
    }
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

void TDownloadThread::SetClients(int count) {
    const int current = static_cast<int>(clients_.size());
    if (count > current) {
        for (int number = current + 1; number <= count; ++number) {
            clients_.push_back(CreateClient(number));
            ResumeIdleQueue();
            idleQueue_->Push(clients_.back().get());
        }
        return;
    }
    for (int index = current - 1; index >= count && index >= 0; --index) {
        TXoHTTP& client = *clients_[static_cast<size_t>(index)];
        client.StopTimer();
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
    authQueue_->Pop();
    authQueue_->Resume();
    TDownloadLink* link = request->Link;
    if (link) {
        link->Lock();
        if (link->NeedsAuthentication) {
            passwords_->AddOrUpdate(*link, request->UserName, request->Password);
            link->ClientTag = 0;
            RewindCursor();
        } else {
            LinkRefused(*link);
        }
        link->Unlock();
    }
    Counts();
    ResumeIdleQueue();
    ScheduleEndCheck();
}

void TDownloadThread::PageOffered(TQueue& queue, void* data, bool& paused) {
    auto* page = static_cast<TDownloadLink*>(data);
    // The http links of the page that are not forced yet: the rows of the links dialog.
    auto choice = std::make_unique<TLinkChoice>();
    choice->PageURL = page->URL();
    for (TDownloadLink* link : page->References) {
        link->Lock();
        if ((link->URLKind == usHttp || link->URLKind == usRelative) && !link->IsForced())
            choice->Rows.push_back({link, link->URL(), link->Level});
        link->Unlock();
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

void TDownloadThread::SelectionDone(const TLinkChoice* choice) {
    if (!pageQueue_) return;
    if (choice) {
        for (const TLinkChoice::TRow& row : choice->Rows) {
            TDownloadLink& link = *row.Link;
            link.Lock();
            link.ForceDownload = row.Checked;
            if (link.IsForced()) {
                link.ClientTag = 0;
                project_->FilteredOutList.Remove(&link);
            }
            link.Unlock();
        }
    }
    pageQueue_->Pop();
    pageQueue_->ProcessMessages();
    pageQueue_->Resume();
    RewindCursor();
    ResumeIdleQueue();
    ScheduleEndCheck();
}

// ---- the end ----

void TDownloadThread::Shutdown() {
    Notify(DTM_SHUTDOWN_BEGIN);
    TDownloadProject* project = project_;
    if (project) project->Links.OnChange = nullptr;
    SetState(dsShuttingDown);
    Status(Msg(msgEndingDownload));
    Log(Msg(msgEndingDownload));
    if (autosaveTimer_ != 0 && loop_) loop_->KillTimer(autosaveTimer_);
    if (idleQueue_) idleQueue_->Pause();
    ShutdownProgress(0, Msg(msgRemovingClients));
    const size_t count = clients_.size();
    for (size_t i = 0; i < count; ++i) {
        TXoHTTP& client = *clients_[i];
        client.SetOutcome(toShutdown);
        client.StopTimer();
        client.Abort();
        if (client.Parser) client.Parser->Close();
        client.FreeReceiveStream();
        clients_[i].reset();
        ShutdownProgress(static_cast<int>((i + 1) * 10 / count), Msg(msgRemovingClients));
    }
    clients_.clear();
    retired_.clear();
    doomed_.clear();
    if (rate_) {
        rate_->Stop(); // resumes it first when start-up failed before it ran
        rate_.reset();
    }
    Log(Msg(msgSavingProjectData));
    Status(Msg(msgSavingProjectData));
    if (project && !project->DataFileName.empty()) {
        try {
            ForceDirectories(ExtractFilePath(project->DataFileName));
            project->Links.SaveToFile(project->DataFileName,
                                      [this](TDownloadProject&, int percent) {
                                          ShutdownProgress(percent / 2, Msg(msgSavingProjectData));
                                      });
        } catch (const std::exception& error) {
            ErrorLog("TDownloadThread.Shutdown\r\n" +
                     FailureLine("cannot save the project's data to " +
                                     PathText(NativePath(project->DataFileName)),
                                 ErrorText(error)));
        }
    }
    if (project) ApplyRedirectPairs();
    ShutdownProgress(60, Msg(msgSavingPluginData));
    if (IDownloadPlugins* plugins = DownloadPlugins(); plugins && project) {
        // Data that could not be saved keeps no plug-in from hearing that the run ended.
        const auto logged = [this](const auto& step) {
            try {
                step();
            } catch (const std::exception& error) {
                ErrorLog("TDownloadThread.Shutdown"
                         "\r\n" +
                         ErrorText(error));
            }
        };
        logged([&] { plugins->SaveData(*project, PluginDataFileName(*project)); });
        logged([&] { plugins->DownloadEnded(*project); });
    }
    ShutdownProgress(90, Msg(msgSavingPluginData));
    if (passwords_) {
        try {
            passwords_->SaveToFile(PasswordFile());
        } catch (const std::exception& error) {
            ErrorLog(
                "TDownloadThread.Shutdown\r\n" +
                FailureLine("cannot save the password list " + PasswordFile(), ErrorText(error)));
        }
        passwords_.reset();
    }
    ShutdownProgress(90, Msg(msgCleaningUp));
    if (project) {
        TDownloadLink* start = project->Links.First();
        startArrived_ = start && project->DownloadedList.Contains(start);
        project->DownloadedList.SetOnChange({});
        project->FilteredOutList.SetOnChange({});
        project->DownloadedList.Clear();
        project->FilteredOutList.Clear();
        project->Links.Clear();
        project->FilterRules.reset();
    }
    if (cursor_) cursor_->Clear();
    redirects_.clear();
    pendingAuth_.clear();
    idleQueue_.reset();
    pageQueue_.reset();
    authQueue_.reset();
    ShutdownProgress(100, Msg(msgCleaningUp));
    Status(Msg(msgDone));
    SetState(dsIdle);
}

} // namespace glimar
