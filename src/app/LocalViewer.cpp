/*
 * Finds or starts the local web server that shows a project's downloaded copy, and builds the
 * address to open on it. AddressFor first asks RunningPort, which reads the data home's address
 * file and checks that the server there answers. Only without an answer does StartServer spawn the
 * program with this process's pid, its output going to webserv.log. It then polls the address file
 * until a server answers, the child exits or the start time runs out. A child still alive when
 * StartServer returns or throws is handed to a detached thread that waits for its end.
 */
#include "app/LocalViewer.h"

#include "base/Exception.h"
#include "base/FailureText.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "project/LocalView.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace glimar {

namespace fs = std::filesystem;

namespace {

// Passed to ViewerAnswers as the time allowed for each answer check, in milliseconds.
constexpr int AnswerTimeMs = 1000;

// The last line the server wrote, to say why it did not start.
std::string LastLine(const fs::path& log) {
    // A missing or unreadable log yields an empty line, which makes StartServer fall back to the
    // exit status or signal.
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

} // namespace

std::string ViewAddress(const std::string& treePath, int port) {
    return std::string("http://") + ViewerHost + ":" + std::to_string(port) + ViewPath(treePath);
}

fs::path ViewerProgram() {
    const fs::path beside = InstallDir() / "httpglimar-webserv";
    if (fs::exists(beside)) return beside;
#ifdef GLIMAR_WEBSERV_BUILT
    if (fs::exists(GLIMAR_WEBSERV_BUILT)) return GLIMAR_WEBSERV_BUILT;
#endif
    return beside;
}

TLocalViewer::TLocalViewer(fs::path program, std::chrono::milliseconds startTime)
    : program_(std::move(program)), startTime_(startTime) {}

std::optional<int> TLocalViewer::RunningPort() {
    const auto address = ReadViewerAddress(ViewerAddressFile());
    // An address file whose server does not answer counts as no server, so AddressFor goes on to
    // start one.
    if (address && ViewerAnswers(*address, AnswerTimeMs)) return address->Port;
    return std::nullopt;
}

std::string TLocalViewer::AddressFor(const std::string& treePath) {
    const std::optional<int> running = RunningPort();
    // StartServer either returns a port or throws, so the address built here always carries a
    // port.
    return ViewAddress(treePath, running ? *running : StartServer());
}

int TLocalViewer::StartServer() {
    const std::string failed = "cannot start the local web server " + PathText(program_);
    const fs::path log = DataHome() / "webserv.log";
    std::error_code ignored;
    // The log is opened inside the data home by the spawn's file actions, so the folder has to
    // exist before posix_spawn runs.
    ForcePrivateDirectories(DataHome().string());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing from stdin; stdout goes to the log, created or truncated on each
    // start and readable only by the user, and stderr is duplicated from it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // argv points into the buffers of texts, so texts must stay alive until posix_spawn has
    // returned.
    std::vector<std::string> texts = {program_.string(), "--parent", std::to_string(::getpid())};
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, which is why strerror is
    // given spawned.
    if (spawned != 0) throw Exception(FailureLine(failed, std::strerror(spawned)));

    // A pidfd becomes readable when the child ends, so poll can wake at once; when pidfd_open
    // fails it is -1, and poll then watches no descriptor and only sleeps.
    const int childFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    const auto deadline = std::chrono::steady_clock::now() + startTime_;
    for (;;) {
        const auto address = ReadViewerAddress(ViewerAddressFile());
        if (address && ViewerAnswers(*address, AnswerTimeMs)) {
            // The answering server may be one another process started meanwhile; started_ is set
            // only when the file's pid is our child, so StartedPid stays 0 otherwise.
            if (address->Pid == child) started_ = child;
            if (childFd >= 0) ::close(childFd);
            // Nobody else waits for the server: a thread collects its end, so it leaves
            // no zombie behind.
            std::thread([child] {
                int status = 0;
                ::waitpid(child, &status, 0);
            }).detach();
            return address->Port;
        }
        int status = 0;
        // With WNOHANG a child still running gives 0 and the loop goes on; a match means the child
        // has ended and is reaped here.
        if (::waitpid(child, &status, WNOHANG) == child) {
            if (childFd >= 0) ::close(childFd);
            // A second server that found another one running ends at once, content.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                // If another server's port is found it is used; if not, the failure below is
                // raised with the log or status as the reason.
                if (const auto port = RunningPort()) return *port;
            }
            // The server's last non-empty log line is preferred as the reason; the exit status or
            // signal is used only when the log has nothing.
            std::string why = LastLine(log);
            if (why.empty())
                why = WIFEXITED(status)
                          ? "it ended with status " + std::to_string(WEXITSTATUS(status))
                          : "it was ended by signal " + std::to_string(WTERMSIG(status));
            throw Exception(FailureLine(failed, why));
        }
        // left is the remaining start time in milliseconds; each poll below waits at most 50 ms
        // and never past the deadline, so the address file is read again often.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            if (childFd >= 0) ::close(childFd);
            // A server that does not answer in time is of no use to anyone.
            ::kill(child, SIGTERM);
            std::thread([child] {
                int status = 0;
                ::waitpid(child, &status, 0);
            }).detach();
            // Example: a 10000 ms start time reports 10 seconds; any start time under 2000 ms
            // reports 1 second, never 0.
            const auto seconds = std::max<long long>(1, startTime_.count() / 1000);
            throw Exception(FailureLine(failed, "it did not answer within " +
                                                    std::to_string(seconds) +
                                                    (seconds == 1 ? " second" : " seconds")));
        }
        // Wakes at once when the server ends; otherwise looks again for its address.
        pollfd entry{childFd, POLLIN, 0};
        ::poll(&entry, childFd >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left, 50)));
    }
}

} // namespace glimar
