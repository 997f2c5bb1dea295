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
// never waits for the desktop; without xdg-open nothing is opened.
void XdgOpen(const std::string& target) {
    std::thread([target] {
        const char* argv[] = {"xdg-open", target.c_str(), nullptr};
        pid_t child;
        if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) ==
            0) {
            waitpid(child, nullptr, 0);
        }
    }).detach();
}

} // namespace

void SetShellOpener(TShellOpener handler) {
    std::lock_guard lock(openerLock);
    opener = std::move(handler);
}

void ShellOpen(const std::string& target) {
    TShellOpener handler;
    {
        std::lock_guard lock(openerLock);
        handler = opener;
    }
    if (handler) {
        handler(target);
    } else {
        XdgOpen(target);
    }
}

} // namespace glimar
