#include "base/SharedText.h"

#include "base/TextHash.h"

#include <array>
#include <mutex>
#include <ostream>
#include <unordered_set>

namespace glimar {

namespace {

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
    // The texts a thread kept last, by hash: a thread meets the same few values again and
    // again (a page's server, its tag names), and finds them here without the pool's lock.
    thread_local std::array<const std::string*, 16> recent{};
    const std::string*& seen = recent[TTextHash{}(text) % recent.size()];
    if (seen && *seen == text) return *seen;

    TTextPool& pool = Pool();
    const std::lock_guard held(pool.lock);
    // Set elements never move, so the kept text's address holds for good.
    auto kept = pool.texts.find(text);
    if (kept == pool.texts.end()) kept = pool.texts.emplace(text).first;
    seen = &*kept;
    return *kept;
}

std::ostream& operator<<(std::ostream& out, const TSharedText& text) {
    return out << text.str();
}

} // namespace glimar
