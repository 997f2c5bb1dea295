#pragma once
// A monotonic millisecond tick, the stand-in for the system tick count.
#include <chrono>
#include <cstdint>

namespace glimar {

inline uint64_t TickCount64() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The 32-bit tick wraps after about 49.7 days; compare ticks by unsigned difference.
inline uint32_t GetTickCount() {
    return static_cast<uint32_t>(TickCount64());
}

} // namespace glimar
