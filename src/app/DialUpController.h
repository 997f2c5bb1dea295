#pragma once
// The main window's dial-up connection: dial before a queued download starts, hang up when
// the queue is done, and redial when the line drops during a download. Connection type 0 is
// a direct connection (nothing to do), 1 an entry of the system's dial-up networking, 2
// other connection software driven by command lines (settings "Dial-Up"). The controller
// owns no timer: its owner runs WatchConnection every WatchIntervalMs while WatchTimer
// says so.
#include "platform/DialUpNetworking.h"
#include "services/ProgramSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace glimar::app {

class TDialUpController {
public:
    static constexpr int WatchIntervalMs = 2000;

    // What the controller asks of the main window.
    struct THooks {
        std::function<void(const std::string& text)> Log; // a normal log line
        std::function<void()> Connected;                  // start or resume the download
        std::function<void()> PauseDownload;
        std::function<bool()> QueueEmpty;
        std::function<void(bool on)> WatchTimer;
    };

    // The system's dial-up networking is made by `make` when it is first needed, so that a
    // direct connection never asks for it.
    using TMaker = std::function<std::unique_ptr<IDialUpNetworking>()>;
    TDialUpController(TMaker make, const TProgramSettings& settings, THooks hooks);

    // For the settings dialog too: its entries and their stored logins.
    IDialUpNetworking& Networking();

    // The two check marks of the menu, not stored.
    bool HangUpWhenDone = false;
    bool RedialWhenDropped = false;

    bool Dialled() const { return dialled_; }
    bool CanConnect() const { return !dialled_ && Type() != 0; }
    bool CanHangUp() const { return dialled_ && Type() != 0; }
    bool CanToggleHangUpWhenDone() const { return Type() != 0; }
    bool CanToggleRedial() const { return Type() == 1; }

    // Before every automatic start from the queue, and the menu's command. True when the
    // line may be used at once; false when a start waits for Connected (the line is being
    // looked at or dialled; a dial that fails leaves the queue waiting).
    bool Connect();
    void HangUp();
    // The watch timer's tick: a dropped line is dialled again while the queue has work.
    void WatchConnection();
    // The end of a run that leaves the queue empty or stopped; true when it hung up.
    bool QueueDone();
    // The main window closes: the connection stays up.
    void Release();

private:
    uint8_t Type() const { return settings_.ConnType; }
    void Dial();

    TMaker make_;
    std::unique_ptr<IDialUpNetworking> networking_;
    const TProgramSettings& settings_;
    THooks hooks_;
    bool dialled_ = false;
    // The credentials of the last dial, used again to redial.
    std::optional<TDialUpCredentials> credentials_;
};

} // namespace glimar::app
