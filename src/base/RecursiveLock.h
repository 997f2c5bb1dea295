#pragma once
// A recursive mutex in twelve bytes, for objects that come by the hundred thousand (links):
// std::recursive_mutex takes forty. Waiting threads sleep on the state word; the thread
// that holds the lock may take it again and must release it as often.
#include <atomic>
#include <cstdint>

namespace glimar {

class TRecursiveLock {
public:
    TRecursiveLock() = default;
    TRecursiveLock(const TRecursiveLock&) = delete;
    TRecursiveLock& operator=(const TRecursiveLock&) = delete;

    void lock();
    bool try_lock(); // false when another thread holds it
    void unlock();

private:
    enum : uint32_t { kFree = 0, kHeld = 1, kWaitedFor = 2 };
    std::atomic<uint32_t> state_{kFree};
    // The holder's thread number, 0 when free: only the holder writes its own number, so a
    // thread that reads its own number holds the lock.
    std::atomic<uint32_t> owner_{0};
    uint32_t depth_ = 0; // the holder's alone
};

} // namespace glimar
