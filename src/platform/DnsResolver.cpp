#include "platform/DnsResolver.h"

#include "base/Exception.h"

#include <algorithm>
#include <ares.h>
#include <arpa/inet.h>
#include <limits>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/epoll.h>

namespace glimar {

struct TDnsResolver::TQuery {
    TDnsResolver* owner = nullptr;
    uint64_t id = 0;
    TDoneWithLifetime done;
    bool cancelled = false;
    std::string host;
    int family = AF_INET; // the family asked now
    // Inside ares_getaddrinfo: an answer now needed no name server (the hosts file's).
    bool asking = false;
};

namespace {

std::once_flag gAresInit;

} // namespace

TDnsResolver::TDnsResolver(TMessageLoop& loop) : loop_(loop) {
    std::call_once(gAresInit, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    Open({});
}

TDnsResolver::~TDnsResolver() {
    Close();
}

void TDnsResolver::Configure(const TResolverConfig& config) {
    Close();
    Open(config);
}

void TDnsResolver::Open(const TResolverConfig& config) {
    ares_options options{};
    int mask = ARES_OPT_SOCK_STATE_CB;
    options.sock_state_cb = &TDnsResolver::SocketState;
    options.sock_state_cb_data = this;
    std::string lookups = config.Lookups;
    askDns_ = lookups.empty() || lookups.find('b') != std::string::npos;
    if (!lookups.empty()) {
        options.lookups = lookups.data();
        mask |= ARES_OPT_LOOKUPS;
    }
    if (config.TimeoutMs > 0) {
        options.timeout = config.TimeoutMs;
        mask |= ARES_OPT_TIMEOUTMS;
    }
    if (config.Tries > 0) {
        options.tries = config.Tries;
        mask |= ARES_OPT_TRIES;
    }
    initStatus_ = ares_init_options(&channel_, &options, mask);
    if (initStatus_ != ARES_SUCCESS) {
        channel_ = nullptr;
        return;
    }
    if (!config.Servers.empty()) {
        initStatus_ = ares_set_servers_ports_csv(channel_, config.Servers.c_str());
        if (initStatus_ != ARES_SUCCESS) Close();
    }
}

void TDnsResolver::Close() {
    if (timer_) loop_.KillTimer(timer_);
    timer_ = 0;
    if (channel_) {
        closing_ = true;
        ares_destroy(channel_); // answers every running lookup with ARES_EDESTRUCTION
        closing_ = false;
        channel_ = nullptr;
    }
    queries_.clear();
}

void TDnsResolver::Ask(TQuery& query) {
    ares_addrinfo_hints hints{};
    hints.ai_family = query.family;
    hints.ai_socktype = SOCK_STREAM;
    // $CARES_HOSTS, when set, names the hosts file instead of /etc/hosts (tests own one).
    hints.ai_flags = ARES_AI_ENVHOSTS;
    query.asking = true;
    ares_getaddrinfo(channel_, query.host.c_str(), nullptr, &hints, &TDnsResolver::HostDone,
                     &query);
    query.asking = false;
}

uint64_t TDnsResolver::Lookup(const std::string& host, TDone done) {
    return LookupWithLifetime(host, [done = std::move(done)](int error,
                                                             std::vector<std::string> addresses,
                                                             std::optional<std::chrono::seconds>) {
        done(error, std::move(addresses));
    });
}

uint64_t TDnsResolver::LookupWithLifetime(const std::string& host, TDoneWithLifetime done) {
    if (!channel_) throw Exception(ares_strerror(initStatus_));
    auto query = std::make_unique<TQuery>();
    query->owner = this;
    query->id = nextId_++;
    query->done = std::move(done);
    TQuery* raw = query.get();
    queries_.emplace(raw->id, std::move(query));
    uint64_t id = raw->id;
    raw->host = host;
    // IPv4 first, so that a host with an IPv4 address is looked up as it always was (one
    // question, the same waits); IPv6 only when it has none (HostDone).
    Ask(*raw);
    Reschedule();
    return id;
}

void TDnsResolver::Cancel(uint64_t id) {
    auto found = queries_.find(id);
    if (found == queries_.end()) return;
    // The library still owns a pointer to the record until it answers; only forget the
    // caller's callback.
    found->second->cancelled = true;
    found->second->done = nullptr;
}

void TDnsResolver::HostDone(void* arg, int status, int, ::ares_addrinfo* result) {
    // The answer is ours to free on every path.
    std::unique_ptr<::ares_addrinfo, void (*)(::ares_addrinfo*)> owned(result, ares_freeaddrinfo);
    auto* query = static_cast<TQuery*>(arg);
    TDnsResolver* self = query->owner;
    if (self->closing_) return; // the records die with the channel
    uint64_t id = query->id;
    if (query->cancelled) {
        self->queries_.erase(id);
        return;
    }
    std::vector<std::string> addresses;
    int ttl = std::numeric_limits<int>::max();
    for (const ares_addrinfo_node* node = result && status == ARES_SUCCESS ? result->nodes
                                                                           : nullptr;
         node; node = node->ai_next) {
        if (node->ai_family != query->family || !node->ai_addr) continue;
        char text[INET6_ADDRSTRLEN];
        const void* raw =
            query->family == AF_INET
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr);
        if (!inet_ntop(query->family, raw, text, sizeof text)) continue;
        ttl = std::min(ttl, std::max(node->ai_ttl, 0));
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    // Without DNS in the lookup order the library ends a miss with "could not contact DNS
    // servers"; for the caller that is simply an unknown host.
    if (status == ARES_ECONNREFUSED && !self->askDns_) status = ARES_ENOTFOUND;
    int error = ErrorFromAres(status);
    if (error == 0 && addresses.empty()) error = 11004;
    // A name without an IPv4 address may have IPv6 ones; a failure to ask is final.
    if ((error == 11001 || error == 11004) && query->family == AF_INET) {
        query->family = AF_INET6;
        self->Ask(*query);
        return;
    }
    std::optional<std::chrono::seconds> lifetime;
    if (error == 0 && !query->asking) lifetime = std::chrono::seconds(ttl);
    // Answers from the hosts file arrive inside ares_getaddrinfo; the caller always hears
    // from the loop.
    self->loop_.Post([self, id, error, addresses = std::move(addresses), lifetime]() mutable {
        auto found = self->queries_.find(id);
        if (found == self->queries_.end()) return;
        TDoneWithLifetime done = std::move(found->second->done);
        self->queries_.erase(found);
        if (done) done(error, std::move(addresses), lifetime);
    });
}

void TDnsResolver::SocketState(void* data, int fd, int readable, int writable) {
    auto* self = static_cast<TDnsResolver*>(data);
    if (!readable && !writable) {
        self->loop_.UnwatchFd(fd);
        return;
    }
    uint32_t events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
    self->loop_.WatchFd(fd, events, [self, fd](uint32_t ready) {
        bool read = ready & (EPOLLIN | EPOLLERR | EPOLLHUP);
        bool write = ready & EPOLLOUT;
        ares_process_fd(self->channel_, read ? fd : ARES_SOCKET_BAD, write ? fd : ARES_SOCKET_BAD);
        self->Reschedule();
    });
}

void TDnsResolver::Reschedule() {
    if (timer_) loop_.KillTimer(timer_);
    timer_ = 0;
    if (!channel_) return;
    timeval wait{};
    if (!ares_timeout(channel_, nullptr, &wait)) return;
    uint32_t ms = static_cast<uint32_t>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
    timer_ = loop_.SetTimer(ms == 0 ? 1 : ms, [this] {
        ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        Reschedule();
    });
}

int TDnsResolver::ErrorFromAres(int status) {
    switch (status) {
    case ARES_SUCCESS:
        return 0;
    case ARES_ENOTFOUND:
    case ARES_EBADNAME:
    case ARES_ENONAME:
        return 11001; // host not found
    case ARES_ESERVFAIL:
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
        return 11002; // try again
    case ARES_ENODATA:
        return 11004;
    case ARES_ENOMEM:
        return 10055;
    default:
        return 11003; // non-recoverable
    }
}

} // namespace glimar
