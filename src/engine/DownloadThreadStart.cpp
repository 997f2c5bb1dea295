// The start of a run: start-up checks, the start address test and the resume check.
#include "base/TextUtils.h"
#include "base/Url.h"
#include "engine/DownloadThread.h"
#include "engine/EnginePlugins.h"
#include "engine/FailureText.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "project/LocalPath.h"
#include "project/ProjectFiles.h"
#include "rules/HTTPGlimarRules.h"
#include "services/MessageTable.h"

#include <filesystem>
#include <system_error>

namespace glimar {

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

    // A fragment names a place in the page, not something to fetch. A login in the address
    // is sent with the requests, but no link, file name or line of the run carries it.
    startLogin_ = LoginOf(project.URL);
    project.StartURL = EscapeURL(WithoutFragment(WithoutLogin(project.URL)));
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
        // The loaded links are gone; the structure view must not meet them.
        if (structureList_) structureList_->Clear();
    }
    RewindCursor();
    if (project.Links.Count() > 0)
        ResumeCheck();
    else
        TestStartAddress();

    if (FileExists(PasswordFile())) passwords_->LoadFromFile(PasswordFile());
    if (const TURLLogin login = RunLogin(); login.Present && project.Links.First())
        passwords_->AddOrUpdate(*project.Links.First(), login.User, login.Password);

    Status(Msg(msgInitializingDownload));
    TDownloadLink* first = project.Links.First();
    project.StartServer = first->Server;
    project.StartPath = first->Path;
    project.StartDomain = StartDomainOf(first->Server);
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

TURLLogin TDownloadThread::RunLogin() const {
    const TDownloadProject& project = *project_;
    if (project.UseAuthentication) return {project.UserName, project.Password, true};
    return startLogin_;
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
    if (const TURLLogin login = RunLogin(); login.Present) {
        test.Username = login.User;
        test.Password = login.Password;
    }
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
    try {
        CreateConfinedFolders(DestinationRoot(project.DestinationPath),
                              ConfinedLocalPath(project.DestinationPath, link->HostDir, ""));
    } catch (const EStreamError&) {
        // Early only: the link's own save makes its folders again and names what fails.
    }
    if (project.ProjectMode == pmHalfAutomatic) link->ForceDownload = true;
    link->NeedsAuthentication = RunLogin().Present;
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

} // namespace glimar
