#include "cli/CliRun.h"

#include "base/FailureText.h"
#include "base/Url.h"
#include "cli/CliProject.h"
#include "cli/ProjectCommands.h"
#include "cli/TerminalWindow.h"
#include "engine/DownloadThread.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "plugins/PluginSystem.h"
#include "project/LinkJournal.h"
#include "project/ProjectFiles.h"
#include "services/DiagnosticLogFile.h"
#include "services/LangLoader.h"
#include "services/MessageTable.h"
#include "services/ProgramSettings.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

namespace glimar::cli {

namespace {

// Ctrl-C and SIGTERM arrive through a descriptor on the main loop while a run lasts: the
// run is cancelled through its shutdown sequence, so the data is saved and the next run
// resumes.
class TStopSignals {
public:
    TStopSignals() {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, &previous_);
        fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~TStopSignals() {
        if (fd_ >= 0) close(fd_);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
    int Fd() const { return fd_; }
    // Reads what arrived; returns the last signal's number.
    int Drain() const {
        int last = 0;
        signalfd_siginfo info;
        while (read(fd_, &info, sizeof info) == sizeof info)
            last = static_cast<int>(info.ssi_signo);
        return last;
    }

private:
    sigset_t previous_;
    int fd_ = -1;
};

// A program-wide thing (the message table, the report sink) is the run's while the run
// lasts: `install` puts a value in place and returns the one it replaces.
template <class T>
class TInstalledForRun {
public:
    TInstalledForRun(T value, T (*install)(T)) : install_(install), previous_(install(value)) {}
    ~TInstalledForRun() { install_(previous_); }
    TInstalledForRun(const TInstalledForRun&) = delete;
    TInstalledForRun& operator=(const TInstalledForRun&) = delete;

private:
    T (*install_)(T);
    T previous_;
};

} // namespace

int Run(const TCliOptions& options, std::FILE* out, std::FILE* err,
        const TDownloadTimings& timings) {
    TMessageLoop loop;
    TMessageTable messages;
    const TInstalledForRun<TMessageTable*> installed(&messages, InstallMessageTable);
    // The run's diagnostic lines go to the log file in the data home.
    const TInstalledForRun<std::shared_ptr<IReportSink>> diagnostics(
        std::make_shared<TDiagnosticLogFile>(DiagnosticLogFileName()), SetReportSink);
    const TIniFile ini(SettingsFileName());
    TProgramSettings settings = ReadProgramSettings(ini);
    const TWindowSettings window = ReadWindowSettings(ini);
    TLangLoader languages(messages);
    try {
        languages.SelectLanguage(window.Language);
    } catch (const ELanguageLoadException&) {
        // The run goes on with the built-in texts, but a broken install must not go unseen.
        std::fprintf(err, "%s\n",
                     FailureLine("httpglimar-cli: ", "cannot load the language " + window.Language,
                                 languages.MissingLanguageReason(window.Language))
                         .c_str());
    } catch (const std::exception& error) {
        std::fprintf(err, "%s\n",
                     FailureLine("httpglimar-cli: ", "cannot load the language " + window.Language,
                                 FailureReason(error) + "; the built-in texts are used")
                         .c_str());
    }

    TProjectTree tree;
    LoadProjectTree(tree);
    const bool runs = options.Command == TCommand::Download || options.Command == TCommand::Run;
    const bool changes = options.Command == TCommand::Create || options.Command == TCommand::New ||
                         options.Command == TCommand::Set;
    if (!runs && !changes) return RunTreeCommand(options, tree, settings, out, err);
    // The plug-ins that the command line names must exist before anything of the project
    // changes.
    std::unique_ptr<TPluginSystem> pluginsForChoices;
    if (!options.PluginChoices.empty()) {
        pluginsForChoices = std::make_unique<TPluginSystem>();
        pluginsForChoices->ShowError = [err](const std::string& message) {
            std::fprintf(err, "httpglimar-cli: %s\n", message.c_str());
        };
        pluginsForChoices->InitPlugins();
        CheckPluginChoices(options, *pluginsForChoices);
        if (runs) pluginsForChoices.reset();
    }
    // Held until the run's last save; released on every way out.
    std::unique_ptr<TProjectLock> lock;
    TProjectNode* prepared = nullptr;
    try {
        prepared = &PrepareProject(tree, options, settings.DefaultDownloadDir, lock);
    } catch (const EProjectRunning& running) {
        std::fprintf(err, "%s\n",
                     FailureLine("httpglimar-cli: ",
                                 (changes ? "cannot change " : "cannot start ") +
                                     URLForDisplay(options.Target),
                                 running.Message())
                         .c_str());
        return 1;
    }
    TProjectNode& node = *prepared;
    TDownloadProject& project = *node.Project;
    if (changes) {
        if (pluginsForChoices) ApplyPluginChoices(options, *pluginsForChoices, project);
        std::fprintf(out, "Project %s saved%s%s\n", NodePath(&node).c_str(),
                     project.URL.empty() ? "" : " for ", project.URL.c_str());
        if (options.Command == TCommand::Set && options.Changes("url") &&
            LinkDataExists(project.DataFileName))
            std::fprintf(err,
                         "httpglimar-cli: the project was downloaded before; \"reset %s\" "
                         "lets its next run start afresh at the new address\n",
                         NodePath(&node).c_str());
        return 0;
    }

    const int clients = options.Clients.value_or(window.NumberOfThreads);
    if (options.TimeoutSeconds) {
        settings.TimeOutEnabled = true;
        settings.TimeOutLength = static_cast<int16_t>(*options.TimeoutSeconds);
    }
    if (options.Tries) settings.NumberOfTries = static_cast<int16_t>(*options.Tries);
    // For this run only: the settings file is never written here.
    if (options.UserAgent) settings.IdentifyAs = *options.UserAgent;
    if (options.ProxyHost) {
        settings.ProxyEnabled = true;
        SetProxyServer(settings, *options.ProxyHost);
        settings.ProxyPort = *options.ProxyPort;
    }

    // The status line is drawn where the errors go, so that the output can go to a file or
    // a pipe while the terminal shows how far the run has come.
    const bool live = isatty(fileno(err)) != 0 && !options.Quiet;
    TTerminalWindow screen({.Live = live,
                            .Quiet = options.Quiet,
                            .Verbose = options.Verbose,
                            .CanAsk = isatty(STDIN_FILENO) != 0,
                            .SelectMask = options.SelectMask},
                           out, err);
    // The plug-ins of the program's "Plugins" folder take part in the run with the project's
    // settings, as a queued download of the main window has them.
    TPluginSystem plugins;
    plugins.ShowError = [&screen](const std::string& message) { screen.ErrorLog(message); };
    plugins.InitPlugins();
    ApplyPluginChoices(options, plugins, project);
    plugins.Install();
    plugins.SetProjectSettings(PluginSettingsFileName(project));
    TMainWindowAdapter adapter(loop, screen);
    ObserveDownloadStates(adapter, plugins, project);
    if (!options.Quiet) std::fprintf(out, "Project %s\n", NodePath(&node).c_str());
    if (!plugins.Names().empty() && !options.Quiet) {
        std::string names;
        for (const std::string& name : plugins.Names())
            names += (names.empty() ? "" : ", ") + name;
        std::fprintf(out, "Plug-ins from %s: %s\n", plugins.PluginDir().c_str(), names.c_str());
    }
    std::fflush(out);

    // Blocked before any thread starts, so that every thread of the run inherits the mask.
    const TStopSignals stopSignals;
    TDownloadThread thread;
    thread.SetSettings(settings);
    thread.SetProject(&project, adapter.Handle(), 1, clients);
    if (settings.ProxyEnabled) {
        thread.SetProxy(settings.ProxyServer, settings.ProxyPort, settings.ProxyUsername,
                        settings.ProxyPassword);
    }
    thread.SetTimeOut(settings.TimeOutEnabled, settings.TimeOutLength, settings.NumberOfTries);
    thread.SetTimings(timings);
    thread.Resume();
    adapter.SetThread(thread.Loop());

    int stopSignal = 0; // the signal that cancelled the run
    if (stopSignals.Fd() >= 0) {
        loop.WatchFd(stopSignals.Fd(), EPOLLIN, [&](uint32_t) {
            const int received = stopSignals.Drain();
            if (received == 0 || stopSignal != 0) return;
            stopSignal = received;
            screen.Notice("Cancelling: the data is saved and the next run resumes.");
            thread.Loop().PostThreadMessage(TMessage(WM_QUIT));
        });
    }
    // About ten redraws a second at most, however fast the reports come.
    const auto redraw = live ? loop.SetTimer(100, [&screen] { screen.Tick(); }) : 0;
    while (!screen.IsFinished())
        loop.ProcessUntil([&] { return screen.IsFinished(); }, 60'000);
    if (live) loop.KillTimer(redraw);
    thread.WaitFor();
    if (stopSignals.Fd() >= 0) loop.UnwatchFd(stopSignals.Fd());
    const bool cancelled = stopSignal != 0;
    // The main window saves its projects when a run has ended.
    project.SaveToFile(OptionsFileName(project));
    plugins.ClearProjectSettings();
    plugins.DeInitPlugins();

    const TDownloadCounts& counts = screen.LastCounts();
    const char* ending = thread.LocalFault() ? "Stopped"
                         : cancelled         ? "Cancelled"
                         : thread.Failed()   ? "Aborted"
                                             : "Finished";
    std::fprintf(out,
                 "%s: %d downloaded, %d up to date, %d filtered out, %d failed, %d found, %.1f KB, "
                 "%d %s with broken local links; files in %s\n",
                 ending, counts.Fetched, counts.UpToDate, counts.Refused, counts.Failed,
                 counts.Found, static_cast<double>(screen.LastBytes()) / 1024, thread.BrokenPages(),
                 thread.BrokenPages() == 1 ? "page" : "pages",
                 NativePath(project.DestinationPath).c_str());
    std::fflush(out);
    // 3: the destination cannot take files (the run stopped, its data saved); 128 + the
    // signal's number: cancelled, as a shell counts a process that a signal ended; 1: the
    // start failed or its address did not arrive; 0: the run ended with its start address.
    if (thread.LocalFault()) {
        std::fprintf(err, "%s\n",
                     FailureLine(kErrorLeadIn, "the download stopped",
                                 "the destination " + NativePath(project.DestinationPath).string() +
                                     " cannot be written; the next run resumes")
                         .c_str());
        return 3;
    }
    if (cancelled) return 128 + stopSignal;
    if (thread.Failed()) return 1;
    if (!thread.StartArrived()) {
        std::fprintf(err, "%s\n",
                     FailureLine(kErrorLeadIn,
                                 "the start address " + project.StartURL + " did not arrive",
                                 thread.StartFailure())
                         .c_str());
        return 1;
    }
    return 0;
}

} // namespace glimar::cli
