#pragma once
// The link between the program and its scheduler: a local socket per program and data
// home, one request per line and one answer line for each, in order. The main program
// listens on "httpglimar-<data home's hash>.socket", the scheduler on
// "httpglimar-scheduler-<hash>.socket", in $XDG_RUNTIME_DIR (or on "httpglimar.socket" and
// "httpglimar-scheduler.socket" in the data home); docs/scheduler.md describes the lines.
#include "app/SchedulerLinkLine.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace glimar::app {

// A local socket's failure in the program's words.
std::string LinkFailureReason(QLocalSocket::LocalSocketError error);

std::filesystem::path MainSocketPath();
std::filesystem::path SchedulerSocketPath();

// A listening end: every line that parses goes to the handler, whose message is the answer;
// a line that does not parse is answered with ERROR and told to OnProblem.
class TLinkServer {
public:
    using Handler = std::function<TLinkMessage(const TLinkMessage& request)>;
    using Problem = std::function<void(const std::string& text)>;

    TLinkServer(Handler handler, Problem problem);
    ~TLinkServer();
    TLinkServer(const TLinkServer&) = delete;
    TLinkServer& operator=(const TLinkServer&) = delete;

    // Listens at the path; a socket file left by a crashed program is replaced, one that a
    // living program answers on is not. The reason when it cannot listen.
    std::optional<std::string> Listen(const std::filesystem::path& path);
    bool Listening() const;
    void Close();

private:
    void Accept();
    Handler handler_;
    Problem problem_;
    std::unique_ptr<QLocalServer> server_;
    std::filesystem::path path_;
};

// The blocking client for one request: connects, writes the line, reads one answer line.
struct TLinkAnswer {
    std::optional<TLinkMessage> Message; // the answer, when one came and parsed
    std::string Error;                   // why there is none
};
TLinkAnswer SendLinkRequest(const std::filesystem::path& socket, const TLinkMessage& request,
                            int timeoutMs = 10000);
// Whether a program answers on the socket.
bool LinkListening(const std::filesystem::path& socket);

} // namespace glimar::app
