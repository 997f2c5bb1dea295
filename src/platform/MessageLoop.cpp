/*
 * Runs a per-thread message loop on epoll. Other threads push tasks, window messages and thread
 * messages into the mutex-guarded queue in TLoopShared and wake the loop through an eventfd; only
 * the owning thread handles timers, watched descriptors and hidden windows. Each RunOnce round
 * waits on epoll no longer than the earliest timer, then runs descriptor handlers, fires due
 * timers and drains the posted entries it counted. A synchronous sender waits on a TReply, which
 * is finished by the dispatch or by the entry's destructor when the entry is dropped. Destroying
 * the loop closes the shared queue, so later posts fail, and frees whatever was left in it.
 */
#include "platform/MessageLoop.h"

#include "base/Exception.h"
#include "platform/DnsResolver.h"
#include "platform/Tick.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace glimar {

namespace detail {

// Where a sending thread waits for its answer.
struct TReply {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    intptr_t result = 0;

    void Finish(intptr_t value) {
        std::lock_guard lock(mutex);
        // Only the first Finish counts: a dispatched entry is finished with the procedure's
        // result, and the later Finish(0) from its destructor then changes nothing.
        if (finished) return;
        finished = true;
        result = value;
        done.notify_all();
    }
    intptr_t Wait() {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups, and also a Finish that ran before Wait took the
        // mutex.
        done.wait(lock, [this] { return finished; });
        return result;
    }
};

struct TEntry {
    enum class Kind { Task, Window, Thread };
    // Post leaves the kind at Task and sets only the task.
    Kind kind = Kind::Task;
    uint64_t window = 0;
    TMessage message;
    std::function<void()> task;
    // Set for a synchronous send; an entry dropped unhandled still releases the sender.
    std::shared_ptr<TReply> reply;

    TEntry() = default;
    TEntry(TEntry&&) = default;
    TEntry& operator=(TEntry&&) = default;
    // This also runs for moved-from entries, whose reply pointer is empty after the move, so only
    // the entry that still holds the reply finishes the sender.
    ~TEntry() {
        if (reply) reply->Finish(0);
    }
};

// The part of a loop that other threads reach: the posted queue and the wake-up descriptor.
// Posters hold it by shared pointer, so posting to a finished loop is safe and fails.
struct TLoopShared {
    std::mutex mutex;
    std::deque<TEntry> queue;
    // The destructor sets this under the mutex, and Push and PushAll check it under the same lock,
    // so nothing is queued after the queue has been emptied.
    bool closed = false;
    int wakeFd = -1;
    // Stays true from a write to the eventfd until RunOnce reads it, so many posts between two
    // rounds cost one write.
    std::atomic<bool> wakePending{false};
    std::atomic<bool> quit{false};
    std::thread::id owner;
    TMessageLoop* loop = nullptr; // used on the owner thread only
    // Owner thread only: Run is pumping, and it looks at the queue before every wait.
    bool selfPumping = false;

    ~TLoopShared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // The entry is taken by value, so a rejected entry dies here: that frees its payload and
    // releases a waiting sender with 0.
    bool Push(TEntry entry) {
        {
            std::lock_guard lock(mutex);
            if (closed) return false;
            queue.push_back(std::move(entry));
        }
        WakeForPost();
        return true;
    }
    // Either all of the entries go in under one lock, or none of them do; either way there is at
    // most one wake-up.
    bool PushAll(std::vector<TEntry> entries) {
        {
            std::lock_guard lock(mutex);
            if (closed) return false;
            for (TEntry& entry : entries)
                queue.push_back(std::move(entry));
        }
        WakeForPost();
        return true;
    }
    // A post from the thread of a loop that pumps itself is seen before the loop waits again:
    // it needs no write to the descriptor (and no read to empty it). A loop that another
    // event loop pumps (Qt's) is only pumped when the descriptor says so.
    void WakeForPost() {
        if (OnOwnerThread() && selfPumping) return;
        Wake();
    }
    void Wake() {
        // exchange returns the old value, so only the caller that turns it from false to true
        // writes: three posts before the loop wakes give one write.
        if (wakePending.exchange(true)) return;
        uint64_t one = 1;
        // A full counter still leaves the descriptor readable, which is all we need.
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    }
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner; }
};

} // namespace detail

