// httpglimar-cli: runs a download project from the terminal, over the same engine and
// main-window protocol as the main window.
#include "base/FailureText.h"
#include "cli/CliRun.h"
#include "services/DiagnosticLogFile.h"

#include <cstdio>

using namespace glimar::cli;

int main(int argc, char** argv) {
    TCliOptions options;
    try {
        // argv[0] names the program, so only the words after it are parsed; a usage error found
        // here ends with exit code 2 before any command starts.
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& error) {
        std::fprintf(stderr,
                     "httpglimar-cli: %s\n(httpglimar-cli --help lists the commands and "
                     "options)\n",
                     error.Message.c_str());
        return 2;
    }
    // Help and version print their text and exit with 0 without running a command or touching a
    // project.
    if (options.Command == TCommand::Help) {
        std::printf("%s\nThe diagnostic log of every run is kept in %s\n", UsageText().c_str(),
                    glimar::DiagnosticLogFileName().c_str());
        return 0;
    }
    if (options.Command == TCommand::Version) {
        std::printf("httpglimar-cli %s\n", GLIMAR_VERSION);
        return 0;
    }
    // Exit codes: what Run returns, 2 for a usage error raised while running, and 1 for any other
    // std::exception, printed as one failure line.
    try {
        return Run(options, stdout, stderr);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "httpglimar-cli: %s\n", error.Message.c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(
            stderr, "%s\n",
            glimar::FailureLine("httpglimar-cli: ", "", glimar::FailureReason(error)).c_str());
        return 1;
    }
}
