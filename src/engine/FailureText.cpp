#include "engine/FailureText.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace glimar {

std::string FailureLine(std::string_view what, std::string_view why) {
    return std::string(what) + ": " + std::string(why);
}

std::string PathText(const std::filesystem::path& path) {
    return path.lexically_normal().string();
}

std::string FailureReason(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "not enough memory";
    if (dynamic_cast<const std::invalid_argument*>(&error) ||
        dynamic_cast<const std::out_of_range*>(&error))
        return "a number could not be read";
    return "an unexpected internal error";
}

int FailureErrno(const std::exception& error) {
    if (const auto* local = dynamic_cast<const ELocalWriteError*>(&error)) return local->Errno();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category())
            return system->code().value();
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
