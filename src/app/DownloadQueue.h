#pragma once
// The download queue: projects waiting to run one after another. Its first entry is the
// project being downloaded whenever a download thread exists.
#include "project/ProjectManagement.h"

#include <cstddef>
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

    // Appends the node's project, or a folder's direct project children in child order
    // (sub-folders are not entered), and points each project at its files. Returns how many
    // entries were added; nodes without a project object add none.
    size_t Put(TProjectTree& tree, TProjectNode& node);
    void RemoveFirst();
    void RemoveLast() { entries_.pop_back(); }
    // Drops every entry of these project nodes (nodes that are going away).
    void RemoveNodes(const std::vector<TProjectNode*>& nodes);
    void Clear() { entries_.clear(); }

    // "Warteschlange stoppen": the running download goes on, the next one does not start.
    bool Stopped = false;

    // One step of the running entry's icon: forward to the last image, back to the first,
    // resting one tick at each end.
    void Animate();

private:
    void PutProject(TProjectTree& tree, TProjectNode& node);

    std::deque<TQueueEntry> entries_;
    bool forward_ = true;
};

} // namespace glimar::app
