#pragma once
// The tunnel through an HTTP proxy that an https address needs: the CONNECT request for a
// target host and port, and the reader of the proxy's reply. The reply's header is read
// piece by piece as it arrives; what follows its blank line already belongs to the tunnel.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// "host:port" as CONNECT and its Host line name the target; an IPv6 literal in brackets.
std::string TunnelTarget(std::string_view host, std::string_view port);

// The whole CONNECT request, blank line included. A proxy login (proxyUser not empty) goes
// along as Basic Proxy-Authorization; an agent, when given, as User-Agent.
std::string ConnectRequest(std::string_view host, std::string_view port, std::string_view proxyUser,
                           std::string_view proxyPassword, std::string_view agent = {});

enum class TConnectOutcome : uint8_t {
    NeedMore,    // the header has not ended yet
    Established, // a 2xx answer: the tunnel is open
    Refused,     // any other final answer: status and reason say which
    Malformed    // not a readable answer: Why says what was wrong
};

class TConnectReplyReader {
public:
    // A proxy that sends more header than this before the blank line is not read further.
    static constexpr size_t kMaxHeaderSize = 16384;

    // Takes the next bytes of the proxy's reply. Once the outcome is final, further bytes
    // are not looked at.
    TConnectOutcome Feed(std::string_view bytes);

    TConnectOutcome Outcome() const { return outcome_; }
    int StatusCode() const { return statusCode_; }
    const std::string& ReasonPhrase() const { return reason_; }
    // The header lines after the status line of the final answer, as they came.
    const std::vector<std::string>& HeaderLines() const { return headerLines_; }
    // Established: the bytes after the blank line, the first of the tunnel.
    const std::string& TunnelBytes() const { return tunnelBytes_; }
    // Malformed: what was wrong, in the program's words.
    const std::string& Why() const { return why_; }

private:
    void TakeLine(std::string_view line);
    void EndHeader();
    void Fail(std::string why);

    TConnectOutcome outcome_ = TConnectOutcome::NeedMore;
    std::string pending_;   // bytes of a line not yet ended
    size_t headerSize_ = 0; // bytes of the current answer's header taken so far
    bool statusSeen_ = false;
    int statusCode_ = 0;
    std::string reason_;
    std::vector<std::string> headerLines_;
    std::string tunnelBytes_;
    std::string why_;
};

// The failure lines of a tunnel, naming the proxy and the target as "host:port":
// "the proxy proxy.lan:3128 refused the tunnel to example.org:443: 407 Proxy Authentication
// Required".
std::string TunnelRefusedText(std::string_view proxy, std::string_view target, int statusCode,
                              std::string_view reason);
std::string TunnelUnreadableText(std::string_view proxy, std::string_view target,
                                 std::string_view why);
// The failure line of a reader that reached a final outcome other than Established.
std::string TunnelFailureText(const TConnectReplyReader& reader, std::string_view proxy,
                              std::string_view target);

} // namespace glimar
