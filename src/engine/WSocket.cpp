/*
 * Implements TWSocket, a non-blocking TCP client socket driven by the message loop. Connect
 * registers the descriptor with the loop, and OnReady routes each readiness report to connect
 * completion, queued sends or data offers. Events that must not fire inside a caller's own call
 * are posted to the socket's message window, stamped with the connection counter, and dropped on
 * arrival if a newer connection has started. Errno values become the program's socket codes
 * through a table. Handlers run through Fire, so an escaping exception reaches OnBgException and,
 * unless refused, closes the socket. TLS work goes to the Tls* methods, which share the send
 * queue, watch mask and close path with the plain code.
 */
#include "engine/WSocket.h"

#include "base/TextUtils.h"
#include "base/UrlSplit.h"
#include "platform/DnsResolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar {

namespace {

// The socket's own posted message: network events that must not fire inside the call that
// caused them (session closed, queue written out).
constexpr uint32_t WM_ASYNCSELECT = WM_USER + 1;

// One row of the code-to-text table that SocketErrorText searches.
struct TErrorText {
    int code;
    const char* text;
};

// Searched front to back and the first match wins; a code missing here gets the fallback text.
constexpr TErrorText kErrorTexts[] = {
    {0, "No Error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network sub-system is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};

// One row of the errno-to-code table that SocketErrorFromErrno searches.
struct TErrnoCode {
    int error;
    int code;
};

// Several errno values share a code (EACCES and EPERM both give 10013, EPIPE is reported as 10054
// like ECONNRESET), so a code cannot be mapped back to a single errno.
constexpr TErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},           {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
    {EUSERS, 10068},       {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},
};

// Accepts only 1 to 5 ASCII digits with a value from 1 to 65535. "8080" gives 8080, while "0",
// "65536", "+80" and "" are refused. The length cap keeps the unsigned sum from overflowing before
// the range check.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!IsAsciiDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

// Linear search of kErrorTexts; unknown codes, including errno values passed by mistake, give the
// fallback string.
std::string SocketErrorText(int code) {
    for (const TErrorText& entry : kErrorTexts)
        if (entry.code == code) return entry.text;
    return "Not a WinSock error";
}

int SocketErrorFromErrno(int error) {
    for (const TErrnoCode& entry : kErrnoCodes)
        if (entry.error == error) return entry.code;
    // Nothing closer in the table: the caller passed something the socket cannot use.
    return 10022;
}

// The window's callback sends every message to HandleMessage and always answers 0; posted events
// therefore come back through the loop, never from inside the call that posted them.
TWSocket::TWSocket(TMessageLoop& loop)
    : loop_(loop), window_(loop, [this](TMessage& message) -> intptr_t {
          HandleMessage(message);
          return 0;
      }) {}

// Cancels a pending lookup and drops the descriptor from the loop before closing it; unlike Close,
// it posts no session-closed event.
TWSocket::~TWSocket() {
    CancelDnsLookup();
    if (fd_ >= 0) {
        loop_.UnwatchFd(fd_);
        ::close(fd_);
    }
}

// Repeating the current state is a no-op, so OnChangeState sees only real transitions; state_ is
// set before the handler runs, so State() inside it already gives the new state.
void TWSocket::ChangeState(TSocketState state) {
    if (state == state_) return;
    TSocketState old = state_;
    state_ = state;
    if (OnChangeState) OnChangeState(old, state);
}

// Unsent bytes are wr - rd summed over the queue; for example, a full block with rd 500 plus a
// block with wr 20 gives 1014 + 20 = 1034.
size_t TWSocket::BufferedBytes() const {
    size_t total = 0;
    for (const TBuffer& block : sendQueue_)
        total += block.wr - block.rd;
    return total;
}

// A missing handler is skipped; any exception the handler throws goes to HandleBgException instead
// of into the loop.
void TWSocket::Fire(const std::function<void(int)>& handler, int error) {
    if (!handler) return;
    try {
        handler(error);
    } catch (...) {
        HandleBgException(std::current_exception());
    }
}

// canClose starts true and the owner's handler may clear it; otherwise Close runs, which also
// posts the session-closed event.
void TWSocket::HandleBgException(std::exception_ptr error) {
    bool canClose = true;
    if (OnBgException) {
        try {
            OnBgException(error, canClose);
        } catch (...) {
            // The last resort must not throw into the loop.
        }
    }
    if (canClose) Close();
}

// ---- name lookup ----

void TWSocket::DnsLookup(const std::string& host) {
    // Any earlier query is cancelled and the results are cleared, so a failed lookup leaves
    // DnsResult empty.
    CancelDnsLookup();
    dnsResult_.clear();
    dnsResultList_.clear();
    // An empty host is reported at once: OnDnsLookupDone fires inside this call with 10022.
    if (host.empty()) {
        lastError_ = 10022;
        if (OnError) OnError(10022, "DNS lookup: invalid host name.");
        Fire(OnDnsLookupDone, 10022);
        return;
    }
    // A literal address ("[::1]" as URLs write it) needs no lookup.
    const std::string name(HostForLookup(host));
    in_addr numeric{};
    in6_addr numeric6{};
    // A numeric address is its own result, delivered synchronously; lastError_ is left as it was.
    if (inet_pton(AF_INET, name.c_str(), &numeric) == 1 ||
        inet_pton(AF_INET6, name.c_str(), &numeric6) == 1) {
        dnsResult_ = name;
        dnsResultList_ = {name};
        Fire(OnDnsLookupDone, 0);
        return;
    }
    // The owner's Names object takes precedence; without it the loop's resolver answers.
    TNameLookup& names = Names ? *Names : static_cast<TNameLookup&>(loop_.Resolver());
    try {
        // dnsQuery_ is zeroed before the handler fires, so a CancelDnsLookup from inside
        // OnDnsLookupDone does not cancel a finished query. On error the results stay cleared.
        dnsQuery_ = names.Lookup(name, [this](int error, std::vector<std::string> addresses) {
            dnsQuery_ = 0;
            if (error == 0) {
                dnsResultList_ = std::move(addresses);
                dnsResult_ = dnsResultList_.front();
            }
            lastError_ = error;
            Fire(OnDnsLookupDone, error);
        });
        // Remembers which lookup issued the id, because CancelDnsLookup must ask the same object.
        dnsAsked_ = &names;
    } catch (const Exception&) {
        lastError_ = 10093;
        throw ESocketException("DnsLookup: can't start DNS lookup, error #10093", 10093);
    }
}

// Zero means no query is pending, so cancelling twice is harmless.
void TWSocket::CancelDnsLookup() {
    if (dnsQuery_ == 0) return;
    dnsAsked_->Cancel(dnsQuery_);
    dnsQuery_ = 0;
}

// ---- connection ----

void TWSocket::Connect() {
    // Only one descriptor at a time; connecting while one is open throws 10056 and leaves it
    // untouched.
    if (fd_ >= 0) {
        lastError_ = 10056;
        throw ESocketException("Connect: " + SocketErrorText(10056), 10056);
    }
    // fail always throws, so every check below relies on it never returning.
    auto fail = [this](int code) {
        lastError_ = code;
        throw ESocketException(
            "Connect: " + SocketErrorText(code) + " (Error #" + std::to_string(code) + ")", code);
    };
    if (Proto != "tcp") fail(10043);
    // Addr is a dotted IPv4 address or an IPv6 one, as the lookup gave it.
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    uint16_t port = 0;
    if (!ParsePort(Port, port)) fail(10022);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    // Addr must already be numeric; a host name is refused with 10022, so DnsLookup has to supply
    // DnsResult first.
    if (inet_pton(AF_INET, Addr.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        addressLength = sizeof *v4;
    } else if (inet_pton(AF_INET6, Addr.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        addressLength = sizeof *v6;
    } else {
        fail(10022);
    }

    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(SocketErrorFromErrno(errno));
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // connection_ is bumped so events posted for an earlier connection are ignored by
    // HandleMessage; the per-connection flags and counters are reset with it.
    fd_ = fd;
    ++connection_;
    peerClosed_ = false;
    closeError_ = 0;
    sendQueue_.clear();
    ReadCount = 0;
    // The owner sees wsOpened before the connect call, then wsConnecting, or wsClosed if the
    // connect call fails at once.
    ChangeState(TSocketState::wsOpened);
    // EINPROGRESS is the normal answer of a non-blocking connect; any other failure closes without
    // a closed event and then throws.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), addressLength) != 0 &&
        errno != EINPROGRESS) {
        int code = SocketErrorFromErrno(errno);
        CloseSocket(code, false);
        fail(code);
    }
    // Completion (even an immediate one) is reported by writability, from the loop.
    ChangeState(TSocketState::wsConnecting);
    // Only writability is watched while connecting; UpdateWatch adds read interest once connected.
    loop_.WatchFd(fd_, EPOLLOUT, [this](uint32_t events) { OnReady(events); });
}

// While connecting, readiness drives the connect or TLS handshake; otherwise only a connected
// socket does anything.
void TWSocket::OnReady(uint32_t events) {
    if (state_ == TSocketState::wsConnecting) {
        if (tls_)
            TlsHandshakeStep();
        else
            FinishConnect(events);
        return;
    }
    if (state_ != TSocketState::wsConnected) return;
    // Handlers may close or reconnect this socket, so the stamp is compared after each event to
    // stop work meant for a connection that no longer exists.
    uint64_t connection = connection_;
    if ((events & EPOLLOUT) && !sendQueue_.empty()) {
        // false means the send failed and the socket is already closed.
        if (!TryToSend()) return;
        UpdateWatch();
        // Here OnDataSent fires directly, since this call already comes from the loop.
        if (sendQueue_.empty()) Fire(OnDataSent, 0);
        if (connection != connection_ || state_ != TSocketState::wsConnected) return;
    }
    // A TLS read may wait for writability (the session's own messages).
    const bool tlsRead = tls_ && (events & EPOLLOUT) && sendQueue_.empty();
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) || tlsRead) OfferData();
}

void TWSocket::OfferData() {
    uint64_t connection = connection_;
    // Without a handler, up to 1024 bytes are read and discarded so the data is consumed and
    // Receive can still notice a peer close.
    if (OnDataAvailable) {
        Fire(OnDataAvailable, 0);
    } else {
        char discard[1024];
        Receive(discard, sizeof discard);
    }
    if (connection != connection_ || state_ != TSocketState::wsConnected) return;
    // Data waiting before the peer's close has now been offered; the close follows.
    if (peerClosed_) {
        CloseSocket(closeError_, true);
        return;
    }
    // What TLS already took off the socket is never reported by the loop again.
    if (tls_ && !readPaused_ && TlsPending())
        window_.Post(WM_ASYNCSELECT, peDataPending, intptr_t(connection_));
}

// SO_ERROR holds the outcome of the non-blocking connect; if getsockopt itself fails, its errno is
// used.
void TWSocket::FinishConnect(uint32_t events) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    // An error or hang-up report with no pending error is treated as refused (10061).
    if (error == 0 && (events & (EPOLLERR | EPOLLHUP))) error = ECONNREFUSED;
    if (error != 0) {
        int code = SocketErrorFromErrno(error);
        lastError_ = code;
        // The connection never existed, so it has no session-closed event.
        CloseSocket(code, false);
        // OnSessionConnected with the failure code is the only report of a failed connect.
        Fire(OnSessionConnected, code);
        return;
    }
    // If getsockname fails, LocalAddr and LocalPort keep their previous values.
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
        char text[INET6_ADDRSTRLEN];
        if (local.ss_family == AF_INET6) {
            const auto& local6 = reinterpret_cast<const sockaddr_in6&>(local);
            if (inet_ntop(AF_INET6, &local6.sin6_addr, text, sizeof text)) LocalAddr = text;
            LocalPort = std::to_string(ntohs(local6.sin6_port));
        } else {
            const auto& local4 = reinterpret_cast<const sockaddr_in&>(local);
            if (inet_ntop(AF_INET, &local4.sin_addr, text, sizeof text)) LocalAddr = text;
            LocalPort = std::to_string(ntohs(local4.sin_port));
        }
    }
    if (tlsContext_) {
        BeginTls(); // connected for the owner once the handshake ends
        return;
    }
    // The state is wsConnected before the handler runs, because Send refuses any other state.
    ChangeState(TSocketState::wsConnected);
    UpdateWatch();
    Fire(OnSessionConnected, 0);
}

