#include "engine/TlsContext.h"

#include "base/Exception.h"
#include "base/FailureText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace glimar {

namespace {

int ContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void FreeKey(void*, void* key, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::string*>(key);
}

// The slot of each connection that names its session's key ("host:port").
int KeyIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeKey);
    return index;
}

std::string OpenSslReason() {
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (error == 0) return "no further reason known";
    const char* reason = ERR_reason_error_string(error);
    return reason ? reason : "no further reason known";
}

// Why a file of authorities could not be loaded: the system's reason when it cannot be
// read, else its contents.
std::string FileProblem(const std::string& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) return "it is a folder, not a file";
    if (FILE* stream = std::fopen(file.c_str(), "rb")) {
        std::fclose(stream);
        return "it holds no certificate in PEM form that can be read";
    }
    return std::strerror(errno);
}

} // namespace

TTlsContext::TTlsContext(bool checkCertificates, const std::string& caFile)
    : check_(checkCertificates) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) throw Exception("cannot prepare https connections: " + OpenSslReason());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx_, TLS1_3_VERSION);
    // A server that closes without saying so ends its answer as a plain connection would;
    // the body's length judges what came.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(ctx_, check_ ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        SSL_CTX_free(ctx_);
        throw Exception(FailureLine("cannot use the certificate authorities file " + caFile,
                                    FileProblem(caFile)));
    }
    SSL_CTX_set_ex_data(ctx_, ContextIndex(), this);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx_, &TTlsContext::NewSession);
}

TTlsContext::~TTlsContext() {
    for (auto& [key, session] : sessions_)
        SSL_SESSION_free(session);
    SSL_CTX_free(ctx_);
}

void TTlsContext::PrepareConnection(ssl_st* ssl, const std::string& host, const std::string& port) {
    const std::string key = host + ":" + port;
    SSL_set_ex_data(ssl, KeyIndex(), new std::string(key));
    std::lock_guard lock(mutex_);
    if (!systemAuthorities_) {
        // The system's authorities (SSL_CERT_FILE and SSL_CERT_DIR name others), read when
        // a run first needs them: most runs never speak https.
        SSL_CTX_set_default_verify_paths(ctx_);
        ERR_clear_error();
        systemAuthorities_ = true;
    }
    if (auto found = sessions_.find(key); found != sessions_.end()) {
        // Each connection gets its own copy: OpenSSL marks a connection's session spent when
        // that connection ends without close_notify, which must not spoil the kept one.
        SSL_SESSION* copy = SSL_SESSION_dup(found->second);
        if (copy) {
            SSL_set_session(ssl, copy);
            SSL_SESSION_free(copy);
        }
    }
}

size_t TTlsContext::KeptSessions() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

int TTlsContext::NewSession(ssl_st* ssl, ssl_session_st* session) {
    auto* context =
        static_cast<TTlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
    auto* key = static_cast<std::string*>(SSL_get_ex_data(ssl, KeyIndex()));
    if (!context || !key) return 0;
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (copy) context->Keep(*key, copy);
    return 0; // the connection keeps its own
}

void TTlsContext::Keep(const std::string& key, ssl_session_st* session) {
    std::lock_guard lock(mutex_);
    // The newest ticket replaces the older one: a server may take each ticket once only.
    auto [place, added] = sessions_.try_emplace(key, session);
    if (!added) {
        SSL_SESSION_free(place->second);
        place->second = session;
    }
}

} // namespace glimar
