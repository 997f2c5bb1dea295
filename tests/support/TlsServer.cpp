/*
 * Runs HTTPS test servers on a loopback port. A process-wide authority, made on first use and
 * written to a PEM file that clients can load, signs each server's certificate, which can be made
 * wrong in one chosen way. A second authority that is not written to the file signs the
 * UnknownIssuer certificates. The constructor builds the SSL context and the listening socket and
 * starts an acceptor thread that gives each connection its own thread. Depending on the mode, a
 * connection stalls, gets a plain-text answer, or completes a handshake and receives a page from
 * pages_. Requests, paths and SNI names are recorded under mutex_.
 */
#include "support/TlsServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar::test {

namespace {

constexpr long kDay = 24 * 60 * 60;

struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TCertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // A certificate with no issuer serves as its own issuer here, which "keyid:always" needs in
    // order to read an issuer key identifier.
    X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for key, valid from..until seconds from now, signed by the issuer (itself
// when none); an authority when names is empty.
TCert MakeCertificate(EVP_PKEY* key, const std::string& commonName, long from, long until,
                      const std::string& names, X509* issuer, EVP_PKEY* issuerKey) {
    static std::atomic<long> serial{1};
    TCert cert(X509_new());
    X509_set_version(cert.get(), 2);
    // Each certificate made in this process gets its own serial, counting from 1 across all
    // servers.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Offsets are in seconds from now: the Expired case's -2*kDay and -kDay give a certificate
    // whose validity ended a day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), until);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // With no issuer, the subject name is also the issuer name, which makes the certificate
    // self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    // Empty names make an authority that may sign certificates; otherwise the result is a server
    // certificate valid only for the listed subject alternative names.
    if (names.empty()) {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
        AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), issuer, NID_subject_alt_name, names);
    }
    Require(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

// The test authorities, made once: the trusted one (written to a file) and a stranger.
struct TAuthorities {
    TKey key, strangerKey;
    TCert cert, stranger;
    std::string file;

    TAuthorities() {
        key.reset(EVP_EC_gen("P-256"));
        strangerKey.reset(EVP_EC_gen("P-256"));
        Require(key && strangerKey, "keys");
        cert = MakeCertificate(key.get(), "Glimar Test Authority", -kDay, 3650 * kDay, "", nullptr,
                               nullptr);
        stranger = MakeCertificate(strangerKey.get(), "Glimar Stranger Authority", -kDay,
                                   3650 * kDay, "", nullptr, nullptr);
        // The process id keeps test programs that run at the same time from sharing one file.
        file = (std::filesystem::temp_directory_path() /
                ("glimar-test-authority-" + std::to_string(::getpid()) + ".pem"))
                   .string();
        FILE* out = std::fopen(file.c_str(), "w");
        Require(out != nullptr, "authority file");
        PEM_write_X509(out, cert.get());
        std::fclose(out);
    }
    ~TAuthorities() {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
};

TAuthorities& Authorities() {
    // Made once per process on first use and destroyed at exit, which removes the file.
    static TAuthorities authorities;
    return authorities;
}

const char* ReasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        // Statuses not listed here, such as the 206 and 304 that Answer sets, get the text
        // "Status".
        return "Status";
    }
}

bool WriteAll(SSL* ssl, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const int wrote = SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done));
        // Each partial write continues from where the last one stopped; any error or close gives
        // false.
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

const std::string& TestAuthorityFile() {
    return Authorities().file;
}

