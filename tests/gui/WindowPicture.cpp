// Draws the main window in the middle of a run, for the README: serves a folder as a slow
// site, downloads it in the window on the offscreen platform and saves a picture once some
// files have arrived. Usage: glimar-window-picture SITE_FOLDER OUT.png
#include "app/MainController.h"
#include "gui/MainWindow.h"
#include "gui/WidgetDialogs.h"
#include "project/ProjectManagement.h"
#include "support/StaticSite.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace glimar;

namespace {

// Pumps the GUI loop until done() or the deadline; false when the deadline came first.
template <typename Done>
bool Await(Done done, int deadlineMs = 30000) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SITE_FOLDER OUT.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char folder[] = "/tmp/glimar-picture-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::filesystem::path home = folder;
    setenv("HTTPGLIMAR_HOME", folder, 1);
    QApplication application(argc, argv);

    test::StaticSite site;
    site.AddFolder(argv[1], 250); // slow enough to catch the run half-way
    {
        TProjectTree tree;
        LoadProjectTree(tree);
        TProjectNode* node = tree.TopLevelNode(0)->AddChild("Sample", nkProject);
        node->Project = std::make_unique<TDownloadProject>();
        node->Project->URL = site.Root();
        node->Project->Destination = (home / "sample-site").string();
        node->Project->IsNew = false;
        node->Project->SaveToFile(tree.DiskBase(node) + ".prj");
    }

    gui::TWidgetDialogs dialogs;
    app::TMainController controller(dialogs, {.Timings = {.RatePeriodMs = 500}});
    gui::TMainWindow window(controller);
    window.Create();
    window.resize(1100, 720);
    window.show();
    int status = 0;
    if (!Await([&] { return controller.Started(); }) || !window.SelectPath("/Projects/Sample")) {
        std::fprintf(stderr, "the main window did not start\n");
        status = 1;
    } else {
        controller.StartDownload();
        if (!Await([&] { return controller.Counts().Downloaded >= 5; })) {
            std::fprintf(stderr, "the download did not get under way\n");
            status = 1;
        }
        window.RedrawNow();
        if (status == 0 && !window.grab().save(argv[2])) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            status = 1;
        }
        controller.StopDownload();
        Await([&] { return !controller.Running(); });
    }
    std::filesystem::remove_all(home);
    return status;
}
