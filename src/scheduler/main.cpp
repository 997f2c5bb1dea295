// httpglimar-scheduler: plans projects and hands them to httpglimar at their time.
#include "scheduler/SchedulerCore.h"

#ifdef GLIMAR_SCHEDULER_WINDOW
#include "scheduler/SchedulerWindow.h"

#include <QApplication>
#endif
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

#ifdef GLIMAR_SCHEDULER_WINDOW
// Any of these environment variables counts as a display, so a headless "run" falls back to
// QCoreApplication and the console.
bool HasDisplay() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
           std::getenv("QT_QPA_PLATFORM");
}
#endif

void Say(const std::string& text) {
    std::cerr << text << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    using namespace glimar::scheduler;
    // Skips the program name; anything but exactly "run" is a one-shot command line.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() != 1 || arguments[0] != "run") {
        QCoreApplication application(argc, argv);
        return RunCommand(arguments, std::cout, std::cerr);
    }
    // The application type is chosen at run time, so it is held by pointer; qobject_cast later
    // tells whether widgets can be made.
    std::unique_ptr<QCoreApplication> application;
#ifdef GLIMAR_SCHEDULER_WINDOW
    if (HasDisplay()) application = std::make_unique<QApplication>(argc, argv);
#endif
    if (!application) application = std::make_unique<QCoreApplication>(argc, argv);

    THandOverOptions options;
    options.Program = ProgramBesideScheduler();
    TSchedulerService service(options, Say);
#ifdef GLIMAR_SCHEDULER_WINDOW
    std::unique_ptr<TSchedulerWindow> window;
    if (qobject_cast<QApplication*>(application.get())) {
        window = std::make_unique<TSchedulerWindow>();
        window->show();
        // window is captured by reference; it and the service both stay alive through exec.
        service.OnProjectHanded = [&](const std::string& path) {
            window->Refresh();
            window->PlanProject(path);
        };
        service.OnPlanChanged = [&] { window->Refresh(); };
    }
#endif
    if (!service.OnProjectHanded) {
        // Without a window a handed project is only told on stderr, with the command that would
        // plan it.
        service.OnProjectHanded = [](const std::string& path) {
            Say("The program handed over " + path + "; plan it with: httpglimar-scheduler add \"" +
                path + "\" --at WHEN");
        };
    }
    if (const auto problem = service.Start()) {
        Say("httpglimar-scheduler cannot run: " + *problem);
        return 1;
    }
    // The event loop drives the timer and the link; before it only Start's first CheckPlan has
    // run.
    return application->exec();
}
