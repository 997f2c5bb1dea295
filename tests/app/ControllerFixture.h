#pragma once
// The main window's controller over a temporary data home with projects on disk and a
// site on 127.0.0.1, answered from a script; for the tests of src/app.
#include "app/MainController.h"
#include "support/ScriptedDialogs.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace glimar::app {

namespace fs = std::filesystem;
using test::ScriptedDialogs;
using test::SitePage;
using test::StaticSite;
using test::TempHome;

inline constexpr qint64 kDeadlineMs = 30000;

// Pumps Qt's loop (which also carries the download thread's messages) until the condition
// holds; the deadline only guards against a hang.
[[nodiscard]] inline ::testing::AssertionResult WaitUntil(const std::function<bool()>& done,
                                                          const char* what) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kDeadlineMs)
            return ::testing::AssertionFailure() << "no " << what << " before the deadline";
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return ::testing::AssertionSuccess();
}

// What a view would see: it takes the changes at every notice, so each part is seen as it
// happens.
struct ViewRecorder {
    uint32_t Parts = 0;
    int ShutdownOpens = 0;
    bool ShutdownShown = false;
    TDownloadCounts LastCounts;
    size_t MostRows = 0;

    void Attach(TMainController& controller) {
        controller.OnChange = [this, &controller] {
            const uint32_t parts = controller.TakeChanges();
            Parts |= parts;
            if (parts & vpShutdown) {
                if (controller.Shutdown().Open && !ShutdownShown) ++ShutdownOpens;
                ShutdownShown = controller.Shutdown().Open;
            }
            if ((parts & vpCounts) && controller.Counts().Found > 0)
                LastCounts = controller.Counts();
            MostRows = std::max(MostRows, controller.Rows().size());
        };
    }
};

inline bool HasRawLibraryText(const std::string& text) {
    return text.find("std::") != std::string::npos ||
           text.find("filesystem error") != std::string::npos ||
           text.find("stoll") != std::string::npos;
}

// A data home with projects on disk, a site, and the controller over them.
class ControllerFixture : public ::testing::Test {
protected:
    TempHome home;
    StaticSite site;
    ScriptedDialogs dialogs;
    ViewRecorder view;
    std::unique_ptr<TMainController> controller;

    // Waits on pages that never answer must not end by time-out, and nothing checks for
    // updates.
    void SettingsWithoutTimeOut(const std::string& more = {}) {
        home.WriteFile("HttpGlimar.ini", "[TimeOut]\nTimeOut-Enabled=0\n" + more);
    }

    fs::path ProjectFile(const std::string& treePath) const {
        return home.Path() / "Projects" / (treePath.substr(1) + ".prj");
    }

    // A project file below the data home: "/Projects/Site" with its copy in "<home>/<name>".
    void WriteProject(const std::string& treePath, const std::string& url) {
        TDownloadProject project;
        project.URL = url;
        project.Destination = DestinationOf(treePath).string() + "/";
        fs::create_directories(ProjectFile(treePath).parent_path());
        project.SaveToFile(ProjectFile(treePath).string());
    }
    fs::path DestinationOf(const std::string& treePath) const {
        return home.Path() / ("copy-" + fs::path(treePath).filename().string());
    }

    void Make(bool attachView = true, const std::function<void(TControllerOptions&)>& adjust = {}) {
        TControllerOptions options;
        options.Timings.RatePeriodMs = 20;
        if (adjust) adjust(options);
        controller = std::make_unique<TMainController>(dialogs, options);
        if (attachView) view.Attach(*controller);
        controller->Create();
        controller->DeferredInit();
    }

    TProjectNode* Node(const std::string& path) { return FindNode(controller->Tree(), path); }

    // Selects the node and starts; the run is up once the thread reports it runs.
    [[nodiscard]] ::testing::AssertionResult StartRunning(const std::string& path) {
        TProjectNode* node = Node(path);
        if (!node) return ::testing::AssertionFailure() << "no node " << path;
        controller->SelectNode(node);
        controller->StartDownload();
        if (!controller->Running()) return ::testing::AssertionFailure() << "nothing started";
        return WaitUntil([&] { return controller->State() == dsRunning; }, "running state");
    }
    [[nodiscard]] ::testing::AssertionResult RunEnds() {
        return WaitUntil([&] { return !controller->Running(); }, "run end");
    }

    // A site whose start page links pages that never answer, so a run lasts until it is
    // cancelled.
    void SilentSite(int pages) {
        std::string links;
        for (int i = 1; i <= pages; ++i) {
            const std::string name = "s" + std::to_string(i) + ".html";
            links += "<a href=\"" + name + "\">" + name + "</a>";
            site.Add("/" + name, {.Silent = true});
        }
        site.Add("/", {.Body = links});
    }
    int SilentRequests() const {
        const auto paths = site.RequestedPaths();
        return static_cast<int>(std::count_if(
            paths.begin(), paths.end(), [](const auto& path) { return path.starts_with("/s"); }));
    }
};

} // namespace glimar::app
