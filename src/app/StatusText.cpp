#include "app/StatusText.h"

#include <cstdio>

namespace glimar::app {

namespace {

std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string ClientSizeText(int64_t bytes) {
    if (bytes <= 0) return {};
    // Cut, not rounded, to two decimals, then drop the zeros the cut leaves.
    const int64_t hundredths = bytes * 100 / 1024;
    std::string text = std::to_string(hundredths / 100);
    if (const int64_t fraction = hundredths % 100; fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text + " KB";
}

std::string QueueSizeText(int64_t bytes) {
    // Fifteen significant digits, as the general number format gives them.
    return Printed("%.15g", static_cast<double>(bytes) / 1024.0) + " KB";
}

std::string RateText(uint32_t bytesPerSecond) {
    return Printed("%.2f KB/s", bytesPerSecond / 1024.0);
}

std::string BytesText(int64_t bytes) {
    return Printed("%.2f KB", static_cast<double>(bytes) / 1024.0);
}

int ProgressPercent(const TDownloadCounts& counts) {
    if (counts.Found <= 0) return 0;
    const int64_t settled = int64_t{counts.Downloaded} + counts.FilteredOut;
    return static_cast<int>(settled * 100 / counts.Found);
}

} // namespace glimar::app
