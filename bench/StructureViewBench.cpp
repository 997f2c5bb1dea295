// The structure view while a run finds a great many links. A start page on 127.0.0.1 links
// N files in 100 folders; the files never answer, so the run keeps going and the only work
// the window has is to show what the run found. While the structure panel (in front, its
// server expanded) takes the links in, a 20 ms timer on the GUI thread records the gaps
// between its ticks, as the main window's run benchmark does. Prints one block of figures;
// the exit status is 1 when the longest gap exceeds 100 ms, 2 when the run fails.
//
// StructureViewBench [--links N]
#include "LoopWait.h"
#include "app/MainController.h"
#include "gui/MainWindow.h"
#include "gui/StructureView.h"
#include "project/ProjectManagement.h"
#include "support/ScriptedDialogs.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace glimar;
using glimar::bench::RunLoopUntil;

namespace {

constexpr double kGapLimitMs = 100;
constexpr int kTickMs = 20;
constexpr int kDeadlineMs = 10 * 60 * 1000;

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    int links = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--links") == 0) links = std::atoi(argv[i + 1]);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    test::TempHome home;
    // The silent files must hold their clients, not time out.
    home.WriteFile("HttpGlimar.ini", "[TimeOut]\nTimeOut-Enabled=0\n");
    QApplication application(argc, argv);

    test::StaticSite site;
    std::string page;
    page.reserve(size_t(links) * 40);
    for (int i = 0; i < links; ++i) {
        const std::string path = "f" + std::to_string(i % 100) + "/p" + std::to_string(i) + ".html";
        page += "<a href=\"" + path + "\">" + std::to_string(i) + "</a>\n";
        site.Add("/" + path, {.Silent = true});
    }
    site.Add("/", {.Body = page});
    {
        TProjectTree tree;
        LoadProjectTree(tree);
        TProjectNode* node = tree.TopLevelNode(0)->AddChild("Bench", nkProject);
        node->Project = std::make_unique<TDownloadProject>();
        node->Project->URL = site.Root();
        node->Project->Destination = (home.Path() / "copy").string() + "/";
        node->Project->IsNew = false;
        node->Project->SaveToFile(tree.DiskBase(node) + ".prj");
    }

    test::ScriptedDialogs dialogs;
    app::TMainController controller(dialogs);
    gui::TMainWindow window(controller);
    window.Create();
    window.show();
    if (!window.SelectPath("/Projects/Bench") ||
        !RunLoopUntil([&] { return controller.Started(); }, 10'000)) {
        std::fprintf(stderr, "the main window did not start\n");
        return 2;
    }
    window.Panels().at("StructureBox")->raise();
    auto* view = window.findChild<gui::TStructureView*>();
    if (!view) {
        std::fprintf(stderr, "the main window has no structure view\n");
        return 2;
    }

    std::vector<double> gaps;
    gaps.reserve(1 << 16);
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QElapsedTimer lastTick;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(static_cast<double>(lastTick.nsecsElapsed()) / 1e6);
        lastTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    lastTick.start();
    ticker.start();
    controller.StartDownload();
    // The server's row open, as a user watching the site grow would have it.
    bool expanded = false;
    const bool shown = RunLoopUntil(
        [&] {
            if (!expanded && view->Model()->rowCount() > 0) {
                view->Tree()->expand(view->Model()->index(0, 0));
                expanded = true;
            }
            return controller.Structure().Counter() > links || !controller.Running();
        },
        kDeadlineMs);
    const double seconds = double(clock.elapsed()) / 1000;
    ticker.stop();
    const size_t nodes = controller.Structure().NodeCount();
    controller.StopDownload();
    RunLoopUntil([&] { return !controller.Running(); }, kDeadlineMs);
    if (!shown || nodes < size_t(links)) {
        std::fprintf(stderr, "the view showed %zu nodes of %d links\n", nodes, links);
        return 2;
    }
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    std::printf("links %d, nodes %zu, shown after %.2f s\n", links, nodes, seconds);
    std::printf("GUI ticks %zu, longest gap %.1f ms, p99 gap %.1f ms, median %.1f ms\n",
                gaps.size(), longest, Percentile(gaps, 0.99), Percentile(gaps, 0.5));
    return longest > kGapLimitMs ? 1 : 0;
}
