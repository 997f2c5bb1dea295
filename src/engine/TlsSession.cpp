// The TLS side of TWSocket: the handshake driven by the loop's readiness, data through the
// session, and the program's texts for what went wrong.
#include "engine/TlsContext.h"
#include "engine/WSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace glimar {

// What the session's path to the socket knows of it.
struct TSocketPath {
    int fd = -1;
    bool ended = false;  // the peer closed its side
    bool looked = false; // the server's first byte was looked at
    bool notTls = false; // ... and it began no TLS record
};

struct TTlsLink {
    SSL* ssl = nullptr;
    TSocketPath path;
    bool handshaking = true;
    bool handshakeWantsWrite = false;
    bool readWantsWrite = false;

    ~TTlsLink() { SSL_free(ssl); }
};

void TTlsLinkDeleter::operator()(TTlsLink* link) const {
    delete link;
}

namespace {

bool IsIpAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// The session's path to the socket: send and recv as the plain socket uses them, so that
// a write to a closed connection is an error, never a SIGPIPE.
int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<TSocketPath*>(BIO_get_data(bio))->fd;
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int BioRead(BIO* bio, char* buffer, int length) {
    BIO_clear_retry_flags(bio);
    auto* path = static_cast<TSocketPath*>(BIO_get_data(bio));
    const ssize_t got = ::recv(path->fd, buffer, static_cast<size_t>(length), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) BIO_set_retry_read(bio);
    if (got == 0) path->ended = true;
    if (got > 0 && !path->looked) {
        // The first thing a TLS server says is a handshake record or an alert; anything
        // else is a plain server (an HTTP error page, mostly).
        path->looked = true;
        path->notTls = buffer[0] != 0x15 && buffer[0] != 0x16;
    }
    return static_cast<int>(got);
}

long BioControl(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        // How the session tells a close without close_notify from a read that failed.
        return static_cast<TSocketPath*>(BIO_get_data(bio))->ended ? 1 : 0;
    default:
        return 0;
    }
}

BIO_METHOD* SocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "glimar socket");
        BIO_meth_set_write(made, BioWrite);
        BIO_meth_set_read(made, BioRead);
        BIO_meth_set_ctrl(made, BioControl);
        return made;
    }();
    return method;
}

BIO* SocketBio(TSocketPath& path) {
    BIO* bio = BIO_new(SocketMethod());
    if (!bio) return nullptr;
    BIO_set_data(bio, &path);
    BIO_set_init(bio, 1);
    return bio;
}

// Why the certificate was refused, in the program's words.
std::string CertificateProblem(long result) {
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "certificate is not valid yet";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return "certificate is self-signed and not trusted";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "certificate was issued by an unknown authority";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "certificate does not name this server (name mismatch)";
    case X509_V_ERR_CERT_REVOKED:
        return "certificate has been revoked";
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return "certificate's signature is not valid";
    default:
        return std::string("certificate was refused: ") + X509_verify_cert_error_string(result);
    }
}

// The library's reason for a failure, after the program's own words.
std::string LibraryReason() {
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    return reason ? std::string(reason) : std::string("no reason given");
}

} // namespace

void TWSocket::BeginTls() {
    tls_.reset(new TTlsLink);
    tlsError_.clear();
    ERR_clear_error();
    SSL* ssl = SSL_new(tlsContext_->Native());
    tls_->ssl = ssl;
    const std::string where = tlsServer_ + ":" + Port;
    tls_->path.fd = fd_;
    BIO* bio = ssl ? SocketBio(tls_->path) : nullptr;
    if (bio) SSL_set_bio(ssl, bio, bio);
    if (!bio) {
        FailTls(tlsErrSetup, "cannot begin a TLS connection to " + where + ": " + LibraryReason());
        return;
    }
    // A name goes in the hello (SNI) and must stand in the certificate; an address only
    // must stand there.
    const bool address = IsIpAddress(tlsServer_);
    bool named = address ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), tlsServer_.c_str())
                         : SSL_set_tlsext_host_name(ssl, tlsServer_.c_str()) == 1 &&
                               SSL_set1_host(ssl, tlsServer_.c_str()) == 1;
    if (!named) {
        FailTls(tlsErrSetup, "cannot begin a TLS connection to " + where + ": the name \"" +
                                 tlsServer_ + "\" cannot be checked against a certificate");
        return;
    }
    tlsContext_->PrepareConnection(ssl, tlsServer_, Port);
    ChangeState(TSocketState::wsConnecting);
    TlsHandshakeStep();
}

void TWSocket::StartTls() {
    if (state_ != TSocketState::wsConnected || !tlsContext_ || tls_) {
        lastError_ = tlsErrSetup;
        tlsError_ = "cannot begin TLS: the connection is not ready for it";
        Fire(OnSessionConnected, tlsErrSetup);
        return;
    }
    BeginTls();
}

