// The main window during a large run. A generated site of many linked pages is served on
// 127.0.0.1 by glimar-site-server (a process of its own, so its memory is not ours) and
// copied in turn by httpglimar-cli and by the main window on the offscreen platform, each
// into a fresh data home. While the window runs, a 20 ms timer on the GUI thread records
// the gaps between its ticks (a long gap is a stall the user would feel), and the
// process's resident memory is sampled. Prints one block of figures; the exit status is 1
// when the window's run takes more than 1.2 times the terminal's or the GUI thread stalls
// longer than 100 ms (both judged on the best run of each kind), 2 when a run fails.
//
// GuiRunBench [--pages N] [--runs N] [--clients N]
#include "LoopWait.h"
#include "app/MainController.h"
#include "gui/Application.h"
#include "gui/DiagnosticLogWindow.h"
#include "gui/LogView.h"
#include "gui/MainWindow.h"
#include "support/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace glimar;
using glimar::bench::RunLoopUntil;
namespace fs = std::filesystem;

namespace {

constexpr double kRatioLimit = 1.2;
constexpr double kGapLimitMs = 100;
constexpr int kTickMs = 20;
constexpr int kRssEveryTicks = 5; // a sample each 100 ms
constexpr int kRunDeadlineMs = 30 * 60 * 1000;
constexpr const char* kProjectPath = "/Projects/Bench";

struct TSettings {
    int Pages = 5000;
    int Runs = 3;
    int Clients = 8;
};

// Whatever went wrong in a run; the bench stops with status 2.
struct TBenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- the site ----

// Page i links to the next ten pages and five others chosen at random, so every page is
// reachable and the run finds links faster than it fetches them; the text pads each page
// to about 3 KB.
void WriteSite(const fs::path& root, int pages) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(0, pages - 1);
    const auto pageName = [](int i) {
        return "s" + std::to_string(i % 50) + "/p" + std::to_string(i) + ".html";
    };
    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    for (int i = 0; i < pages; ++i) {
        std::string body = "<html><head><title>Page " + std::to_string(i) +
                           "</title></head><body><h1>Page " + std::to_string(i) + "</h1><ul>\n";
        std::vector<int> targets;
        for (int k = 1; k <= 10; ++k)
            targets.push_back((i + k) % pages);
        for (int k = 0; k < 5; ++k)
            targets.push_back(any(random));
        for (int target : targets) {
            body += "<li><a href=\"../" + pageName(target) + "\">page " + std::to_string(target) +
                    "</a></li>\n";
        }
        body += "</ul><p>" + filler + "</p></body></html>\n";
        const fs::path file = root / pageName(i);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << body;
    }
    std::ofstream(root / "index.html", std::ios::binary)
        << "<html><body><a href=\"" << pageName(0) << "\">start</a></body></html>\n";
}

// ---- processes ----

struct TChild {
    pid_t Pid = -1;
    int In = -1;  // our end of its standard input, when piped
    int Out = -1; // our end of its standard output, when piped
};

// Starts program with the arguments; its output goes to outFile, or to a pipe when empty.
TChild Spawn(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& outFile, bool pipeInput) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    TChild child;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (pipeInput) {
        if (pipe2(inPipe, O_CLOEXEC) != 0) throw TBenchFailure("cannot make a pipe");
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (outFile.empty()) {
        if (pipe2(outPipe, O_CLOEXEC) != 0) throw TBenchFailure("cannot make a pipe");
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const int status =
        posix_spawn(&child.Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (inPipe[0] >= 0) close(inPipe[0]);
    if (outPipe[1] >= 0) close(outPipe[1]);
    child.In = inPipe[1];
    child.Out = outPipe[0];
    if (status != 0) throw TBenchFailure("cannot start " + program);
    return child;
}

// Waits for the child; its exit status. (Its peak memory is not taken from wait4: a child
// that posix_spawn starts carries our own peak in that count.)
int Wait(const TChild& child) {
    int status = 0;
    if (waitpid(child.Pid, &status, 0) != child.Pid) throw TBenchFailure("waitpid failed");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The site server: prints its root address, serves until its input closes.
class TSiteServer {
public:
    explicit TSiteServer(const fs::path& folder) {
        child_ = Spawn(GLIMAR_SITE_SERVER, {folder.string()}, "", true);
        root_ = ReadLine(child_.Out);
        if (!root_.starts_with("http://")) throw TBenchFailure("the site server did not start");
    }
    ~TSiteServer() {
        close(child_.In);
        close(child_.Out);
        Wait(child_);
    }
    const std::string& Root() const { return root_; }

private:
    TChild child_;
    std::string root_;
};

// ---- measuring ----

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A field of /proc/self/status in KB ("VmRSS", "VmHWM").
long ProcStatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    }
    return 0;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

size_t FilesBelow(const fs::path& folder) {
    size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) ++count;
    }
    return count;
}

