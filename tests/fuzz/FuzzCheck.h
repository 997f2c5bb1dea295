#pragma once
// The one way a fuzz target reports a broken invariant: a message and an abort, which
// libFuzzer records as a crash with the input that caused it.
#include <cstdio>
#include <cstdlib>

namespace glimar::fuzz {

inline void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

} // namespace glimar::fuzz
