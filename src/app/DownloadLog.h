#pragma once
// The download log of the main window: normal and highlighted lines, in memory. It keeps
// what the run reported; views take what changed since they last drew, so a view draws in
// batches while the log itself never drops a line that the rules keep.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace glimar::app {

struct TLogLine {
    std::string Text;
    bool Highlighted = false;
    bool operator==(const TLogLine&) const = default;
};

class TDownloadLog {
public:
    // After a highlighted line, a log of this many lines or more loses its two oldest.
    static constexpr size_t TrimThreshold = 500;

    // A normal line; an empty text clears the log.
    void Add(const std::string& text);
    // A highlighted (red) line, after which the log may be trimmed.
    void AddHighlighted(const std::string& text);
    void Clear();

    size_t Count() const { return lines_.size(); }
    const std::deque<TLogLine>& Lines() const { return lines_; }
    // Every line as text, one per line: what "save to file" writes.
    std::string Text() const;

    // What a view must do to show the log as it is now, since its last call: clear first
    // when Cleared, then drop RemovedFront lines from the top, then append Appended.
    struct TChanges {
        bool Cleared = false;
        size_t RemovedFront = 0;
        std::vector<TLogLine> Appended;
        bool Empty() const { return !Cleared && RemovedFront == 0 && Appended.empty(); }
    };
    TChanges TakeChanges();

private:
    void Append(TLogLine line);

    std::deque<TLogLine> lines_;
    TChanges pending_;
};

} // namespace glimar::app
