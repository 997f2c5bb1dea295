/*
 * Drives NetworkManager by running nmcli as child processes, each with a timeout and with its
 * standard output and error collected into one text. Quick questions (available, entries, stored
 * credentials) block the caller; dialling, hanging up and listing the active connections run one
 * after another on a TWorker thread. Every answer and status text goes back through post_, which
 * drops the task once the service object is gone. The file also starts a command line through the
 * shell and closes windows by title through wmctrl.
 */
#include "platform/DialUpNetworking.h"

#include "platform/Shell.h"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace glimar {

namespace {

struct TProgramResult {
    bool Started = false;
    // Also -1 when the program was killed at the deadline.
    int Status = -1;    // the exit status; -1 when it did not exit by itself
    std::string Output; // standard output and error together
};

// Runs a program found on PATH, waiting at most `seconds` for it (then it is killed).
TProgramResult RunProgram(const std::vector<std::string>& argv, int seconds) {
    TProgramResult result;
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of the child; dup2 onto 1 and 2 clears that flag there, so
    // the child holds only those copies.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input from /dev/null: a program that asks for input reads end of file instead of
    // waiting out the deadline.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The argument array must end in a null pointer; its strings stay owned by argv for the whole
    // call.
    args.push_back(nullptr);
    pid_t child = 0;
    result.Started = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of file after the child
    // exits.
    close(pipeEnds[1]);
    if (!result.Started) {
        close(pipeEnds[0]);
        return result;
    }
    // One deadline for the whole run: with 10 seconds and output after 4, the next poll waits only
    // about 6000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            kill(child, SIGKILL);
            result.Output += "\n(no answer within " + std::to_string(seconds) + " seconds)";
            break;
        }
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        // Zero means end of file: the child closed its output.
        if (got <= 0) break;
        result.Output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child, the killed one too, so no zombie is left behind.
    waitpid(child, &status, 0);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Trailing line ends are cut so that "running\n" compares equal to "running".
    while (!result.Output.empty() && (result.Output.back() == '\n' || result.Output.back() == '\r'))
        result.Output.pop_back();
    return result;
}