// Plain sockets read unless paused and watch writability only while the queue holds data, so the
// loop does not keep reporting writability with nothing to send.
void TWSocket::UpdateWatch() {
    if (fd_ < 0) return;
    if (tls_) {
        loop_.ModifyFd(fd_, TlsInterest());
        return;
    }
    const uint32_t reading = readPaused_ ? 0u : uint32_t(EPOLLIN | EPOLLRDHUP);
    loop_.ModifyFd(fd_, reading | (sendQueue_.empty() ? 0u : uint32_t(EPOLLOUT)));
}

// Outside wsConnected only the flag changes; the watch mask picks it up when the connection
// completes.
void TWSocket::PauseReading(bool paused) {
    if (readPaused_ == paused) return;
    readPaused_ = paused;
    if (state_ != TSocketState::wsConnected) return;
    UpdateWatch();
    // On resume, TLS may already hold bytes the loop will not report again, so a pending-data
    // event is posted.
    if (tls_ && !paused && TlsPending())
        window_.Post(WM_ASYNCSELECT, peDataPending, intptr_t(connection_));
}

// ---- data ----

int TWSocket::Send(const void* data, int length) {
    // Not connected: -1, LastError 10057 and an OnError report; nothing is queued.
    if (state_ != TSocketState::wsConnected) {
        lastError_ = 10057;
        if (OnError) OnError(10057, "Send");
        return -1;
    }
    if (length <= 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        // Data is split into kBufSize blocks; 3000 bytes into an empty queue fill 1514 + 1486, and
        // a later 100 bytes put 28 in the second block and 72 in a new third one.
        if (sendQueue_.empty() || sendQueue_.back().wr == kBufSize) sendQueue_.emplace_back();
        TBuffer& block = sendQueue_.back();
        size_t take = std::min(left, kBufSize - block.wr);
        std::memcpy(block.data.data() + block.wr, bytes, take);
        block.wr += take;
        bytes += take;
        left -= take;
    }
    // A failed write has closed the socket and posted its closed event; the full length is still
    // returned.
    if (!TryToSend()) return length;
    UpdateWatch();
    // Written out at once: tell the owner from the loop, not from inside its own call.
    if (sendQueue_.empty()) window_.Post(WM_ASYNCSELECT, peDataSent, intptr_t(connection_));
    return length;
}