// A fresh data home for one run, set as $HTTPGLIMAR_HOME while it lives, with the bench
// project made by httpglimar-cli create.
class TRunHome {
public:
    TRunHome(const fs::path& parent, const std::string& name, const std::string& root) {
        path_ = parent / name;
        fs::create_directories(path_);
        setenv("HTTPGLIMAR_HOME", path_.c_str(), 1);
        const TChild create =
            Spawn(GLIMAR_CLI, {"create", kProjectPath, root, "--dest", Destination().string()},
                  (path_ / "create.txt").string(), false);
        if (Wait(create) != 0)
            throw TBenchFailure("httpglimar-cli create failed in " + path_.string());
    }
    ~TRunHome() {
        unsetenv("HTTPGLIMAR_HOME");
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    fs::path Destination() const { return path_ / "copy"; }

private:
    fs::path path_;
};

struct TFigures {
    double Seconds = 0;
    size_t Files = 0;
    // The window only.
    double LargestGapMs = 0;
    double P99GapMs = 0;
    double MedianGapMs = 0;
    int GapsOverLimit = 0;
    size_t Ticks = 0;
    std::string LongestGaps; // the three longest, each with when it ended

    long RssStartKb = 0, RssPeakKb = 0, RssEndKb = 0;
    size_t LogLines = 0;
    int ScreenLines = 0;
};

TFigures RunTerminal(const fs::path& work, int index, const std::string& root, int clients) {
    const TRunHome home(work, "cli-" + std::to_string(index), root);
    const std::string output = (home.Path() / "run.txt").string();
    const auto start = std::chrono::steady_clock::now();
    const TChild run = Spawn(
        GLIMAR_CLI, {"run", kProjectPath, "--clients", std::to_string(clients)}, output, false);
    const int status = Wait(run);
    TFigures figures;
    figures.Seconds = Seconds(start);
    figures.Files = FilesBelow(home.Destination());
    if (status != 0)
        throw TBenchFailure("httpglimar-cli run ended with status " + std::to_string(status) +
                            "; its output was in " + output);
    return figures;
}

TFigures RunWindow(const fs::path& work, int index, const std::string& root, int clients) {
    const TRunHome home(work, "gui-" + std::to_string(index), root);
    test::RecordingDialogs dialogs;
    app::TMainController controller(dialogs);
    gui::TMainWindow window(controller);
    window.Create();
    if (!window.SelectPath(kProjectPath))
        throw TBenchFailure(std::string("the main window shows no project ") + kProjectPath);
    window.show();
    if (!RunLoopUntil([&] { return controller.Started(); }, 10'000))
        throw TBenchFailure("the main window did not finish its start");
    controller.SetClientCount(clients);
    window.RedrawNow();
    auto* logView = window.findChild<gui::TLogView*>();
    if (!logView) throw TBenchFailure("the main window has no log view");

    TFigures figures;
    std::vector<double> gaps;
    std::vector<double> tickTimes; // seconds since the start, when each gap ended
    gaps.reserve(1 << 16);
    tickTimes.reserve(1 << 16);
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QElapsedTimer lastTick;
    auto start = std::chrono::steady_clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(static_cast<double>(lastTick.nsecsElapsed()) / 1e6);
        lastTick.restart();
        tickTimes.push_back(Seconds(start));
        if (++ticks % kRssEveryTicks == 0)
            figures.RssPeakKb = std::max(figures.RssPeakKb, ProcStatusKb("VmRSS"));
    });

    figures.RssStartKb = ProcStatusKb("VmRSS");
    figures.RssPeakKb = figures.RssStartKb;
    start = std::chrono::steady_clock::now();
    lastTick.start();
    ticker.start();
    controller.StartDownload();
    if (!controller.Running()) throw TBenchFailure("the main window did not start the run");
    const bool ended = RunLoopUntil([&] { return !controller.Running(); }, kRunDeadlineMs);
    figures.Seconds = Seconds(start);
    ticker.stop();
    // The stretch after the last tick counts too: the run's end is handled on this thread.
    gaps.push_back(static_cast<double>(lastTick.nsecsElapsed()) / 1e6);
    tickTimes.push_back(figures.Seconds);
    if (!ended) throw TBenchFailure("the main window's run did not end within 30 minutes");
    // The last batch of the log reaches the screen.
    window.RedrawNow();
    figures.RssEndKb = ProcStatusKb("VmRSS");
    figures.RssPeakKb = std::max(figures.RssPeakKb, figures.RssEndKb);
    figures.LargestGapMs = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    figures.P99GapMs = Percentile(gaps, 0.99);
    figures.MedianGapMs = Percentile(gaps, 0.5);
    figures.Ticks = gaps.size();
    std::vector<size_t> order(gaps.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return gaps[a] > gaps[b]; });
    for (size_t i = 0; i < std::min<size_t>(3, order.size()); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%.1f ms at %.2f s", i ? ", " : "", gaps[order[i]],
                      tickTimes[order[i]]);
        figures.LongestGaps += text;
    }
    figures.GapsOverLimit = static_cast<int>(
        std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > kGapLimitMs; }));
    figures.LogLines = controller.Log().Count();
    figures.ScreenLines = logView->document()->blockCount();
    figures.Files = FilesBelow(home.Destination());
    if (!dialogs.Asked.empty()) {
        std::string asked;
        for (const std::string& question : dialogs.Asked)
            asked += "\n  " + question;
        throw TBenchFailure("the main window asked during the run:" + asked);
    }
    window.hide();
    return figures;
}

