#include "platform/Shell.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace glimar {

namespace {

std::mutex openerLock;
TShellOpener opener;

// Starts xdg-open and reaps it on a thread of its own, so the caller (the download thread)
// never waits for the desktop; false when xdg-open cannot be started.
bool XdgOpen(const std::string& target) {
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    pid_t child;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
}

} // namespace

void SetShellOpener(TShellOpener handler) {
    std::lock_guard lock(openerLock);
    opener = std::move(handler);
}

bool ShellOpen(const std::string& target) {
    TShellOpener handler;
    {
        std::lock_guard lock(openerLock);
        handler = opener;
    }
    if (!handler) return XdgOpen(target);
    handler(target);
    return true;
}

} // namespace glimar
