#pragma once
// A download run against a site on 127.0.0.1, watched by a scripted main window that keeps
// every notification and answers the prompts as told.
#include "engine/DownloadThread.h"
#include "support/FileTree.h"
#include "support/LoopPump.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <functional>
#include <string>
#include <vector>

namespace glimar::test {

struct ScriptedWindow : IMainWindow {
    std::vector<TDownloadState> States;
    std::vector<std::string> Statuses, Logs, Errors, Shutdown;
    std::vector<std::string> Events;                     // every call in order, by name
    std::vector<std::pair<int, std::string>> ClientURLs; // row, URL shown (empty: cleared)
    // Progress, bytes and counts among the log lines and states, in order: "Progress <row>
    // <percent>", "Bytes <n>", "Counts <fetched>", "Log <text>", "State <state>".
    std::vector<std::string> Trail;
    TDownloadCounts LastCounts;
    int64_t LastBytes = 0;
    bool IsFinished = false;
    std::function<bool(TAuthorizationRecord&)> OnCredentials;
    std::function<bool(TDownloadProject&)> OnStructure;
    std::function<void(TLinkChoice&)> OnLinks;
    std::function<void(const std::string&)> OnLog;
    int CredentialPrompts = 0, StructurePrompts = 0, LinkPrompts = 0;

    void StateChanged(TDownloadState state) override {
        States.push_back(state);
        Events.push_back("State" + std::to_string(state));
        Trail.push_back("State " + std::to_string(state));
    }
    void Status(const std::string& text) override { Statuses.push_back(text); }
    void Log(const std::string& text) override {
        Logs.push_back(text);
        Trail.push_back("Log " + text);
        if (OnLog) OnLog(text);
    }
    void ErrorLog(const std::string& text) override { Errors.push_back(text); }
    void ClientStatus(int, const std::string&) override {}
    void ClientURL(int row, const std::string& url) override { ClientURLs.emplace_back(row, url); }
    void ClientSize(int, int64_t) override {}
    void ClientProgress(int row, int percent) override {
        Trail.push_back("Progress " + std::to_string(row) + " " + std::to_string(percent));
    }
    void Counts(const TDownloadCounts& counts) override {
        LastCounts = counts;
        Trail.push_back("Counts " + std::to_string(counts.Fetched));
    }
    void Bytes(int64_t bytes) override {
        LastBytes = bytes;
        Trail.push_back("Bytes " + std::to_string(bytes));
    }
    void Rate(uint32_t) override {}
    void ShutdownBegin() override { Events.push_back("ShutdownBegin"); }
    void ShutdownProgress(int percent, const std::string& text) override {
        Shutdown.push_back(std::to_string(percent) + " " + text);
    }
    void Finished() override {
        IsFinished = true;
        Events.push_back("Finished");
    }
    bool AskCredentials(TAuthorizationRecord& request) override {
        ++CredentialPrompts;
        return OnCredentials && OnCredentials(request);
    }
    bool SelectStructure(TDownloadProject& project) override {
        ++StructurePrompts;
        return OnStructure && OnStructure(project);
    }
    void SelectLinks(TLinkChoice& choice) override {
        ++LinkPrompts;
        if (OnLinks) OnLinks(choice);
    }
    bool Logged(const std::string& line) const;
    bool ErrorLogged(const std::string& line) const;
};

// One project, its destination below a temporary data home, and the run's machinery.
struct EngineRun {
    TempHome Home;
    TMessageLoop Loop;
    ScriptedWindow Window;
    TMainWindowAdapter Adapter{Loop, Window};
    TDownloadProject Project;
    TProgramSettings Settings;
    TDownloadTimings Timings{.TimeOutMs = 0, .AutosaveIntervalMs = 0, .RatePeriodMs = 20};
    int Clients = 2;
    bool TimeOutEnabled = true;
    int Tries = 3;
    // The proxy the run goes through; none when the host is empty.
    std::string ProxyHost, ProxyPort, ProxyUser, ProxyPassword;
    std::unique_ptr<TDownloadThread> Thread;

    explicit EngineRun(const std::string& url);
    std::string Dest() const;                            // the destination folder, native, with "/"
    std::string File(const std::string& relative) const; // content below the destination
    bool Exists(const std::string& relative) const;
    FileTree Tree() const { return ReadTree(Dest()); }
    // The destination holds exactly these files ("127.0.0.1/index.html", ...).
    [[nodiscard]] ::testing::AssertionResult TreeIs(FileTree expected) const {
        return test::TreeIs(Dest(), std::move(expected));
    }
    void Start();
    [[nodiscard]] ::testing::AssertionResult Finish(); // pumps until DTM_FINISHED
    [[nodiscard]] ::testing::AssertionResult Run() {
        Start();
        return Finish();
    }
    void Post(TMessage message) { Thread->Loop().PostThreadMessage(std::move(message)); }
};

} // namespace glimar::test
