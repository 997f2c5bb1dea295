#pragma once
// Pumps a message loop until a condition holds or a deadline passes; the deadline only
// guards against a hang and fails the test with a message, it never times behaviour.
#include "platform/MessageLoop.h"

#include <functional>
#include <gtest/gtest.h>

namespace glimar::test {

constexpr uint32_t kPumpDeadlineMs = 20000;

[[nodiscard]] ::testing::AssertionResult PumpUntil(TMessageLoop& loop,
                                                   const std::function<bool()>& done,
                                                   const char* what,
                                                   uint32_t deadlineMs = kPumpDeadlineMs);

// Handles everything that is ready now and what that leads to, without waiting for more.
void PumpIdle(TMessageLoop& loop);

} // namespace glimar::test
