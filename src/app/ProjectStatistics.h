#pragma once
// The texts of the project statistics dialog: each caption with its value.
#include "project/Types.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace glimar::app {

// Bytes per second as kilobytes per second, cut (not rounded) to at most two decimals,
// without trailing zeros: 102400 gives "100", 1536 "1.5", 1000 "0.97".
std::string KilobyteRateText(uint32_t bytesPerSecond);
// A duration in days as "hh:mm:ss".
std::string DurationText(double days);
// Bytes as "%.2f KB".
std::string KilobytesText(int64_t bytes);

// The dialog's lines, captions first, in the dialog's order.
std::vector<std::pair<std::string, std::string>> StatisticsLines(const TDownloadProject& project);

} // namespace glimar::app