using detail::TEntry;

namespace {

// The constructor checks this so that a thread gets at most one loop.
thread_local TMessageLoop* tCurrentLoop = nullptr;
// Shared by all loops, so window ids are unique across threads; it starts at 1 because a handle
// with Id 0 tests false.
std::atomic<uint64_t> gNextWindowId{1};
// Watch keys start at 1, so no watched descriptor shares the eventfd's key.
constexpr uint64_t kWakeKey = 0;

} // namespace

// ---- posting from anywhere ----

bool PostMessage(const TWindowHandle& window, TMessage message) {
    if (!window) return false;
    TEntry entry;
    entry.kind = TEntry::Kind::Window;
    entry.window = window.Id;
    entry.message = std::move(message);
    // The shared part outlives the loop, so a post after the loop is destroyed reaches a closed
    // queue and returns false.
    return window.Loop->Push(std::move(entry));
}

bool PostMessages(const TWindowHandle& window, std::vector<TMessage> messages) {
    if (!window) return false;
    // Every entry is built first, so the batch is queued back to back under one lock, with no post
    // from another thread in between.
    std::vector<TEntry> entries(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        entries[i].kind = TEntry::Kind::Window;
        entries[i].window = window.Id;
        entries[i].message = std::move(messages[i]);
    }
    return window.Loop->PushAll(std::move(entries));
}

intptr_t SendMessage(const TWindowHandle& window, TMessage message) {
    if (!window) return 0;
    // On the loop's own thread, queuing and then waiting could never finish, so the procedure is
    // called directly, ahead of anything already queued.
    if (window.Loop->OnOwnerThread()) {
        // The destructor clears loop, so a send made from the owner thread while the loop is being
        // destroyed returns 0.
        if (!window.Loop->loop) return 0;
        auto& windows = window.Loop->loop->windows_;
        auto found = windows.find(window.Id);
        return found == windows.end() ? 0 : found->second->Dispatch(message);
    }
    auto reply = std::make_shared<detail::TReply>();
    TEntry entry;
    entry.kind = TEntry::Kind::Window;
    entry.window = window.Id;
    entry.message = std::move(message);
    entry.reply = reply;
    if (!window.Loop->Push(std::move(entry))) return 0;
    // Returns the procedure's result once DispatchPosted finishes the reply, or 0 when the entry
    // is destroyed unhandled because the window or the loop is gone.
    return reply->Wait();
}

bool TLoopRef::Post(std::function<void()> task) const {
    if (!shared_) return false;
    TEntry entry;
    entry.task = std::move(task);
    return shared_->Push(std::move(entry));
}

bool TLoopRef::Send(const std::function<void()>& task) const {
    if (!shared_) return false;
    if (shared_->OnOwnerThread()) {
        task();
        return true;
    }
    auto reply = std::make_shared<detail::TReply>();
    TEntry entry;
    // The lambda holds task by reference; this thread stays in Wait until the entry has run or
    // been destroyed, so task is still alive whenever the lambda runs.
    entry.task = [&task, reply] {
        task();
        // A value of 1 means the task ran; a dropped entry's destructor gives 0, which Send
        // reports as false.
        reply->Finish(1);
    };
    entry.reply = reply;
    if (!shared_->Push(std::move(entry))) return false;
    return reply->Wait() == 1;
}

bool TLoopRef::PostThreadMessage(TMessage message) const {
    if (!shared_) return false;
    TEntry entry;
    entry.kind = TEntry::Kind::Thread;
    entry.message = std::move(message);
    return shared_->Push(std::move(entry));
}

void TLoopRef::Quit() const {
    if (!shared_) return;
    // The flag is set before the wake, so the round that the wake ends already sees it;
    // WaitTimeout also returns 0 while it is set.
    shared_->quit = true;
    shared_->Wake();
}

// ---- the loop ----

