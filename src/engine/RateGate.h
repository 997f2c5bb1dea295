#pragma once
// The cap on a run's rate (bytes per second, all clients together): a budget that fills at
// the rate and that every received byte spends. When it runs dry the gate closes (the
// clients' sockets stop reading) and a timer of the loop opens it again once the budget is
// back, so the rate holds on average over a fraction of a second, never by sleeping.
#include "platform/MessageLoop.h"

#include <cstdint>
#include <functional>

namespace glimar {

class TRateGate {
public:
    // onHold(true) when the sockets must stop reading, onHold(false) when they may go on.
    TRateGate(TMessageLoop& loop, uint32_t bytesPerSecond, std::function<void(bool)> onHold);
    ~TRateGate();
    TRateGate(const TRateGate&) = delete;
    TRateGate& operator=(const TRateGate&) = delete;

    void Spend(int64_t bytes);
    bool Holding() const { return holding_; }

private:
    void Refill();
    void Check();

    TMessageLoop& loop_;
    double rate_;
    // A quarter second's bytes at most: after a quiet spell the run may catch up that much.
    double burst_;
    double budget_ = 0;
    uint64_t lastTick_;
    bool holding_ = false;
    TMessageLoop::TTimerId timer_ = 0;
    std::function<void(bool)> onHold_;
};

} // namespace glimar
