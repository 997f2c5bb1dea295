#include "support/LoopPump.h"

namespace glimar::test {

::testing::AssertionResult PumpUntil(TMessageLoop& loop, const std::function<bool()>& done,
                                     const char* what, uint32_t deadlineMs) {
    if (loop.ProcessUntil(done, deadlineMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "gave up after " << deadlineMs << " ms waiting for: " << what;
}

void PumpIdle(TMessageLoop& loop) {
    // Bounded: a handler that keeps posting cannot keep the test here.
    for (int round = 0; round < 1000 && loop.ProcessMessages(); ++round) {
    }
}

} // namespace glimar::test
