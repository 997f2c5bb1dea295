#pragma once
// The link between the program and its scheduler: a local socket per program in the data
// home, one request per line and one answer line for each, in order. The main program
// listens on "httpglimar.socket", the scheduler on "httpglimar-scheduler.socket";
// docs/scheduler.md describes the lines.
#include <QLocalServer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace glimar::app {

enum class TLinkCommand {
    QueueTask,       // scheduler -> program: "QUEUETASK <n>", answered by REQUESTTASK <n>
    RequestTask,     // program -> scheduler: the answer to QUEUETASK
    RequestProject,  // scheduler -> program: "REQUESTPROJECT <token>", answered by COPYDATA
    CopyData,        // a tree path: the answer to REQUESTPROJECT, or a request to queue it
    ScheduleProject, // program -> scheduler: "SCHEDULEPROJECT <token>"
    Ok,              // a request done; an optional text says what
    Error,           // a request refused, with the reason
};

struct TLinkMessage {
    TLinkCommand Command = TLinkCommand::Ok;
    std::string Argument;
    bool operator==(const TLinkMessage&) const = default;
};

// A line longer than this is refused: nothing on the link needs more.
inline constexpr size_t kMaxLinkLine = 4096;

// One line without its line end: the message, or why it is not one.
struct TLinkParse {
    std::optional<TLinkMessage> Message;
    std::string Error;
};
TLinkParse ParseLinkLine(std::string_view line);
// The line for a message, without its line end.
std::string LinkLine(const TLinkMessage& message);
// A node token or task number as the link writes it; nothing when the text is not one.
std::optional<uint64_t> LinkNumber(std::string_view text);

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
