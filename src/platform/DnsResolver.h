#pragma once
// Asynchronous host-name resolution (IPv4 and IPv6) on a message loop, with c-ares: its sockets are
// watched by the loop and its time-outs run on a loop timer, so a lookup never blocks the
// thread. One resolver per loop (TMessageLoop::Resolver()).
#include "platform/MessageLoop.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ares_channeldata;
struct ares_addrinfo;

namespace glimar {

struct TResolverConfig {
    std::string Lookups; // order of sources: "f" hosts file, "b" DNS; empty: the system's
    std::string Servers; // "host:port,..." name servers; empty: the system's
    int TimeoutMs = 0;   // per try; 0: the library's default
    int Tries = 0;       // 0: the library's default
};

// What answers a socket's name lookups: the resolver itself, or a cache in front of it.
class TNameLookup {
public:
    // Error 0 on success with the IPv4 addresses (the IPv6 ones of a name without IPv4
    // addresses), else a socket error code (11001 ...).
    using TDone = std::function<void(int error, std::vector<std::string> addresses)>;

    // Starts a lookup; done runs later from the loop (never inside Lookup) unless cancelled.
    // Raises Exception when the lookup cannot be started.
    virtual uint64_t Lookup(const std::string& host, TDone done) = 0;
    virtual void Cancel(uint64_t id) = 0;

protected:
    ~TNameLookup() = default;
};

class TDnsResolver final : public TNameLookup {
public:
    // As TDone, with how long the answer holds: the smallest TTL of the name server's
    // addresses, or none for an answer that needed no name server (the hosts file).
    using TDoneWithLifetime = std::function<void(int error, std::vector<std::string> addresses,
                                                 std::optional<std::chrono::seconds> lifetime)>;

    explicit TDnsResolver(TMessageLoop& loop);
    ~TDnsResolver();
    TDnsResolver(const TDnsResolver&) = delete;
    TDnsResolver& operator=(const TDnsResolver&) = delete;

    // Replaces the channel; lookups still running are dropped without an answer.
    void Configure(const TResolverConfig& config);
    // Raises Exception when the resolver could not be set up.
    uint64_t Lookup(const std::string& host, TDone done) override;
    uint64_t LookupWithLifetime(const std::string& host, TDoneWithLifetime done);
    void Cancel(uint64_t id) override;
    // How many lookups have not answered yet (cancelled ones the library still runs count).
    size_t Pending() const { return queries_.size(); }

    static int ErrorFromAres(int status);

private:
    struct TQuery;
    static void SocketState(void* data, int fd, int readable, int writable);
    static void HostDone(void* arg, int status, int timeouts, ::ares_addrinfo* result);
    void Ask(TQuery& query);
    void Open(const TResolverConfig& config);
    void Close();
    void Reschedule();

    TMessageLoop& loop_;
    ares_channeldata* channel_ = nullptr;
    int initStatus_ = 0;
    bool closing_ = false;
    bool askDns_ = true;
    std::unordered_map<uint64_t, std::unique_ptr<TQuery>> queries_;
    uint64_t nextId_ = 1;
    TMessageLoop::TTimerId timer_ = 0;
};

} // namespace glimar
