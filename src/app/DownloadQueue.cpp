/*
 * Holds the projects waiting to download as entries pointing at project-tree nodes, each with its
 * size and last-update texts computed when it is put. Put inserts one project or the projects
 * directly under another node. Move and CanMove keep the first entry in place. Animate swings the
 * first entry's frame back and forth, and removing that entry restarts the swing forward.
 */
#include "app/DownloadQueue.h"

#include "app/StatusText.h"
#include "platform/DateTime.h"
#include "services/MessageTable.h"

#include <algorithm>

namespace glimar::app {

size_t TDownloadQueue::Put(TProjectTree& tree, TProjectNode& node, size_t before) {
    const size_t count = entries_.size();
    before = std::min(before, count);
    if (node.Kind == nkProject) {
        PutProject(tree, node, before);
    } else {
        for (const auto& child : node.Children) {
            if (child->Kind == nkProject)
                PutProject(tree, *child, before + entries_.size() - count);
        }
    }
    return entries_.size() - count;
}

void TDownloadQueue::PutProject(TProjectTree& tree, TProjectNode& node, size_t before) {
    // A project whose file could not be read has no object and cannot run.
    if (!node.Project) return;
    TDownloadProject& project = *node.Project;
    // Queuing sets the project's data file name from its node's disk name.
    project.DataFileName = tree.DiskBase(&node) + ".dat";
    TQueueEntry entry;
    entry.Node = &node;
    entry.SizeText = QueueSizeText(project.ProjectSize);
    entry.LastUpdate =
        project.DownloadStart == 0 ? Msg(msgNever) : FormatShortDate(project.DownloadStart);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(before), std::move(entry));
}

void TDownloadQueue::RemoveFirst() {
    if (!entries_.empty()) entries_.pop_front();
    forward_ = true;
}

void TDownloadQueue::RemoveAt(size_t position) {
    if (position == 0) forward_ = true;
    if (position < entries_.size())
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
}

bool TDownloadQueue::CanMove(size_t from, size_t before) const {
    // The first entry cannot be moved, and nothing can be put before it.
    return from != 0 && before != 0 && from < entries_.size();
}

void TDownloadQueue::Move(size_t from, size_t before) {
    if (!CanMove(from, before)) return;
    before = std::min(before, entries_.size());
    TQueueEntry entry = std::move(entries_[from]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(from));
    // Erasing `from` shifts later positions down by one. Example: in A B C D, moving 1 before 3
    // takes B, leaves A C D and inserts at 2, giving A C B D.
    if (before > from) --before;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(before), std::move(entry));
}

void TDownloadQueue::RemoveNodes(const std::vector<TProjectNode*>& nodes) {
    std::erase_if(entries_, [&](const TQueueEntry& entry) {
        return std::find(nodes.begin(), nodes.end(), entry.Node) != nodes.end();
    });
}

void TDownloadQueue::Animate() {
    if (entries_.empty()) return;
    int& frame = entries_.front().AnimationFrame;
    const int next = frame + (forward_ ? 1 : -1);
    // At either end the direction flips and the frame stays for this tick, so it runs from 0 up to
    // AnimationFrames - 1 and back.
    if (next < 0 || next >= AnimationFrames) {
        forward_ = !forward_; // rests this tick
        return;
    }
    frame = next;
}

} // namespace glimar::app
