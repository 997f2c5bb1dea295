/*
 * Drives the connection for the download queue according to settings_.ConnType and reports only
 * through the hooks. Connect marks the line dialled, then either checks the system's active
 * connections and dials when needed, or runs the connect command line. The watch timer calls
 * WatchConnection to redial a dropped line, and HangUp or QueueDone ends the connection. The
 * networking object is made on first use, with its status and connected events wired to the Log
 * and Connected hooks.
 */
#include "app/DialUpController.h"

#include "base/FailureText.h"
#include "services/MessageTable.h"

#include <algorithm>

namespace glimar::app {

TDialUpController::TDialUpController(TMaker make, const TProgramSettings& settings, THooks hooks)
    : make_(std::move(make)), settings_(settings), hooks_(std::move(hooks)) {}

IDialUpNetworking& TDialUpController::Networking() {
    if (!networking_) {
        networking_ = make_();
        networking_->OnStatus = [this](const std::string& text) { hooks_.Log(text); };
        networking_->OnConnected = [this] { hooks_.Connected(); };
    }
    return *networking_;
}

bool TDialUpController::Connect() {
    // A repeated call while dialled starts nothing new and lets the queue go on.
    if (dialled_) return true;
    switch (Type()) {
    case 1: {
        // Set before the asynchronous check, so a second Connect does not dial again.
        dialled_ = true;
        hooks_.WatchTimer(true);
        // Configured credentials win; without any, the system's stored ones are used.
        credentials_.reset();
        if (!settings_.DialUpUserName.empty() || !settings_.DialUpPassword.empty())
            credentials_ = TDialUpCredentials{settings_.DialUpUserName, settings_.DialUpPassword};
        // Copied so the callback uses the entry named at this call.
        const std::string entry = settings_.DialUpEntry;
        Networking().RefreshActive([this, entry](const std::vector<std::string>& active) {
            if (std::find(active.begin(), active.end(), entry) != active.end()) {
                // An entry that is already connected is taken over instead of being dialled.
                Networking().Adopt(entry);
                hooks_.Connected();
            } else {
                Dial();
            }
        });
        return false;
    }
    case 2:
        dialled_ = true;
        // A command line that fails to start is logged, but the line is still treated as usable.
        if (!settings_.ConnScript.empty() && !StartCommandLine(settings_.ConnScript))
            hooks_.Log(FailureLine("cannot connect", "the command line \"" + settings_.ConnScript +
                                                         "\" cannot be started"));
        return true;
    default:
        return true;
    }
}

void TDialUpController::Dial() {
    Networking().Dial(settings_.DialUpEntry, credentials_);
}

void TDialUpController::HangUp() {
    if (!dialled_) return;
    switch (Type()) {
    case 1:
        Networking().HangUp();
        hooks_.WatchTimer(false);
        break;
    case 2:
        if (!settings_.DisConnScript.empty() && !StartCommandLine(settings_.DisConnScript))
            hooks_.Log(FailureLine("cannot hang up", "the command line \"" +
                                                         settings_.DisConnScript +
                                                         "\" cannot be started"));
        if (!settings_.DisConnWndName.empty()) {
            if (const std::string why = CloseWindowTitled(settings_.DisConnWndName); !why.empty())
                hooks_.Log(FailureLine(
                    "cannot close the window \"" + settings_.DisConnWndName + "\"", why));
        }
        break;
    default:
        break;
    }
    // Cleared for every type, also when a command line or the window closing failed.
    dialled_ = false;
}

void TDialUpController::WatchConnection() {
    if (!dialled_ || Type() != 1) return;
    const std::string entry = settings_.DialUpEntry;
    Networking().RefreshActive([this, entry](const std::vector<std::string>& active) {
        // dialled_ is checked again because HangUp may run before the answer arrives; a listed
        // entry means the line is up.
        if (!dialled_ || std::find(active.begin(), active.end(), entry) != active.end()) return;
        if (!RedialWhenDropped || hooks_.QueueEmpty()) return;
        hooks_.PauseDownload();
        hooks_.Log(Msg(msgConnectionLostRedialing));
        // The old connection is hung up first, then dialled again with the stored credentials.
        Networking().HangUp();
        Dial();
    });
}

bool TDialUpController::QueueDone() {
    if (HangUpWhenDone && dialled_) {
        HangUp();
        return true;
    }
    // Without a hang-up the connection stays, but the watch timer stops.
    hooks_.WatchTimer(false);
    return false;
}

void TDialUpController::Release() {
    // Releases the networking only if it was made; dialled_ is left as it is and no hang-up
    // happens.
    if (networking_) networking_->Release();
    hooks_.WatchTimer(false);
}

} // namespace glimar::app
