/*
 * Builds the CONNECT request that opens a tunnel through an HTTP proxy, and reads the proxy's
 * reply to it. Feed cuts the arriving bytes into lines, TakeLine reads the status line and the
 * header lines, and EndHeader judges the answer at its blank line; Fail marks the reply Malformed
 * with its reason. An interim 1xx answer resets what was read, so the final answer is read in its
 * place. The failure-text functions turn a finished reader into one log line.
 */
#include "engine/ProxyTunnel.h"

#include "base/Base64.h"
#include "base/TextUtils.h"
#include "base/UrlSplit.h"

namespace glimar {

namespace {

constexpr size_t kShownLength = 60;

// A piece of the reply as a log line can hold it: control bytes and bytes beyond ASCII
// (a TLS record, a binary greeting) as "?", long texts cut.
std::string Shown(std::string_view text) {
    std::string shown;
    for (char c : text.substr(0, kShownLength)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte >= 0x7f ? '?' : c;
    }
    if (text.size() > kShownLength) shown += "...";
    return "\"" + shown + "\"";
}

} // namespace

std::string TunnelTarget(std::string_view host, std::string_view port) {
    // Brackets keep an IPv6 address's colons apart from the port's: host "::1" and port "443" give
    // "[::1]:443".
    std::string target = IsIPv6Address(host) ? "[" + std::string(host) + "]" : std::string(host);
    return target + ":" + std::string(port);
}

std::string ConnectRequest(std::string_view host, std::string_view port, std::string_view proxyUser,
                           std::string_view proxyPassword, std::string_view agent) {
    const std::string target = TunnelTarget(host, port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!agent.empty()) request += "User-Agent: " + std::string(agent) + "\r\n";
    // Credentials go along only with a user name; an empty password still yields "user:" before
    // encoding.
    if (!proxyUser.empty())
        request += "Proxy-Authorization: Basic " +
                   Base64Encode(std::string(proxyUser) + ":" + std::string(proxyPassword)) + "\r\n";
    return request + "\r\n";
}

TConnectOutcome TConnectReplyReader::Feed(std::string_view bytes) {
    // One line per pass. The loop stops at a final outcome, at the end of the bytes, or at a line
    // with no '\n' yet, whose start waits in pending_ for the next Feed.
    while (outcome_ == TConnectOutcome::NeedMore && !bytes.empty()) {
        const size_t lf = bytes.find('\n');
        const size_t taken = lf == std::string_view::npos ? bytes.size() : lf + 1;
        // The bound counts line ends too, and every answer of the reply, interim ones included,
        // since nothing resets headerSize_.
        if (headerSize_ + taken > kMaxHeaderSize) {
            Fail("its header runs past " + std::to_string(kMaxHeaderSize) + " bytes");
            break;
        }
        headerSize_ += taken;
        pending_.append(bytes.substr(0, lf == std::string_view::npos ? bytes.size() : lf));
        bytes.remove_prefix(taken);
        if (lf == std::string_view::npos) break;
        // The moved-from string is cleared so the next line starts empty.
        std::string line = std::move(pending_);
        pending_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        TakeLine(line);
        // Only the rest of this chunk is kept; the loop condition then ends the pass, so nothing
        // after the blank line is read as header.
        if (outcome_ == TConnectOutcome::Established) tunnelBytes_ = std::string(bytes);
    }
    return outcome_;
}

void TConnectReplyReader::TakeLine(std::string_view line) {
    if (!statusSeen_) {
        // Empty lines before the status line are tolerated, as for any HTTP answer.
        if (line.empty()) return;
        const bool versionKnown = line.starts_with("HTTP/1.0 ") || line.starts_with("HTTP/1.1 ");
        if (!versionKnown) {
            Fail("it begins with " + Shown(line) +
                 ", not with an HTTP/1.0 or HTTP/1.1 status line");
            return;
        }
        // For "HTTP/1.1 200 OK" the number is "200" and the byte at 12 is the space before the
        // reason; "HTTP/1.1 2000" fails, as that byte is '0'.
        const std::string_view number = line.substr(9, 3);
        const bool ended = line.size() == 12 || line[12] == ' ';
        if (number.size() != 3 || !IsAsciiDigit(number[0]) || !IsAsciiDigit(number[1]) ||
            !IsAsciiDigit(number[2]) || !ended || number[0] == '0') {
            Fail("its status line " + Shown(line) + " has no three-digit status number");
            return;
        }
        statusCode_ = (number[0] - '0') * 100 + (number[1] - '0') * 10 + (number[2] - '0');
        // The reason is everything after the space past the number, trimmed; a line of exactly 12
        // bytes has none.
        reason_ = std::string(TrimBlanks(line.size() > 13 ? line.substr(13) : std::string_view{}));
        statusSeen_ = true;
        return;
    }
    if (line.empty()) {
        EndHeader();
    } else if (line.front() == ' ' || line.front() == '\t') {
        // A folded line goes on with the line before it.
        if (headerLines_.empty())
            Fail("a header line " + Shown(line) + " continues nothing");
        else
            headerLines_.back() += " " + std::string(TrimBlanks(line));
    } else if (line.find(':') == std::string_view::npos) {
        Fail("its header line " + Shown(line) + " has no colon");
    } else {
        headerLines_.emplace_back(line);
    }
}

void TConnectReplyReader::EndHeader() {
    // Answers from 200 through 299 open the tunnel; every other final status, 300 through 999, is
    // a refusal.
    if (statusCode_ < 200) {
        // An interim answer: the final one follows. Its bytes still count against the bound.
        statusSeen_ = false;
        statusCode_ = 0;
        reason_.clear();
        headerLines_.clear();
        return;
    }
    outcome_ = statusCode_ < 300 ? TConnectOutcome::Established : TConnectOutcome::Refused;
}

void TConnectReplyReader::Fail(std::string why) {
    outcome_ = TConnectOutcome::Malformed;
    why_ = std::move(why);
}

std::string TunnelRefusedText(std::string_view proxy, std::string_view target, int statusCode,
                              std::string_view reason) {
    std::string text = "the proxy " + std::string(proxy) + " refused the tunnel to " +
                       std::string(target) + ": " + std::to_string(statusCode);
    if (!reason.empty()) text += " " + std::string(reason);
    return text;
}

std::string TunnelUnreadableText(std::string_view proxy, std::string_view target,
                                 std::string_view why) {
    return "the proxy " + std::string(proxy) +
           " gave an unreadable answer to the tunnel request for " + std::string(target) + ": " +
           std::string(why);
}

std::string TunnelFailureText(const TConnectReplyReader& reader, std::string_view proxy,
                              std::string_view target) {
    switch (reader.Outcome()) {
    case TConnectOutcome::Refused:
        return TunnelRefusedText(proxy, target, reader.StatusCode(), reader.ReasonPhrase());
    case TConnectOutcome::Malformed:
        return TunnelUnreadableText(proxy, target, reader.Why());
    // A reader still waiting here means the proxy ended the connection before a final answer.
    case TConnectOutcome::NeedMore:
        return "the proxy " + std::string(proxy) +
               " closed the connection before answering the tunnel request for " +
               std::string(target);
    case TConnectOutcome::Established:
        break;
    }
    // Established is no failure: its text is empty.
    return {};
}

} // namespace glimar
