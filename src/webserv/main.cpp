// httpglimar-webserv: shows the copies of the data home's projects in a browser, on
// 127.0.0.1, under the addresses the main program opens.
#include "base/FailureText.h"
#include "project/LocalView.h"
#include "webserv/ViewServer.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace glimar;

namespace {

const char* const UsageText =
    "usage: httpglimar-webserv [--port N] [--parent PID] [--idle SECONDS]\n"
    "\n"
    "Shows the downloaded copies of the projects in the browser, at\n"
    "http://127.0.0.1:PORT/view/Projects/Folder/Name,/\n"
    "\n"
    "  --port N        the first port to try (default 8137); when it is in use the next\n"
    "                  nine are tried\n"
    "  --parent PID    end when the process PID ends (the main program)\n"
    "  --idle SECONDS  end after this many seconds without a request (default 1800)\n"
    "  -h, --help      show this text and exit\n"
    "\n"
    "A running server writes its address into webserv.address in the data home; a second\n"
    "start finds it there and ends at once.\n";

// Set only while Run serves, so a signal before or after that calls no Stop.
webserv::TViewServer* running = nullptr;

// Stop only writes to an eventfd, which a signal handler may do.
void OnSignal(int) {
    if (running) running->Stop();
}

// A whole number in [low, high], or -1.
long Number(const std::string& text, long low, long high) {
    // At most nine digits and nothing but digits, so stol cannot overflow and signs or spaces are
    // refused: "8137" gives 8137, while "+80" or "99999999999" gives -1.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    const long value = std::stol(text);
    return value < low || value > high ? -1 : value;
}

// Exit status 2 marks a command-line problem, apart from 1 for a server failure.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "httpglimar-webserv: %s\n\n%s", problem.c_str(), UsageText);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    webserv::TViewServerOptions options;
    options.Report = [](const std::string& line) {
        std::fprintf(stderr, "httpglimar-webserv: %s\n", line.c_str());
    };
    // Each option takes the next argument as its value; a repeated option overrides the earlier
    // one.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "-h" || option == "--help") {
            std::printf("%s", UsageText);
            return 0;
        }
        if (option != "--port" && option != "--parent" && option != "--idle")
            return Usage("unknown option " + option);
        if (i + 1 == arguments.size()) return Usage(option + " needs a value");
        const std::string& value = arguments[++i];
        long number = -1;
        if (option == "--port") {
            number = Number(value, 1, 65535);
            // A bad value is stored first but never used: the check after the branches returns
            // before the options reach the server.
            options.FirstPort = static_cast<int>(number);
        } else if (option == "--parent") {
            number = Number(value, 1, 999999999);
            options.Parent = static_cast<pid_t>(number);
        } else {
            number = Number(value, 1, 999999999);
            options.IdleTime = std::chrono::seconds(number);
        }
        if (number < 0) return Usage("bad value for " + option + ": " + value);
    }

    const auto addressFile = ViewerAddressFile();
    // When the address file names a server that answers, that server is left running and this
    // start ends with status 0.
    if (const auto other = ReadViewerAddress(addressFile); other && ViewerAnswers(*other, 2000)) {
        std::printf("httpglimar-webserv: already running at http://%s:%d/ (process %d)\n",
                    ViewerHost, other->Port, static_cast<int>(other->Pid));
        return 0;
    }
    try {
        webserv::TViewServer server(options);
        const int port = server.Bind();
        const TViewerAddress address{port, ::getpid()};
        // The address is written only after a port is bound, so the file never names a port this
        // process does not hold.
        WriteViewerAddress(addressFile, address);
        std::printf("httpglimar-webserv: serving on http://%s:%d/\n", ViewerHost, port);
        // Flushed because stdout is buffered when it is a pipe, and a reader waiting for this line
        // would otherwise not see it yet.
        std::fflush(stdout);
        // running is set before the handlers are installed, so any signal they catch finds the
        // server.
        running = &server;
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGHUP, OnSignal);
        const std::string why = server.Run();
        running = nullptr;
        // Another instance may have taken the file over meanwhile; only ours goes.
        if (const auto written = ReadViewerAddress(addressFile);
            written && written->Pid == address.Pid && written->Port == address.Port) {
            std::error_code ignored;
            std::filesystem::remove(addressFile, ignored);
        }
        std::printf("httpglimar-webserv: stopped: %s\n", why.c_str());
        return 0;
    } catch (const std::exception& error) {
        // An exception from construction, Bind, writing the address or Run ends the program with
        // status 1 and one line on stderr.
        std::fprintf(stderr, "%s\n",
                     FailureLine("httpglimar-webserv: ", "", FailureReason(error)).c_str());
        return 1;
    }
}
