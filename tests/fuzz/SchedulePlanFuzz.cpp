// Drives the scheduler's plan reader and its time and interval readers with arbitrary text:
// every line is an entry or a reported damaged line, and a written plan reads back the same.
#include "fuzz/FuzzCheck.h"
#include "scheduler/SchedulePlan.h"

#include <cstdint>
#include <string_view>

using namespace glimar::scheduler;
using glimar::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const TPlan plan = ParsePlan(input, "scheduler.plan");
    Check(plan.Problems.size() == plan.DamagedLines.size(), "each damaged line is reported");
    for (const TPlanEntry& entry : plan.Entries) {
        Check(entry.Id > 0, "ids are positive");
        Check(ValidTreePath(entry.TreePath), "only tree paths are taken");
        Check(entry.RepeatSeconds >= 0, "no negative repeat");
    }
    const TPlan again = ParsePlan(PlanText(plan), "scheduler.plan");
    Check(again.Entries == plan.Entries, "written entries read back the same");
    Check(again.DamagedLines == plan.DamagedLines, "damaged lines are kept as they were");

    constexpr TTime now = 1800000000;
    if (const auto interval = ParseInterval(input)) Check(*interval > 0, "an interval is positive");
    if (const auto when = ParseWhen(input, now)) {
        if (input.starts_with("+")) Check(*when > now, "a relative time lies ahead");
    }
    return 0;
}
