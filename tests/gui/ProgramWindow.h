#pragma once
// The whole desktop program in a test: controller and main window over the test's data
// home, with scripted answers, and the helpers that reach into its window.
#include "app/MainController.h"
#include "gui/MainWindow.h"
#include "gui/Translation.h"
#include "project/ProjectManagement.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QtTest>
#include <memory>
#include <string>

namespace glimar::test {

inline constexpr int kWindowDeadlineMs = 20000;

// A project under "Projects" for the site, made as the options dialog would leave it.
inline void MakeProject(const std::string& name, const std::string& url, const std::string& dest) {
    TProjectTree tree;
    LoadProjectTree(tree);
    TProjectNode* node = tree.TopLevelNode(0)->AddChild(name, nkProject);
    node->Project = std::make_unique<TDownloadProject>();
    node->Project->URL = url;
    node->Project->Destination = dest;
    node->Project->IsNew = false;
    node->Project->SaveToFile(tree.DiskBase(node) + ".prj");
}

// The window's action of that caption, as assistive technology names it.
inline QAction* ActionNamed(QWidget* window, const QString& caption) {
    for (QAction* action : window->findChildren<QAction*>()) {
        if (gui::AccessibleCaption(action->text()) == caption) return action;
    }
    return nullptr;
}

struct Program {
    ScriptedDialogs dialogs;
    app::TMainController controller;
    gui::TMainWindow window;

    explicit Program(app::TControllerOptions options = {.Timings = {.RatePeriodMs = 50}})
        : controller(dialogs, options), window(controller) {
        window.Create();
        window.show();
    }
    bool WaitStarted() {
        return QTest::qWaitFor([&] { return controller.Started(); }, kWindowDeadlineMs);
    }
};

} // namespace glimar::test