// Stops at the first partial write; a block leaves the queue only once fully sent.
bool TWSocket::TryToSend() {
    while (!sendQueue_.empty()) {
        TBuffer& block = sendQueue_.front();
        const char* data = block.data.data() + block.rd;
        const size_t length = block.wr - block.rd;
        long sent;
        if (tls_) {
            sent = TlsSend(data, length);
            // -2 falls through to the failure branch below with lastError_ already set by TlsSend.
            if (sent == -1) return true; // the session waits for readiness
        } else {
            sent = ::send(fd_, data, length, MSG_NOSIGNAL);
            // A full buffer or an interrupt leaves the data queued for the next writability
            // report.
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            if (sent < 0) lastError_ = SocketErrorFromErrno(errno);
        }
        if (sent < 0) {
            // A hard failure drops all queued data and closes with a closed event.
            sendQueue_.clear();
            CloseSocket(lastError_, true);
            return false;
        }
        block.rd += static_cast<size_t>(sent);
        if (block.rd < block.wr) return true;
        sendQueue_.pop_front();
    }
    return true;
}

int TWSocket::Receive(void* buffer, int length) {
    // Works whenever a descriptor exists, not only in wsConnected.
    if (fd_ < 0) {
        lastError_ = 10057;
        return -1;
    }
    if (length <= 0) return 0;
    if (tls_) return TlsReceive(buffer, length);
    ssize_t got;
    do {
        // Interrupted reads are retried.
        got = ::recv(fd_, buffer, static_cast<size_t>(length), 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        ReadCount += got;
        return static_cast<int>(got);
    }
    // End of stream: 0 is returned and peerClosed_ is set with closeError_ unchanged, so OfferData
    // closes after offering.
    if (got == 0) {
        peerClosed_ = true;
        return 0;
    }
    lastError_ = SocketErrorFromErrno(errno);
    // EAGAIN only means no data yet; any other error is treated as a peer close carrying that
    // code.
    if (errno != EAGAIN) {
        peerClosed_ = true;
        closeError_ = lastError_;
    }
    return -1;
}

// ---- closing ----

void TWSocket::Close() {
    // TLS is shut down orderly first; the close then reports code 0.
    if (fd_ < 0) return;
    if (tls_) EndTls(true);
    CloseSocket(0, true);
}

// Does nothing once closed. Unwatching precedes close so the loop never holds a dead descriptor,
// and the queue and TLS state go with the connection.
void TWSocket::CloseSocket(int error, bool fireClosed) {
    if (fd_ < 0) return;
    loop_.UnwatchFd(fd_);
    tls_.reset();
    ::close(fd_);
    fd_ = -1;
    sendQueue_.clear();
    ChangeState(TSocketState::wsClosed);
    // Posted so the closed event never fires inside Close or inside the handler that caused it.
    if (fireClosed)
        window_.Post(WM_ASYNCSELECT, peSessionClosed, intptr_t(connection_), TPayload::Of(error));
}

void TWSocket::HandleMessage(TMessage& message) {
    if (message.Msg != WM_ASYNCSELECT) return;
    // Events of an earlier connection on this socket are ignored.
    if (uint64_t(message.LParam) != connection_) return;
    switch (message.WParam) {
    case peSessionClosed: {
        // A closed event without a payload reports 0.
        int* error = message.Payload.As<int>();
        Fire(OnSessionClosed, error ? *error : 0);
        break;
    }
    case peDataSent:
        // Conditions are rechecked because the socket may have changed since the event was posted.
        if (state_ == TSocketState::wsConnected && sendQueue_.empty()) Fire(OnDataSent, 0);
        break;
    case peDataPending:
        if (state_ == TSocketState::wsConnected && tls_ && !readPaused_) OfferData();
        break;
    }
}

} // namespace glimar
