/*
 * Compiles a glob-style mask once into tokens and matches whole subjects against them. The
 * constructor folds literals to lower case unless case-sensitive, merges runs of '*' and parses
 * bracket sets into byte ranges, rejecting unclosed or empty sets. Matches walks the subject and
 * the tokens together and backs up only to the last '*'. TokenMatches tests one character against
 * one token that is not '*'.
 */
#include "rules/FileMask.h"

#include "base/TextUtils.h"

namespace glimar {

TFileMask::TFileMask(std::string_view mask, bool caseSensitive) : caseSensitive_(caseSensitive) {
    // Reports a 1-based position, so an unclosed '[' at index 0 reads "position 1".
    const auto invalid = [&](size_t position) {
        return EMaskError("'" + std::string(mask) + "' is not a valid mask (position " +
                          std::to_string(position + 1) + ")");
    };
    for (size_t i = 0; i < mask.size(); ++i) {
        const auto c = static_cast<unsigned char>(mask[i]);
        if (c == '*') {
            // Runs of "*" mean the same as one, and keep the matcher's backtracking short.
            if (tokens_.empty() || tokens_.back().Type != TToken::AnyRun) {
                tokens_.push_back(TToken::Of(TToken::AnyRun));
            }
        } else if (c == '?') {
            tokens_.push_back(TToken::Of(TToken::AnyChar));
        } else if (c == '[') {
            const size_t open = i;
            TToken set = TToken::Of(TToken::Set);
            ++i;
            if (i < mask.size() && mask[i] == '!') {
                set.Negated = true;
                ++i;
            }
            while (i < mask.size() && mask[i] != ']') {
                const auto first = static_cast<unsigned char>(mask[i]);
                // A '-' forms a range only between two members, so "[a-c]" gives one range a..c,
                // while in "[a-]" the '-' is a member of its own.
                if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
                    set.Ranges.push_back({first, static_cast<unsigned char>(mask[i + 2])});
                    i += 3;
                } else {
                    set.Ranges.push_back({first, first});
                    ++i;
                }
            }
            // Both "[abc" and "[]" fail, since a ']' straight after '[' closes the set with no
            // members.
            if (i >= mask.size() || set.Ranges.empty()) throw invalid(open);
            tokens_.push_back(std::move(set));
        } else {
            TToken literal = TToken::Of(TToken::Literal);
            literal.Char =
                static_cast<unsigned char>(caseSensitive ? mask[i] : LowerAscii(mask[i]));
            tokens_.push_back(std::move(literal));
        }
    }
}

bool TFileMask::TokenMatches(const TToken& token, unsigned char c) const {
    const auto lower =
        caseSensitive_ ? c : static_cast<unsigned char>(LowerAscii(static_cast<char>(c)));
    switch (token.Type) {
    case TToken::Literal:
        return lower == token.Char;
    case TToken::AnyChar:
        return true;
    case TToken::Set: {
        const auto upper =
            caseSensitive_ ? c : static_cast<unsigned char>(UpperAscii(static_cast<char>(c)));
        bool inSet = false;
        for (const TRange& range : token.Ranges) {
            // Testing the character and both its case forms lets [A-Z] match 'a' when case is
            // ignored; when case-sensitive, all three forms are c itself.
            for (const unsigned char form : {c, lower, upper}) {
                if (form >= range.First && form <= range.Last) inSet = true;
            }
        }
        return inSet != token.Negated;
    }
    case TToken::AnyRun:
        break;
    }
    return false;
}

bool TFileMask::Matches(std::string_view subject) const {
    // Greedy with one resumption point: the last "*" seen takes one more character each
    // time the rest fails, so the work stays within subject length x mask length.
    size_t s = 0;
    size_t t = 0;
    size_t starToken = std::string_view::npos;
    size_t starSubject = 0;
    while (s < subject.size()) {
        // Records the resumption point. With "a*c" on "abcbc", 'c' first matches at index 2, the
        // rest fails at index 3, and the star is resumed until the final 'c' lines up.
        if (t < tokens_.size() && tokens_[t].Type == TToken::AnyRun) {
            starToken = t++;
            starSubject = s;
        } else if (t < tokens_.size() &&
                   TokenMatches(tokens_[t], static_cast<unsigned char>(subject[s]))) {
            ++t;
            ++s;
        } else if (starToken != std::string_view::npos) {
            t = starToken + 1;
            s = ++starSubject;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty remainder, so "abc*" matches "abc".
    while (t < tokens_.size() && tokens_[t].Type == TToken::AnyRun)
        ++t;
    return t == tokens_.size();
}

// Parses the mask on every call, ignoring case, and throws EMaskError just as the constructor
// does.
bool MatchesMask(std::string_view subject, std::string_view mask) {
    return TFileMask(mask).Matches(subject);
}

} // namespace glimar
