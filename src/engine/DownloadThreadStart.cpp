// The start of a run: start-up checks, the start address test and the resume check.
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "base/UrlSplit.h"
#include "engine/DownloadThread.h"
#include "engine/EnginePlugins.h"
#include "engine/FailureText.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "project/LocalPath.h"
#include "project/ProjectFiles.h"
#include "rules/HTTPGlimarRules.h"
#include "services/MessageTable.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace glimar {

namespace {

// An address as the run names it: with its scheme (http when none is written), escaped, and
// with a "/" after the server.
std::string WebAddress(const std::string& url) {
    std::string full = url;
    if (!StartsText("http://", full) && !StartsText("https://", full)) full = "http://" + full;
    full = EscapeURL(full);
    if (full.find('/', SchemeEnd(full) + 3) == std::string::npos) full += '/';
    return full;
}

// Why the destination folder cannot take the run's files, in words; empty when it can. It
// is made with its parents when missing; a probe file shows that it can be written, which
// the mode bits alone do not tell (root ignores them, a file system may be read-only).
std::string DestinationProblem(std::filesystem::path folder) {
    namespace fs = std::filesystem;
    if (folder.filename().empty()) folder = folder.parent_path();
    const std::string what = "cannot use the destination folder " + PathText(folder);
    // The deepest part that exists decides: a file there stands where a folder must be.
    for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
        std::error_code error;
        const fs::file_status status = fs::status(part, error);
        if (fs::exists(status)) {
            if (!fs::is_directory(status))
                return FailureLine(what, PathText(part) + " is a file, not a folder");
            break;
        }
        if (part == part.parent_path()) break;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return FailureLine(what, std::strerror(error.value()));
    std::string probe = (folder / ".httpglimar-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return FailureLine(what, std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

} // namespace

void TDownloadThread::StartUp() {
    TDownloadProject& project = *project_;
    SetState(dsInitializing);
    cursor_ = std::make_unique<TNextLinkCursor>(project.Links);
    project.Links.OnChange = [this](TDownloadLinks& links) {
        if (TDownloadLink* link = links.LastChange()) {
            LinkAdded(link);
            JournalMark(link);
        }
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
        JournalMark(&link);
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
    // Every file lands below it: a destination that cannot take files aborts the start
    // before anything is fetched.
    if (const std::string problem = DestinationProblem(ConfinedLocalPath(destination, "", ""));
        !problem.empty())
        throw Exception(problem);

    // A fragment names a place in the page, not something to fetch. A login in the address
    // is sent with the requests, but no link, file name or line of the run carries it.
    startLogin_ = LoginOf(project.URL);
    // One TLS context for the run, so that its connections resume each other's sessions; a
    // bad authorities file stops the run here, before anything is fetched.
    tlsContext_ = std::make_shared<TTlsContext>(
        project.CheckCertificates && settings_.CheckCertificates, project.CaCertificateFile);
    // The scheme comes first, so that escaping knows the server part ("[::1]:8080/").
    std::string start(WithoutFragment(WithoutLogin(project.URL)));
    project.StartURL = WebAddress(start);
    // Before the start test: a site that needs a login needs it there too.
    LoadCookies();

    if (!project.DataFileName.empty() && LinkDataExists(project.DataFileName)) {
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
        // A kill before the first save must not bring the old links back.
        if (!project.DataFileName.empty()) {
            DeleteFile(LinkJournalFileName(project.DataFileName));
            DeleteFile(project.DataFileName);
        }
    }
    // From here on every change of a link is journaled until the next save.
    if (!project.DataFileName.empty())
        journal_ = std::make_unique<TLinkJournal>(project.DataFileName);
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

    if (project.RateLimit > 0) {
        rateGate_ = std::make_unique<TRateGate>(*loop_, static_cast<uint32_t>(project.RateLimit),
                                                [this](bool hold) { HoldReading(hold); });
        Log("The run takes at most " + std::to_string(project.RateLimit) +
            " bytes per second (the project's rate limit)");
    }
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
    test.TlsContext = tlsContext_;
    test.URL = project.StartURL;
    if (!settings_.IdentifyAs.empty()) test.Agent = settings_.IdentifyAs;
    test.Cookie = CookiesFor(test.URL);
    test.OnCookie = [this](THttpCli& sender, const std::string& data, bool&) {
        TakeCookie(sender.URL, data);
    };
    if (const TURLLogin login = RunLogin(); login.Present) {
        test.Username = login.User;
        test.Password = login.Password;
    }
    Status(Msg(msgTestingStartAddress));
    Log(Msg(msgTestingStartAddress));
    // A start address that robots.txt excludes is not asked for at all: the walk refuses it
    // and says why.
    if (StartAllowedByRobots(project.StartURL)) {
        bool done = false;
        test.OnRequestDone = [&done](THttpCli&, THttpRequest, uint16_t) { done = true; };
        // A server that never answers (or stalls in the TLS handshake) does not hold the
        // start: the link's own fetch tries again and says why it failed.
        test.TimeOutMs = ClientTimeOutMs();
        test.OnTimeOut = [](TXoHTTP& client) { client.Abort(); };
        test.Head();
        test.StartTimer();
        auto finished = [&] { return done && test.State() == THttpState::httpReady; };
        while (!finished()) {
            if (loop_->QuitPending()) {
                test.Abort();
                throw Exception(Msg(msgTestingAborted));
            }
            loop_->ProcessUntil([&] { return loop_->QuitPending() || finished(); }, 1000);
        }
    }
    link->ContentType = test.ContentType().substr(0, test.ContentType().find(';'));
    std::string url = test.Location().empty() ? project.StartURL : test.Location();
    project.StartURL = WebAddress(url);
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
        JournalMark(&link);
    };
    project.DownloadedList.SetOnChange(toStructure);
    project.FilteredOutList.SetOnChange(toStructure);
}

} // namespace glimar
