#pragma once
// Sets of characters for the scanners of text, addresses and tags.
#include <cstddef>
#include <string_view>

namespace glimar {

// A set of characters tested in one step per character: string_view's find_first_of and a
// find in a list of characters call memchr for every character they test.
class TCharSet {
public:
    constexpr explicit TCharSet(std::string_view chars) {
        for (const char c : chars)
            has_[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool Has(char c) const { return has_[static_cast<unsigned char>(c)]; }
    // Index of the first character of `text` from `from` on that is in the set; npos if none.
    constexpr size_t FindIn(std::string_view text, size_t from = 0) const {
        for (size_t i = from; i < text.size(); ++i)
            if (Has(text[i])) return i;
        return std::string_view::npos;
    }

private:
    bool has_[256] = {};
};

} // namespace glimar
