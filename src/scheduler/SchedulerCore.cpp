/*
 * Does the scheduler's work without a window: HandOver passes a tree path to the program over its
 * link, starting the program when nothing listens; RunDue applies that to every due plan entry;
 * RunCommand serves add, list and remove; TSchedulerService drives "run". The plan file is the
 * only shared state: each command and each timer tick reads it fresh with ReadPlan and writes it
 * back whole with WritePlan when it changed, so the window, the command line and the service see
 * one another's changes. Start must run before the timer ticks or the link answers.
 */
#include "scheduler/SchedulerCore.h"

#include "base/FailureText.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <ostream>
#include <thread>

namespace glimar::scheduler {

using app::TLinkCommand;
using app::TLinkMessage;

namespace {

TTime Now() {
    return static_cast<TTime>(std::time(nullptr));
}

// The tab-separated row printed by list and add: id, next time, "every <interval>" or "once", then
// the tree path.
std::string EntryLine(const TPlanEntry& entry) {
    return std::to_string(entry.Id) + "\t" + TimeText(entry.Next) + "\t" +
           (entry.RepeatSeconds ? "every " + IntervalText(entry.RepeatSeconds) : "once") + "\t" +
           entry.TreePath;
}

// Waits until the started program listens, looking a few times a second.
bool WaitForProgram(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (app::LinkListening(app::MainSocketPath())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A last look after the deadline catches a program that began listening during the final 100
    // ms sleep.
    return app::LinkListening(app::MainSocketPath());
}

constexpr std::string_view kUsage =
    "usage: httpglimar-scheduler add TREEPATH --at WHEN [--every INTERVAL]\n"
    "       httpglimar-scheduler list\n"
    "       httpglimar-scheduler remove ID\n"
    "       httpglimar-scheduler run\n"
    "WHEN is \"YYYY-MM-DD HH:MM\", \"now\" or \"+30m\"; INTERVAL is like 90m, 12h or 1d.\n";

} // namespace

std::filesystem::path ProgramBesideScheduler() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
           "httpglimar";
}

std::optional<std::string> HandOver(const std::string& treePath, const THandOverOptions& options) {
    const auto socket = app::MainSocketPath();
    // A program already listening is not started a second time.
    if (!app::LinkListening(socket)) {
        const QString program = QString::fromStdString(options.Program.string());
        if (!QProcess::startDetached(program, {}))
            return "cannot start " + options.Program.string() + " to hand over " + treePath;
        // The message rounds down: a StartWaitMs of 1500 reads as 1 second.
        if (!WaitForProgram(options.StartWaitMs))
            return options.Program.string() + " was started but did not open its scheduler " +
                   "link " + socket.string() + " within " +
                   std::to_string(options.StartWaitMs / 1000) + " seconds";
    }
    const app::TLinkAnswer answer =
        app::SendLinkRequest(socket, {TLinkCommand::CopyData, treePath}, options.AnswerWaitMs);
    // An empty message is a failed link with its reason in Error; an Error command is a refusal by
    // the program; any answer but Ok is quoted in full.
    if (!answer.Message) return "cannot hand over " + treePath + ": " + answer.Error;
    if (answer.Message->Command == TLinkCommand::Error)
        return "the program refused " + treePath + ": " + answer.Message->Argument;
    if (answer.Message->Command != TLinkCommand::Ok)
        return "the program answered " + treePath + " with \"" + app::LinkLine(*answer.Message) +
               "\"";
    return std::nullopt;
}

bool RunDue(TPlan& plan, TTime now, const THandOverOptions& options,
            const std::function<void(const std::string&)>& report) {
    // Pointers into Entries stay valid because nothing is added or removed during the loop;
    // one-shot ids are gathered in handed and removed afterwards.
    std::vector<TPlanEntry*> due;
    for (TPlanEntry& entry : plan.Entries)
        if (entry.Next <= now) due.push_back(&entry);
    if (due.empty()) return false;
    // Stable, so equal times keep file order: with Next values 100, 50, 100 the entry at 50 goes
    // first, then the two at 100 as filed.
    std::stable_sort(due.begin(), due.end(),
                     [](const TPlanEntry* a, const TPlanEntry* b) { return a->Next < b->Next; });
    std::vector<int> handed;
    for (TPlanEntry* entry : due) {
        // A failure moves Next to now plus kRetrySeconds, so now 120 gives 720, and the entry is
        // not retried on every tick.
        if (const auto failure = HandOver(entry->TreePath, options)) {
            report("Entry " + std::to_string(entry->Id) + ": " + *failure + "; tried again at " +
                   TimeText(now + kRetrySeconds));
            entry->Next = now + kRetrySeconds;
            continue;
        }
        report("Entry " + std::to_string(entry->Id) + ": " + entry->TreePath +
               " handed to the program");
        if (const auto next = NextAfter(*entry, now))
            entry->Next = *next;
        else
            handed.push_back(entry->Id);
    }
    for (int id : handed)
        plan.Remove(id);
    // True whenever anything was due, even if every hand-over failed, since each due entry's Next
    // then changed.
    return true;
}

// Exit codes: 0 done, 1 unknown id or unwritable plan, 2 wrong usage; problems in the plan file
// are printed before any command runs.
int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& command = arguments[0];
    const auto file = PlanFileName();
    TPlan plan = ReadPlan(file);
    for (const std::string& problem : plan.Problems)
        err << problem << "\n";
    const auto save = [&]() -> bool {
        try {
            WritePlan(plan, file);
            return true;
        } catch (const std::exception& error) {
            err << FailureReason(error) << "\n";
            return false;
        }
    };
    if (command == "list" && arguments.size() == 1) {
        if (plan.Entries.empty()) out << "No entries are planned.\n";
        for (const TPlanEntry& entry : plan.Entries)
            out << EntryLine(entry) << "\n";
        return 0;
    }
    if (command == "remove" && arguments.size() == 2) {
        const auto id = app::LinkNumber(arguments[1]);
        // Ids above 1000000000 are rejected before the cast to int, so a large number cannot wrap
        // onto another entry's id.
        if (!id || *id > 1000000000 || !plan.Remove(static_cast<int>(*id))) {
            err << "There is no entry " << arguments[1] << " to remove.\n";
            return 1;
        }
        if (!save()) return 1;
        out << "Entry " << arguments[1] << " removed.\n";
        return 0;
    }
    if (command == "add" && arguments.size() >= 2) {
        const std::string& path = arguments[1];
        std::optional<std::string> when;
        std::optional<std::string> every;
        // Options come in pairs after the path; a repeated option keeps its last value.
        for (size_t i = 2; i < arguments.size(); i += 2) {
            if (i + 1 >= arguments.size()) {
                err << arguments[i] << " needs a value.\n" << kUsage;
                return 2;
            }
            if (arguments[i] == "--at")
                when = arguments[i + 1];
            else if (arguments[i] == "--every")
                every = arguments[i + 1];
            else {
                err << "Unknown option " << arguments[i] << ".\n" << kUsage;
                return 2;
            }
        }
        if (!ValidTreePath(path)) {
            err << "\"" << path << "\" is not a tree path like /Projects/Site.\n";
            return 2;
        }
        if (!when) {
            err << "add needs --at WHEN.\n" << kUsage;
            return 2;
        }
        const auto time = ParseWhen(*when, Now());
        if (!time) {
            err << "\"" << *when << "\" is not a time: use \"YYYY-MM-DD HH:MM\", \"now\" or "
                << "\"+30m\".\n";
            return 2;
        }
        // 0 means once when --every is absent; the assignment inside the condition replaces it
        // with the parsed interval.
        std::optional<int64_t> repeat = 0;
        if (every && !(repeat = ParseInterval(*every))) {
            err << "\"" << *every << "\" is not an interval: use a number with m, h or d, like "
                << "90m, 12h or 1d.\n";
            return 2;
        }
        // Saved only after every check passed; on a write failure the added entry is lost with the
        // in-memory plan.
        const int id = plan.Add(path, *time, *repeat);
        if (!save()) return 1;
        out << "Entry " << id << " added: " << EntryLine(plan.Entries.back()) << "\n";
        return 0;
    }
    err << kUsage;
    return 2;
}

