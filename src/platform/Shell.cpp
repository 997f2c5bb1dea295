/*
 * Starts outside programs with posix_spawnp and opens files or links through a handler that can be
 * replaced at run time, falling back on xdg-open. Each started child is reaped by its own detached
 * thread, so the caller never waits and no finished child stays behind.
 */
#include "platform/Shell.h"

#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace glimar {

namespace {

std::mutex openerLock;
TShellOpener opener;

} // namespace

bool StartProgram(const std::vector<std::string>& argv, TStartMode mode, std::string* why) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // OwnSession runs the child in a new session, apart from the caller's controlling terminal and
    // process group.
    if (mode == TStartMode::OwnSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child;
    const int result = posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        if (why) *why = std::strerror(result);
        return false;
    }
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
}

void SetShellOpener(TShellOpener handler) {
    std::lock_guard lock(openerLock);
    opener = std::move(handler);
}

bool ShellOpen(const std::string& target) {
    TShellOpener handler;
    {
        std::lock_guard lock(openerLock);
        // The handler is copied under the lock and called outside it, so a handler may itself call
        // SetShellOpener.
        handler = opener;
    }
    // The caller (the download thread too) never waits for the desktop.
    if (!handler) return StartProgram({"xdg-open", target});
    handler(target);
    return true;
}

} // namespace glimar
