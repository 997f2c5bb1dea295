#pragma once
// The one base of every failure the program raises: it carries the message that the
// user or the log sees, byte for byte.
#include <stdexcept>
#include <string>

namespace glimar {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A silent abort: raised when the user cancels a question; the command ends without a
// message.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

} // namespace glimar
