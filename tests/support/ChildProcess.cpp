/*
 * Runs a test program with posix_spawnp and catches what it prints. Standard input comes from
 * /dev/null, standard output goes into a pipe whose read end the object keeps, and standard error
 * goes into a file. WaitForOutput collects output until a given text appears, and WaitForEnd reads
 * until end of output and then reaps the child. The destructor kills and reaps a child that is
 * still running.
 */
#include "support/ChildProcess.h"

#include "support/TempHome.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glimar::test {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // The value is clamped at zero so that a poll made after the deadline returns at once, since
    // poll would block without limit on a negative timeout.
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, std::filesystem::path errFile)
    : errFile_(std::move(errFile)) {
    int pipeFds[2];
    // Both ends close on exec, so the child keeps only the copy duplicated onto descriptor 1. If
    // the pipe cannot be made, pid_ stays 0 and outFd_ stays -1.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // texts owns the strings that argv points into, so it must live until the spawn. argv[0] is
    // the program, and the list ends with a null pointer.
    std::vector<std::string> texts = {program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // As from a shell: Ctrl-C and SIGTERM reach it, even when the tests were started with
    // them ignored or blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The mask is set while signals is still empty, because the attribute keeps its own copy.
    // SIGINT and SIGTERM are added afterwards, only for the set that is reset to default handling.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // On failure pid_ is reset to 0, so WaitForEnd returns false.
    if (::posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
        pid_ = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    outFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    // A child that is still running is killed and reaped, so no zombie outlives the test.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (output_.find(text) == std::string::npos) {
        if (outFd_ < 0) return false;
        pollfd entry{outFd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(end));
        if (ready == 0) return false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
        // End of file or a read error closes the pipe. The next pass then returns false, unless
        // the text has already arrived.
        if (n <= 0) {
            ::close(outFd_);
            outFd_ = -1;
            continue;
        }
        output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool ChildProcess::WaitForEnd(std::chrono::milliseconds deadline) {
    if (pid_ <= 0) return false;
    if (ended_) return true;
    // Everything it wrote, up to the end of its output.
    WaitForOutput(std::string(1, '\0'), deadline);
    // Each wait gets the full deadline, so the whole call can take up to twice that long.
    if (!WaitForProcessEnd(pid_, deadline)) return false;
    int status = 0;
    // waitpid reaps the child, which has already ended, and yields its status. An end by signal is
    // stored as -1.
    if (::waitpid(pid_, &status, 0) != pid_) return false;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

std::string ChildProcess::Errors() const {
    return TempHome::ReadFile(errFile_);
}

bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds deadline) {
    // pidfd_open works for any process, not only children. If the process is already gone it fails
    // with ESRCH, and that counts as ended.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    const auto end = Clock::now() + deadline;
    int ready;
    do {
        pollfd entry{fd, POLLIN, 0};
        ready = ::poll(&entry, 1, MillisecondsLeft(end));
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    // The pidfd becomes readable when the process ends. A result of zero means the deadline passed
    // first.
    return ready > 0;
}

} // namespace glimar::test
