#pragma once
// What the https connections of one run share: the OpenSSL context (protocol versions, the
// authorities trusted, whether certificates are checked) and the sessions to resume, one
// per server, so that a run makes about one full handshake per server and client.
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;

namespace glimar {

// Failures of a TLS connection, beside the socket's codes; TTransport::ErrorText says why.
constexpr int tlsErrCertificate = 12001; // the certificate was refused
constexpr int tlsErrNotTls = 12002;      // the server did not answer with TLS
constexpr int tlsErrHandshake = 12003;   // the handshake failed otherwise
constexpr int tlsErrSetup = 12004;       // no TLS connection could be made here
constexpr bool IsTlsError(int code) {
    return code >= tlsErrCertificate && code <= tlsErrSetup;
}

class TTlsContext {
public:
    // caFile: a PEM file of further authorities to trust, besides the system's (empty:
    // none). Raises Exception naming the file when it cannot be read or holds none.
    explicit TTlsContext(bool checkCertificates, const std::string& caFile = {});
    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    bool CheckCertificates() const { return check_; }
    ssl_ctx_st* Native() const { return ctx_; }

    // Prepares a new connection to host:port: the session to resume, if one is kept, and the
    // key under which the session it ends with is kept.
    void PrepareConnection(ssl_st* ssl, const std::string& host, const std::string& port);
    size_t KeptSessions() const;

private:
    static int NewSession(ssl_st* ssl, ssl_session_st* session);
    void Keep(const std::string& key, ssl_session_st* session);

    ssl_ctx_st* ctx_ = nullptr;
    bool check_;
    mutable std::mutex mutex_;
    std::map<std::string, ssl_session_st*> sessions_;
    bool systemAuthorities_ = false;
};

} // namespace glimar