TlsServer::TlsServer(TestCertificate certificate, TlsMode mode, Loopback loopback)
    : mode_(mode), loopback_(loopback) {
    TAuthorities& authorities = Authorities();
    TKey key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "server key");
    // Covers both loopback addresses and localhost, so a Good certificate fits whichever loopback
    // the server listens on.
    const std::string good = "IP:127.0.0.1,IP:::1,DNS:localhost";
    long from = -kDay, until = 365 * kDay;
    std::string names = good;
    X509* issuer = authorities.cert.get();
    EVP_PKEY* issuerKey = authorities.key.get();
    switch (certificate) {
    case TestCertificate::Good:
        break;
    case TestCertificate::WrongName:
        names = "DNS:other.invalid";
        break;
    case TestCertificate::Expired:
        from = -2 * kDay;
        until = -kDay;
        break;
    case TestCertificate::NotYetValid:
        from = kDay;
        until = 2 * kDay;
        break;
    case TestCertificate::UnknownIssuer:
        issuer = authorities.stranger.get();
        issuerKey = authorities.strangerKey.get();
        break;
    }
    TCert cert =
        MakeCertificate(key.get(), "glimar test server", from, until, names, issuer, issuerKey);
    ctx_ = SSL_CTX_new(TLS_server_method());
    Require(ctx_ != nullptr, "server context");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    Require(SSL_CTX_use_certificate(ctx_, cert.get()) == 1, "server certificate");
    Require(SSL_CTX_use_PrivateKey(ctx_, key.get()) == 1, "server key");
    static const unsigned char kContext[] = "glimar-test";
    // Cached sessions belong to this context id. Handshakes that resume one are counted in
    // resumed_ and the others in full_.
    SSL_CTX_set_session_id_context(ctx_, kContext, sizeof kContext - 1);
    // Noted while the hello is read, before the client can see the handshake end.
    SSL_CTX_set_tlsext_servername_callback(
        ctx_, +[](SSL* ssl, int*, void* server) {
            // A hello without a name is recorded as an empty string, so ServerNames() gets one
            // entry for each hello that reached this callback.
            const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            auto& self = *static_cast<TlsServer*>(server);
            std::lock_guard lock(self.mutex_);
            self.serverNames_.push_back(name ? name : "");
            return SSL_TLSEXT_ERR_OK;
        });
    // The callback receives this pointer as its last argument, which the lambda casts back to the
    // server.
    SSL_CTX_set_tlsext_servername_arg(ctx_, this);

    const bool v6 = loopback == Loopback::IPv6;
    listen_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (v6) {
        auto& six = reinterpret_cast<sockaddr_in6&>(address);
        six.sin6_family = AF_INET6;
        six.sin6_addr = in6addr_loopback;
    } else {
        auto& four = reinterpret_cast<sockaddr_in&>(address);
        four.sin_family = AF_INET;
        four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    Require(::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) == 0, "bind");
    Require(::listen(listen_, 64) == 0, "listen");
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                     : reinterpret_cast<sockaddr_in&>(address).sin_port);
    Require(::pipe2(stop_, O_CLOEXEC) == 0, "pipe");
    thread_ = std::thread([this] { Accept(); });
}

TlsServer::~TlsServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that Accept, which checks stopping_ under the same lock, cannot
        // add a connection after the open ones are shut down here.
        stopping_ = true;
        // Shutting the sockets down wakes threads blocked on them in SSL_accept, SSL_read or poll,
        // so the joins below can finish.
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    (void)!::write(stop_[1], "x", 1);
    // The byte is never read, so the pipe stays readable for every thread that polls stop_[0].
    thread_.join();
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
    SSL_CTX_free(ctx_);
}

void TlsServer::Add(const std::string& path, TlsPage page) {
    std::lock_guard lock(mutex_);
    pages_[path] = std::move(page);
}

std::string TlsServer::Root() const {
    return "https://" + LoopbackHost(loopback_) + ":" + std::to_string(port_) + "/";
}

std::vector<std::string> TlsServer::RequestedPaths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

std::vector<std::string> TlsServer::ServerNames() const {
    std::lock_guard lock(mutex_);
    return serverNames_;
}

