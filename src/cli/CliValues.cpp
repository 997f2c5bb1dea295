/*
 * Reads and checks the values that command-line options take, turning text into whole numbers,
 * kilobytes, milliseconds or bytes per second, and turns kilobytes and milliseconds back into text
 * that reads back the same. The size and rate parsers share two helpers: TakeUnit cuts a trailing
 * unit letter off and gives its factor, then Decimal reads what is left. Every bad value raises
 * TUsageError naming the option, what it takes and the text given.
 */
#include "cli/CliValues.h"

#include "base/Url.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace glimar::cli {

namespace {

// An empty text counts as all digits, so callers that need a digit check for emptiness themselves.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Cuts a unit letter of `units` (and a "B" after it, when `bytes`) off the end of the text.
// Returns its factor: `first` for the first letter, 1024 times more for each next; 1 without.
int64_t TakeUnit(std::string& text, std::string_view units, int64_t first, bool bytes) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    // The "B" is dropped only after a unit letter, so "10MB" becomes "10M", while "5B" keeps its
    // "B" and then fails in Decimal.
    if (bytes && text.size() > 1 && lower(text.back()) == 'b' &&
        units.find(lower(text[text.size() - 2])) != std::string_view::npos)
        text.pop_back();
    const size_t unit = text.empty() ? std::string_view::npos : units.find(lower(text.back()));
    if (unit == std::string_view::npos) return 1;
    text.pop_back();
    // For units "kmg" with first 1, "g" stands at index 2, so the factor is 1 × 1024 × 1024.
    int64_t factor = first;
    for (size_t i = 0; i < unit; ++i)
        factor *= 1024;
    return factor;
}

// "1.5" as a number when it is digits with an optional fraction; -1 otherwise.
double Decimal(const std::string& text) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // At most ten whole digits keep std::stod in range; ".5" (no whole part) and "1." (dot without
    // fraction) are refused.
    if (whole.empty() || whole.size() > 10 || !AllDigits(whole) || !AllDigits(fraction) ||
        (dot != std::string::npos && fraction.empty()))
        return -1;
    return std::stod(whole + (fraction.empty() ? "" : "." + fraction));
}

} // namespace

int NumberValue(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    // from_chars takes no leading "+" or spaces, and the end check refuses trailing text such as
    // "5x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw TUsageError{option + " takes a number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + text + "\""};
    }
    return value;
}

int KilobytesValue(const std::string& option, const std::string& text) {
    std::string number = text;
    // Kilobytes are the unit: "K" is 1, "M" 1024, "G" 1024².
    const int64_t factor = TakeUnit(number, "kmg", 1, true);
    // Decimal's -1 stays negative after the factor, so the range check below refuses it; "1.5M"
    // gives 1.5 × 1024 = 1536.
    const double value = Decimal(number) * static_cast<double>(factor);
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
        throw TUsageError{option + " takes a size in kilobytes, as 500, 10M or 2G (at most " +
                          "2047G), not \"" + text + "\""};
    // A fraction of a kilobyte rounds up: "0.5" gives 1.
    return static_cast<int>(std::ceil(value));
}

std::string KilobytesText(int kilobytes) {
    // Gigabytes are tried first, so 1048576 gives "1G" rather than "1024M"; zero gives "0K".
    if (kilobytes != 0 && kilobytes % (1024 * 1024) == 0)
        return std::to_string(kilobytes / (1024 * 1024)) + "G";
    if (kilobytes != 0 && kilobytes % 1024 == 0) return std::to_string(kilobytes / 1024) + "M";
    return std::to_string(kilobytes) + "K";
}

int MillisecondsValue(const std::string& option, const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Five-digit wholes are compared as text, which orders like numbers at equal length;
    // "86400.000" passes, "86400.5" does not, and ".5" is allowed.
    if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction) ||
        whole.size() > 5 || (whole.size() == 5 && whole > "86400") ||
        (whole == "86400" && fraction.find_first_not_of('0') != std::string::npos))
        throw TUsageError{option + " takes seconds from 0 to 86400 (such as 2 or 0.5), not \"" +
                          text + "\""};
    const int ms = whole.empty() ? 0 : std::stoi(whole) * 1000;
    // The fraction is padded and cut to three digits: "0.5" gives 500 and "0.1234" gives 123.
    const std::string thousandths = (fraction + "000").substr(0, 3);
    return ms + std::stoi(thousandths);
}

std::string SecondsText(int milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    if (const int rest = milliseconds % 1000; rest != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", rest);
        text += fraction;
        // Trailing zeros go, so 1500 prints ".500" and ends as "1.5".
        while (text.back() == '0')
            text.pop_back();
    }
    return text;
}

int RateValue(const std::string& option, const std::string& text) {
    std::string number = text;
    // Bytes are the unit here: "k" is 1024, "m" 1024².
    const int64_t factor = TakeUnit(number, "km", 1024, false);
    const double value = Decimal(number) * static_cast<double>(factor);
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
        throw TUsageError{option + " takes bytes per second, as 200k or 1.5M, not \"" + text +
                          "\""};
    // Rates round to the nearest byte: "1.5k" gives 1536.
    return static_cast<int>(std::lround(value));
}

std::string StartAddressValue(const std::string& url) {
    if (const std::string problem = StartURLProblem(url); !problem.empty())
        throw TUsageError{"cannot download \"" + url + "\": " + problem};
    return std::string(WithoutFragment(url));
}

std::string ReadableFile(const std::string& option, const std::string& name) {
    if (name.empty()) throw TUsageError{option + " needs a file name"};
    // Made absolute and normalized, so both the message and the result show the full path.
    const std::filesystem::path path = std::filesystem::absolute(name).lexically_normal();
    std::error_code error;
    // The error_code overload does not throw; a missing file shows as not_found.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    std::string why;
    if (status.type() == std::filesystem::file_type::not_found)
        why = "there is no such file";
    else if (status.type() == std::filesystem::file_type::directory)
        why = "it is a folder, not a file";
    else if (error || ::access(path.c_str(), R_OK) != 0)
        why = "it cannot be read (no permission)";
    if (!why.empty()) throw TUsageError{option + " cannot use " + path.string() + ": " + why};
    return path.string();
}

} // namespace glimar::cli
