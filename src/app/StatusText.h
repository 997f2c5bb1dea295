#pragma once
// The texts of the main window's status displays.
#include "engine/MainWindowProtocol.h"

#include <cstdint>
#include <string>

namespace glimar::app {

// A client row's size: empty for 0 or less, else the size in KB in the shortest decimal
// form with at most two digits after the point: 1000 gives "0.97 KB", 1536 "1.5 KB",
// 102400 "100 KB".
std::string ClientSizeText(int64_t bytes);
// A queue entry's size when it is queued: the size in KB in the shortest decimal form,
// not cut: 1000 gives "0.9765625 KB", 0 "0 KB".
std::string QueueSizeText(int64_t bytes);
// The status bar's rate: "%.2f KB/s".
std::string RateText(uint32_t bytesPerSecond);
// The running queue entry's size: "%.2f KB".
std::string BytesText(int64_t bytes);
// Both progress bars: (downloaded + filtered out) * 100 / found, truncated; 0 when nothing
// was found.
int ProgressPercent(const TDownloadCounts& counts);

} // namespace glimar::app
