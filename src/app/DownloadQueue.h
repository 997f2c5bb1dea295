#pragma once
// The download queue: projects waiting to run one after another. Its first entry is the
// project being downloaded whenever a download thread exists.
#include "project/ProjectManagement.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace glimar::app {

struct TQueueEntry {
    TProjectNode* Node = nullptr; // the tree's; the queue owns neither node nor project
    std::string SizeText;         // "12.5 KB"; the running entry shows its byte count
    std::string LastUpdate;       // the date of the last run, or "noch nie"
    int AnimationFrame = 0;       // the running entry's icon
};

class TDownloadQueue {
public:
    static constexpr int AnimationFrames = 8;

    bool Empty() const { return entries_.empty(); }
    size_t Count() const { return entries_.size(); }
    const std::deque<TQueueEntry>& Entries() const { return entries_; }
    TQueueEntry& First() { return entries_.front(); }

    // Enters the node's project, or a folder's direct project children in child order
    // (sub-folders are not entered), before the entry at that position (appended when there
    // is none), and points each project at its files. Returns how many entries were added;
    // nodes without a project object add none.
    size_t Put(TProjectTree& tree, TProjectNode& node, size_t before = SIZE_MAX);
    void RemoveFirst();
    void RemoveLast() { entries_.pop_back(); }
    void RemoveAt(size_t position);

    // The first entry never moves and nothing moves above it.
    bool CanMove(size_t from, size_t before) const;
    // Moves an entry before the one at that position (to the end when there is none).
    void Move(size_t from, size_t before);
    bool CanMoveUp(size_t position) const { return position >= 2 && position < Count(); }
    bool CanMoveDown(size_t position) const { return position >= 1 && position + 1 < Count(); }
    // Drops every entry of these project nodes (nodes that are going away).
    void RemoveNodes(const std::vector<TProjectNode*>& nodes);
    void Clear() { entries_.clear(); }

    // "Warteschlange stoppen": the running download goes on, the next one does not start.
    bool Stopped = false;

    // One step of the running entry's icon: forward to the last image, back to the first,
    // resting one tick at each end.
    void Animate();

private:
    void PutProject(TProjectTree& tree, TProjectNode& node, size_t before);

    std::deque<TQueueEntry> entries_;
    bool forward_ = true;
};

} // namespace glimar::app
