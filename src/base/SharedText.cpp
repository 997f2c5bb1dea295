#include "base/SharedText.h"

#include <mutex>
#include <ostream>
#include <unordered_set>

namespace glimar {

namespace {

struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Never destroyed: holders in static objects may still read their texts at exit.
struct TTextPool {
    std::mutex lock;
    std::unordered_set<std::string, TTextHash, std::equal_to<>> texts;
};

TTextPool& Pool() {
    static TTextPool* const pool = new TTextPool;
    return *pool;
}

} // namespace

const std::string& TSharedText::Empty() {
    static const std::string* const empty = new std::string;
    return *empty;
}

const std::string& TSharedText::Keep(std::string_view text) {
    TTextPool& pool = Pool();
    const std::lock_guard held(pool.lock);
    // Set elements never move, so the kept text's address holds for good.
    const auto kept = pool.texts.find(text);
    return kept != pool.texts.end() ? *kept : *pool.texts.emplace(text).first;
}

std::ostream& operator<<(std::ostream& out, const TSharedText& text) {
    return out << text.str();
}

} // namespace glimar