// ---- the foreground scheduler ----

TSchedulerService::TSchedulerService(THandOverOptions options,
                                     std::function<void(const std::string&)> report)
    : options_(std::move(options)), report_(std::move(report)),
      server_([this](const TLinkMessage& request) { return Answer(request); }, report_) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { CheckPlan(); });
}

std::optional<std::string> TSchedulerService::Start() {
    // On a Listen failure the timer never starts, so a second scheduler neither polls nor hands
    // anything over.
    if (auto problem = server_.Listen(app::SchedulerSocketPath())) return problem;
    // A damaged line is said once here; it stays in the file as it was.
    for (const std::string& problem : ReadPlan(PlanFileName()).Problems)
        report_(problem);
    // Every five seconds, plus once now so entries already due do not wait for the first tick.
    timer_.start(5000);
    CheckPlan();
    return std::nullopt;
}

void TSchedulerService::CheckPlan() {
    const auto file = PlanFileName();
    TPlan plan = ReadPlan(file);
    // Nothing due means nothing written, so the file is not rewritten every tick; the plan's
    // problems are not reported here.
    if (!RunDue(plan, Now(), options_, report_)) return;
    try {
        WritePlan(plan, file);
    } catch (const std::exception& error) {
        report_(FailureReason(error));
    }
    // Called even when the write failed, so a window still redraws from the file.
    if (OnPlanChanged) OnPlanChanged();
}

TLinkMessage TSchedulerService::Answer(const TLinkMessage& request) {
    if (request.Command != TLinkCommand::ScheduleProject) {
        report_("Scheduler link: the scheduler does not take \"" + app::LinkLine(request) + "\"");
        return {TLinkCommand::Error,
                "the scheduler does not take \"" + app::LinkLine(request) + "\""};
    }
    // The program waits for this answer; its tree path is asked for once it has it.
    const std::string token = request.Argument;
    // Zero delay runs this on a later event-loop turn, after this answer has been returned; with
    // timer_ as context it is dropped if the service is destroyed first.
    QTimer::singleShot(0, &timer_, [this, token] {
        const app::TLinkAnswer answer = app::SendLinkRequest(
            app::MainSocketPath(), {TLinkCommand::RequestProject, token}, options_.AnswerWaitMs);
        // A failed link or any answer but CopyData is reported, and OnProjectHanded is not called.
        if (!answer.Message || answer.Message->Command != TLinkCommand::CopyData) {
            report_("The program did not say which project it handed over: " +
                    (answer.Message ? answer.Message->Argument : answer.Error));
            return;
        }
        if (OnProjectHanded) OnProjectHanded(answer.Message->Argument);
    });
    return {TLinkCommand::Ok, "planning"};
}

} // namespace glimar::scheduler
