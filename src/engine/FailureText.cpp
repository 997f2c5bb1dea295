/*
 * Finds the errno an exception carries by trying the engine's write error, the stream error and a
 * generic- or system-category std::system_error in turn, and sorts errno values into those that
 * will fail every file of a destination.
 */
#include "engine/FailureText.h"

#include "platform/Stream.h"

#include <cerrno>
#include <system_error>

namespace glimar {

int FailureErrno(const std::exception& error) {
    if (const auto* local = dynamic_cast<const ELocalWriteError*>(&error)) return local->Errno();
    if (const auto* stream = dynamic_cast<const EStreamError*>(&error)) return stream->Errno();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category())
            return system->code().value();
    // Any other exception, or a system_error of another category, yields 0.
    return 0;
}

bool DestinationWideFault(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
    case EROFS:
    case EACCES:
    case EPERM:
    case EDQUOT:
        return true;
    default:
        return false;
    }
}

} // namespace glimar
