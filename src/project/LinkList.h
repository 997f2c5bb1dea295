#pragma once
// An ordered list of links that the links themselves are hooked into: appending, inserting
// behind a known member and removing a member cost the same however long the list is.
// Positions are numbered lazily, so index access after an insertion renumbers once.
#include <cstddef>
#include <vector>

namespace glimar {

class TDownloadLink;

class TLinkList;

// The membership of a link in one list. A link has one hook for its store and one for the
// state list (downloaded or filtered out) it is in: it is in at most one of those.
struct TLinkHook {
    TDownloadLink* Prev = nullptr;
    TDownloadLink* Next = nullptr;
    const TLinkList* Owner = nullptr;
    size_t Index = 0;
};

class TLinkList {
public:
    // Hook is the member of TDownloadLink that this list threads through.
    explicit TLinkList(TLinkHook TDownloadLink::*hook) : hook_(hook) {}
    TLinkList(const TLinkList&) = delete;
    TLinkList& operator=(const TLinkList&) = delete;

    size_t Count() const { return count_; }
    bool Contains(const TDownloadLink* link) const;
    TDownloadLink* First() const { return first_; }
    TDownloadLink* Last() const { return last_; }
    TDownloadLink* Next(const TDownloadLink* link) const;
    TDownloadLink* Prev(const TDownloadLink* link) const;

    // Returns the new member's index.
    size_t Append(TDownloadLink* link);
    void InsertBefore(TDownloadLink* position, TDownloadLink* link); // null: append
    void InsertAt(size_t index, TDownloadLink* link);
    void Remove(TDownloadLink* link);
    // Unhooks every member (it owns none of them).
    void Clear();

    TDownloadLink* At(size_t index) const;         // throws std::out_of_range
    long IndexOf(const TDownloadLink* link) const; // -1 when not a member

    // Iteration in list order, safe against removing the current member.
    template <typename F>
    void ForEach(F&& visit) const {
        for (TDownloadLink* link = first_; link;) {
            TDownloadLink* next = Next(link);
            visit(link);
            link = next;
        }
    }

private:
    TLinkHook& HookOf(const TDownloadLink* link) const;
    void Renumber() const;

    TLinkHook TDownloadLink::*hook_;
    TDownloadLink* first_ = nullptr;
    TDownloadLink* last_ = nullptr;
    size_t count_ = 0;
    mutable std::vector<TDownloadLink*> byIndex_;
    mutable bool numbered_ = true;
};

} // namespace glimar
