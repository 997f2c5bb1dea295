/*
 * Keeps the scheduler's plan, a tab-separated text file with one entry per line (id, next time,
 * repeat, tree path), and converts times and intervals typed by a user to and from seconds.
 * ParsePlan keeps each unreadable line verbatim in DamagedLines and adds a Problems message, and
 * PlanText writes those lines back after the good entries, so reading and then writing the plan
 * loses none of them. ReadPlan gives an empty plan when the file does not exist. NextAfter finds
 * the next run of a repeating entry without catching up on missed periods.
 */
#include "scheduler/SchedulePlan.h"

#include "base/Exception.h"
#include "base/FailureText.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace glimar::scheduler {

namespace {

// Written as the first line of every plan; it starts with "#", so ParsePlan skips it when the file
// is read back.
constexpr std::string_view kHeader =
    "# httpglimar-scheduler plan: id, next time (seconds since 1970), repeat (seconds, 0 for "
    "once), tree path; separated by tabs";
// Ten years: far beyond any plan, and small enough that no sum overflows.
constexpr int64_t kLongestInterval = int64_t{10} * 366 * 24 * 3600;

// Accepts the text only if all of it is one decimal number that fits in Number, so "12x", "" and
// an overflowing value give nullopt. A leading "-" is accepted for signed types, so callers check
// the range themselves.
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
    Number value{};
    if (text.empty() || text.size() > 19) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits into at most `most` fields, and the last field keeps any further separators:
// "1\t2\t3\t/a\tb" with most 4 gives "1", "2", "3", "/a\tb". The result always has at least one
// field, even for an empty line.
std::vector<std::string_view> Fields(std::string_view line, char separator, size_t most) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < most) {
        const size_t at = line.find(separator);
        if (at == std::string_view::npos) break;
        fields.push_back(line.substr(0, at));
        line.remove_prefix(at + 1);
    }
    fields.push_back(line);
    return fields;
}

} // namespace

// The new id is one more than the largest id in use, or 1 for an empty plan: ids 1 and 3 give 4.
int TPlan::Add(std::string treePath, TTime next, int64_t repeatSeconds) {
    int id = 1;
    for (const TPlanEntry& entry : Entries)
        id = std::max(id, entry.Id + 1);
    Entries.push_back({id, std::move(treePath), next, repeatSeconds});
    return id;
}

// Removes only the first entry with that id and returns false when there is none.
bool TPlan::Remove(int id) {
    const auto found = std::find_if(Entries.begin(), Entries.end(),
                                    [id](const TPlanEntry& entry) { return entry.Id == id; });
    if (found == Entries.end()) return false;
    Entries.erase(found);
    return true;
}

std::filesystem::path PlanFileName() {
    return DataHome() / "scheduler.plan";
}

TPlan ParsePlan(std::string_view text, const std::string& fileName) {
    TPlan plan;
    // Counts every line, blank and comment lines included, so a message names the line's real
    // position in the file.
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // When the last line has no '\n', the rest of the text is taken, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        std::string_view line = raw;
        // Strips the '\r' of CRLF line ends before the fields are checked.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto fields = Fields(line, '\t', 4);
        std::string why;
        std::optional<int> id;
        std::optional<TTime> next;
        std::optional<int64_t> repeat;
        // The checks run in order, and the first one that fails gives the reason. For a repeated
        // id, the earlier line stays an entry and the later line becomes damaged.
        if (fields.size() < 4)
            why = "expected 4 fields separated by tabs, found " + std::to_string(fields.size());
        else if (!(id = WholeNumber<int>(fields[0])) || *id <= 0)
            why = "the id is not a positive number";
        else if (!(next = WholeNumber<TTime>(fields[1])) || *next < 0)
            why = "the next time is not a number of seconds";
        else if (!(repeat = WholeNumber<int64_t>(fields[2])) || *repeat < 0 ||
                 *repeat > kLongestInterval)
            why = "the repeat is not a number of seconds";
        else if (!ValidTreePath(fields[3]))
            why = "the tree path must start with \"/\"";
        else if (std::any_of(plan.Entries.begin(), plan.Entries.end(),
                             [&](const TPlanEntry& entry) { return entry.Id == *id; }))
            why = "the id " + std::to_string(*id) + " is used twice";
        if (!why.empty()) {
            plan.DamagedLines.emplace_back(raw); // as it was, line end and all
            plan.Problems.push_back(fileName + " line " + std::to_string(number) + ": " + why +
                                    "; the line is kept as it is and not run");
            continue;
        }
        plan.Entries.push_back({*id, std::string(fields[3]), *next, *repeat});
    }
    return plan;
}

