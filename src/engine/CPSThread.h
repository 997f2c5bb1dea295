#pragma once
// Measures the download's transfer rate beside the download thread: the thread tells it
// the bytes received, gathered over a few milliseconds; every sampling period it reports
// the rate to the main window (and to the download thread, which ignores it), and at the end
// it hands over the run's duration, average and peak rate.
#include "platform/MessageLoop.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace glimar {

class TCPSThread {
public:
    static constexpr uint32_t kDefaultPeriodMs = 4100;

    // Created suspended: nothing is measured before Resume.
    TCPSThread(TWindowHandle mainWindow, TLoopRef downloadThread,
               uint32_t periodMs = kDefaultPeriodMs);
    ~TCPSThread();
    TCPSThread(const TCPSThread&) = delete;
    TCPSThread& operator=(const TCPSThread&) = delete;

    void Resume();
    bool Suspended() const { return !thread_.joinable() && !ended_; }
    // From the download thread: this many bytes arrived since the last call.
    void AddBytes(int64_t bytes);
    // Ends the measuring with the current round and waits for the thread. The round is
    // completed at once with the figures it would have had at its end (no byte can arrive
    // after the run's loop has ended), so a stop never waits out the rest of a round. A
    // thread that was never resumed is resumed first, so it still completes one round.
    void Stop();

    // After Stop: days from the start to the last sample, bytes per second.
    double Duration() const { return duration_; }
    uint32_t Average() const { return average_; }
    uint32_t PeakRate() const;
    uint32_t Rate() const;

private:
    void Run();
    // One sample, taken as of `tick`.
    void Round(uint64_t tick);

    TWindowHandle mainWindow_;
    TLoopRef downloadThread_;
    uint32_t periodMs_;
    std::thread thread_;
    TLoopRef loop_;
    bool ended_ = false;

    int64_t total_ = 0;
    int64_t lastTotal_ = 0;
    uint64_t startTick_ = 0;
    uint64_t lastTick_ = 0;
    uint64_t roundEnd_ = 0; // when the current round is due
    mutable std::mutex rateLock_;
    uint32_t rate_ = 0;
    uint32_t peakRate_ = 0;
    double duration_ = 0;
    uint32_t average_ = 0;
};

} // namespace glimar
