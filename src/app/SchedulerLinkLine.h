#pragma once
// The scheduler link's lines, apart from its sockets: one request or answer a line, a word
// in capitals and an argument (docs/scheduler.md).
#include <cstddef>
#include <cstdint>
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

} // namespace glimar::app
