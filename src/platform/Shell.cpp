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

} // namespace

bool StartProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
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
        handler = opener;
    }
    // The caller (the download thread too) never waits for the desktop.
    if (!handler) return StartProgram({"xdg-open", target});
    handler(target);
    return true;
}

} // namespace glimar
