/*
 * Implements an intrusive doubly linked list: each list threads through one TLinkHook member of
 * TDownloadLink, chosen by the pointer-to-member given at construction, so a link's Prev, Next,
 * Owner and cached Index live in the link itself. byIndex_ mirrors list order only while numbered_
 * is true. Appends keep that mirror current; any other insertion or removal clears the flag, and
 * the next At or IndexOf rebuilds it once through Renumber.
 */
#include "project/LinkList.h"

#include "project/Types.h"

#include <stdexcept>

namespace glimar {

TLinkHook& TLinkList::HookOf(const TDownloadLink* link) const {
    // The const_cast lets const members such as Renumber write the cached Index into the hook.
    return const_cast<TDownloadLink*>(link)->*hook_;
}

bool TLinkList::Contains(const TDownloadLink* link) const {
    // Membership is read from Owner, so a link hooked into another list through the same member
    // gives false, and so does a null link.
    return link && HookOf(link).Owner == this;
}

TDownloadLink* TLinkList::Next(const TDownloadLink* link) const {
    return HookOf(link).Next;
}

TDownloadLink* TLinkList::Prev(const TDownloadLink* link) const {
    return HookOf(link).Prev;
}

size_t TLinkList::Append(TDownloadLink* link) {
    InsertBefore(nullptr, link);
    return count_ - 1;
}

void TLinkList::InsertBefore(TDownloadLink* position, TDownloadLink* link) {
    TLinkHook& hook = HookOf(link);
    // A set Owner means the link is already in some list through this hook member; it must be
    // removed there first.
    if (hook.Owner) throw std::logic_error("The link is already in a list of this kind");
    hook.Owner = this;
    hook.Next = position;
    // A null position appends, so the new member follows the old last one.
    hook.Prev = position ? HookOf(position).Prev : last_;
    (hook.Prev ? HookOf(hook.Prev).Next : first_) = link;
    (position ? HookOf(position).Prev : last_) = link;
    ++count_;
    // Only an append keeps the numbering valid: with three numbered members the new one gets index
    // 3. A middle insertion shifts every later index, so numbering is left stale instead.
    if (!position && numbered_) {
        hook.Index = byIndex_.size();
        byIndex_.push_back(link);
    } else {
        numbered_ = false;
    }
}

void TLinkList::InsertAt(size_t index, TDownloadLink* link) {
    if (index > count_) throw std::out_of_range("List index out of bounds");
    InsertBefore(index == count_ ? nullptr : At(index), link);
}

void TLinkList::Remove(TDownloadLink* link) {
    TLinkHook& hook = HookOf(link);
    if (hook.Owner != this) return;
    (hook.Prev ? HookOf(hook.Prev).Next : first_) = hook.Next;
    (hook.Next ? HookOf(hook.Next).Prev : last_) = hook.Prev;
    // Removing the last member drops only the tail of byIndex_; removing any other member shifts
    // later indexes.
    if (numbered_ && !hook.Next) {
        byIndex_.pop_back();
    } else {
        numbered_ = false;
    }
    // Resetting the hook clears Owner, so the link can be inserted into a list again.
    hook = TLinkHook{};
    --count_;
}

void TLinkList::Clear() {
    for (TDownloadLink* link = first_; link;) {
        TDownloadLink* next = HookOf(link).Next;
        HookOf(link) = TLinkHook{};
        link = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
    byIndex_.clear();
    numbered_ = true;
}

// byIndex_ and numbered_ are mutable so this const rebuild can run inside At and IndexOf.
void TLinkList::Renumber() const {
    if (numbered_) return;
    byIndex_.clear();
    byIndex_.reserve(count_);
    for (TDownloadLink* link = first_; link; link = HookOf(link).Next) {
        HookOf(link).Index = byIndex_.size();
        byIndex_.push_back(link);
    }
    numbered_ = true;
}

TDownloadLink* TLinkList::At(size_t index) const {
    if (index >= count_) throw std::out_of_range("List index out of bounds");
    Renumber();
    return byIndex_[index];
}

long TLinkList::IndexOf(const TDownloadLink* link) const {
    if (!Contains(link)) return -1;
    Renumber();
    return static_cast<long>(HookOf(link).Index);
}

} // namespace glimar
