#pragma once
// The file-mask test of the filter rules: the whole subject must match; "*" is any run of
// characters (also none), "?" exactly one, "[...]" one character of a set with "a-z" ranges
// ("[!...]" any character outside it); letters match without regard to case unless asked.
#include "base/Exception.h"

#include <string>
#include <string_view>
#include <vector>

namespace glimar {

class EMaskError : public Exception {
public:
    using Exception::Exception;
};

class TFileMask {
public:
    // Raises EMaskError for a mask that cannot be read (an unclosed or empty set).
    explicit TFileMask(std::string_view mask, bool caseSensitive = false);
    bool Matches(std::string_view subject) const;

private:
    struct TRange {
        unsigned char First, Last;
    };
    struct TToken {
        enum Kind { Literal, AnyChar, AnyRun, Set } Type = Literal;
        unsigned char Char = 0;     // Literal, folded to lower case
        bool Negated = false;       // Set
        std::vector<TRange> Ranges; // Set

        static TToken Of(Kind type) {
            TToken token;
            token.Type = type;
            return token;
        }
    };
    bool TokenMatches(const TToken& token, unsigned char c) const;

    std::vector<TToken> tokens_;
    bool caseSensitive_ = false;
};

// One-off form of the test.
bool MatchesMask(std::string_view subject, std::string_view mask);

} // namespace glimar
