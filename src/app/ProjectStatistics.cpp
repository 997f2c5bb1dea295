/*
 * Turns a project's stored statistics into the caption-and-value pairs of the statistics dialog,
 * with rates, the last run's duration and the downloaded size formatted as text.
 */
#include "app/ProjectStatistics.h"

#include <cmath>
#include <cstdio>

namespace glimar::app {

std::string KilobyteRateText(uint32_t bytesPerSecond) {
    // Computed in 64 bits so that the largest 32-bit rate times 100 cannot overflow; the division
    // truncates, so 1000 bytes per second gives 97 hundredths, shown as "0.97".
    const uint64_t hundredths = uint64_t{bytesPerSecond} * 100 / 1024;
    std::string text = std::to_string(hundredths / 100);
    const uint64_t fraction = hundredths % 100;
    if (fraction == 0) return text;
    // 1536 gives 150 hundredths: "1", then the fraction 50 adds ".5" and its zero second digit is
    // dropped.
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    return text;
}

std::string DurationText(double days) {
    // Negative, NaN or infinite values show as "00:00:00". Of 1.5 days only the half day remains,
    // 43200 seconds, "12:00:00". The modulo turns a fraction that rounds up to 86400 into 0.
    const double clamped = std::isfinite(days) && days > 0 ? days : 0;
    // A run is stored as a time of day: whole days do not show.
    const auto seconds =
        static_cast<int64_t>(std::llround(std::fmod(clamped, 1.0) * 86400)) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::string KilobytesText(int64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(bytes) / 1024);
    return text;
}

std::vector<std::pair<std::string, std::string>> StatisticsLines(const TDownloadProject& project) {
    return {
        {"Durchschnittliche Übertragungsrate:", KilobyteRateText(project.AverageCPS)},
        {"Übertragungsraten Spitze:", KilobyteRateText(project.PeekCPS)},
        {"Dateien insgesamt:", std::to_string(project.FileCount)},
        {"Herausgefilterte Dateien:", std::to_string(project.FilteredOutCount)},
        {"Heruntergeladene Dateien:", std::to_string(project.DownloadedCount)},
        {"Letzte Download-Dauer:", DurationText(project.LastDuration)},
        {"Heruntergeladene KBs:", KilobytesText(project.ProjectSize)},
    };
}

} // namespace glimar::app
