/*
 * Runs a measuring thread with its own message loop. AddBytes posts byte counts into that loop,
 * and a timer calls Round every period to turn the bytes since the previous round into a rate,
 * send it on and raise the peak. Stop posts one closing Round behind all earlier counts and then
 * quits the loop, and on leaving it the thread derives the duration and average. rate_ and
 * peakRate_ are shared with other threads under rateLock_.
 */
#include "engine/CPSThread.h"

#include "base/FailureText.h"
#include "engine/MainWindowProtocol.h"
#include "platform/DateTime.h"
#include "platform/Tick.h"

#include <cmath>
#include <future>

namespace glimar {

TCPSThread::TCPSThread(TWindowHandle mainWindow, TLoopRef downloadThread, uint32_t periodMs)
    : mainWindow_(std::move(mainWindow)), downloadThread_(std::move(downloadThread)),
      periodMs_(periodMs == 0 ? 1 : periodMs) {}

TCPSThread::~TCPSThread() {
    // A joinable std::thread destroyed without a join ends the program, so a running meter is
    // stopped here.
    if (thread_.joinable()) Stop();
}

void TCPSThread::Resume() {
    if (thread_.joinable() || ended_) return;
    std::promise<TLoopRef> ready;
    auto loop = ready.get_future();
    thread_ = std::thread([this, &ready] {
        TMessageLoop messageLoop;
        startTick_ = lastTick_ = TickCount64();
        roundEnd_ = startTick_ + periodMs_;
        messageLoop.SetThreadMessageHandler([this](TMessage& message) {
            if (message.Msg == CPS_BYTES) total_ += message.LParam;
        });
        messageLoop.SetTimer(periodMs_, [this] {
            Round(TickCount64());
            roundEnd_ = lastTick_ + periodMs_;
        });
        ready.set_value(messageLoop.Ref());
        messageLoop.Run();
        // The times are those of the last sample, not of the stop.
        const uint64_t elapsed = lastTick_ - startTick_;
        duration_ = static_cast<double>(elapsed) / MSecsPerDay;
        // Example: 8 200 000 bytes over 4 100 ms give an average of 2 000 000 bytes per second;
        // with no time elapsed the average stays 0.
        if (elapsed != 0)
            average_ = static_cast<uint32_t>(
                std::llround(static_cast<double>(total_) / (static_cast<double>(elapsed) / 1000)));
    });
    // Resume returns only once the loop exists, so AddBytes and Stop can post to it; this wait is
    // also what keeps `ready` alive while the thread uses it.
    loop_ = loop.get();
}

void TCPSThread::AddBytes(int64_t bytes) {
    if (loop_) loop_.PostThreadMessage(TMessage(CPS_BYTES, 0, static_cast<intptr_t>(bytes)));
}

void TCPSThread::Round(uint64_t tick) {
    try {
        uint32_t rate;
        {
            // Example: 41 000 bytes since the last round give a rate of 10 250; the lock covers
            // rate_ because Rate reads it from other threads.
            std::lock_guard lock(rateLock_);
            // Divided by 4, not by the length of the round.
            rate_ = static_cast<uint32_t>((total_ - lastTotal_) / 4);
            rate = rate_;
        }
        PostMessage(mainWindow_, TMessage(DTM_RATE, 0, static_cast<intptr_t>(rate)));
        if (downloadThread_)
            downloadThread_.PostThreadMessage(TMessage(DTM_RATE, 0, static_cast<intptr_t>(rate)));
        lastTick_ = tick;
        lastTotal_ = total_;
        std::lock_guard lock(rateLock_);
        if (peakRate_ < rate_) peakRate_ = rate_;
    } catch (const std::exception& error) {
        PostMessage(mainWindow_,
                    TMessage(DTM_ERROR_LOG, 0, 0,
                             TPayload::Of(FailureLine("Error: ", "", FailureReason(error)))));
    }
}

void TCPSThread::Stop() {
    if (!thread_.joinable()) {
        if (ended_) return;
        Resume();
    }
    // Posted after every byte count of the run, so the round sees them all.
    loop_.Post([this] {
        Round(roundEnd_);
        TMessageLoop::Current()->Quit();
    });
    thread_.join();
    // ended_ keeps Resume from starting a second thread; with loop_ emptied, later AddBytes calls
    // are not counted.
    ended_ = true;
    loop_ = TLoopRef();
}

uint32_t TCPSThread::PeakRate() const {
    std::lock_guard lock(rateLock_);
    return peakRate_;
}

uint32_t TCPSThread::Rate() const {
    std::lock_guard lock(rateLock_);
    return rate_;
}

} // namespace glimar
