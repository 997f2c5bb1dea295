/*
 * Keeps the lines in a deque and, beside them, the changes no view has taken yet. Each mutation
 * updates both, so applying TakeChanges to the last drawn state reproduces lines_.
 */
#include "app/DownloadLog.h"

#include <algorithm>
#include <utility>

namespace glimar::app {

void TDownloadLog::Add(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    Append({text, false});
}

void TDownloadLog::AddHighlighted(const std::string& text) {
    Append({text, true});
    if (lines_.size() < TrimThreshold) return;
    // Example: a view drew 498 lines, then two highlighted ones make 500, and each pop counts in
    // RemovedFront. After a Clear with all 500 still pending, the pops shrink Appended instead and
    // RemovedFront stays 0.
    for (int i = 0; i < 2 && !lines_.empty(); ++i) {
        lines_.pop_front();
        // A line the view has not drawn yet is simply not drawn.
        if (!pending_.Appended.empty() && pending_.Appended.size() > lines_.size()) {
            pending_.Appended.erase(pending_.Appended.begin());
        } else {
            ++pending_.RemovedFront;
        }
    }
}

void TDownloadLog::Clear() {
    lines_.clear();
    pending_ = {};
    pending_.Cleared = true;
}

std::string TDownloadLog::Text() const {
    std::string text;
    for (const TLogLine& line : lines_)
        text += line.Text + "\n";
    return text;
}

TDownloadLog::TChanges TDownloadLog::TakeChanges() {
    // Hands over the pending changes and starts again with none.
    return std::exchange(pending_, {});
}

void TDownloadLog::Append(TLogLine line) {
    lines_.push_back(line);
    pending_.Appended.push_back(std::move(line));
}

} // namespace glimar::app
