#pragma once
// The one base of every failure the program raises: it carries the message that the
// user or the log sees, byte for byte.
#include <stdexcept>
#include <string>

namespace glimar {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message)
        : std::runtime_error(message), message_(message) {}
    // Kept apart from what(), which would cut the text at its first NUL byte.
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// A silent abort: raised when the user cancels a question; the command ends without a
// message.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

} // namespace glimar
