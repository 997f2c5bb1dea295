#pragma once
// "In Browser öffnen": the address of a project's copy on the local web server, and the
// server itself, found running or started for this program.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace glimar {

// "http://127.0.0.1:<port>/view" + the tree path escaped as the program escapes URLs + ",/"
// ("/Projects/Mein Süß" gives ".../view/Projects/Mein%20S%C3%BC%C3%9F,/").
std::string ViewAddress(const std::string& treePath, int port);

// httpglimar-webserv beside the running program, else the one the build made; the first
// when neither exists, so that a failure names where it was looked for.
std::filesystem::path ViewerProgram();

class TLocalViewer {
public:
    explicit TLocalViewer(std::filesystem::path program = ViewerProgram(),
                          std::chrono::milliseconds startTime = std::chrono::seconds(10));

    // The port of the data home's running server once it has answered; nothing when no
    // server runs or the one in the address file does not answer.
    static std::optional<int> RunningPort();

    // The address to open for the node's copy: on the running server, or on one started
    // now (with this process as its parent, so it ends with us) and waited for until it
    // answers. Raises Exception saying what failed and why; the server's own lines are in
    // "<data home>/webserv.log".
    std::string AddressFor(const std::string& treePath);

    // The server this object started; 0 when it found one running.
    pid_t StartedPid() const { return started_; }

private:
    int StartServer();

    std::filesystem::path program_;
    std::chrono::milliseconds startTime_;
    pid_t started_ = 0;
};

} // namespace glimar
