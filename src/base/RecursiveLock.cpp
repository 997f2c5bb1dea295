#include "base/RecursiveLock.h"

namespace glimar {

namespace {

// A number for each thread, never 0.
uint32_t ThreadNumber() {
    static std::atomic<uint32_t> last{0};
    thread_local const uint32_t number = ++last;
    return number;
}

} // namespace

void TRecursiveLock::lock() {
    const uint32_t self = ThreadNumber();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    uint32_t seen = kFree;
    if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) {
        // Contended: mark the lock waited for, so that its release wakes a sleeper, and
        // sleep until a release leaves it free.
        if (seen != kWaitedFor) seen = state_.exchange(kWaitedFor, std::memory_order_acquire);
        while (seen != kFree) {
            state_.wait(kWaitedFor, std::memory_order_relaxed);
            seen = state_.exchange(kWaitedFor, std::memory_order_acquire);
        }
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

bool TRecursiveLock::try_lock() {
    const uint32_t self = ThreadNumber();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return true;
    }
    uint32_t seen = kFree;
    if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void TRecursiveLock::unlock() {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) state_.notify_one();
}

} // namespace glimar
