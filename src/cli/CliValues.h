#pragma once
// The values that command-line options take, checked: a bad value raises TUsageError with
// the option, what it takes and what was given.
#include <map>
#include <string>

namespace glimar::cli {

// A command line that cannot be used: the message says why.
struct TUsageError {
    std::string Message;
};

// A whole number from low to high.
int NumberValue(const std::string& option, const std::string& text, int low, int high);

// Kilobytes: a number with an optional unit K, M or G (1024 each; "KB" and the like too), a
// bare number counting kilobytes: "500", "10M", "2G". At most what 32 bits of kilobytes hold.
int KilobytesValue(const std::string& option, const std::string& text);
// The same kilobytes as the shortest exact text that KilobytesValue reads back: "2G", "500K".
std::string KilobytesText(int kilobytes);

// Seconds with an optional fraction ("2", "0.5"), as milliseconds, at most one day.
int MillisecondsValue(const std::string& option, const std::string& text);
// Milliseconds as seconds: "2", "0.5".
std::string SecondsText(int milliseconds);

// "200k", "1.5M" or "4096" as bytes per second (k and M count 1024).
int RateValue(const std::string& option, const std::string& text);

// A start address as the user typed it, without its fragment; checked before anything is
// made, so that a mistyped address leaves no project.
std::string StartAddressValue(const std::string& url);

// A file the option names, as an absolute path, when it can be read.
std::string ReadableFile(const std::string& option, const std::string& name);

// One of the names, as its value; the message lists the names.
template <typename T>
T ChoiceValue(const std::string& option, const std::string& text,
              const std::map<std::string, T>& choices) {
    const auto found = choices.find(text);
    if (found != choices.end()) return found->second;
    std::string names;
    for (const auto& [name, value] : choices)
        names += (names.empty() ? "" : ", ") + name;
    throw TUsageError{option + " takes one of " + names + ", not \"" + text + "\""};
}

} // namespace glimar::cli
