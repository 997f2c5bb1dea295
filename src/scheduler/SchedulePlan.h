#pragma once
// The scheduler's plan: which project goes to the program when, and how often. It lives in
// one text file in the data home, one entry a line; a damaged line is reported with its
// number and kept as it was, so nothing the user planned is lost by a bad edit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimar::scheduler {

using TTime = int64_t; // seconds since 1970

struct TPlanEntry {
    int Id = 0;
    std::string TreePath; // "/Projects/News/Daily"
    TTime Next = 0;
    int64_t RepeatSeconds = 0; // 0: once
    bool operator==(const TPlanEntry&) const = default;
};

struct TPlan {
    std::vector<TPlanEntry> Entries;
    std::vector<std::string> DamagedLines; // written back unchanged
    std::vector<std::string> Problems;     // "<file> line 3: ..."

    int Add(std::string treePath, TTime next, int64_t repeatSeconds);
    bool Remove(int id);
};

std::filesystem::path PlanFileName();
// A missing file is an empty plan; a file that cannot be read is a problem of its own.
TPlan ReadPlan(const std::filesystem::path& file);
TPlan ParsePlan(std::string_view text, const std::string& fileName);
std::string PlanText(const TPlan& plan);
// Written beside and renamed over, so a crash never leaves half a plan. Throws with the
// reason in the program's words.
void WritePlan(const TPlan& plan, const std::filesystem::path& file);

// "YYYY-MM-DD HH:MM" (local time), "now" or "+<interval>"; nothing when it is none of them.
std::optional<TTime> ParseWhen(std::string_view text, TTime now);
// "<n>m", "<n>h" or "<n>d" with n from 1 on; in seconds.
std::optional<int64_t> ParseInterval(std::string_view text);
// "2026-12-13 09:30" in local time; the interval as "90m", "12h" or "1d".
std::string TimeText(TTime time);
std::string IntervalText(int64_t seconds);
// A tree path the link can carry: "/" first, no control characters.
bool ValidTreePath(std::string_view path);

// The time after now at which a repeating entry is next due, or nothing for a one-shot one.
std::optional<TTime> NextAfter(const TPlanEntry& entry, TTime now);

} // namespace glimar::scheduler
