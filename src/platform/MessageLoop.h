#pragma once
// One message loop per thread: the stand-in for the window messages, thread message queues,
// hidden windows and timers that the engine is built on. Posting works from any thread;
// everything else (windows, timers, descriptors) belongs to the loop's own thread.
// See docs/message-loop.md.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace glimar {

constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

// An owning, move-only value of any type carried by a message: whoever holds the message
// holds the payload, so a dropped message frees it.
class TPayload {
public:
    TPayload() = default;
    template <class T>
    static TPayload Of(T value) {
        TPayload payload;
        payload.holder_ = std::make_unique<Holder<T>>(std::move(value));
        return payload;
    }
    bool Empty() const { return !holder_; }
    // The carried value when it has type T, else nullptr.
    template <class T>
    T* As() {
        auto* holder = dynamic_cast<Holder<T>*>(holder_.get());
        return holder ? &holder->value : nullptr;
    }

private:
    struct Base {
        virtual ~Base() = default;
    };
    template <class T>
    struct Holder : Base {
        explicit Holder(T v) : value(std::move(v)) {}
        T value;
    };
    std::unique_ptr<Base> holder_;
};

struct TMessage {
    TMessage() = default;
    explicit TMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0,
                      TPayload payload = {})
        : Msg(msg), WParam(wParam), LParam(lParam), Payload(std::move(payload)) {}

    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    TPayload Payload;
};

using TWindowProc = std::function<intptr_t(TMessage&)>;

namespace detail {
struct TLoopShared;
}

// A window's address, usable from any thread; posting to a window (or loop) that is gone
// fails quietly and frees the message.
struct TWindowHandle {
    std::shared_ptr<detail::TLoopShared> Loop;
    uint64_t Id = 0;
    explicit operator bool() const { return Loop && Id != 0; }
};

bool PostMessage(const TWindowHandle& window, TMessage message);
// Posts the messages in their order with one wake-up of the window's thread.
bool PostMessages(const TWindowHandle& window, std::vector<TMessage> messages);
// Blocks until the window's thread has handled the message; on that thread itself the
// window procedure runs at once. Returns the procedure's result (0 when the window is gone).
intptr_t SendMessage(const TWindowHandle& window, TMessage message);

// A thread's loop as seen from other threads.
class TLoopRef {
public:
    TLoopRef() = default;
    explicit TLoopRef(std::shared_ptr<detail::TLoopShared> shared) : shared_(std::move(shared)) {}
    explicit operator bool() const { return shared_ != nullptr; }

    bool Post(std::function<void()> task) const;
    // Runs task on the loop's thread and waits for it (inline on that thread itself).
    // Returns false when the loop ended before running it.
    bool Send(const std::function<void()>& task) const;
    // A message for the thread itself (not for a window): goes to the thread message handler.
    bool PostThreadMessage(TMessage message) const;
    void Quit() const;

private:
    std::shared_ptr<detail::TLoopShared> shared_;
};

class TDnsResolver;
class TMessageWindow;

class TMessageLoop {
public:
    using TTimerId = uint64_t;
    using TFdHandler = std::function<void(uint32_t events)>;

    // Binds the loop to the calling thread; a thread has at most one loop.
    TMessageLoop();
    ~TMessageLoop();
    TMessageLoop(const TMessageLoop&) = delete;
    TMessageLoop& operator=(const TMessageLoop&) = delete;

    // The loop of the calling thread, or nullptr.
    static TMessageLoop* Current();
    TLoopRef Ref() const { return TLoopRef(shared_); }
    bool IsLoopThread() const;

    // Thread-safe: queues task to run on the loop's thread, in posting order.
    void Post(std::function<void()> task) const { Ref().Post(std::move(task)); }
    void SetThreadMessageHandler(std::function<void(TMessage&)> handler) {
        threadHandler_ = std::move(handler);
    }

    // Repeating timer; the first call comes after interval milliseconds.
    TTimerId SetTimer(uint32_t intervalMs, std::function<void()> callback);
    void KillTimer(TTimerId id);

    // Readiness of a descriptor (EPOLLIN, EPOLLOUT, ...). Watching again replaces the handler.
    void WatchFd(int fd, uint32_t events, TFdHandler handler);
    void ModifyFd(int fd, uint32_t events);
    void UnwatchFd(int fd);

    // Runs until Quit (from any thread, or a WM_QUIT thread message).
    void Run();
    void Quit() const { Ref().Quit(); }
    // Handles whatever is ready now without blocking; true when something was handled.
    bool ProcessMessages();
    // True once Quit or a WM_QUIT thread message was taken and Run has not yet returned.
    bool QuitPending() const;
    // Pumps until done() holds or timeoutMs passed; returns done().
    bool ProcessUntil(const std::function<bool()>& done, uint32_t timeoutMs);
    // Dispatches the messages waiting for one window, leaving every other one queued.
    void ProcessWindowMessages(uint64_t windowId);
    // Becomes readable whenever a posted message or a watched descriptor waits, so that a
    // foreign event loop (Qt's, on the GUI thread) can call ProcessMessages then. Timers of
    // this loop do not make it readable.
    int ReadinessFd() const { return epoll_; }

    // Name resolution on this loop, made on first use.
    TDnsResolver& Resolver();

private:
    friend class TMessageWindow;
    friend intptr_t SendMessage(const TWindowHandle& window, TMessage message);
    struct TTimer {
        uint64_t due = 0;
        uint32_t interval = 0;
        std::function<void()> callback;
    };
    struct TWatch {
        uint64_t key = 0;
        uint32_t events = 0;
        TFdHandler handler;
    };

    // One round: waits at most timeoutMs (-1: no limit) and handles what is ready.
    bool RunOnce(int timeoutMs);
    int WaitTimeout(int limitMs) const;
    bool FireTimers();
    bool DispatchPosted();

    std::shared_ptr<detail::TLoopShared> shared_;
    int epoll_ = -1;
    std::map<TTimerId, TTimer> timers_;
    std::set<std::pair<uint64_t, TTimerId>> timerOrder_;
    TTimerId nextTimer_ = 1;
    std::unordered_map<int, TWatch> watches_;
    std::unordered_map<uint64_t, int> watchKeys_;
    uint64_t nextWatchKey_ = 1;
    std::unordered_map<uint64_t, TMessageWindow*> windows_;
    std::function<void(TMessage&)> threadHandler_;
    // Destroyed first: it unwatches its descriptors and kills its timer on the way out.
    std::unique_ptr<TDnsResolver> resolver_;
};

// A hidden window: a message handler registered on the loop of the thread that made it.
class TMessageWindow {
public:
    TMessageWindow(TMessageLoop& loop, TWindowProc proc);
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    TWindowHandle Handle() const;
    uint64_t Id() const { return id_; }
    TMessageLoop& Loop() const { return loop_; }
    bool Post(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0, TPayload payload = {});
    // Window timers: WM_TIMER with wParam = id every intervalMs; the same id replaces.
    void SetTimer(uintptr_t id, uint32_t intervalMs);
    void KillTimer(uintptr_t id);

    intptr_t Dispatch(TMessage& message) { return proc_(message); }

private:
    TMessageLoop& loop_;
    TWindowProc proc_;
    uint64_t id_;
    std::map<uintptr_t, TMessageLoop::TTimerId> timers_;
};

} // namespace glimar