std::vector<std::string> TlsServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TlsServer::Accept() {
    for (;;) {
        pollfd waits[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // A failed poll, for example one cut short by a signal, just retries.
        if (::poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents != 0) return;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // A connection accepted after the destructor began is closed at once instead of getting a
        // thread.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_.insert(fd);
        // connections_ is appended to only here, under the lock, and is joined only after this
        // thread has ended.
        connections_.emplace_back([this, fd] { Serve(fd); });
    }
}

void TlsServer::Serve(int fd) {
    // OpenSSL writes with write(): a client that left must not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (mode_ == TlsMode::Stall) {
        // Not a byte: waits for the client to give up (or the server to stop).
        pollfd wait{stop_[0], POLLIN, 0};
        pollfd gone{fd, POLLRDHUP, 0};
        pollfd waits[2] = {wait, gone};
        // Ends when the stop pipe has a byte or the client has hung up; only a failed poll
        // repeats.
        while (::poll(waits, 2, -1) < 0) {
        }
    } else if (mode_ == TlsMode::PlainAnswer) {
        char hello[512];
        // Whatever the client sends first is discarded, and a plain-text HTTP 400 goes back
        // instead of a TLS handshake.
        if (::recv(fd, hello, sizeof hello, 0) > 0) {
            const std::string answer =
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    } else {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        // A successful handshake is counted as resumed or full before the request is answered.
        if (SSL_accept(ssl) == 1) {
            (SSL_session_reused(ssl) ? resumed_ : full_)++;
            Answer(ssl, fd);
        }
        // Clears this thread's OpenSSL error queue so that errors from this connection do not show
        // up in later calls on the thread.
        ERR_clear_error();
        SSL_free(ssl);
    }
    // The fd is removed from open_ under the lock before it is closed, so the destructor never
    // shuts down a number already closed here.
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
}

void TlsServer::Answer(void* session, int) {
    SSL* ssl = static_cast<SSL*>(session);
    std::string request;
    char buffer[4096];
    // The head ends at the first blank line; a client that closes or fails earlier gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) return;
        request.append(buffer, static_cast<size_t>(got));
    }
    const size_t space = request.find(' ');
    const size_t end = request.find(' ', space + 1);
    // The path is the second word of the request line: "GET /a.html HTTP/1.1" gives "/a.html".
    const std::string path = request.substr(space + 1, end - space - 1);
    TlsPage page{.Status = 404, .ContentType = "text/html", .Body = "not here"};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        paths_.push_back(path);
        if (auto found = pages_.find(path); found != pages_.end()) page = found->second;
    }
    std::string contentRange;
    // Only pages with a Last-Modified value honour If-Modified-Since and Range.
    if (!page.LastModified.empty()) {
        const auto header = [&request](const std::string& name) {
            const size_t at = request.find("\r\n" + name + ": ");
            if (at == std::string::npos) return std::string();
            // Skips the "\r\n" before the name and the ": " after it. The name must match exactly
            // and must start a line after the request line.
            const size_t begin = at + name.size() + 4;
            return request.substr(begin, request.find("\r\n", begin) - begin);
        };
        // The dates must match exactly as strings to get 304 with no body.
        if (header("If-Modified-Since") == page.LastModified) {
            page.Status = 304;
            page.Body.clear();
        } else if (const std::string range = header("Range"); range.starts_with("bytes=")) {
            const size_t total = page.Body.size();
            // Only the "bytes=N-" form is read. For a 10-byte body, "bytes=4-" sends bytes 4 to 9
            // with Content-Range "bytes 4-9/10", and a start past the end is clamped to the body's
            // size.
            const size_t from = std::min<size_t>(std::stoul(range.substr(6)), total);
            page.Status = 206;
            page.Body = page.Body.substr(from);
            contentRange = "bytes " + std::to_string(from) + "-" + std::to_string(total - 1) + "/" +
                           std::to_string(total);
        }
    }
    std::string answer = "HTTP/1.0 " + std::to_string(page.Status) + " " + ReasonOf(page.Status) +
                         "\r\nContent-Type: " + page.ContentType +
                         "\r\nContent-Length: " + std::to_string(page.Body.size()) + "\r\n";
    if (!page.Location.empty()) answer += "Location: " + page.Location + "\r\n";
    if (!page.LastModified.empty()) answer += "Last-Modified: " + page.LastModified + "\r\n";
    if (!contentRange.empty()) answer += "Content-Range: " + contentRange + "\r\n";
    // Only the first SendOnly bytes of the body go out while Content-Length still states the full
    // length, so a client can see a body cut short.
    answer += "\r\n" + page.Body.substr(0, page.SendOnly);
    if (!WriteAll(ssl, answer)) return;
    // With KeepOpen, the connection stays up until the client closes it instead of ending right
    // after the answer.
    if (page.KeepOpen)
        while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
    // Other modes end the connection without a TLS close notification.
    if (mode_ == TlsMode::Normal) SSL_shutdown(ssl);
}

} // namespace glimar::test
