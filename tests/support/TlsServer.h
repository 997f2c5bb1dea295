#pragma once
// An https site on 127.0.0.1 for tests, with certificates made at test time by a test
// authority: pages from a table, and servers that misbehave in the handshake or at the end.
// It counts full and resumed handshakes, so tests can see sessions being reused.
#include "support/ScriptedServer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace glimar::test {

enum class TestCertificate {
    Good,         // names 127.0.0.1, ::1 and localhost, from the test authority
    WrongName,    // names only other.invalid
    Expired,      // ended yesterday
    NotYetValid,  // begins tomorrow
    UnknownIssuer // from an authority that nobody trusts
};

// The test authority's certificate as a PEM file (made once per test program).
const std::string& TestAuthorityFile();

struct TlsPage {
    int Status = 200;
    std::string ContentType = "text/html";
    std::string Body;
    std::string Location;                // sent with a 3xx status
    size_t SendOnly = std::string::npos; // sends only this many bytes of the body
    bool KeepOpen = false;               // after the answer, waits for the client to close
    // Sent as Last-Modified; a request whose If-Modified-Since names it gets 304. A page
    // with it also answers "Range: bytes=N-" with 206 and the rest of its body.
    std::string LastModified;
};

enum class TlsMode {
    Normal,        // answers, then close_notify and close
    NoCloseNotify, // answers, then closes without close_notify
    Stall,         // accepts and never says a word
    PlainAnswer    // answers the hello with a plain HTTP error
};

class TlsServer {
public:
    explicit TlsServer(TestCertificate certificate = TestCertificate::Good,
                       TlsMode mode = TlsMode::Normal, Loopback loopback = Loopback::IPv4);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    void Add(const std::string& path, TlsPage page);
    int Port() const { return port_; }
    std::string Root() const; // "https://127.0.0.1:<port>/" or "https://[::1]:<port>/"
    std::string Url(const std::string& path) const { return Root() + path.substr(1); }

    int FullHandshakes() const { return full_; }
    int ResumedHandshakes() const { return resumed_; }
    std::vector<std::string> RequestedPaths() const;
    std::vector<std::string> Requests() const; // each request header as it came
    // The name each handshake asked for (SNI); empty when the client sent none.
    std::vector<std::string> ServerNames() const;

private:
    void Accept();
    void Serve(int fd);
    void Answer(void* ssl, int fd);

    TlsMode mode_;
    Loopback loopback_;
    ssl_ctx_st* ctx_ = nullptr;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> full_{0}, resumed_{0};
    mutable std::mutex mutex_;
    std::map<std::string, TlsPage> pages_;
    std::vector<std::string> requests_, paths_, serverNames_;
    std::set<int> open_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

} // namespace glimar::test
