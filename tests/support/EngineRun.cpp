/*
 * Sets up one engine download against scripted servers in a temporary home. The constructor fills
 * in the project, Start hands settings and project to a new TDownloadThread and connects the
 * adapter to its loop, and Finish pumps that loop until the scripted window reports the end.
 */
#include "support/EngineRun.h"

#include <algorithm>
#include <filesystem>

namespace glimar::test {

bool ScriptedWindow::Logged(const std::string& line) const {
    return std::find(Logs.begin(), Logs.end(), line) != Logs.end();
}

bool ScriptedWindow::ErrorLogged(const std::string& line) const {
    return std::find(Errors.begin(), Errors.end(), line) != Errors.end();
}

EngineRun::EngineRun(const std::string& url) {
    Project.URL = url;
    // The destination ends with '/', while Dest() names the same folder without it.
    Project.Destination = (Home.Path() / "site").string() + "/";
    Project.DataFileName = (Home.Path() / "Projects" / "p.dat").string();
    Settings.AutosaveEnabled = false;
    // A run asks each server for robots.txt first; the scripted servers of most tests answer
    // their own requests only. Tests of robots.txt turn it on.
    Project.HonourRobots = false;
}

std::string EngineRun::Dest() const {
    return (Home.Path() / "site").string();
}

std::string EngineRun::File(const std::string& relative) const {
    return TempHome::ReadFile(Home.Path() / "site" / relative);
}

bool EngineRun::Exists(const std::string& relative) const {
    return std::filesystem::exists(Home.Path() / "site" / relative);
}

void EngineRun::Start() {
    Thread = std::make_unique<TDownloadThread>();
    Thread->SetSettings(Settings);
    Thread->SetProject(&Project, Adapter.Handle(), 1, Clients);
    Thread->SetTimeOut(TimeOutEnabled, 20, Tries);
    Thread->SetTimings(Timings);
    if (!ProxyHost.empty()) Thread->SetProxy(ProxyHost, ProxyPort, ProxyUser, ProxyPassword);
    Thread->Resume();
    Adapter.SetThread(Thread->Loop());
}

::testing::AssertionResult EngineRun::Finish() {
    auto result = PumpUntil(
        Loop, [this] { return Window.IsFinished; }, "the run's end");
    // The thread is joined only after the window has reported the end. PumpIdle then delivers any
    // messages the thread posted last.
    Thread->WaitFor();
    PumpIdle(Loop);
    return result;
}

} // namespace glimar::test
