/*
 * Turns scheduler-link lines into messages and back. Parsing and writing both walk one table of
 * command words, so a command in it is read and written alike; each parse error quotes a
 * shortened, cleaned copy of the text it refuses.
 */
#include "app/SchedulerLinkLine.h"

#include <array>
#include <charconv>

namespace glimar::app {

namespace {

// Numbered commands are refused unless LinkNumber accepts the argument; the others take any
// argument, an empty one included.
struct TCommandName {
    TLinkCommand Command;
    std::string_view Name;
    bool Numbered; // the argument is a number that must be there
};

constexpr std::array<TCommandName, 7> kCommands{{
    {TLinkCommand::QueueTask, "QUEUETASK", true},
    {TLinkCommand::RequestTask, "REQUESTTASK", true},
    {TLinkCommand::RequestProject, "REQUESTPROJECT", true},
    {TLinkCommand::CopyData, "COPYDATA", false},
    {TLinkCommand::ScheduleProject, "SCHEDULEPROJECT", true},
    {TLinkCommand::Ok, "OK", false},
    {TLinkCommand::Error, "ERROR", false},
}};

// For error messages: the first 40 bytes with control bytes turned into '?', plus "..." when more
// followed.
std::string Shown(std::string_view text) {
    constexpr size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text.size() > kShown ? shown + "..." : shown;
}

} // namespace

std::optional<uint64_t> LinkNumber(std::string_view text) {
    // Twenty characters is the length of the largest uint64_t; from_chars still fails on a larger
    // value, and any sign, space or trailing byte fails too, so "12a" gives nothing while "007"
    // gives 7.
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

TLinkParse ParseLinkLine(std::string_view line) {
    if (line.empty()) return {std::nullopt, "empty request"};
    if (line.size() > kMaxLinkLine)
        return {std::nullopt, "request longer than " + std::to_string(kMaxLinkLine) + " bytes"};
    // Tab, carriage return and DEL count as control bytes, so a line still ending in "\r" is
    // refused here.
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {std::nullopt, "control character in request \"" + Shown(line) + "\""};
    // Only the first space splits: "COPYDATA a b" gives the argument "a b", and both "OK" and "OK
    // " give an empty one.
    const size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    for (const TCommandName& command : kCommands) {
        // Words match exactly, so "queuetask 1" is an unknown request.
        if (word != command.Name) continue;
        if (command.Numbered && !LinkNumber(argument))
            return {std::nullopt,
                    std::string(command.Name) + " needs a number, not \"" + Shown(argument) + "\""};
        return {TLinkMessage{command.Command, std::string(argument)}, {}};
    }
    return {std::nullopt, "unknown request \"" + Shown(word) + "\""};
}

std::string LinkLine(const TLinkMessage& message) {
    for (const TCommandName& command : kCommands) {
        if (command.Command != message.Command) continue;
        if (message.Argument.empty()) return std::string(command.Name);
        return std::string(command.Name) + " " + message.Argument;
    }
    // Reached only for a command value that is not in the table.
    return "ERROR";
}

} // namespace glimar::app
