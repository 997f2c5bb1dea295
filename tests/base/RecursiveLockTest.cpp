/*
 * Checks TRecursiveLock as a recursive mutex. The thread that holds it can take it again by lock
 * or try_lock. Another thread gets it only after as many unlocks as takings. Under contention it
 * keeps a shared counter exact.
 */
#include "base/RecursiveLock.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace glimar;

namespace {

// Tries the lock from a new thread, which never holds it. A successful take is released at once,
// so the caller's count stays as it was.
bool TakenElsewhere(TRecursiveLock& lock) {
    bool taken = false;
    std::thread([&] {
        taken = lock.try_lock();
        if (taken) lock.unlock();
    }).join();
    return taken;
}

} // namespace

TEST(RecursiveLock, TheHolderTakesItAgainAndOthersOnlyAfterTheLastRelease) {
    TRecursiveLock lock;
    EXPECT_TRUE(TakenElsewhere(lock));
    lock.lock();
    // A successful try_lock counts as a taking, so three unlocks follow before another thread can
    // take the lock.
    ASSERT_TRUE(lock.try_lock());
    lock.lock();
    EXPECT_FALSE(TakenElsewhere(lock));
    lock.unlock();
    EXPECT_FALSE(TakenElsewhere(lock));
    lock.unlock();
    EXPECT_FALSE(TakenElsewhere(lock));
    lock.unlock();
    EXPECT_TRUE(TakenElsewhere(lock));
}

TEST(RecursiveLock, ThreadsThatWaitForItCountWithoutLosingAStep) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 20'000;
    TRecursiveLock lock;
    long count = 0; // guarded by the lock alone
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) {
                const std::lock_guard outer(lock);
                // Two nested guards per step check that re-entry under contention never admits a
                // second thread.
                const std::lock_guard inner(lock);
                const long seen = count;
                std::this_thread::yield(); // invite a second holder, if the lock let one in
                count = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads × 20,000 steps = 80,000; any lost update leaves the count lower.
    EXPECT_EQ(count, long{kThreads} * kSteps);
}