void TWSocket::TlsHandshakeStep() {
    TTlsLink& link = *tls_;
    const std::string where = tlsServer_ + ":" + Port;
    ERR_clear_error();
    const int result = SSL_connect(link.ssl);
    if (result == 1) {
        link.handshaking = false;
        ChangeState(TSocketState::wsConnected);
        UpdateWatch();
        Fire(OnSessionConnected, 0);
        return;
    }
    const int error = SSL_get_error(link.ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        link.handshakeWantsWrite = error == SSL_ERROR_WANT_WRITE;
        UpdateWatch();
        return;
    }
    if (link.path.notTls) {
        ERR_clear_error();
        FailTls(tlsErrNotTls, "the server at " + where + " did not answer with TLS");
        return;
    }
    const long verified = SSL_get_verify_result(link.ssl);
    if (verified != X509_V_OK && tlsContext_->CheckCertificates()) {
        ERR_clear_error();
        FailTls(tlsErrCertificate,
                "the server's " + CertificateProblem(verified) + " (host " + tlsServer_ + ")");
        return;
    }
    if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
        ERR_peek_last_error() == 0) {
        const int number = errno;
        ERR_clear_error();
        FailTls(tlsErrHandshake,
                "the server at " + where + " closed the connection during the TLS handshake" +
                    (number != 0 && result < 0
                         ? " (" + SocketErrorText(SocketErrorFromErrno(number)) + ")"
                         : std::string()));
        return;
    }
    FailTls(tlsErrHandshake, "the TLS handshake with " + where + " failed: " + LibraryReason());
}

void TWSocket::FailTls(int code, const std::string& text) {
    lastError_ = code;
    tlsError_ = text;
    // The connection never became one for the owner: no session-closed event follows.
    CloseSocket(code, false);
    Fire(OnSessionConnected, code);
}

std::string TWSocket::ErrorText(int code) const {
    if (code >= tlsErrCertificate && code <= tlsErrSetup)
        return tlsError_.empty() ? "the TLS connection failed" : tlsError_;
    return SocketErrorText(code);
}

int TWSocket::TlsReceive(void* buffer, int length) {
    TTlsLink& link = *tls_;
    link.readWantsWrite = false;
    // A record holds at most 16 KB: take what the session and the socket have at hand, up
    // to the buffer's end, as one piece. A failure after some data repeats on the next read.
    char* bytes = static_cast<char*>(buffer);
    int total = 0;
    int got = 0;
    do {
        ERR_clear_error();
        errno = 0;
        got = SSL_read(link.ssl, bytes + total, length - total);
        if (got > 0) total += got;
    } while (got > 0 && total < length);
    if (total > 0) {
        ERR_clear_error();
        ReadCount += total;
        return total;
    }
    switch (SSL_get_error(link.ssl, got)) {
    case SSL_ERROR_WANT_READ:
        lastError_ = 10035;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        link.readWantsWrite = true;
        UpdateWatch();
        lastError_ = 10035;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        // close_notify, or a close without it: the end of the stream either way.
        peerClosed_ = true;
        return 0;
    case SSL_ERROR_SYSCALL:
        if (errno == EAGAIN || errno == EINTR) {
            lastError_ = 10035;
            return -1;
        }
        lastError_ = errno != 0 ? SocketErrorFromErrno(errno) : 10054;
        break;
    default:
        // Damaged records: for the owner, a connection that broke.
        ERR_clear_error();
        lastError_ = 10054;
        break;
    }
    peerClosed_ = true;
    closeError_ = lastError_;
    return -1;
}

long TWSocket::TlsSend(const char* data, size_t length) {
    ERR_clear_error();
    errno = 0;
    const int sent = SSL_write(tls_->ssl, data, static_cast<int>(length));
    if (sent > 0) return sent;
    switch (SSL_get_error(tls_->ssl, sent)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return -1;
    case SSL_ERROR_SYSCALL:
        if (errno == EAGAIN || errno == EINTR) return -1;
        lastError_ = errno != 0 ? SocketErrorFromErrno(errno) : 10054;
        return -2;
    default:
        ERR_clear_error();
        lastError_ = 10054;
        return -2;
    }
}

bool TWSocket::TlsPending() const {
    return tls_ && !tls_->handshaking && SSL_pending(tls_->ssl) > 0;
}

uint32_t TWSocket::TlsInterest() const {
    const TTlsLink& link = *tls_;
    if (link.handshaking)
        return link.handshakeWantsWrite ? uint32_t(EPOLLOUT) : uint32_t(EPOLLIN | EPOLLRDHUP);
    const uint32_t reading = readPaused_ ? 0u : uint32_t(EPOLLIN | EPOLLRDHUP);
    const bool writing = !sendQueue_.empty() || (link.readWantsWrite && !readPaused_);
    return reading | (writing ? uint32_t(EPOLLOUT) : 0u);
}

void TWSocket::EndTls(bool orderly) {
    // One close_notify, as far as the socket takes it at once; no answer is waited for.
    if (orderly && !tls_->handshaking) {
        ERR_clear_error();
        SSL_shutdown(tls_->ssl);
        ERR_clear_error();
    }
}

} // namespace glimar
