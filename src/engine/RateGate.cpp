/*
 * Keeps a byte budget that Refill tops up from the ticks elapsed and Spend draws down. When Spend
 * drives it below zero, the gate closes and Check reopens it, rescheduling itself on a loop timer
 * until the budget is back.
 */
#include "engine/RateGate.h"

#include "platform/Tick.h"

#include <algorithm>
#include <cmath>

namespace glimar {

TRateGate::TRateGate(TMessageLoop& loop, uint32_t bytesPerSecond, std::function<void(bool)> onHold)
    : loop_(loop), rate_(std::max<uint32_t>(bytesPerSecond, 1)), burst_(rate_ / 4),
      lastTick_(TickCount64()), onHold_(std::move(onHold)) {}

TRateGate::~TRateGate() {
    if (timer_ != 0) loop_.KillTimer(timer_);
}

void TRateGate::Refill() {
    const uint64_t now = TickCount64();
    // At 100000 bytes per second, 30 ms since the last tick add 3000 bytes, up to the burst.
    budget_ = std::min(burst_, budget_ + static_cast<double>(now - lastTick_) * rate_ / 1000);
    lastTick_ = now;
}

void TRateGate::Spend(int64_t bytes) {
    Refill();
    budget_ -= static_cast<double>(bytes);
    if (!holding_ && budget_ < 0) {
        holding_ = true;
        if (onHold_) onHold_(true);
        Check();
    }
}

// While closed: opens when the budget is back, else waits as long as it needs to refill.
void TRateGate::Check() {
    // Any earlier timer is dropped, so at most one is ever set.
    if (timer_ != 0) loop_.KillTimer(timer_);
    timer_ = 0;
    Refill();
    if (budget_ >= 0) {
        holding_ = false;
        if (onHold_) onHold_(false);
        return;
    }
    // A budget of -5000 at 100000 bytes per second waits 50 ms; waits are kept between 5 ms and 1
    // s.
    const double waitMs = std::ceil(-budget_ * 1000 / rate_);
    timer_ =
        loop_.SetTimer(static_cast<uint32_t>(std::clamp(waitMs, 5.0, 1000.0)), [this] { Check(); });
}

} // namespace glimar