TMessageLoop::TMessageLoop() : shared_(std::make_shared<detail::TLoopShared>()) {
    if (tCurrentLoop) throw Exception("This thread already has a message loop");
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so the read in RunOnce never stalls the loop.
    shared_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || shared_->wakeFd < 0)
        throw Exception(std::string("Cannot create the message loop: ") + std::strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeKey;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_->wakeFd, &event);
    // The thread that constructs the loop is its owner; OnOwnerThread compares against this id.
    shared_->owner = std::this_thread::get_id();
    shared_->loop = this;
    tCurrentLoop = this;
}

TMessageLoop::~TMessageLoop() {
    // Reset at the top of the body because the resolver uses this loop's watches and timers;
    // member destruction would come only after epoll_ is closed.
    resolver_.reset();
    std::deque<TEntry> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        // Both are changed under the lock, so a poster sees either an open loop or a closed queue,
        // never a half-destroyed one.
        shared_->closed = true;
        shared_->loop = nullptr;
        dropped.swap(shared_->queue);
    }
    // Cleared outside the lock, so the entries' destructors, which finish waiting replies, do not
    // run while the queue's mutex is held.
    dropped.clear(); // frees the payloads and releases waiting senders
    ::close(epoll_);
    if (tCurrentLoop == this) tCurrentLoop = nullptr;
}

TMessageLoop* TMessageLoop::Current() {
    return tCurrentLoop;
}

bool TMessageLoop::IsLoopThread() const {
    return shared_->OnOwnerThread();
}

TMessageLoop::TTimerId TMessageLoop::SetTimer(uint32_t intervalMs, std::function<void()> callback) {
    TTimerId id = nextTimer_++;
    TTimer timer;
    // A zero interval becomes 1 ms. Example: armed at tick 5000 with 250 ms, the timer is first
    // due at 5250.
    timer.interval = intervalMs == 0 ? 1 : intervalMs;
    timer.due = TickCount64() + timer.interval;
    timer.callback = std::move(callback);
    // Keyed by (due, id), so timers with equal due times stay distinct and begin() is always the
    // earliest.
    timerOrder_.emplace(timer.due, id);
    timers_.emplace(id, std::move(timer));
    return id;
}

void TMessageLoop::KillTimer(TTimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    // The set entry can only be found with the exact (due, id) pair, which is why the timer keeps
    // its due time.
    timerOrder_.erase({found->second.due, id});
    timers_.erase(found);
}

void TMessageLoop::WatchFd(int fd, uint32_t events, TFdHandler handler) {
    auto found = watches_.find(fd);
    // Watching again keeps the old key; only the handler and the events change.
    if (found != watches_.end()) {
        found->second.handler = std::move(handler);
        ModifyFd(fd, events);
        return;
    }
    TWatch watch;
    // Keys are never reused, so a stale event for a removed watch cannot reach a new watch on the
    // same descriptor number.
    watch.key = nextWatchKey_++;
    watch.events = events;
    watch.handler = std::move(handler);
    epoll_event event{};
    event.events = events;
    event.data.u64 = watch.key;
    // Nothing has been stored yet, so a failure leaves the loop's state as it was.
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
        throw Exception(std::string("Cannot watch a descriptor: ") + std::strerror(errno));
    watchKeys_[watch.key] = fd;
    watches_.emplace(fd, std::move(watch));
}

void TMessageLoop::ModifyFd(int fd, uint32_t events) {
    auto found = watches_.find(fd);
    // An unknown descriptor, or an unchanged event mask, makes no system call.
    if (found == watches_.end() || found->second.events == events) return;
    found->second.events = events;
    epoll_event event{};
    event.events = events;
    event.data.u64 = found->second.key;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void TMessageLoop::UnwatchFd(int fd) {
    auto found = watches_.find(fd);
    if (found == watches_.end()) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watchKeys_.erase(found->second.key);
    watches_.erase(found);
}

// Returns 0 while entries or a quit are pending, so epoll_wait only polls. Otherwise it returns
// the time to the earliest timer, capped at 2^30 ms, combined with limitMs, where -1 means no
// limit. Example: a timer due in 40 ms gives 40 with limit -1, and 10 with limit 10.
int TMessageLoop::WaitTimeout(int limitMs) const {
    {
        std::lock_guard lock(shared_->mutex);
        // This check also catches posts from the self-pumping owner thread, which wrote nothing to
        // the eventfd.
        if (!shared_->queue.empty()) return 0;
    }
    if (shared_->quit) return 0;
    if (timerOrder_.empty()) return limitMs;
    uint64_t now = TickCount64();
    uint64_t due = timerOrder_.begin()->first;
    int untilTimer = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 1 << 30));
    return limitMs < 0 ? untilTimer : std::min(limitMs, untilTimer);
}

