// httpglimar: the desktop program. The main window over the controller, with the diagnostic
// log window as the program's report sink and last-chance handler.
#include "app/MainController.h"
#include "gui/Application.h"
#include "gui/DiagnosticLogWindow.h"
#include "gui/MainWindow.h"
#include "gui/WidgetDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace glimar;

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr, "httpglimar: there is no display (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set); httpglimar-cli downloads from a "
                             "terminal.\n");
        return 1;
    }
    gui::TGlimarApplication application(argc, argv);
    QApplication::setApplicationName("HTTP Glimar");
    QApplication::setApplicationVersion(GLIMAR_VERSION);

    app::TControllerOptions options;
    std::string selected; // "--select /Projects/Name": the project shown at start
    // The updater starts the program again with this first.
    options.AfterUpdate = argc > 1 && std::string(argv[1]) == "afterupdate";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (Lower(argument) == "/docking" || argument == "--docking") options.Docking = true;
        if (argument == "--select" && i + 1 < argc) selected = argv[++i];
    }

    // Made first, so that nothing reported while the window is built is lost.
    gui::TDiagnosticLogWindow diagnosticLog;
    diagnosticLog.Install();
    gui::TWidgetDialogs dialogs;
    app::TMainController controller(dialogs, options);
    gui::TMainWindow window(controller, &diagnosticLog);
    dialogs.SetParent(&window);
    dialogs.CurrentLanguage = [&controller] { return controller.Language(); };
    dialogs.CurrentPlugins = [&controller] { return &controller.Plugins(); };
    window.Create();
    if (!selected.empty() && !window.SelectPath(selected)) {
        std::fprintf(stderr, "httpglimar: there is no project %s\n", selected.c_str());
    }
    window.show();
    return application.exec();
}
