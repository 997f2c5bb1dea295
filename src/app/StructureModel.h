#pragma once
// The structure view of a run: a tree of servers, folders and files that grows while links
// arrive from the download thread. The tree is toolkit-free; a view follows it through
// IStructureListener (rows inserted and moved) and redraws the nodes TakeChanged names.
#include "app/StructurePlacement.h"
#include "engine/MainWindowProtocol.h"
#include "project/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glimar::app {

struct TStructureNode {
    std::string Name;
    TDownloadLink* Link = nullptr; // the run's; dropped when the run ends
    bool HasLink = false;          // a file's node keeps its status after the run
    TLinkStatus Status = lsNotDownloaded;
    int64_t Size = 0;
    bool Directory = false;
    TStructureNode* Parent = nullptr;
    std::vector<std::unique_ptr<TStructureNode>> Children; // in StructureBefore order
    bool Changed = false;                                  // named by TakeChanged once

    bool IsServer() const { return Parent && !Parent->Parent; }
    TStructureIcon Icon() const;
    // The position among its siblings.
    int Row() const;
};

// Rows entering and moving, told before and after so that a view keeps its indexes.
class IStructureListener {
public:
    virtual ~IStructureListener() = default;
    virtual void BeginInsert(TStructureNode& parent, int row) = 0;
    virtual void EndInsert() = 0;
    // `to` is the row the node has once it left `from`.
    virtual void BeginMove(TStructureNode& parent, int from, int to) = 0;
    virtual void EndMove() = 0;
    virtual void BeginReset() = 0;
    virtual void EndReset() = 0;
};

// What one sync step did.
struct TStructureSync {
    size_t Taken = 0;   // links taken from the list
    size_t Waiting = 0; // links still in the list
    bool PercentChanged = false;
};

class TStructureModel {
public:
    TStructureModel() = default;
    TStructureModel(const TStructureModel&) = delete;
    TStructureModel& operator=(const TStructureModel&) = delete;
    ~TStructureModel();

    void SetListener(IStructureListener* listener) { listener_ = listener; }

    // The invisible root; its children are the servers.
    TStructureNode& Root() { return root_; }
    const TStructureNode& Root() const { return root_; }
    bool Empty() const { return root_.Children.empty(); }
    size_t NodeCount() const { return nodeCount_; }

    // Puts an http link at its place, or shows a placed link's new size and status.
    void Place(TDownloadLink& link);
    // Takes at most `count` of the newest links from the list and places them.
    TStructureSync Sync(TStructureList& list, size_t count);

    // The sync bar: links shown × 100 / (shown + waiting), truncated.
    int Percent() const { return percent_; }
    int Counter() const { return counter_; }

    // Empties the tree, the counter and the bar. Links still alive forget their nodes.
    void Clear();
    // The run ends and frees its links: the nodes keep what they show.
    void ForgetLinks();

    // Nodes whose columns changed since the last call.
    std::vector<TStructureNode*> TakeChanged();

    // "/server/folder/file" of a node.
    static std::string TreePath(const TStructureNode& node);

private:
    TStructureNode& ChildNamed(TStructureNode& parent, const std::string& name, int64_t size,
                               bool directory);
    TStructureNode& Insert(TStructureNode& parent, std::unique_ptr<TStructureNode> node);
    void Reposition(TStructureNode& node);
    void MarkChanged(TStructureNode& node);
    void Update(TStructureNode& leaf, TDownloadLink& link);

    TStructureNode root_;
    IStructureListener* listener_ = nullptr;
    std::vector<TStructureNode*> changed_;
    size_t nodeCount_ = 0;
    int counter_ = 0;
    int percent_ = 0;
};

} // namespace glimar::app