bool TMessageLoop::RunOnce(int timeoutMs) {
    epoll_event events[64];
    int count = ::epoll_wait(epoll_, events, 64, WaitTimeout(timeoutMs));
    bool handled = false;
    for (int i = 0; i < count; ++i) {
        uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
            uint64_t value;
            // The counter is read before the flag is cleared. A post landing between the two
            // writes nothing, but its entry is already queued, and DispatchPosted takes it later
            // in this round.
            [[maybe_unused]] ssize_t got = ::read(shared_->wakeFd, &value, sizeof value);
            shared_->wakePending = false;
            continue;
        }
        // A handler earlier in this batch may have dropped this watch (or its descriptor
        // number may now name another socket): the key tells.
        auto fd = watchKeys_.find(key);
        if (fd == watchKeys_.end()) continue;
        // The handler is copied so that it can replace or remove its own watch without destroying
        // the function that is running.
        TFdHandler handler = watches_[fd->second].handler;
        handler(events[i].events);
        handled = true;
    }
    // Each round handles descriptors first, then timers, then posted entries.
    handled = FireTimers() || handled;
    handled = DispatchPosted() || handled;
    return handled;
}

bool TMessageLoop::FireTimers() {
    if (timerOrder_.empty()) return false;
    uint64_t now = TickCount64();
    std::vector<TTimerId> due;
    // Due ids are collected first because the callbacks change timerOrder_ while they run.
    for (auto& [when, id] : timerOrder_) {
        if (when > now) break;
        due.push_back(id);
    }
    for (TTimerId id : due) {
        auto found = timers_.find(id);
        if (found == timers_.end()) continue; // killed by an earlier callback
        timerOrder_.erase({found->second.due, id});
        // The next due time is counted from now, not from the old due time. Example: interval 100,
        // due at 1000, handled at 1030, so next due at 1130; a late round fires once, not twice.
        found->second.due = now + found->second.interval;
        timerOrder_.emplace(found->second.due, id);
        // The callback is copied because it may kill its own timer, which erases the stored
        // callback.
        auto callback = found->second.callback;
        callback();
    }
    // True when any timer was due, even if an earlier callback killed it.
    return !due.empty();
}

bool TMessageLoop::DispatchPosted() {
    size_t count;
    {
        std::lock_guard lock(shared_->mutex);
        // Counted once, so entries posted by handlers during this pass wait for the next round,
        // and a task that reposts itself cannot keep the pass running.
        count = shared_->queue.size();
    }
    // One entry at a time from the shared queue, so a nested pump inside a handler keeps the
    // posting order.
    for (size_t i = 0; i < count; ++i) {
        TEntry entry;
        {
            std::lock_guard lock(shared_->mutex);
            // A nested pump inside a handler may already have taken the remaining entries.
            if (shared_->queue.empty()) break;
            entry = std::move(shared_->queue.front());
            shared_->queue.pop_front();
        }
        switch (entry.kind) {
        case TEntry::Kind::Task:
            entry.task();
            break;
        case TEntry::Kind::Window: {
            auto window = windows_.find(entry.window);
            if (window == windows_.end()) break; // the window is gone: the message dies
            intptr_t result = window->second->Dispatch(entry.message);
            // Finishing here leaves the later Finish(0) from the destructor without effect.
            if (entry.reply) entry.reply->Finish(result);
            break;
        }
        case TEntry::Kind::Thread:
            // WM_QUIT never reaches the thread handler. Other thread messages are dropped when no
            // handler is set.
            if (entry.message.Msg == WM_QUIT)
                shared_->quit = true;
            else if (threadHandler_)
                threadHandler_(entry.message);
            break;
        }
    }
    // Reports true when entries were counted, even if a nested pump took them.
    return count > 0;
}