// nmcli's terse lines, with its "\:" and "\\" escapes undone.
std::vector<std::string> TerseLines(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    // Runs one past the end to flush a last line without a newline; empty lines are dropped, and
    // "a\:b" becomes "a:b".
    for (size_t i = 0; i <= output.size(); ++i) {
        if (i == output.size() || output[i] == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else if (output[i] == '\\' && i + 1 < output.size()) {
            line += output[++i];
        } else {
            line += output[i];
        }
    }
    return lines;
}

// The connection types whose password NetworkManager takes from a file when dialling.
std::optional<std::string> SecretSetting(const std::string& type) {
    for (const char* dialled : {"gsm", "cdma", "pppoe"}) {
        // The type doubles as the setting name, so "gsm" leads to "gsm.password".
        if (type == dialled) return type;
    }
    return std::nullopt;
}

// One job after the other on a thread of its own, so that the owner never waits for nmcli.
class TWorker {
public:
    // thread_ is the last member, so the thread starts only after the lock, queue and flag exist.
    TWorker() : thread_([this] { Work(); }) {}
    ~TWorker() {
        {
            std::lock_guard lock(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    void Add(std::function<void()> job) {
        {
            std::lock_guard lock(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(lock_);
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                // Returns only when stopping and the queue is empty, so jobs queued before
                // destruction still run.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs outside the lock, so Add never waits for a slow nmcli.
            job();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

class TNetworkManager : public IDialUpNetworking {
public:
    explicit TNetworkManager(TPostToOwner post) {
        // What the worker posts may run after the service is gone: it then does nothing.
        post_ = [post = std::move(post), alive = alive_](std::function<void()> task) {
            post([alive, task = std::move(task)] {
                if (*alive) task();
            });
        };
        // Blocks up to 10 seconds; a failure to start, another status or another text leaves the
        // service unavailable.
        const TProgramResult running = RunProgram({"nmcli", "-t", "-f", "RUNNING", "general"}, 10);
        available_ = running.Status == 0 && running.Output == "running";
    }

    bool Available() const override { return available_; }

    std::vector<std::string> Entries() override {
        if (!available_) return {};
        return TerseLines(
            RunProgram({"nmcli", "-t", "-f", "NAME", "connection", "show"}, 10).Output);
    }

    TDialUpCredentials StoredCredentials(const std::string& entry) override {
        const auto setting = available_ ? SecretSetting(TypeOf(entry)) : std::nullopt;
        if (!setting) return {};
        // With -g each field comes on its own line: "joe\nsecret" gives user "joe" and password
        // "secret".
        const TProgramResult shown =
            RunProgram({"nmcli", "-s", "-g", *setting + ".username," + *setting + ".password",
                        "connection", "show", "id", entry},
                       10);
        const size_t end = shown.Output.find('\n');
        if (shown.Status != 0) return {};
        return {shown.Output.substr(0, end),
                end == std::string::npos ? "" : shown.Output.substr(end + 1)};
    }

    void RefreshActive(std::function<void(std::vector<std::string>)> done) override {
        if (!available_) {
            // Even here the answer comes through post_, so done never runs inside this call.
            post_([done] { done({}); });
            return;
        }
        worker_.Add([this, done] {
            const TProgramResult active =
                RunProgram({"nmcli", "-t", "-f", "NAME", "connection", "show", "--active"}, 10);
            post_([done, names = TerseLines(active.Output)] { done(names); });
        });
    }

    void Dial(const std::string& entry,
              const std::optional<TDialUpCredentials>& credentials) override {
        // Recorded at once, so HangUp can target the entry while dialling is still queued.
        entry_ = entry;
        if (!available_) {
            Status("cannot dial " + entry +
                   ": no dial-up networking here (NetworkManager does not run)");
            return;
        }
        worker_.Add([this, entry, credentials] {
            Status("Dialling " + entry + " ...");
            std::vector<std::string> argv = {"nmcli", "connection", "up", "id", entry};
            // The password goes through a private file, never onto a command line.
            std::string secrets;
            const auto setting = SecretSetting(TypeOf(entry));
            if (credentials && !credentials->Password.empty() && setting) {
                // mkstemp fills in the XXXXXX, so the name must be a writable array; it creates
                // the file readable by its owner only.
                char name[] = "/tmp/httpglimar-dial-XXXXXX";
                const int fd = mkstemp(name);
                const std::string line = *setting + ".password:" + credentials->Password + "\n";
                // passwd-file is added only when the whole line was written; otherwise nmcli dials
                // with the secrets NetworkManager stores.
                if (fd >= 0 &&
                    write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
                    secrets = name;
                    argv.insert(argv.end(), {"passwd-file", secrets});
                }
                if (fd >= 0) close(fd);
            }
            const TProgramResult up = RunProgram(argv, 120);
            // Removed once nmcli has finished, whether dialling worked or not.
            if (!secrets.empty()) unlink(secrets.c_str());
            if (up.Status == 0) {
                Status("Connected: " + entry);
                // OnConnected is read on the owner's thread when the task runs there.
                post_([this] {
                    if (OnConnected) OnConnected();
                });
            } else {
                Status(Failure("dial", entry, up));
            }
        });
    }

    void Adopt(const std::string& entry) override {
        entry_ = entry;
        Status("Using the active connection " + entry);
    }

    void HangUp() override {
        if (!available_ || entry_.empty()) return;
        // The entry is copied, so a Release after this call does not change the queued job.
        worker_.Add([this, entry = entry_] {
            const TProgramResult down =
                RunProgram({"nmcli", "connection", "down", "id", entry}, 60);
            Status(down.Status == 0 ? "Hung up: " + entry : Failure("hang up", entry, down));
        });
    }

    void Release() override { entry_.clear(); }

    // Marks posted tasks dead first; worker_ is then destroyed and finishes its queued jobs, whose
    // posts are ignored.
    ~TNetworkManager() override { *alive_ = false; }

private:
    std::string TypeOf(const std::string& entry) {
        // Prints the type alone; for an unknown entry the output is empty and SecretSetting gives
        // nothing.
        return RunProgram({"nmcli", "-g", "connection.type", "connection", "show", "id", entry}, 10)
            .Output;
    }

    static std::string Failure(const std::string& what, const std::string& entry,
                               const TProgramResult& result) {
        if (!result.Started) return "cannot " + what + " " + entry + ": nmcli cannot be started";
        // nmcli's own message is preferred over the generic text.
        return "cannot " + what + " " + entry + ": " +
               (result.Output.empty() ? "nmcli failed" : result.Output);
    }

    void Status(const std::string& text) {
        // Posted even from the worker thread, so OnStatus always runs on the owner's thread.
        post_([this, text] {
            if (OnStatus) OnStatus(text);
        });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TPostToOwner post_;
    bool available_ = false;
    std::string entry_; // the connection dialled or adopted
    TWorker worker_;    // last: its jobs end before the rest goes
};

} // namespace

std::unique_ptr<IDialUpNetworking> MakeDialUpNetworking(TPostToOwner post) {
    // Always this class; Available tells whether nmcli answered.
    return std::make_unique<TNetworkManager>(std::move(post));
}

bool StartCommandLine(const std::string& commandLine) {
    // Through the shell, so quoting, redirection and pipes in the command line take effect.
    return StartProgram({"/bin/sh", "-c", commandLine});
}

std::string CloseWindowTitled(const std::string& title) {
    const TProgramResult closed = RunProgram({"wmctrl", "-F", "-c", title}, 10);
    // Only a failure to start is reported; the exit status is ignored.
    if (!closed.Started) return "wmctrl, which closes windows by title, is not installed";
    // wmctrl fails when no window has the title: a missing window is no error.
    return "";
}

} // namespace glimar
