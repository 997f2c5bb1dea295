#include "engine/NextLinkCursor.h"

namespace glimar {

TDownloadLink* TNextLinkCursor::Current() const {
    return pending_.empty() ? cursor_ : pending_.begin()->second;
}

void TNextLinkCursor::Pass(TDownloadLink* link) {
    if (!pending_.empty() && pending_.begin()->second == link) {
        seen_[link].Passed = true;
        pending_.erase(pending_.begin());
        return;
    }
    seen_[link] = {{++walked_}, true};
    cursor_ = links_.Next(link);
}

void TNextLinkCursor::Hold(TDownloadLink* link) {
    Pass(link);
    seen_[link].Passed = false;
}

void TNextLinkCursor::Release(TDownloadLink* link) {
    const auto held = seen_.find(link);
    // Gone from the record: a rewind since, and the plain run meets it again.
    if (held == seen_.end() || held->second.Passed) return;
    pending_.emplace(held->second.Label, link);
}

void TNextLinkCursor::Rewind() {
    Clear();
    cursor_ = links_.First();
}

void TNextLinkCursor::Clear() {
    cursor_ = nullptr;
    walked_ = 0;
    // With its buckets: a record of every link of a large run.
    decltype(seen_)().swap(seen_);
    pending_.clear();
}

void TNextLinkCursor::Added(TDownloadLink* link) {
    TDownloadLink* prev = links_.Prev(link);
    TDownloadLink* next = links_.Next(link);
    if (!prev) {
        // Only a link entered at the very front of an untouched walk stays cheap.
        if (cursor_ == next && seen_.empty())
            cursor_ = link;
        else
            Rewind();
        return;
    }
    const auto before = seen_.find(prev);
    if (before == seen_.end()) return; // at or behind the cursor: the plain run meets it
    if (next == cursor_ && before->second.Passed && before->second.Label.size() == 1) {
        // Directly in front of the cursor, behind the plain run: it simply goes on from here.
        cursor_ = link;
        return;
    }
    TLabel label = before->second.Label;
    label.push_back(-++entered_);
    pending_.emplace(label, link);
    seen_[link] = {std::move(label), false};
}

} // namespace glimar
