#pragma once
// The scheduler without its window: handing due entries to the program over its link, the
// command line, and the foreground service of "run".
#include "app/SchedulerLink.h"
#include "scheduler/SchedulePlan.h"

#include <QTimer>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace glimar::scheduler {

struct THandOverOptions {
    std::filesystem::path Program; // started when nothing listens on the program's link
    int StartWaitMs = 30000;       // how long a started program may take to listen
    int AnswerWaitMs = 10000;
};

// The program beside the scheduler's own executable.
std::filesystem::path ProgramBesideScheduler();

// Gives the program a tree path to queue, starting it first when it does not run. The
// reason in the program's words when the hand-over did not happen.
std::optional<std::string> HandOver(const std::string& treePath, const THandOverOptions& options);

// Entries put back after a failed hand-over are tried again after this long.
inline constexpr int64_t kRetrySeconds = 600;

// Hands every entry due at now to the program, in time order: a repeating one moves to its
// next time, a one-shot one goes once the program took it; a failed one is tried again later.
// Every hand-over and failure is told to report. True when the plan changed.
bool RunDue(TPlan& plan, TTime now, const THandOverOptions& options,
            const std::function<void(const std::string&)>& report);

// The command line without "run": add, list, remove. Returns the exit code.
int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The foreground scheduler: checks the plan file every few seconds and listens on its own
// link for the projects the program hands over.
class TSchedulerService {
public:
    explicit TSchedulerService(THandOverOptions options,
                               std::function<void(const std::string&)> report);
    // The reason when it cannot listen (another scheduler runs).
    std::optional<std::string> Start();
    // Reads the plan, hands what is due, writes the plan when it changed.
    void CheckPlan();
    // A project handed over by the program, as a tree path.
    std::function<void(const std::string& treePath)> OnProjectHanded;
    // Entries were handed over, moved on or put back.
    std::function<void()> OnPlanChanged;

private:
    app::TLinkMessage Answer(const app::TLinkMessage& request);
    THandOverOptions options_;
    std::function<void(const std::string&)> report_;
    app::TLinkServer server_;
    QTimer timer_;
};

} // namespace glimar::scheduler
