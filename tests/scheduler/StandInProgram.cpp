// Stands in for httpglimar in the scheduler's tests: listens on the program's link in the
// data home, writes each tree path it is asked to queue into "queued.txt", answers, and ends
// after the first one.
#include "app/SchedulerLink.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QTimer>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    using namespace glimar::app;
    QCoreApplication application(argc, argv);
    TLinkServer server(
        [](const TLinkMessage& request) -> TLinkMessage {
            if (request.Command != TLinkCommand::CopyData) return {TLinkCommand::Error, "no"};
            std::ofstream(glimar::DataHome() / "queued.txt", std::ios::app)
                << request.Argument << "\n";
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
            return {TLinkCommand::Ok, "queued " + request.Argument};
        },
        [](const std::string& text) { std::cerr << text << "\n"; });
    if (const auto problem = server.Listen(MainSocketPath())) {
        std::cerr << *problem << "\n";
        return 1;
    }
    // Never outlives a test that did not ask.
    QTimer::singleShot(60000, QCoreApplication::instance(), &QCoreApplication::quit);
    return application.exec();
}