// A missing file, or one whose existence cannot be checked, gives an empty plan with no problems.
// Binary mode leaves any '\r' for ParsePlan to strip.
TPlan ReadPlan(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        TPlan plan;
        plan.Problems.push_back("cannot read the plan " + file.string() + ": it cannot be opened");
        return plan;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePlan(text.str(), file.string());
}

// Good entries come first in list order, then the damaged lines, so damaged lines lose their
// places among the entries.
std::string PlanText(const TPlan& plan) {
    std::string text(kHeader);
    text += '\n';
    for (const TPlanEntry& entry : plan.Entries)
        text += std::to_string(entry.Id) + '\t' + std::to_string(entry.Next) + '\t' +
                std::to_string(entry.RepeatSeconds) + '\t' + entry.TreePath + '\n';
    for (const std::string& line : plan.DamagedLines)
        text += line + '\n';
    return text;
}

// Creates the parent directories first so that saving into a new data directory can succeed.
void WritePlan(const TPlan& plan, const std::filesystem::path& file) {
    ForcePrivateDirectories(file.parent_path().string());
    SavePrivateFile(file, PlanText(plan));
}

// A positive count followed by one unit letter m, h or d: "90m" gives 5400, while "0h" and "5s"
// are refused. The bound on the count keeps count * scale within ten years, so the product cannot
// overflow.
std::optional<int64_t> ParseInterval(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const char unit = text.back();
    const int64_t scale = unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    if (scale == 0) return std::nullopt;
    const auto count = WholeNumber<int64_t>(text.substr(0, text.size() - 1));
    if (!count || *count <= 0 || *count > kLongestInterval / scale) return std::nullopt;
    return *count * scale;
}

// Accepts "now", "+" followed by an interval such as "+2h", or a local date and time "YYYY-MM-DD
// HH:MM".
std::optional<TTime> ParseWhen(std::string_view text, TTime now) {
    if (text == "now") return now;
    if (!text.empty() && text.front() == '+') {
        const auto interval = ParseInterval(text.substr(1));
        if (!interval) return std::nullopt;
        return now + *interval;
    }
    // YYYY-MM-DD HH:MM, every digit in its place.
    if (text.size() != 16) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 ? ':' : '0';
        if (expected == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != expected)
            return std::nullopt;
    }
    const auto number = [&](size_t at, size_t length) {
        // Dereferencing is sound because the loop above has already checked that every one of
        // these characters is a digit.
        return *WholeNumber<int>(text.substr(at, length));
    };
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(14, 2);
    // -1 lets mktime decide whether daylight-saving time applies.
    parts.tm_isdst = -1;
    std::tm checked = parts;
    const std::time_t time = std::mktime(&checked);
    // mktime moves an impossible date (February 30th, hour 25) on: such a date is refused.
    if (time == -1 || checked.tm_year != parts.tm_year || checked.tm_mon != parts.tm_mon ||
        checked.tm_mday != parts.tm_mday || checked.tm_min != parts.tm_min)
        return std::nullopt;
    // A time that mktime moved to another hour, such as one skipped at a clock change, is refused
    // as well.
    if (checked.tm_hour != parts.tm_hour) return std::nullopt;
    return static_cast<TTime>(time);
}

// Formats in local time, in the same form that ParseWhen accepts.
std::string TimeText(TTime time) {
    const std::time_t value = static_cast<std::time_t>(time);
    std::tm parts{};
    localtime_r(&value, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &parts);
    return text;
}

// Uses the largest unit that divides evenly: 7200 gives "2h" and 90 gives "90s". Zero gives "0d".
std::string IntervalText(int64_t seconds) {
    if (seconds % 86400 == 0) return std::to_string(seconds / 86400) + "d";
    if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + "m";
    return std::to_string(seconds) + "s";
}

// Needs at least two characters starting with "/", so "/" alone is refused, and no control
// characters.
bool ValidTreePath(std::string_view path) {
    if (path.size() < 2 || path.front() != '/') return false;
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// One-shot entries have no next run. Worked example with Next 1000, repeat 300 and now 1700:
// periods = 700 / 300 + 1 = 3, which gives 1900. When now equals Next, the result is Next + 300.
std::optional<TTime> NextAfter(const TPlanEntry& entry, TTime now) {
    if (entry.RepeatSeconds <= 0) return std::nullopt;
    if (entry.Next > now) return entry.Next;
    // Missed periods (the computer was off) are not made up: one hand-over, then the next
    // period still to come.
    const int64_t periods = (now - entry.Next) / entry.RepeatSeconds + 1;
    return entry.Next + periods * entry.RepeatSeconds;
}

} // namespace glimar::scheduler
