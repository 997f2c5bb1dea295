/*
 * Builds the program's failure lines from a place's prefix, a subject and a reason, and turns any
 * exception into a plain reason.
 */
#include "base/FailureText.h"

#include <new>
#include <stdexcept>
#include <system_error>

namespace glimar {

namespace {

// A lead-in carries its own joint; anything else is a name that heads the line.
bool RunsOn(std::string_view prefix) {
    // Callers pass a non-empty prefix, so back() is safe. The ">" case covers a lead-in that ends
    // in "->".
    const char last = prefix.back();
    return last == ' ' || last == ':' || last == '>';
}

} // namespace

std::string FailureLine(std::string_view what, std::string_view why) {
    std::string line(what);
    // The ": " joint appears only when both parts are present.
    if (!what.empty() && !why.empty()) line += ": ";
    line += why;
    return line;
}

std::string FailureLine(std::string_view prefix, std::string_view what, std::string_view why) {
    if (prefix.empty()) return FailureLine(what, why);
    std::string line(prefix);
    if (!RunsOn(prefix)) line += "\r\n";
    return line + FailureLine(what, why);
}

std::string PathText(const std::filesystem::path& path) {
    return path.lexically_normal().string();
}

std::string FailureReason(const std::exception& error) {
    // The program's own Exception is tested first because it is also a runtime_error. Its full
    // Message is used rather than what().
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    // Each library failure gets a fixed wording, and whatever text it carried is dropped.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "not enough memory";
    if (dynamic_cast<const std::invalid_argument*>(&error) ||
        dynamic_cast<const std::out_of_range*>(&error))
        return "a number could not be read";
    return "an unexpected internal error";
}

} // namespace glimar
