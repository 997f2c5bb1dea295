#pragma once
// A hash for containers keyed by std::string that are searched with a string_view: with
// std::equal_to<> beside it, a lookup builds no string.
#include <cstddef>
#include <functional>
#include <string_view>

namespace glimar {

struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

} // namespace glimar
