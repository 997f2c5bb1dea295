#pragma once
// The names a run has looked up, in front of its loop's resolver: a host is asked once while
// its answer holds (the name server's TTL; the hosts file's answers for the cache's life), and
// the lookups of one host that overlap share one query. Failures are not kept, so a retry
// asks again. A run owns one, so that the next run asks afresh.
#include "platform/DnsResolver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace glimar {

class TLookupCache final : public TNameLookup {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TLookupCache(TMessageLoop& loop, TClock now = std::chrono::steady_clock::now);
    ~TLookupCache();
    TLookupCache(const TLookupCache&) = delete;
    TLookupCache& operator=(const TLookupCache&) = delete;

    uint64_t Lookup(const std::string& host, TDone done) override;
    // Forgets one caller; the query goes on while another caller of the host waits for it.
    void Cancel(uint64_t id) override;
    // How many lookups went to the resolver.
    size_t NameLookups() const { return nameLookups_; }

private:
    struct TAnswer {
        std::vector<std::string> addresses;
        std::optional<std::chrono::steady_clock::time_point> expires; // none: for good
    };
    struct TQuestion {
        uint64_t query = 0;
        std::vector<uint64_t> waiters;
    };
    struct TWaiter {
        std::string host;
        TDone done;
    };

    const TAnswer* KeptAnswer(const std::string& host);
    void Answered(const std::string& host, int error, std::vector<std::string> addresses,
                  std::optional<std::chrono::seconds> lifetime);

    TMessageLoop& loop_;
    TClock now_;
    std::unordered_map<std::string, TAnswer> answers_;
    std::unordered_map<std::string, TQuestion> questions_;
    std::unordered_map<uint64_t, TWaiter> waiters_;
    uint64_t nextId_ = 1;
    size_t nameLookups_ = 0;
    // Tasks posted to the loop check it, as they may run after the cache is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace glimar
