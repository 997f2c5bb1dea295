/*
 * Sits between callers and the loop's resolver. A fresh answer found by KeptAnswer is delivered
 * through a task posted to the loop; otherwise the caller joins the TQuestion for its host, whose
 * single resolver query Answered hands out to every waiting id. Each caller id holds a TWaiter in
 * waiters_, questions_ records which ids wait on a running query, and answers_ keeps successful
 * results with an expiry taken from the injected clock.
 */
#include "platform/LookupCache.h"

namespace glimar {

TLookupCache::TLookupCache(TMessageLoop& loop, TClock now) : loop_(loop), now_(std::move(now)) {}

TLookupCache::~TLookupCache() {
    // Cancels running queries so that no resolver callback that captures this runs after the cache
    // is gone.
    for (const auto& [host, question] : questions_)
        loop_.Resolver().Cancel(question.query);
}

const TLookupCache::TAnswer* TLookupCache::KeptAnswer(const std::string& host) {
    auto found = answers_.find(host);
    if (found == answers_.end()) return nullptr;
    // An expiry equal to now counts as passed; an answer without an expiry never expires.
    if (found->second.expires && *found->second.expires <= now_()) {
        answers_.erase(found);
        return nullptr;
    }
    return &found->second;
}

uint64_t TLookupCache::Lookup(const std::string& host, TDone done) {
    const uint64_t id = nextId_++;
    if (const TAnswer* answer = KeptAnswer(host)) {
        // Answered from the loop like every other lookup, so callers need no second path.
        waiters_.emplace(id, TWaiter{host, std::move(done)});
        std::weak_ptr<bool> alive = alive_;
        // The addresses are copied into the task, so an expiry or a new answer for the host before
        // it runs does not change what the caller gets.
        loop_.Post([this, alive, id, addresses = answer->addresses]() mutable {
            if (alive.expired()) return;
            auto waiter = waiters_.find(id);
            if (waiter == waiters_.end()) return; // cancelled meanwhile
            TDone answered = std::move(waiter->second.done);
            waiters_.erase(waiter);
            answered(0, std::move(addresses));
        });
        return id;
    }
    // Only the first caller of a host starts a query; overlapping callers join its list of
    // waiters.
    auto [question, first] = questions_.try_emplace(host);
    if (first) {
        try {
            question->second.query = loop_.Resolver().LookupWithLifetime(
                host, [this, host](int error, std::vector<std::string> addresses,
                                   std::optional<std::chrono::seconds> lifetime) {
                    Answered(host, error, std::move(addresses), lifetime);
                });
        } catch (...) {
            // The empty question is removed so that the next lookup of the host tries again; no
            // waiter has been registered yet, so nothing is left waiting.
            questions_.erase(question);
            throw;
        }
        // Counts started queries only, not the joined ones or the answers served from answers_.
        ++nameLookups_;
    }
    question->second.waiters.push_back(id);
    waiters_.emplace(id, TWaiter{host, std::move(done)});
    return id;
}

void TLookupCache::Cancel(uint64_t id) {
    auto waiter = waiters_.find(id);
    // An unknown id, or one already answered, does nothing.
    if (waiter == waiters_.end()) return;
    auto question = questions_.find(waiter->second.host);
    waiters_.erase(waiter);
    // Not among the question's callers: a kept answer on its way, which now goes nowhere.
    if (question == questions_.end() || std::erase(question->second.waiters, id) == 0) return;
    // Nobody else waits: the query is of no use any more.
    if (question->second.waiters.empty()) {
        loop_.Resolver().Cancel(question->second.query);
        questions_.erase(question);
    }
}

void TLookupCache::Answered(const std::string& host, int error, std::vector<std::string> addresses,
                            std::optional<std::chrono::seconds> lifetime) {
    auto question = questions_.find(host);
    if (question == questions_.end()) return;
    // Taken out first: a caller may look the host up again from its callback.
    const std::vector<uint64_t> waiting = std::move(question->second.waiters);
    questions_.erase(question);
    // Successes are kept, but a zero TTL is not: with a lifetime of 300 s at time t the answer
    // expires at t + 300 s, and an answer from the hosts file, which has no lifetime, is kept for
    // good.
    if (error == 0 && (!lifetime || lifetime->count() > 0)) {
        TAnswer& kept = answers_[host];
        // Copied, since each waiter below gets its own copy as well.
        kept.addresses = addresses;
        kept.expires.reset();
        if (lifetime) kept.expires = now_() + *lifetime;
    }
    for (uint64_t id : waiting) {
        auto waiter = waiters_.find(id);
        if (waiter == waiters_.end()) continue; // cancelled by an earlier caller's callback
        TDone done = std::move(waiter->second.done);
        waiters_.erase(waiter);
        done(error, addresses);
    }
}

} // namespace glimar