// Every page and the index page arrived, or the times compare unlike runs.
void CheckCopy(const std::string& who, const TFigures& figures, int pages) {
    if (figures.Files < static_cast<size_t>(pages) + 1) {
        throw TBenchFailure(who + " saved " + std::to_string(figures.Files) + " files of " +
                            std::to_string(pages + 1));
    }
}

double Mb(long kb) {
    return static_cast<double>(kb) / 1024;
}

TSettings ParseArguments(int argc, char** argv) {
    TSettings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // ./build.sh bench passes the same arguments to every benchmark.
        if (argument.starts_with("--benchmark")) continue;
        if (i + 1 >= argc)
            throw TBenchFailure("usage: GuiRunBench [--pages N] [--runs N] "
                                "[--clients N]");
        const int value = std::atoi(argv[++i]);
        if (argument == "--pages" && value > 0) {
            settings.Pages = value;
        } else if (argument == "--runs" && value > 0) {
            settings.Runs = value;
        } else if (argument == "--clients" && value >= 1 && value <= 32) {
            settings.Clients = value;
        } else {
            throw TBenchFailure("GuiRunBench: cannot use " + argument + " " + argv[i]);
        }
    }
    return settings;
}

int Bench(int argc, char** argv) {
    const TSettings settings = ParseArguments(argc, argv);
    // Without a display the window draws offscreen; a given platform is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gui::TGlimarApplication application(argc, argv);
    gui::TDiagnosticLogWindow diagnosticLog;
    diagnosticLog.Install();

    std::string pattern = (fs::temp_directory_path() / "glimar-guibench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw TBenchFailure("cannot make a temporary folder");
    const fs::path work = pattern;
    struct TRemove {
        fs::path Path;
        ~TRemove() {
            std::error_code ignored;
            fs::remove_all(Path, ignored);
        }
    } removeWork{work};

    WriteSite(work / "site", settings.Pages);
    const TSiteServer server(work / "site");
    std::printf("GuiRunBench: %d pages and an index page at %s, %d clients, %d runs of each "
                "front end (in turn)\n",
                settings.Pages, server.Root().c_str(), settings.Clients, settings.Runs);
    std::fflush(stdout);

    std::vector<TFigures> terminal, window;
    for (int run = 1; run <= settings.Runs; ++run) {
        terminal.push_back(RunTerminal(work, run, server.Root(), settings.Clients));
        const TFigures& cli = terminal.back();
        std::printf("run %d  httpglimar-cli  %7.2f s  files %5zu\n", run, cli.Seconds, cli.Files);
        CheckCopy("httpglimar-cli", cli, settings.Pages);
        std::fflush(stdout);
        window.push_back(RunWindow(work, run, server.Root(), settings.Clients));
        const TFigures& gui = window.back();
        std::printf("run %d  main window     %7.2f s  files %5zu  ticks %zu, gap median %.1f ms, "
                    "p99 %.1f ms, largest %.1f ms, over %.0f ms: %d (longest: %s); RSS "
                    "start/peak/end %.1f/%.1f/%.1f MB; log lines held %zu, on screen %d\n",
                    run, gui.Seconds, gui.Files, gui.Ticks, gui.MedianGapMs, gui.P99GapMs,
                    gui.LargestGapMs, kGapLimitMs, gui.GapsOverLimit, gui.LongestGaps.c_str(),
                    Mb(gui.RssStartKb), Mb(gui.RssPeakKb), Mb(gui.RssEndKb), gui.LogLines,
                    gui.ScreenLines);
        CheckCopy("the main window", gui, settings.Pages);
        std::fflush(stdout);
    }

    const auto fastest = [](const std::vector<TFigures>& runs) {
        return std::min_element(runs.begin(), runs.end(),
                                [](const auto& a, const auto& b) { return a.Seconds < b.Seconds; })
            ->Seconds;
    };
    const double cliSeconds = fastest(terminal);
    const double guiSeconds = fastest(window);
    const double ratio = guiSeconds / cliSeconds;
    const auto steadiest =
        std::min_element(window.begin(), window.end(), [](const auto& a, const auto& b) {
            return a.LargestGapMs < b.LargestGapMs;
        });
    long peakKb = 0;
    size_t heldMax = 0;
    int shownMax = 0;
    for (const TFigures& gui : window) {
        peakKb = std::max(peakKb, gui.RssPeakKb);
        heldMax = std::max(heldMax, gui.LogLines);
        shownMax = std::max(shownMax, gui.ScreenLines);
    }
    const bool slow = ratio > kRatioLimit;
    const bool stalls = steadiest->LargestGapMs > kGapLimitMs;
    const bool unbounded = shownMax > gui::TLogView::ShownLines;

    std::printf("\n---- main window during a run of %d pages, %d clients (best of %d) ----\n",
                settings.Pages, settings.Clients, settings.Runs);
    std::printf("pages                       %d (+ index)\n", settings.Pages);
    std::printf("httpglimar-cli seconds      %.2f\n", cliSeconds);
    std::printf("main window seconds         %.2f\n", guiSeconds);
    std::printf("ratio                       %.3f (limit %.2f)\n", ratio, kRatioLimit);
    std::printf("largest tick gap            %.1f ms (limit %.0f ms), p99 %.1f ms\n",
                steadiest->LargestGapMs, kGapLimitMs, steadiest->P99GapMs);
    std::printf("RSS start/peak/end          %.1f / %.1f / %.1f MB (that run); peak of all "
                "runs %.1f MB\n",
                Mb(steadiest->RssStartKb), Mb(steadiest->RssPeakKb), Mb(steadiest->RssEndKb),
                Mb(peakKb));
    std::printf("log lines held / on screen  %zu / %d (screen limit %d)\n", heldMax, shownMax,
                gui::TLogView::ShownLines);
    std::printf("verdict                     %s%s%s%s\n",
                slow || stalls || unbounded ? "LIMIT BROKEN:" : "within the limits",
                slow ? " the window's run is slower than 1.2 times the terminal's" : "",
                stalls ? " the GUI thread stalled longer than 100 ms" : "",
                unbounded ? " the log view holds more lines than it may" : "");
    return slow || stalls || unbounded ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Bench(argc, argv);
    } catch (const TBenchFailure& failure) {
        std::fprintf(stderr, "GuiRunBench: %s\n", failure.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "GuiRunBench: the bench failed: %s\n", error.what());
        return 2;
    }
}
