#pragma once
// The asynchronous TCP socket of the engine. Events arrive on the loop of the thread that
// created the socket; errors carry the program's socket codes (10061 refused, 10060 timed
// out, ...), which the client's failure texts and its time-out rule are written against.
#include "base/Exception.h"
#include "platform/MessageLoop.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glimar {

class TNameLookup;
class TTlsContext;

enum class TSocketState {
    wsInvalid,    // no socket yet
    wsOpened,     // socket made, not connecting yet
    wsBound,      // unused by the client; kept for the family's numbering
    wsConnecting, // connect started, waiting for its completion
    wsConnected,  // data can flow
    wsAccepting,  // unused (no listening sockets here)
    wsListening,  // unused
    wsClosed      // closed by us or the peer
};

class ESocketException : public Exception {
public:
    ESocketException(const std::string& message, int code) : Exception(message), code_(code) {}
    int ErrorCode() const { return code_; }

private:
    int code_;
};

// The text of a socket error code; unknown codes give "Not a WinSock error".
std::string SocketErrorText(int code);
// An errno value as the socket error code that the program reports.
int SocketErrorFromErrno(int error);

// What the HTTP client needs of a transport, and nothing more, so another transport (TLS,
// or an in-memory one in tests) can sit under it without touching it.
class TTransport {
public:
    virtual ~TTransport() = default;

    // Where Connect goes; Addr is an IPv4 or IPv6 address (the lookup's result).
    std::string Addr;
    std::string Port;
    std::string Proto = "tcp";
    bool MultiThreaded = false;
    // Who answers DnsLookup (a run's cache of names); none: the loop's resolver, each time.
    TNameLookup* Names = nullptr;

    // Events, each with a socket error code (0: success).
    std::function<void(int error)> OnDnsLookupDone;
    std::function<void(int error)> OnSessionConnected;
    std::function<void(int error)> OnSessionClosed;
    std::function<void(int error)> OnDataAvailable;
    std::function<void(int error)> OnDataSent;
    // An exception that escaped an event handler; canClose (preset true) closes the socket.
    std::function<void(std::exception_ptr error, bool& canClose)> OnBgException;

    virtual void DnsLookup(const std::string& host) = 0;
    virtual void CancelDnsLookup() = 0;
    virtual void Connect() = 0;
    // Queues data; -1 when not connected.
    virtual int Send(const void* data, int length) = 0;
    // Up to length bytes; 0 when the peer has closed, -1 with LastError set otherwise.
    virtual int Receive(void* buffer, int length) = 0;
    virtual void Close() = 0;
    // Stops (or resumes) taking data from the network, so that a run's rate cap holds the
    // peer back; what arrived meanwhile waits in the system's buffers.
    virtual void PauseReading(bool paused) { readPaused_ = paused; }
    bool ReadingPaused() const { return readPaused_; }
    // The connections that follow speak TLS to serverName (its name is sent and checked
    // against the certificate, an IP address only checked); a null context: plain TCP.
    virtual void UseTls(std::shared_ptr<TTlsContext> context, std::string serverName) {
        tlsContext_ = std::move(context);
        tlsServer_ = std::move(serverName);
    }
    // Begins the handshake on a connected plain connection (after a proxy's CONNECT answer),
    // as UseTls set it up; OnSessionConnected fires again when it ends.
    virtual void StartTls() {
        if (OnSessionConnected) OnSessionConnected(10045);
    }
    // The text of an error code of this transport's events.
    virtual std::string ErrorText(int code) const { return SocketErrorText(code); }

    TSocketState State() const { return state_; }
    int LastError() const { return lastError_; }
    const std::string& DnsResult() const { return dnsResult_; }
    const std::vector<std::string>& DnsResultList() const { return dnsResultList_; }

protected:
    TSocketState state_ = TSocketState::wsInvalid;
    int lastError_ = 0;
    std::string dnsResult_;
    std::vector<std::string> dnsResultList_;
    bool readPaused_ = false;
    std::shared_ptr<TTlsContext> tlsContext_;
    std::string tlsServer_;
};

// The TLS state of one connection of a TWSocket (TlsSession.cpp).
struct TTlsLink;
struct TTlsLinkDeleter {
    void operator()(TTlsLink* link) const;
};

class TWSocket : public TTransport {
public:
    static constexpr int kBufSize = 1514; // one send-queue block

    explicit TWSocket(TMessageLoop& loop);
    ~TWSocket() override;
    TWSocket(const TWSocket&) = delete;
    TWSocket& operator=(const TWSocket&) = delete;

    std::function<void(TSocketState oldState, TSocketState newState)> OnChangeState;
    // Reports of failures that are not events (code and text).
    std::function<void(int code, const std::string& text)> OnError;

    void DnsLookup(const std::string& host) override;
    void CancelDnsLookup() override;
    void Connect() override;
    int Send(const void* data, int length) override;
    int Receive(void* buffer, int length) override;
    void Close() override;
    void PauseReading(bool paused) override;
    void StartTls() override;
    std::string ErrorText(int code) const override;

    std::string LocalAddr;
    std::string LocalPort;
    int64_t ReadCount = 0;
    size_t BufferedBytes() const;

private:
    struct TBuffer {
        std::vector<char> data = std::vector<char>(kBufSize);
        size_t rd = 0;
        size_t wr = 0;
    };
    enum TPostedEvent : uintptr_t { peSessionClosed, peDataSent, peDataPending };

    void ChangeState(TSocketState state);
    void OnReady(uint32_t events);
    void FinishConnect(uint32_t events);
    // Writes what the platform takes; false when a send failed and the socket closed.
    bool TryToSend();
    void UpdateWatch();
    void CloseSocket(int error, bool fireClosed);
    void HandleMessage(TMessage& message);
    void Fire(const std::function<void(int)>& handler, int error);
    void HandleBgException(std::exception_ptr error);
    void OfferData();

    // TLS (TlsSession.cpp): the handshake, its failure, and data through the session.
    void BeginTls();
    void TlsHandshakeStep();
    void FailTls(int code, const std::string& text);
    int TlsReceive(void* buffer, int length);
    // -1: wait for readiness; -2: failed (lastError_ set); else bytes written.
    long TlsSend(const char* data, size_t length);
    bool TlsPending() const;
    uint32_t TlsInterest() const;
    void EndTls(bool orderly);

    TMessageLoop& loop_;
    TMessageWindow window_;
    int fd_ = -1;
    uint64_t connection_ = 0; // stamps posted events; stale ones are ignored
    uint64_t dnsQuery_ = 0;
    TNameLookup* dnsAsked_ = nullptr; // who answers dnsQuery_
    std::deque<TBuffer> sendQueue_;
    bool peerClosed_ = false;
    int closeError_ = 0;
    std::unique_ptr<TTlsLink, TTlsLinkDeleter> tls_;
    std::string tlsError_; // why the last TLS connection failed
};

} // namespace glimar