void TMessageLoop::Run() {
    // While Run pumps, this thread's own posts need no wake-up. However Run ends, posts left
    // queued must then reach a pump that waits on the descriptor.
    struct TPumping {
        detail::TLoopShared& shared;
        // The previous value is kept, so a nested Run restores the state of the Run around it.
        const bool outer;
        explicit TPumping(detail::TLoopShared& loop) : shared(loop), outer(loop.selfPumping) {
            shared.selfPumping = true;
        }
        ~TPumping() {
            shared.selfPumping = outer;
            bool queued;
            {
                std::lock_guard lock(shared.mutex);
                queued = !shared.queue.empty();
            }
            // Only the outermost Run wakes the descriptor: an enclosing Run still checks the queue
            // before its next wait.
            if (queued && !outer) shared.Wake();
        }
        TPumping(const TPumping&) = delete;
        TPumping& operator=(const TPumping&) = delete;
    } pumping(*shared_);
    while (!shared_->quit)
        RunOnce(-1);
    // Cleared on the way out, so the loop can be run again; a nested Run that ends this way lets
    // the enclosing Run go on.
    shared_->quit = false;
}

bool TMessageLoop::QuitPending() const {
    return shared_->quit;
}

bool TMessageLoop::ProcessMessages() {
    return RunOnce(0);
}

bool TMessageLoop::ProcessUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    uint64_t deadline = TickCount64() + timeoutMs;
    while (!done()) {
        uint64_t now = TickCount64();
        // done() is asked once more because the last round may have made it true.
        if (now >= deadline) return done();
        // Each wait is capped at the time left: with a 500 ms timeout and 120 ms gone, it waits at
        // most 380 ms.
        RunOnce(static_cast<int>(deadline - now));
    }
    return true;
}

void TMessageLoop::ProcessWindowMessages(uint64_t windowId) {
    // The matching entries are taken out under the lock and dispatched without it, so their
    // procedures may post to this loop.
    std::vector<TEntry> mine;
    {
        std::lock_guard lock(shared_->mutex);
        auto& queue = shared_->queue;
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->kind == TEntry::Kind::Window && it->window == windowId) {
                mine.push_back(std::move(*it));
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& entry : mine) {
        auto window = windows_.find(windowId);
        // If a procedure destroyed the window, the rest of mine is destroyed on return, releasing
        // its senders with 0.
        if (window == windows_.end()) return;
        intptr_t result = window->second->Dispatch(entry.message);
        if (entry.reply) entry.reply->Finish(result);
    }
}

TDnsResolver& TMessageLoop::Resolver() {
    // Built on first use, on this loop.
    if (!resolver_) resolver_ = std::make_unique<TDnsResolver>(*this);
    return *resolver_;
}

// ---- hidden windows ----

TMessageWindow::TMessageWindow(TMessageLoop& loop, TWindowProc proc)
    : loop_(loop), proc_(std::move(proc)), id_(gNextWindowId++) {
    // Messages queued for this id are dropped at dispatch once the destructor removes it from the
    // map.
    loop_.windows_[id_] = this;
}

TMessageWindow::~TMessageWindow() {
    // The loop timers are killed before unregistering, so no WM_TIMER reaches a destroyed window.
    for (auto& [id, timer] : timers_)
        loop_.KillTimer(timer);
    loop_.windows_.erase(id_);
}

TWindowHandle TMessageWindow::Handle() const {
    return TWindowHandle{loop_.shared_, id_};
}

bool TMessageWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam, TPayload payload) {
    return PostMessage(Handle(), TMessage(msg, wParam, lParam, std::move(payload)));
}

void TMessageWindow::SetTimer(uintptr_t id, uint32_t intervalMs) {
    // Killed first, so setting an id that is already in use replaces its timer.
    KillTimer(id);
    timers_[id] = loop_.SetTimer(intervalMs, [this, id] {
        TMessage message(WM_TIMER, id);
        Dispatch(message);
    });
}

void TMessageWindow::KillTimer(uintptr_t id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    loop_.KillTimer(found->second);
    timers_.erase(found);
}

} // namespace glimar
