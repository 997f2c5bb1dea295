#include "app/DownloadQueue.h"

#include "app/StatusText.h"
#include "platform/DateTime.h"
#include "services/MessageTable.h"

#include <algorithm>

namespace glimar::app {

size_t TDownloadQueue::Put(TProjectTree& tree, TProjectNode& node) {
    const size_t before = entries_.size();
    if (node.Kind == nkProject) {
        PutProject(tree, node);
    } else {
        for (const auto& child : node.Children) {
            if (child->Kind == nkProject) PutProject(tree, *child);
        }
    }
    return entries_.size() - before;
}

void TDownloadQueue::PutProject(TProjectTree& tree, TProjectNode& node) {
    // A project whose file could not be read has no object and cannot run.
    if (!node.Project) return;
    TDownloadProject& project = *node.Project;
    project.DataFileName = tree.DiskBase(&node) + ".dat";
    TQueueEntry entry;
    entry.Node = &node;
    entry.SizeText = QueueSizeText(project.ProjectSize);
    entry.LastUpdate =
        project.DownloadStart == 0 ? Msg(msgNever) : FormatShortDate(project.DownloadStart);
    entries_.push_back(std::move(entry));
}

void TDownloadQueue::RemoveFirst() {
    if (!entries_.empty()) entries_.pop_front();
    forward_ = true;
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
    if (next < 0 || next >= AnimationFrames) {
        forward_ = !forward_; // rests this tick
        return;
    }
    frame = next;
}

} // namespace glimar::app
