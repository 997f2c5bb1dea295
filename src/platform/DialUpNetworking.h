#pragma once
// The system's dial-up networking as the main window's dial-up controller uses it: the
// connection entries, the active connections, dialling, adopting and hanging up. On Linux
// NetworkManager (`nmcli`) stands in for it where it runs; elsewhere nothing is available.
// Slow work (dialling, hanging up, listing) runs on a worker thread of the service; its
// answers and notices reach the owner through the `post` function given at creation, on the
// owner's thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glimar {

struct TDialUpCredentials {
    std::string UserName;
    std::string Password;
};

class IDialUpNetworking {
public:
    virtual ~IDialUpNetworking() = default;

    // False when the system has no dial-up networking to drive.
    virtual bool Available() const = 0;
    // The entries a user may choose, for the settings dialog (waits for the answer).
    virtual std::vector<std::string> Entries() = 0;
    // What the system stores for an entry (waits for the answer).
    virtual TDialUpCredentials StoredCredentials(const std::string& entry) = 0;

    // The names of the active connections, given to `done`.
    virtual void RefreshActive(std::function<void(std::vector<std::string>)> done) = 0;
    // Dials the entry, with the credentials when given, else with those the system stores.
    // Its progress comes as status texts; success as OnConnected.
    virtual void Dial(const std::string& entry,
                      const std::optional<TDialUpCredentials>& credentials) = 0;
    // Takes over the active connection of the entry, so that HangUp closes it.
    virtual void Adopt(const std::string& entry) = 0;
    // Hangs the connection up; the line is down when the status text says so.
    virtual void HangUp() = 0;
    // Lets the connection go without hanging up.
    virtual void Release() = 0;

    // Every change of the connection's state, as a text for the log.
    std::function<void(const std::string& text)> OnStatus;
    std::function<void()> OnConnected;
};

// Runs `task` on the owner's thread.
using TPostToOwner = std::function<void(std::function<void()> task)>;

// NetworkManager through `nmcli` when it runs on this machine; a service that is not
// available otherwise.
std::unique_ptr<IDialUpNetworking> MakeDialUpNetworking(TPostToOwner post);

// The connection software of connection type 2: a command line started and not waited for;
// false when it cannot be started.
bool StartCommandLine(const std::string& commandLine);
// Closes the top-level window with exactly this title, when there is one (through wmctrl,
// where it is installed); a text that says why it could not, or empty.
std::string CloseWindowTitled(const std::string& title);

} // namespace glimar
