#pragma once
// Where the walk for the next link starts. The next link is the first eligible one in
// store order. Links in front of the cursor have been seen settled (taken, downloaded,
// filtered out) and are not walked again, so a take costs what the unsettled links cost,
// however many are settled. A link entered in front of the cursor (an object inserted
// behind its page) waits among the pending links, which come first, in store order: each
// seen link carries a label that orders it, and a link entered directly behind a labelled
// one gets that label extended, the later the smaller, as it lands closer to its
// predecessor. Whatever makes a settled link eligible again must Rewind().
#include "project/Types.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace glimar {

// Whether the walk may take `link`: idle, and in a resume-only run not downloaded yet.
inline bool Takeable(const TDownloadLink& link, bool resumeOnly) {
    return link.ClientTag == 0 && (!resumeOnly || link.Status == lsNotDownloaded);
}

class TNextLinkCursor {
public:
    explicit TNextLinkCursor(const TDownloadLinks& links) : links_(links) {}

    // The link the walk looks at next; nullptr when every link has been seen.
    TDownloadLink* Current() const;
    // The walk saw `link`, the current one, and settled or took it.
    void Pass(TDownloadLink* link);
    // The walk saw `link`, the current one, and must come back to it later (its server asks
    // for a pause): it is not walked again until Release.
    void Hold(TDownloadLink* link);
    // A held link is eligible again, in its place in store order.
    void Release(TDownloadLink* link);
    // Every link may be eligible again.
    void Rewind();
    // `link` was added to the store, at any place.
    void Added(TDownloadLink* link);
    void Clear();
    size_t PendingCount() const { return pending_.size(); }

private:
    using TLabel = std::vector<int64_t>;
    struct TSeen {
        TLabel Label;
        bool Passed = false;
    };

    const TDownloadLinks& links_;
    TDownloadLink* cursor_ = nullptr; // the next link of the plain run
    int64_t walked_ = 0;              // labels of the plain run, in store order
    int64_t entered_ = 0;             // orders links entered behind the same one
    std::unordered_map<const TDownloadLink*, TSeen> seen_; // passed or pending
    std::map<TLabel, TDownloadLink*> pending_;             // entered in front of the cursor
};

} // namespace glimar
