#include "support/LoopPump.h"

#include <algorithm>

namespace glimar::test {

::testing::AssertionResult PumpUntil(TMessageLoop& loop, const std::function<bool()>& done,
                                     const char* what, uint32_t deadlineMs) {
    // Slices, so a condition that another thread makes true (a server's record) is seen
    // without a loop event to wake us.
    constexpr uint32_t kSliceMs = 20;
    for (uint32_t waited = 0; waited < deadlineMs; waited += kSliceMs)
        if (loop.ProcessUntil(done, std::min(kSliceMs, deadlineMs - waited)))
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "gave up after " << deadlineMs << " ms waiting for: " << what;
}

void PumpIdle(TMessageLoop& loop) {
    // Bounded: a handler that keeps posting cannot keep the test here.
    for (int round = 0; round < 1000 && loop.ProcessMessages(); ++round) {
    }
}

} // namespace glimar::test
